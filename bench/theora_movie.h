// The Theora movie of the movie benchmarks and libtheora's own decode of it, shared by kxbench and
// kxbench_movie_fresh: a 1280 x 720 4:2:0 movie of gradients that move (frames cost what real ones
// do), 12 frames with key frames at most 8 apart and no sound.
#pragma once

#include <theora/theoradec.h>

#include <cstddef>
#include <cstdint>
#include <vector>

enum { BENCH_MOVIE_W = 1280, BENCH_MOVIE_H = 720, BENCH_MOVIE_FRAMES = 12 };

// The picture of frame f at (x, y) as R, G, B: gradients that move (also the MPEG benchmark's).
void BenchMoviePixel(int f, int x, int y, uint8_t* p);
// The movie's file (empty when it could not be written).
std::vector<uint8_t> WriteBenchMovie();
// The module's read callback over a std::vector<uint8_t> handed to it as its data.
int32_t BenchMovieRead(void* pData, void* pDest, int64_t llPos, int32_t nCount);

// libtheora alone: the Theora stream's packets split with libogg, as the module splits them, and
// its headers read.
struct BARE_THEORA {
    std::vector<std::vector<uint8_t>> packets;
    size_t nFirstFrame = 0;   // the first frame packet
    th_info info;
    th_comment comment;
    th_setup_info* pSetup = nullptr;
};
// true when the headers were read; CloseBareTheora in either case.
bool OpenBareTheora(const std::vector<uint8_t>& file, BARE_THEORA* pBare);
void CloseBareTheora(BARE_THEORA* pBare);
// Frame packet i (counted from nFirstFrame) into the decoder: th_decode_packetin's result.
int DecodeBareFrame(th_dec_ctx* pDec, const BARE_THEORA& bare, size_t i);
