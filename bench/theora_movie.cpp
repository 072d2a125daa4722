/*
 * Builds the benchmark movie and libtheora's plain decode of it. WriteBenchMovie encodes frames
 * drawn by BenchMoviePixel, and BenchMovieRead serves those bytes to the module's loader.
 * OpenBareTheora splits the Ogg stream into packets and reads the headers; DecodeBareFrame then
 * feeds the frame packets to a decoder made from info and pSetup, and CloseBareTheora frees them.
 */
#include "bench/theora_movie.h"

#include <ogg/ogg.h>

#include <algorithm>
#include <cstring>

#include "tools/lib/ogv_writer.h"

void BenchMoviePixel(int f, int x, int y, uint8_t* p)
{
    // The casts wrap modulo 256, so the gradients repeat across the picture and shift with f: at x
    // = y = 0, f = 1, blue is (0 - 5) mod 256 = 251.
    p[0] = static_cast<uint8_t>(x / 5 + f * 3);
    p[1] = static_cast<uint8_t>(y / 3 + (x >> 6) * 17);
    p[2] = static_cast<uint8_t>((x + y) / 7 - f * 5);
}

std::vector<uint8_t> WriteBenchMovie()
{
    OGV_WRITER_OPTIONS opt;
    opt.nWidth = BENCH_MOVIE_W;
    opt.nHeight = BENCH_MOVIE_H;
    opt.nFrames = BENCH_MOVIE_FRAMES;
    opt.nKeyShift = 3;
    opt.nQuality = 40;
    opt.bAudio = false;
    opt.pixel = BenchMoviePixel;
    return WriteOgvMovie(opt);
}

int32_t BenchMovieRead(void* pData, void* pDest, int64_t llPos, int32_t nCount)
{
    const std::vector<uint8_t>& s = *static_cast<const std::vector<uint8_t>*>(pData);
    // Gives 0 at or past the end, for a negative position or for a count of 0 or less; otherwise
    // it copies what is left, up to nCount: with 100 bytes, position 90 and count 32, it copies
    // 10.
    if (llPos < 0 || nCount <= 0 || static_cast<uint64_t>(llPos) >= s.size()) return 0;
    const size_t n = std::min<size_t>(static_cast<size_t>(nCount), s.size() - static_cast<size_t>(llPos));
    std::memcpy(pDest, s.data() + llPos, n);
    return static_cast<int32_t>(n);
}

bool OpenBareTheora(const std::vector<uint8_t>& file, BARE_THEORA* pBare)
{
    th_info_init(&pBare->info);
    th_comment_init(&pBare->comment);
    ogg_sync_state sync;
    ogg_sync_init(&sync);
    // The whole file goes to libogg in one buffer; if that buffer cannot be had, no page is read
    // and the result is false.
    char* pBuf = ogg_sync_buffer(&sync, static_cast<long>(file.size()));
    if (pBuf) {
        std::memcpy(pBuf, file.data(), file.size());
        ogg_sync_wrote(&sync, static_cast<long>(file.size()));
    }
    ogg_stream_state os;
    bool bStream = false;
    ogg_page page;
    while (pBuf && ogg_sync_pageout(&sync, &page) == 1) {
        if (!bStream) {
            // The stream follows the first page's serial number; pagein rejects pages of any other
            // stream, which are skipped.
            ogg_stream_init(&os, ogg_page_serialno(&page));
            bStream = true;
        }
        if (ogg_stream_pagein(&os, &page) != 0) continue;
        ogg_packet op;
        while (ogg_stream_packetout(&os, &op) == 1) pBare->packets.emplace_back(op.packet, op.packet + op.bytes);
    }
    if (bStream) ogg_stream_clear(&os);
    ogg_sync_clear(&sync);
    size_t i = 0;
    for (; i < pBare->packets.size(); ++i) {
        ogg_packet op{};
        op.packet = pBare->packets[i].data();
        op.bytes = static_cast<long>(pBare->packets[i].size());
        op.b_o_s = i == 0;
        op.granulepos = -1;
        // headerin is positive for each header and 0 at the first frame packet, so the loop ends
        // with i at that packet.
        if (th_decode_headerin(&pBare->info, &pBare->comment, &pBare->pSetup, &op) <= 0) break;
    }
    pBare->nFirstFrame = i;
    return pBare->pSetup != nullptr;
}

void CloseBareTheora(BARE_THEORA* pBare)
{
    th_setup_free(pBare->pSetup);
    pBare->pSetup = nullptr;
    th_comment_clear(&pBare->comment);
    th_info_clear(&pBare->info);
    pBare->packets.clear();
}

int DecodeBareFrame(th_dec_ctx* pDec, const BARE_THEORA& bare, size_t i)
{
    const std::vector<uint8_t>& packet = bare.packets[bare.nFirstFrame + i];
    ogg_packet op{};
    op.packet = const_cast<unsigned char*>(packet.data());   // read only
    op.bytes = static_cast<long>(packet.size());
    op.granulepos = -1;
    return th_decode_packetin(pDec, &op, nullptr);
}
