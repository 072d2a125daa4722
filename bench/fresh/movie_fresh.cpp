// Theora movie decoding in a fresh process. The warm pair in bench/bench_movies.cpp
// (BM_TheoraModuleDecodeAndConvert, BM_TheoraBareDecode) times frames in a loop that has long since
// paid for what a movie's start costs once: the first touches of the buffers and of the decoder's
// planes, code and tables used for the first time. This program writes the same movie
// (bench/theora_movie.h) once and then runs itself again, one fresh process per measurement,
// engine and bare alternated, timing the first playback of the file (its bytes already in memory):
//   engine  THEORALIB.DLL as the engine drives it: the module loaded and its entries bound, a
//           decoder made (rows top-down), the movie loaded through the read/size/row/resize
//           callbacks (the module copies the file and splits its packets; resize makes the engine's
//           frame buffer with ResizeOgvFrameBuffer), then frames 0..11 decoded in order, each
//           converted into the B,G,R,A rows of a layer of the movie's size that the game made
//           before the movie started, as the engine plays a movie into such a layer (the layer
//           and the engine's texts are made before the clock starts);
//   bare    libtheora alone: the packets split with libogg, the headers read, the 12 frames decoded
//           into the decoder's own Y'CbCr planes, one byte of each picture read; no conversion and
//           no frame buffer.
// Times are the process's processor time (page faults included), so other work on the machine does
// not enter them. It prints the median of each and the engine's time as a multiple of the bare one.
//
//   kxbench_movie_fresh [--runs N]
//   kxbench_movie_fresh --write FOLDER (the movie as FOLDER/movie.ogv, for measuring the children by hand)
//   kxbench_movie_fresh --child engine|bare FILE
#include <theora/theoradec.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/fresh/fresh_process.h"
#include "bench/theora_movie.h"
#include "core/kx_texts.h"
#include "image/layer.h"
#include "media/movies.h"
#include "platform/plat_modules.h"
#include "platform/plat_theora.h"

