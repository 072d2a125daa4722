// Movies. Theora: decoding a 1280 x 720 4:2:0 movie frame by frame through THEORALIB.DLL (decode
// plus the BT.601 conversion into B,G,R,A rows) against libtheora's bare decode of the same
// packets; the goal is that the conversion adds at most 10 % (the module converts each stripe of
// rows as the decoder finishes it, into a 64-byte aligned frame buffer as the engine's), and
// BM_TheoraConvertFrame times the conversion of one such picture alone with each form the
// processor runs. Window movies: a 1280 x 720 MPEG-1
// movie at 30 frames per second played through the FFmpeg back end into a window's picture (decode,
// scale, draw, present); the "cpu_percent" counter is the process's CPU time over the wall time of
// the playback, whose goal is below 25 % of one core.
#include <benchmark/benchmark.h>

#include <theora/theoradec.h>

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench/theora_movie.h"
#include "platform/plat_file.h"
#include "platform/plat_modules.h"
#include "platform/plat_movie.h"
#include "platform/plat_theora.h"
#include "platform/plat_theora_convert.h"
#include "platform/plat_time.h"
#include "platform/plat_window.h"
#include "tools/lib/mpeg_writer.h"
#include "tools/lib/ogv_writer.h"

namespace {

constexpr int kW = BENCH_MOVIE_W, kH = BENCH_MOVIE_H;
constexpr int kTheoraFrames = BENCH_MOVIE_FRAMES;
constexpr int kMpegFrames = 30;

const std::vector<uint8_t>& TheoraMovie()
{
    static const std::vector<uint8_t> s_file = WriteBenchMovie();
    return s_file;
}

// ---- through the module ----

const std::vector<uint8_t>* g_pSource;
// The frame buffer, 64-byte aligned as the engine's is (ResizeOgvFrameBuffer).
uint8_t* g_pFrame = nullptr;

int64_t SizeCb(void) { return static_cast<int64_t>(g_pSource->size()); }
uint8_t* RowCb(void*, int32_t nRow) { return g_pFrame + static_cast<size_t>(nRow) * kW * 4; }
int32_t ResizeCb(void*, int32_t w, int32_t h)
{
    const size_t nBytes = (static_cast<size_t>(w) * h * 4 + 63) / 64 * 64;
    std::free(g_pFrame);
    g_pFrame = static_cast<uint8_t*>(std::aligned_alloc(64, nBytes));
    if (!g_pFrame) return -1;
    std::memset(g_pFrame, 0, nBytes);
    return 0;
}

void BM_TheoraModuleDecodeAndConvert(benchmark::State& state)
{
    PLAT_MODULE* pModule = PlatLoadLibrary("TheoraLib.dll");
    auto mCreate = reinterpret_cast<THEORA_M_CREATE_FN>(PlatGetProcAddress(pModule, "theoralib_m_create"));
    auto mFree = reinterpret_cast<THEORA_M_FREE_FN>(PlatGetProcAddress(pModule, "theoralib_m_free"));
    auto mVRev = reinterpret_cast<THEORA_M_SETVREVERS_FN>(PlatGetProcAddress(pModule, "theoralib_m_setvrevers"));
    auto mLoad = reinterpret_cast<THEORA_M_LOAD_FN>(PlatGetProcAddress(pModule, "theoralib_m_load"));
    auto mDecode = reinterpret_cast<THEORA_M_DECODEFRAME_FN>(PlatGetProcAddress(pModule, "theoralib_m_decodeframe"));
    g_pSource = &TheoraMovie();
    void* h = mCreate();
    mVRev(h, 1);
    if (mLoad(h, const_cast<std::vector<uint8_t>*>(g_pSource), BenchMovieRead, SizeCb, nullptr, RowCb, ResizeCb, 0) != 0) {
        state.SkipWithError("load failed");
        return;
    }
    int n = 0;
    for (auto _ : state) {
        // Frame 0 after the last one starts the decoder again, as a replayed movie does.
        benchmark::DoNotOptimize(mDecode(h, n));
        n = (n + 1) % kTheoraFrames;
    }
    state.SetItemsProcessed(state.iterations());
    mFree(h);
    PlatFreeLibrary(pModule);
    std::free(g_pFrame);
    g_pFrame = nullptr;
}
BENCHMARK(BM_TheoraModuleDecodeAndConvert)->Unit(benchmark::kMillisecond);

// ---- libtheora alone ----

void BM_TheoraBareDecode(benchmark::State& state)
{
    // The stream's packets, split as the module does.
    BARE_THEORA bare;
    if (!OpenBareTheora(TheoraMovie(), &bare)) {
        CloseBareTheora(&bare);
        state.SkipWithError("no Theora headers");
        return;
    }
    const size_t nFrames = bare.packets.size() - bare.nFirstFrame;
    th_dec_ctx* dec = th_decode_alloc(&bare.info, bare.pSetup);
    size_t n = 0;
    for (auto _ : state) {
        if (n == nFrames) {
            th_decode_free(dec);
            dec = th_decode_alloc(&bare.info, bare.pSetup);
            n = 0;
        }
        DecodeBareFrame(dec, bare, n);
        th_ycbcr_buffer ycbcr;
        th_decode_ycbcr_out(dec, ycbcr);
        benchmark::DoNotOptimize(ycbcr[0].data);
        ++n;
    }
    state.SetItemsProcessed(state.iterations());
    th_decode_free(dec);
    CloseBareTheora(&bare);
}
BENCHMARK(BM_TheoraBareDecode)->Unit(benchmark::kMillisecond);

// ---- the conversion alone ----

// The conversion of one 1280 x 720 4:2:0 picture into B,G,R,A rows with each form the processor
// runs (0 plain, 1 SSE2, 2 AVX2, 3 AVX-512), row pairs as the module converts them; the planes and
// the 64-byte aligned destination are those of a whole frame, as after a decode.
void BM_TheoraConvertFrame(benchmark::State& state)
{
    const int nLevel = static_cast<int>(state.range(0));
    if (!TheoraConvertLevelRuns(nLevel)) {
        state.SkipWithError("this processor cannot run the form");
        return;
    }
    std::vector<uint8_t> y(static_cast<size_t>(kW) * kH), cb(y.size() / 4), cr(y.size() / 4);
    uint32_t seed = 1;
    for (auto* v : {&y, &cb, &cr})
        for (uint8_t& b : *v) b = static_cast<uint8_t>((seed = seed * 1664525u + 1013904223u) >> 24);
    const size_t nBytes = static_cast<size_t>(kW) * kH * 4;
    uint8_t* pOut = static_cast<uint8_t*>(std::aligned_alloc(64, nBytes));
    for (auto _ : state) {
        for (int r = 0; r < kH; r += 2)
            TheoraConvertRowPair(nLevel, y.data() + static_cast<size_t>(r) * kW, y.data() + static_cast<size_t>(r + 1) * kW,
                                 cb.data() + static_cast<size_t>(r / 2) * (kW / 2),
                                 cr.data() + static_cast<size_t>(r / 2) * (kW / 2), 0, kW,
                                 pOut + static_cast<size_t>(r) * kW * 4, pOut + static_cast<size_t>(r + 1) * kW * 4);
        benchmark::DoNotOptimize(pOut);
        benchmark::ClobberMemory();
    }
    state.SetLabel(TheoraConvertLevelName(nLevel));
    state.SetItemsProcessed(state.iterations());
    std::free(pOut);
}
BENCHMARK(BM_TheoraConvertFrame)->DenseRange(0, 3)->Unit(benchmark::kMicrosecond);

// ---- window movie through FFmpeg ----

void BM_WindowMovie720p30(benchmark::State& state)
{
    static const std::vector<uint8_t> s_mpeg = [] {
        MPEG_WRITER_OPTIONS opt;
        opt.nWidth = kW;
        opt.nHeight = kH;
        opt.nFrames = kMpegFrames;
        opt.nBitRate = 4000000;
        opt.pixel = BenchMoviePixel;
        return WriteMpeg1Movie(opt);
    }();
    const std::filesystem::path dir = std::filesystem::temp_directory_path() / "kxbench_movie";
    std::filesystem::create_directories(dir);
    {
        std::ofstream f(dir / "bench.mpg", std::ios::binary);
        f.write(reinterpret_cast<const char*>(s_mpeg.data()), static_cast<std::streamsize>(s_mpeg.size()));
    }
    const std::string strOld = PlatGetCurrentDir();
    PlatSetCurrentDir(dir.string().c_str());
    PlatInitWindowSystem(PLAT_BACKEND_FAKE);
    const PLAT_HWND hwnd = PlatCreateWindow("KxBench", "b", PLAT_WS_POPUP | PLAT_WS_VISIBLE, 0, 0, kW, kH, 0,
                                            PlatDefWindowProc, nullptr);
    PlatMovieSetBackend(PLAT_MOVIE_FFMPEG);
    double dCpu = 0, dWall = 0;
    for (auto _ : state) {
        PLAT_MOVIE_OPEN o{};
        o.hOwner = hwnd;
        o.pszFile = "bench.mpg";
        o.w = kW;
        o.h = kH;
        const std::clock_t c0 = std::clock();
        const uint32_t t0 = PlatGetTime();
        if (PlatMovieOpen(&o) != 0) {
            state.SkipWithError("open failed");
            break;
        }
        // The window thread's part: draw and present each picture as it is handed over.
        while (PlatMovieGetEvent() == PLAT_MOVIE_EVENT_NONE && static_cast<uint32_t>(PlatGetTime() - t0) < 10000) {
            PLAT_MSG m;
            while (PlatPeekMessage(&m, PLAT_PM_REMOVE)) PlatDispatchMessage(&m);
            PlatSleep(2);
        }
        PlatMovieRelease();
        dCpu += static_cast<double>(std::clock() - c0) / CLOCKS_PER_SEC;
        dWall += static_cast<double>(static_cast<uint32_t>(PlatGetTime() - t0)) / 1000.0;
    }
    state.counters["cpu_percent"] = dWall > 0 ? 100.0 * dCpu / dWall : 0.0;
    state.counters["frames_per_run"] = kMpegFrames;
    PlatShutdownWindowSystem();
    PlatSetCurrentDir(strOld.c_str());
}
BENCHMARK(BM_WindowMovie720p30)->Unit(benchmark::kMillisecond)->Iterations(2);

}  // namespace
