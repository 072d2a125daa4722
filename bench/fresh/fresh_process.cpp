// What the fresh-process benchmarks share (see fresh_process.h).
#include "bench/fresh/fresh_process.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>

// Whole seconds times 1e9 plus the nanoseconds, from the clock of this process's processor time,
// not a wall clock.
int64_t FreshProcessNanoseconds()
{
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return static_cast<int64_t>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

int64_t RunFreshChild(const std::string& strCommand)
{
    // popen runs the command through the shell, which is why RunChild quotes the paths; the child
    // prints "nanoseconds byte" and only the first number is kept.
    FILE* pPipe = popen(strCommand.c_str(), "r");
    if (!pPipe) return -1;
    long long ns = -1;
    if (std::fscanf(pPipe, "%lld", &ns) != 1) ns = -1;
    char sz[256];
    // The rest of the output is read to its end, so the child never blocks on a full pipe while
    // pclose waits for it to exit.
    while (std::fgets(sz, sizeof sz, pPipe)) {
    }
    // pclose gives the child's exit status, so a child that printed a number but then returned 1
    // still counts as failed.
    return pclose(pPipe) == 0 ? ns : -1;
}

double FreshMedianMs(std::vector<int64_t> v)
{
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    // Odd counts take the middle value (15 runs: v[7]); even ones average the two middle values
    // (1, 2, 3, 4 ns gives 2.5 ns).
    const double ns = n % 2 ? static_cast<double>(v[n / 2]) : (static_cast<double>(v[n / 2 - 1]) + static_cast<double>(v[n / 2])) / 2;
    return ns / 1e6;
}

std::string FreshSelfPath()
{
    std::error_code ec;
    // /proc/self/exe is a Linux link to the running program; any error gives the empty path that
    // callers test for.
    const std::string strSelf = std::filesystem::read_symlink("/proc/self/exe", ec).string();
    return ec ? std::string() : strSelf;
}

std::string FreshTempFolder(const char* pszStem)
{
    std::error_code ec;
    const std::filesystem::path dir = std::filesystem::temp_directory_path(ec);
    if (ec) return std::string();
    std::string strTemplate = (dir / (std::string(pszStem) + "-XXXXXX")).string();
    // mkdtemp replaces the XXXXXX in its argument in place, so it needs a writable,
    // zero-terminated copy of the template.
    std::vector<char> buf(strTemplate.begin(), strTemplate.end());
    buf.push_back('\0');
    return mkdtemp(buf.data()) ? std::string(buf.data()) : std::string();
}

std::vector<uint8_t> FreshReadFile(const std::string& strPath)
{
    std::ifstream in(strPath, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool FreshWriteFile(const std::string& strPath, const std::vector<uint8_t>& data)
{
    std::ofstream out(strPath, std::ios::binary);
    out.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
    // The stream's state after the write: false when the file could not be opened or not all bytes
    // were written.
    return static_cast<bool>(out);
}
