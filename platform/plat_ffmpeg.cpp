/*
 * Loads the FFmpeg shared libraries at run time by the major versions compiled in, and fills a
 * PLAT_FFMPEG table with each function KX_FFMPEG_FUNCTIONS names. PlatFfmpeg does this once and
 * returns the table, or NULL when any library or function is missing.
 */
#include "platform/plat_ffmpeg.h"

#include <dlfcn.h>

#include <cstdio>
#include <string>

namespace {

// Two levels, so the version macro expands before it is quoted: the name gets the number, not the
// macro's name.
#define KX_STR2(x) #x
#define KX_STR(x) KX_STR2(x)

// The libraries by the major versions the engine was built against, dependencies first.
struct FFMPEG_LIBRARIES {
    void* avutil = nullptr;
    void* swresample = nullptr;
    void* swscale = nullptr;
    void* avcodec = nullptr;
    void* avformat = nullptr;
};

bool OpenLibrary(void** ph, const char* pszName)
{
    *ph = dlopen(pszName, RTLD_NOW | RTLD_LOCAL);
    if (!*ph) std::fprintf(stderr, "kolvex: movies cannot play: %s\n", dlerror());
    return *ph != nullptr;
}

PLAT_FFMPEG* Load(void)
{
    static PLAT_FFMPEG s_ff;
    FFMPEG_LIBRARIES libs;
    // Opening stops at the first library that fails.
    if (!OpenLibrary(&libs.avutil, "libavutil.so." KX_STR(LIBAVUTIL_VERSION_MAJOR)) ||
        !OpenLibrary(&libs.swresample, "libswresample.so." KX_STR(LIBSWRESAMPLE_VERSION_MAJOR)) ||
        !OpenLibrary(&libs.swscale, "libswscale.so." KX_STR(LIBSWSCALE_VERSION_MAJOR)) ||
        !OpenLibrary(&libs.avcodec, "libavcodec.so." KX_STR(LIBAVCODEC_VERSION_MAJOR)) ||
        !OpenLibrary(&libs.avformat, "libavformat.so." KX_STR(LIBAVFORMAT_VERSION_MAJOR)))
        return nullptr;
    bool bAll = true;
// Each missing function is reported and resolving goes on, so one run lists every gap.
#define KX_FFMPEG_RESOLVE(lib, name)                                                                \
    s_ff.name = reinterpret_cast<decltype(&::name)>(dlsym(libs.lib, #name));                         \
    if (!s_ff.name) {                                                                               \
        std::fprintf(stderr, "kolvex: movies cannot play: lib" #lib " lacks " #name "\n");           \
        bAll = false;                                                                               \
    }
    KX_FFMPEG_FUNCTIONS(KX_FFMPEG_RESOLVE)
#undef KX_FFMPEG_RESOLVE
    // The libraries stay loaded for the rest of the run, as linked ones would.
    return bAll ? &s_ff : nullptr;
}

}  // namespace

const PLAT_FFMPEG* PlatFfmpeg(void)
{
    // Load runs once, on the first call; a failure is not retried.
    static const PLAT_FFMPEG* s_pFfmpeg = Load();
    return s_pFfmpeg;
}
