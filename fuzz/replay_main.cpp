// Replays inputs through a fuzz target without libFuzzer: `kxfuzzreplay TARGET PATH...`; every file
// named on the command line, and every file of every folder named there (in name order), goes once
// through the target's entry. The test build links every target into this one program (each target's
// entry points renamed after it) and replays the seed corpus, so the targets keep building and
// passing with the project's compiler between fuzzing runs.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#define KX_FUZZ_TARGET(name)                                                                    \
    extern "C" int name##_Initialize(int* pArgc, char*** pArgv) __attribute__((weak));          \
    extern "C" int name##_TestOneInput(const uint8_t* pData, size_t nSize);
#include "replay_targets.inc"
#undef KX_FUZZ_TARGET

namespace {

struct FUZZ_TARGET {
    const char* pszName;
    int (*pfnInitialize)(int*, char***);
    int (*pfnTestOneInput)(const uint8_t*, size_t);
};

#define KX_FUZZ_TARGET(name) {#name, name##_Initialize, name##_TestOneInput},
const FUZZ_TARGET s_aTargets[] = {
#include "replay_targets.inc"
};
#undef KX_FUZZ_TARGET

}  // namespace

namespace fs = std::filesystem;

int main(int argc, char** argv)
{
    const FUZZ_TARGET* pTarget = nullptr;
    for (const FUZZ_TARGET& t : s_aTargets)
        if (argc > 1 && std::strcmp(argv[1], t.pszName) == 0) pTarget = &t;
    if (!pTarget) {
        std::fprintf(stderr, "usage: kxfuzzreplay TARGET PATH...; the targets:");
        for (const FUZZ_TARGET& t : s_aTargets) std::fprintf(stderr, " %s", t.pszName);
        std::fprintf(stderr, "\n");
        return 2;
    }
    // The targets may change the current folder when they start: take the paths first.
    std::vector<fs::path> files;
    for (int i = 2; i < argc; ++i) {
        const fs::path path = fs::absolute(argv[i]);
        if (fs::is_directory(path)) {
            std::vector<fs::path> inFolder;
            for (const auto& entry : fs::directory_iterator(path))
                if (entry.is_regular_file()) inFolder.push_back(entry.path());
            std::sort(inFolder.begin(), inFolder.end());
            files.insert(files.end(), inFolder.begin(), inFolder.end());
        } else {
            files.push_back(path);
        }
    }
    if (pTarget->pfnInitialize) pTarget->pfnInitialize(&argc, &argv);
    for (const fs::path& path : files) {
        std::ifstream in(path, std::ios::binary);
        if (!in) {
            std::fprintf(stderr, "replay: cannot read %s\n", path.c_str());
            return 1;
        }
        std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        pTarget->pfnTestOneInput(bytes.data(), bytes.size());
    }
    std::printf("replay: %zu inputs\n", files.size());
    return files.empty() ? 1 : 0;
}
