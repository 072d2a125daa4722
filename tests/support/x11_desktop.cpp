// Programs, X tools and screenshots for the tests on a virtual X server.
#include "tests/support/x11_desktop.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <png.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "tests/support/test_support.h"
#include "tools/lib/expr_assembler.h"

// RunTool hands the tools this test process's own environment, while Spawn builds one from the env
// it is given.
extern char** environ;

namespace {

// Reads four bytes at i, the first one most significant; the caller must make sure that bytes i to
// i+3 exist, and Capture does this by requiring 100 bytes for its 25 header words.
uint32_t BigEndian32(const std::string& s, size_t i)
{
    return (uint32_t(uint8_t(s[i])) << 24) | (uint32_t(uint8_t(s[i + 1])) << 16) | (uint32_t(uint8_t(s[i + 2])) << 8) |
           uint32_t(uint8_t(s[i + 3]));
}

// Counts the zero bits below a mask's lowest set bit, e.g. 0x00FF00 gives 8; a zero mask gives 0.
int MaskShift(uint32_t m)
{
    int n = 0;
    while (m && !(m & 1)) m >>= 1, ++n;
    return n;
}

}  // namespace

// posix_spawnp looks up args[0] on PATH; the child gets the argv and envp that MakeSpawnArgs
// built.
pid_t Spawn(const std::vector<std::string>& args, const std::vector<std::string>& env, const char* pszOut)
{
    SPAWN_ARGS sa;
    MakeSpawnArgs(&sa, args, env);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    // As from the desktop: no terminal.
    posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
    // The output file is created with mode 0644 and emptied at each start.
    posix_spawn_file_actions_addopen(&fa, 1, pszOut ? pszOut : "/dev/null", O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // Standard error shares standard output's open file, so both streams land in one file in the
    // order they were written.
    posix_spawn_file_actions_adddup2(&fa, 1, 2);
    pid_t pid = 0;
    const int r = posix_spawnp(&pid, sa.argv[0], &fa, nullptr, sa.argv.data(), sa.envp.data());
    posix_spawn_file_actions_destroy(&fa);
    // Failure gives 0, not -1, so `if (pid)` tests and EndProcess treat it as no process at all.
    return r == 0 ? pid : 0;
}

std::string RunTool(const std::vector<std::string>& args, int* pStatus)
{
    int fds[2];
    if (pipe(fds) != 0) return "";
    std::vector<std::string> argStore = args;
    std::vector<char*> argv;
    for (std::string& s : argStore) argv.push_back(s.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    // The child writes its standard output into the pipe and closes its own copy of the read end.
    posix_spawn_file_actions_adddup2(&fa, fds[1], 1);
    posix_spawn_file_actions_addclose(&fa, fds[0]);
    posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    const int r = posix_spawnp(&pid, argv[0], &fa, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    // The parent closes its write end before reading; otherwise read would never see end of file
    // while this process still holds a writer.
    close(fds[1]);
    std::string out;
    if (r == 0) {
        char buf[65536];
        ssize_t n;
        while ((n = read(fds[0], buf, sizeof buf)) > 0) out.append(buf, static_cast<size_t>(n));
    }
    close(fds[0]);
    int nStatus = 0;
    // The wait comes only after the pipe is drained, because a tool whose output fills the pipe
    // buffer would never exit if it were waited for first.
    if (r == 0) waitpid(pid, &nStatus, 0);
    // -1 covers both a failed spawn and a tool ended by a signal.
    if (pStatus) *pStatus = r == 0 && WIFEXITED(nStatus) ? WEXITSTATUS(nStatus) : -1;
    return out;
}

int WaitExit(pid_t pid, int nMs)
{
    // Polls every 10 ms for nMs/10 rounds, e.g. 50 ms gives 5 polls; an nMs under 10 polls nothing
    // and returns -1.
    for (int i = 0; i < nMs / 10; ++i) {
        int nStatus = 0;
        // A successful WNOHANG wait reaps the child, so its pid must not be waited on again.
        if (waitpid(pid, &nStatus, WNOHANG) == pid) return WIFEXITED(nStatus) ? WEXITSTATUS(nStatus) : -3;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return -1;
}

std::vector<std::pair<std::string, std::string>> ManagedWindows(void)
{
    std::vector<std::pair<std::string, std::string>> out;
    const std::string list = RunTool({"wmctrl", "-l"});
    size_t nStart = 0;
    while (nStart < list.size()) {
        size_t nEnd = list.find('\n', nStart);
        if (nEnd == std::string::npos) nEnd = list.size();
        const std::string line = list.substr(nStart, nEnd - nStart);
        // The id is the text before the line's first space; empty lines are skipped, and a missing
        // or failing wmctrl gives an empty list.
        if (!line.empty()) out.emplace_back(line.substr(0, line.find(' ')), line);
        nStart = nEnd + 1;
    }
    return out;
}

std::vector<std::string> WindowsTitled(const char* pszTitle)
{
    std::vector<std::string> ids;
    const std::string strTail = std::string(" ") + pszTitle;
    for (const auto& w : ManagedWindows()) {
        const std::string& line = w.second;
        // The line must be strictly longer than " title", so an id precedes it. Matching is on the
        // line's end, so "Game" also matches a window titled "My Game".
        if (line.size() > strTail.size() && line.compare(line.size() - strTail.size(), strTail.size(), strTail) == 0)
            ids.push_back(w.first);
    }
    return ids;
}

std::string WaitForTitle(const char* pszTitle, int nMs)
{
    for (int i = 0; i < nMs / 50; ++i) {
        const std::vector<std::string> ids = WindowsTitled(pszTitle);
        // Exactly one match is needed: with two windows of the title it keeps polling until the
        // time runs out. The default 60000 ms gives 1200 polls of 50 ms.
        if (ids.size() == 1) return ids[0];
        Pause(50);
    }
    return "";
}

void EndProcess(pid_t* pPid, int nSignal)
{
    // A pid of 0 means nothing to end. The blocking waitpid reaps the process before the pid is
    // cleared.
    if (!*pPid) return;
    kill(*pPid, nSignal);
    waitpid(*pPid, nullptr, 0);
    *pPid = 0;
}

std::string WinInfoValue(const std::string& strInfo, const std::string& strKey)
{
    // Takes the first "key:" anywhere in the report, skips the spaces after it and stops at the
    // newline.
    const size_t i = strInfo.find(strKey + ":");
    if (i == std::string::npos) return "";
    size_t j = i + strKey.size() + 1;
    while (j < strInfo.size() && strInfo[j] == ' ') ++j;
    const size_t e = strInfo.find('\n', j);
    return strInfo.substr(j, e == std::string::npos ? std::string::npos : e - j);
}

int WinInfoInt(const std::string& strInfo, const std::string& strKey)
{
    const std::string s = WinInfoValue(strInfo, strKey);
    // -99999 marks a missing key; a value that is not a number gives atoi's 0.
    return s.empty() ? -99999 : std::atoi(s.c_str());
}

void Pause(int nMs)
{
    std::this_thread::sleep_for(std::chrono::milliseconds(nMs));
}

X11_SHOT Capture(const std::string& strWindow)
{
    X11_SHOT shot;
    const std::string d = strWindow.empty() ? RunTool({"xwd", "-silent", "-root"}) : RunTool({"xwd", "-silent", "-id", strWindow});
    // Too short to hold the 25 header words: an empty shot with w 0, which CaptureWhen and
    // KeepShot treat as no capture.
    if (d.size() < 100) return shot;
    uint32_t hdr[25];
    for (int i = 0; i < 25; ++i) hdr[i] = BigEndian32(d, static_cast<size_t>(i) * 4);
    const uint32_t nHeader = hdr[0], w = hdr[4], h = hdr[5], nOrder = hdr[7], nBpp = hdr[11], nLine = hdr[12];
    const uint32_t rm = hdr[14], gm = hdr[15], bm = hdr[16], nColours = hdr[19];
    // Pixel data starts after the header and the colour map, at 12 bytes per colour entry.
    const size_t nOff = nHeader + size_t(nColours) * 12;
    const size_t nBytes = nBpp / 8;
    // Only 24- and 32-bit pixels are decoded, and only when every row of nLine bytes fits in the
    // data.
    if (nBytes < 3 || nBytes > 4 || d.size() < nOff + size_t(nLine) * h || w == 0 || h == 0) return shot;
    shot.w = static_cast<int>(w);
    shot.h = static_cast<int>(h);
    shot.px.resize(size_t(w) * h);
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x) {
            const size_t i = nOff + size_t(y) * nLine + size_t(x) * nBytes;
            uint32_t v = 0;
            for (size_t k = 0; k < nBytes; ++k) {
                const uint32_t b = uint8_t(d[i + k]);
                // Byte order 0 puts the first byte lowest, e.g. bytes 10 20 30 00 give 0x00302010;
                // otherwise the first byte is highest.
                v |= nOrder == 0 ? b << (8 * k) : b << (8 * (nBytes - 1 - k));
            }
            // Each channel is masked and shifted down, e.g. rm 0xFF0000 shifts by 16, before being
            // packed as 0xRRGGBB.
            const uint32_t r = (v & rm) >> MaskShift(rm), g = (v & gm) >> MaskShift(gm), b = (v & bm) >> MaskShift(bm);
            shot.px[size_t(y) * w + x] = (r << 16) | (g << 8) | b;
        }
    return shot;
}

void KeepShot(const X11_SHOT& shot, const char* pszName)
{
    const char* pszDir = std::getenv("KX_X11_SHOTS");
    // Does nothing unless KX_X11_SHOTS names a folder and the shot holds pixels.
    if (!pszDir || !*pszDir || shot.w <= 0) return;
    std::vector<uint8_t> rgb;
    for (uint32_t v : shot.px) rgb.insert(rgb.end(), {uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)});
    png_image img{};
    img.version = PNG_IMAGE_VERSION;
    img.width = static_cast<png_uint_32>(shot.w);
    img.height = static_cast<png_uint_32>(shot.h);
    img.format = PNG_FORMAT_RGB;
    const std::string strPath = std::string(pszDir) + "/" + pszName;
    // libpng's simplified writer works out the row stride when it is given 0; a failed write is a
    // non-fatal test failure that names the path.
    EXPECT_NE(png_image_write_to_file(&img, strPath.c_str(), 0, rgb.data(), 0, nullptr), 0) << strPath;
}

std::vector<uint8_t> KeyPressed(int nVk)
{
    constexpr int kSysKeyHold = 144;
    std::vector<uint8_t> e;
    // Builds an expression from element nVk of system array kSysKeyHold, then the integer 1 and
    // the '=' operator.
    ExprAsmElement(e, kSysKeyHold, {nVk});
    ExprAsmInt(e, 1);
    ExprAsmOp(e, '=');
    return e;
}

GAME_DATA DesktopGame(const SCRIPT_BUILDER& b, const char* pszTitle)
{
    GAME_DATA game = DefaultGameData();
    game.config.nWidth = 480;
    game.config.nHeight = 320;
    game.config.strTitle = pszTitle;
    game.scripts.push_back(ScriptFromBuilder("start.txt", b));
    return game;
}

std::string DesktopWindowManager(void)
{
    const char* psz = std::getenv("KX_X11_WM");
    // An empty KX_X11_WM counts as unset.
    return psz && *psz ? std::string(psz) : std::string("openbox");
}

bool WmHasEwmh(void)
{
    // Only "twm" counts as a manager without EWMH; any other name counts as having it.
    return DesktopWindowManager() != "twm";
}

namespace {

// Exits 0 when a client holds the root's substructure redirection (a window manager runs): the
// root's event masks of all clients carry it.
const char kPyRedirectTaken[] =
    "import ctypes, sys\n"
    "x = ctypes.CDLL('libX11.so.6')\n"
    "x.XOpenDisplay.restype = ctypes.c_void_p\n"
    "x.XOpenDisplay.argtypes = [ctypes.c_char_p]\n"
    "x.XDefaultRootWindow.restype = ctypes.c_ulong\n"
    "x.XDefaultRootWindow.argtypes = [ctypes.c_void_p]\n"
    "class ATTR(ctypes.Structure):\n"
    "    _fields_ = [('x', ctypes.c_int), ('y', ctypes.c_int), ('w', ctypes.c_int), ('h', ctypes.c_int),"
    " ('bw', ctypes.c_int), ('depth', ctypes.c_int), ('visual', ctypes.c_void_p), ('root', ctypes.c_ulong),"
    " ('cls', ctypes.c_int), ('bitg', ctypes.c_int), ('wing', ctypes.c_int), ('bs', ctypes.c_int),"
    " ('planes', ctypes.c_ulong), ('pixel', ctypes.c_ulong), ('su', ctypes.c_int), ('cmap', ctypes.c_ulong),"
    " ('inst', ctypes.c_int), ('map_state', ctypes.c_int), ('all', ctypes.c_long), ('mine', ctypes.c_long),"
    " ('nop', ctypes.c_long), ('ovr', ctypes.c_int), ('screen', ctypes.c_void_p)]\n"
    "x.XGetWindowAttributes.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.POINTER(ATTR)]\n"
    "d = x.XOpenDisplay(None)\n"
    "if not d: sys.exit(3)\n"
    "a = ATTR()\n"
    "if not x.XGetWindowAttributes(d, x.XDefaultRootWindow(d), ctypes.byref(a)): sys.exit(4)\n"
    "sys.exit(0 if a.all & (1 << 20) else 1)\n";

// twm as the tests want it: new windows where they ask to be (no placing by hand), no server grabs,
// and the server's own font (twm ends when its default fonts are missing).
std::string TwmConfig(void)
{
    // The file name carries the pid so test processes running side by side do not share it; if it
    // cannot be written, twm is still given the path.
    const std::string strPath = "/tmp/kx-twmrc-" + std::to_string(getpid());
    if (FILE* f = std::fopen(strPath.c_str(), "w")) {
        std::fputs("RandomPlacement\nUsePPosition \"on\"\nNoGrabServer\nTitleFont \"fixed\"\nResizeFont \"fixed\"\n"
                   "MenuFont \"fixed\"\nIconFont \"fixed\"\nIconManagerFont \"fixed\"\n",
                   f);
        std::fclose(f);
    }
    return strPath;
}

}  // namespace

pid_t StartWindowManager(void)
{
    const std::string strWm = DesktopWindowManager();
    std::vector<std::string> args = {strWm};
    if (strWm == "twm") args = {"twm", "-f", TwmConfig()};
    pid_t pid = Spawn(args, {});
    // Up to 400 rounds of a probe followed by a 50 ms exit check: at least 20 s before giving up.
    for (int i = 0; pid && i < 400; ++i) {
        int nStatus = -1;
        // A manager with EWMH answers wmctrl once it manages the screen; one without is there once
        // it holds the root's redirection.
        if (WmHasEwmh()) RunTool({"wmctrl", "-m"}, &nStatus);
        else RunTool({"python3", "-c", kPyRedirectTaken}, &nStatus);
        if (nStatus == 0) return pid;
        // The manager has exited and WaitExit has already reaped it, so the pid is cleared to keep
        // EndProcess off a pid that is gone.
        if (WaitExit(pid, 50) != -1) {
            pid = 0;
            break;
        }
    }
    // Never answered (refused by the server, or gone): the tests say so instead of waiting for
    // windows that no window manager will list.
    EndProcess(&pid, SIGKILL);
    return 0;
}

// Shared by all tests of the suite; 0 means no window manager is running.
pid_t X11_DESKTOP_TEST::s_pidWm = 0;

bool X11_DESKTOP_TEST::OnDesktop(void)
{
    const char* psz = std::getenv("KX_X11_DESKTOP");
    // Only the exact value "1" turns the desktop tests on.
    return psz && std::string(psz) == "1";
}

void X11_DESKTOP_TEST::SetUpTestSuite()
{
    // A manager that fails to start leaves 0 here, and each test's SetUp then fails on it.
    if (OnDesktop()) s_pidWm = StartWindowManager();
}

void X11_DESKTOP_TEST::TearDownTestSuite()
{
    // SIGTERM by default; does nothing when no manager was started.
    EndProcess(&s_pidWm);
}

void X11_DESKTOP_TEST::SetUp()
{
    // The skip comes before the assertion, so runs outside the desktop skip instead of failing.
    if (!OnDesktop()) GTEST_SKIP() << "runs under the desktop tests on a virtual X server only";
    ASSERT_NE(s_pidWm, 0) << DesktopWindowManager() << " did not start";
    // The tests find their windows through the manager's EWMH lists unless the fixture says otherwise.
    if (!RunsWithoutEwmh()) NeedEwmh();
}

void X11_DESKTOP_TEST::NeedEwmh(void)
{
    if (!WmHasEwmh()) GTEST_SKIP() << "needs a window manager with EWMH; " << DesktopWindowManager() << " has none";
}

void X11_DESKTOP_TEST::TearDown()
{
    // Does nothing when m_pid is 0, so a test that reaped its program clears m_pid.
    EndProcess(&m_pid, SIGKILL);
}