namespace {

namespace fs = std::filesystem;

constexpr int kW = BENCH_MOVIE_W, kH = BENCH_MOVIE_H;
constexpr int kFrames = BENCH_MOVIE_FRAMES;
const char kMovieFile[] = "movie.ogv";

// ---- the engine's side ----

const std::vector<uint8_t>* g_pSource = nullptr;
// The layer the movie plays into, made by the game before the movie starts.
uint8_t* g_pLayer = nullptr;

int64_t SizeCb(void) { return static_cast<int64_t>(g_pSource->size()); }
// The layer holds the whole picture, so the engine has the decoder write its rows.
uint8_t* RowCb(void*, int32_t nRow)
{
    return nRow >= 0 && nRow < OGV_SY ? g_pLayer + static_cast<size_t>(nRow) * kW * 4 : nullptr;
}
// The engine's own frame buffer, made as a movie's load makes it.
int32_t ResizeCb(void*, int32_t w, int32_t h)
{
    return w == kW && h == kH && ResizeOgvFrameBuffer(w, h) == 0 ? 0 : -1;
}

// The module from its load to the last frame. 0 and the time, or 1.
int ChildEngine(const std::vector<uint8_t>& file)
{
    g_pSource = &file;
    g_pLayer = AllocPixelBuffer(nullptr, kW, kH, nullptr);
    if (!g_pLayer) return 1;
    // The engine's texts (the frame buffer's notice), which a running engine has long since read.
    GetEngineText(TXT_OGV_ALLOC_NOTICE);
    const int64_t t0 = FreshProcessNanoseconds();
    PLAT_MODULE* pModule = PlatLoadLibrary("TheoraLib.dll");
    if (!pModule) return 1;
    auto mCreate = reinterpret_cast<THEORA_M_CREATE_FN>(PlatGetProcAddress(pModule, "theoralib_m_create"));
    auto mFree = reinterpret_cast<THEORA_M_FREE_FN>(PlatGetProcAddress(pModule, "theoralib_m_free"));
    auto mVRev = reinterpret_cast<THEORA_M_SETVREVERS_FN>(PlatGetProcAddress(pModule, "theoralib_m_setvrevers"));
    auto mLoad = reinterpret_cast<THEORA_M_LOAD_FN>(PlatGetProcAddress(pModule, "theoralib_m_load"));
    auto mDecode = reinterpret_cast<THEORA_M_DECODEFRAME_FN>(PlatGetProcAddress(pModule, "theoralib_m_decodeframe"));
    if (!mCreate || !mFree || !mVRev || !mLoad || !mDecode) return 1;
    void* h = mCreate();
    if (!h) return 1;
    mVRev(h, 1);
    bool bOk = mLoad(h, const_cast<std::vector<uint8_t>*>(&file), BenchMovieRead, SizeCb, nullptr, RowCb, ResizeCb, 0) == 0;
    for (int n = 0; n < kFrames && bOk; ++n) bOk = mDecode(h, n) == 1;
    const int64_t ns = FreshProcessNanoseconds() - t0;
    if (bOk) std::printf("%lld %u\n", static_cast<long long>(ns), g_pLayer[(size_t(kH / 2) * kW + kW / 2) * 4 + 1]);
    mFree(h);
    PlatFreeLibrary(pModule);
    ResizeOgvFrameBuffer(0, 0);
    std::free(g_pLayer);
    g_pLayer = nullptr;
    return bOk ? 0 : 1;
}

// ---- libtheora alone ----

// The packets split and decoded as BM_TheoraBareDecode does. 0 and the time, or 1.
int ChildBare(const std::vector<uint8_t>& file)
{
    const int64_t t0 = FreshProcessNanoseconds();
    BARE_THEORA bare;
    th_dec_ctx* dec = OpenBareTheora(file, &bare) && bare.packets.size() - bare.nFirstFrame == kFrames
                          ? th_decode_alloc(&bare.info, bare.pSetup)
                          : nullptr;
    bool bOk = dec != nullptr;
    unsigned nByte = 0;
    for (size_t i = 0; i < kFrames && bOk; ++i) {
        th_ycbcr_buffer ycbcr;
        bOk = DecodeBareFrame(dec, bare, i) == 0 && th_decode_ycbcr_out(dec, ycbcr) == 0;
        if (bOk) nByte = ycbcr[0].data[static_cast<ptrdiff_t>(kH / 2) * ycbcr[0].stride + kW / 2];
    }
    const int64_t ns = FreshProcessNanoseconds() - t0;
    if (bOk) std::printf("%lld %u\n", static_cast<long long>(ns), nByte);
    if (dec) th_decode_free(dec);
    CloseBareTheora(&bare);
    return bOk ? 0 : 1;
}

int64_t RunChild(const std::string& strSelf, const char* pszSide, const std::string& strFile)
{
    return RunFreshChild("'" + strSelf + "' --child " + pszSide + " '" + strFile + "'");
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc == 4 && std::strcmp(argv[1], "--child") == 0) {
        const std::string strSide = argv[2];
        if (strSide != "engine" && strSide != "bare") return 2;
        const std::vector<uint8_t> file = FreshReadFile(argv[3]);
        if (file.empty()) return 1;
        return strSide == "engine" ? ChildEngine(file) : ChildBare(file);
    }
    if (argc == 3 && std::strcmp(argv[1], "--write") == 0) {
        const std::vector<uint8_t> movie = WriteBenchMovie();
        return !movie.empty() && FreshWriteFile(std::string(argv[2]) + "/" + kMovieFile, movie) ? 0 : 1;
    }
    int nRuns = 21;
    for (int i = 1; i < argc; ++i) {
        if (i + 1 < argc && std::strcmp(argv[i], "--runs") == 0) {
            nRuns = std::max(1, std::atoi(argv[++i]));
        } else {
            std::fprintf(stderr, "usage: kxbench_movie_fresh [--runs N] | --write FOLDER | --child engine|bare FILE\n");
            return 2;
        }
    }
    const std::vector<uint8_t> movie = WriteBenchMovie();
    if (movie.empty()) {
        std::fprintf(stderr, "the movie could not be written\n");
        return 1;
    }
    const std::string strSelf = FreshSelfPath(), strFolder = FreshTempFolder("kxbench-movie");
    if (strSelf.empty() || strFolder.empty()) return 1;
    const std::string strFile = strFolder + "/" + kMovieFile;
    int nResult = FreshWriteFile(strFile, movie) ? 0 : 1;
    std::vector<int64_t> engine, bare;
    for (int i = 0; i < nRuns && nResult == 0; ++i) {
        // Alternated, so that a change of the machine's load touches both alike.
        const int64_t a = RunChild(strSelf, "engine", strFile);
        const int64_t b = RunChild(strSelf, "bare", strFile);
        if (a < 0 || b < 0) {
            std::fprintf(stderr, "a measurement failed\n");
            nResult = 1;
            break;
        }
        engine.push_back(a);
        bare.push_back(b);
    }
    std::error_code ec;
    fs::remove_all(strFolder, ec);
    if (nResult != 0) return nResult;
    std::printf("first playback of a %d x %d 4:2:0 Theora movie (%d frames, %zu bytes), %d fresh processes each "
                "(medians)\n",
                kW, kH, kFrames, movie.size(), nRuns);
    const double dEngine = FreshMedianMs(engine), dBare = FreshMedianMs(bare);
    std::printf("  theora engine %8.3f ms   bare %8.3f ms   engine / bare %5.2f\n", dEngine, dBare, dEngine / dBare);
    return 0;
}
