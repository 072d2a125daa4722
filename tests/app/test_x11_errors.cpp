// What the X server and other programs can do to a running game, on a virtual X server with a window
// manager: an X error about a game window (a request the window manager's frames make fail) ends
// nothing, and a window another program destroys is still found gone; the error handlers hold after
// the window system starts a second time in one process; a quit signal closes an open box (the quit
// question, an error's box) and runs the orderly shut-down with the status the README gives.
//
// The windows are found through the X server itself (xdotool search), not through a window manager's
// lists, so that the cases hold under any window manager.
//
// Runs only under the desktop ctest entries (KX_X11_DESKTOP=1), which start the X server.
#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "platform/plat_window.h"
#include "tests/support/test_support.h"
#include "tests/support/x11_desktop.h"
#include "tools/lib/command_table.h"
#include "tools/lib/expr_assembler.h"
#include "tools/lib/kx_writers.h"
#include "tools/lib/script_builder.h"

namespace {

// Python's ctypes on Xlib: the shared opening of the X helpers.
const char kPyX[] =
    "import ctypes, sys\n"
    "x = ctypes.CDLL('libX11.so.6')\n"
    "x.XOpenDisplay.restype = ctypes.c_void_p\n"
    "x.XOpenDisplay.argtypes = [ctypes.c_char_p]\n"
    "x.XDefaultRootWindow.restype = ctypes.c_ulong\n"
    "x.XDefaultRootWindow.argtypes = [ctypes.c_void_p]\n"
    "x.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]\n"
    "x.XInternAtom.restype = ctypes.c_ulong\n"
    "x.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]\n"
    "d = x.XOpenDisplay(None)\n"
    "if not d: sys.exit(3)\n";

// Destroys the window argv[1] (any client may).
const char kPyDestroy[] =
    "x.XDestroyWindow.argtypes = [ctypes.c_void_p, ctypes.c_ulong]\n"
    "x.XDestroyWindow(d, int(sys.argv[1], 0))\n"
    "x.XSync(d, 0)\n";

// The window manager's list of what it offers (_NET_SUPPORTED on the root): "drop NAME" prints the
// list as it is (atom numbers) and writes it back without NAME; "set A B ..." writes the list given.
// Nothing when the root has no such list (a window manager without EWMH).
const char kPySupported[] =
    "x.XGetWindowProperty.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_ulong, ctypes.c_long, ctypes.c_long,"
    " ctypes.c_int, ctypes.c_ulong, ctypes.POINTER(ctypes.c_ulong), ctypes.POINTER(ctypes.c_int),"
    " ctypes.POINTER(ctypes.c_ulong), ctypes.POINTER(ctypes.c_ulong), ctypes.POINTER(ctypes.c_void_p)]\n"
    "x.XChangeProperty.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_ulong, ctypes.c_ulong, ctypes.c_int,"
    " ctypes.c_int, ctypes.c_void_p, ctypes.c_int]\n"
    "root = x.XDefaultRootWindow(d)\n"
    "sup = x.XInternAtom(d, b'_NET_SUPPORTED', 0)\n"
    "def write(atoms):\n"
    "    a = (ctypes.c_long * max(1, len(atoms)))(*atoms)\n"
    "    x.XChangeProperty(d, root, sup, 4, 32, 0, a, len(atoms))\n"
    "    x.XSync(d, 0)\n"
    "if sys.argv[1] == 'set':\n"
    "    if len(sys.argv) > 2: write([int(v) for v in sys.argv[2:]])\n"
    "    sys.exit(0)\n"
    "t = ctypes.c_ulong(); f = ctypes.c_int(); n = ctypes.c_ulong(); after = ctypes.c_ulong(); p = ctypes.c_void_p()\n"
    "x.XGetWindowProperty(d, root, sup, 0, 65536, 0, 4, ctypes.byref(t), ctypes.byref(f), ctypes.byref(n),"
    " ctypes.byref(after), ctypes.byref(p))\n"
    "if not p.value or f.value != 32: sys.exit(0)\n"
    "atoms = list(ctypes.cast(p, ctypes.POINTER(ctypes.c_long))[:n.value])\n"
    "print(' '.join(str(a) for a in atoms))\n"
    "drop = x.XInternAtom(d, sys.argv[2].encode(), 0)\n"
    "write([a for a in atoms if a != drop])\n";

std::string RunPy(const char* pszBody, const std::vector<std::string>& args, int* pStatus = nullptr)
{
    std::vector<std::string> argv = {"python3", "-c", std::string(kPyX) + pszBody};
    argv.insert(argv.end(), args.begin(), args.end());
    return RunTool(argv, pStatus);
}

// The windows of the X server whose name is the title (xdotool asks the server, not a window manager).
std::vector<std::string> XWindowsNamed(const std::string& strTitle)
{
    std::vector<std::string> ids;
    std::istringstream in(RunTool({"xdotool", "search", "--name", "^" + strTitle + "$"}));
    for (std::string strLine; std::getline(in, strLine);)
        if (!strLine.empty()) ids.push_back(strLine);
    return ids;
}

// The mapped windows of a process (its windows carry _NET_WM_PID).
size_t ShownWindowsOf(pid_t pid)
{
    size_t n = 0;
    std::istringstream in(RunTool({"xdotool", "search", "--onlyvisible", "--pid", std::to_string(pid)}));
    for (std::string strLine; std::getline(in, strLine);) n += !strLine.empty();
    return n;
}

BUILDER_ARG I(int nId, int64_t v) { return ExprArg(static_cast<uint8_t>(nId), MakeExprInt(v)); }
BUILDER_ARG T(int nId, const std::string& s) { return ExprArg(static_cast<uint8_t>(nId), MakeExprText(s), EVALTYPE_TEXT); }

const char kTitle[] = "KX errors main";
const char kSubTitle[] = "KX errors sub";
const char kRestackedTitle[] = "KX errors restacked";
const char kAliveTitle[] = "KX errors alive";

// A game that makes sub window 1, stacks it just behind the main window ten times (a request that
// fails with an error naming the main window wherever the window manager's frames stand between them
// and the manager offers no restacking of its own), then names its main window kRestackedTitle, and
// a second later kAliveTitle; then it waits for ever.
std::vector<GAME_FILE> RestackGame(void)
{
    SCRIPT_BUILDER b;
    InitScriptBuilder(&b, 0);
    EXPECT_GE(AddLabel(&b, "SYSTEM_START"), 0);
    EXPECT_GE(EmitCommand(&b, KXCMD_WINDOW, {I(0, 1), T(1, kSubTitle), I(7, 200), I(8, 150)}), 0);
    EXPECT_GE(EmitCommand(&b, KXCMD_WAIT, {I(0, 30)}), 0);
    for (int i = 0; i < 10; ++i) {
        EXPECT_GE(EmitCommand(&b, KXCMD_WINDOW, {I(0, 1), I(6, 3)}), 0);
        EXPECT_GE(EmitCommand(&b, KXCMD_WAIT, {I(0, 2)}), 0);
    }
    EXPECT_GE(EmitCommand(&b, KXCMD_WINDOW, {I(0, 0), T(1, kRestackedTitle)}), 0);
    EXPECT_GE(EmitCommand(&b, KXCMD_WAIT, {I(0, 60)}), 0);
    EXPECT_GE(EmitCommand(&b, KXCMD_WINDOW, {I(0, 0), T(1, kAliveTitle)}), 0);
    EXPECT_GE(AddLabel(&b, "LOOP"), 0);
    EXPECT_GE(EmitCommand(&b, KXCMD_WAIT, {I(0, 1)}), 0);
    EXPECT_GE(EmitGoto(&b, "LOOP"), 0);
    EXPECT_EQ(FinishScriptBody(&b), 0) << b.strError;
    return BuildGameFiles(DesktopGame(b, kTitle));
}

// A game that waits one frame at a time for ever; with bErrorBox it first makes a fatal error, whose
// box stays until it is answered.
std::vector<GAME_FILE> BoxGame(bool bErrorBox)
{
    SCRIPT_BUILDER b;
    InitScriptBuilder(&b, 0);
    EXPECT_GE(AddLabel(&b, "SYSTEM_START"), 0);
    if (bErrorBox) {
        EXPECT_GE(EmitCommand(&b, KXCMD_WAIT, {I(0, 10)}), 0);
        // The main window behind itself: a fatal error.
        EXPECT_GE(EmitCommand(&b, KXCMD_WINDOW, {I(0, 0), I(6, 3)}), 0);
    }
    EXPECT_GE(AddLabel(&b, "LOOP"), 0);
    EXPECT_GE(EmitCommand(&b, KXCMD_WAIT, {I(0, 1)}), 0);
    EXPECT_GE(EmitGoto(&b, "LOOP"), 0);
    EXPECT_EQ(FinishScriptBody(&b), 0) << b.strError;
    return BuildGameFiles(DesktopGame(b, kTitle));
}

class X11Errors : public X11_DESKTOP_TEST {
protected:
    // The windows are found through the X server: the cases hold without EWMH too.
    bool RunsWithoutEwmh(void) const override { return true; }
    void SetUp() override
    {
        X11_DESKTOP_TEST::SetUp();
        if (!Ready()) return;
        m_strLog = dir.strNative + "/kolvex.log";
    }
    // Starts the game in the folder under the C locale; the main window's id once the X server has
    // it under the title, or "".
    std::string StartGame(const std::string& strFolder, const std::vector<std::string>& extraEnv = {})
    {
        std::vector<std::string> env = {"LANG=C", "LC_ALL=C", "SDL_VIDEODRIVER=x11", "SDL_AUDIODRIVER=dummy",
                                        "XDG_RUNTIME_DIR=" + dir.strNative, "ASAN_OPTIONS=detect_leaks=0:abort_on_error=1"};
        env.insert(env.end(), extraEnv.begin(), extraEnv.end());
        m_pid = Spawn({KX_KOLVEX_PATH, "--game", strFolder}, env, m_strLog.c_str());
        EXPECT_NE(m_pid, 0);
        return WaitForXWindow(kTitle);
    }
    // Waits (while the game runs) until the X server has one window of the title: its id, or "".
    std::string WaitForXWindow(const std::string& strTitle, int nMs = 60000)
    {
        for (int i = 0; i < nMs / 50; ++i) {
            if (i) Pause(50);
            const std::vector<std::string> ids = XWindowsNamed(strTitle);
            if (ids.size() == 1) return ids[0];
            if (WaitExit(m_pid, 0) != -1) {
                m_pid = 0;
                break;
            }
        }
        return std::string();
    }
    int WaitForExit(int nMs)
    {
        const int r = WaitExit(m_pid, nMs);
        if (r != -1) m_pid = 0;
        return r;
    }
    std::string Log() { return dir.Read("kolvex.log"); }

    std::string m_strLog;
};

// Puts the window manager's list of what it offers back as it was.
struct SUPPORTED_LIST {
    std::string strAtoms;
    ~SUPPORTED_LIST()
    {
        if (strAtoms.empty()) return;
        std::vector<std::string> args = {"set"};
        std::istringstream in(strAtoms);
        for (std::string s; in >> s;) args.push_back(s);
        RunPy(kPySupported, args);
    }
};

intptr_t PlainProc(PLAT_HWND hwnd, uint32_t msg, uintptr_t wParam, intptr_t lParam)
{
    return PlatDefWindowProc(hwnd, msg, wParam, lParam);
}

void PumpFor(int nMs)
{
    for (int i = 0; i < nMs / 10; ++i) {
        PLAT_MSG m;
        while (PlatPeekMessage(&m, PLAT_PM_REMOVE)) PlatDispatchMessage(&m);
        Pause(10);
    }
}

}  // namespace

// Stacking the sub window behind the main window among the root's children, where the window
// manager's frames stand between them, fails with an X error that names the main window: the game
// runs on with both windows. A window another program then destroys is still found gone: the run
// ends through its shut-down, as a quit.
TEST_F(X11Errors, AnXErrorAboutAGameWindowEndsNothing)
{
    // The manager is not to restack for the game: the request goes to the X server itself.
    SUPPORTED_LIST supported;
    int nStatus = -1;
    supported.strAtoms = RunPy(kPySupported, {"drop", "_NET_RESTACK_WINDOW"}, &nStatus);
    ASSERT_EQ(nStatus, 0);
    ASSERT_EQ(WriteGameFolder(dir.strNative + "/game", RestackGame()), 0);
    const std::string strMain = StartGame(dir.strNative + "/game");
    ASSERT_FALSE(strMain.empty()) << Log();
    EXPECT_FALSE(WaitForXWindow(kRestackedTitle).empty()) << "the game ended while restacking: " << Log();
    EXPECT_FALSE(WaitForXWindow(kAliveTitle).empty()) << "the game ended after restacking: " << Log();
    EXPECT_EQ(XWindowsNamed(kSubTitle).size(), 1u) << "the sub window was closed";
    ASSERT_EQ(WaitExit(m_pid, 0), -1) << Log();

    RunPy(kPyDestroy, {strMain}, &nStatus);
    ASSERT_EQ(nStatus, 0);
    EXPECT_EQ(WaitForExit(60000), 0) << Log();
    EXPECT_EQ(Log().find("X Error"), std::string::npos) << Log();
}

// The window system started, ended and started again in one process (as a box before start-up
// does): a window another program destroys is a window gone, not Xlib's end of the process.
TEST_F(X11Errors, AWindowDestroyedAfterTheWindowSystemStartedAgainIsOnlyGone)
{
    for (int nRound = 0; nRound < 2; ++nRound) {
        SCOPED_TRACE(nRound);
        ASSERT_EQ(PlatInitWindowSystem(PLAT_BACKEND_SDL), 0);
        const std::string strTitle = "KX restart " + std::to_string(nRound);
        const PLAT_HWND hwnd =
            PlatCreateWindow("kxrestart", strTitle.c_str(), PLAT_WS_OVERLAPPEDWINDOW, 40, 40, 240, 160, 0, PlainProc, nullptr);
        ASSERT_NE(hwnd, 0u);
        // Left unmapped: SDL's show waits for the window manager's map without a bound, and what is
        // tested here needs only the window on the server (drawing on it once it is gone is what
        // raises the errors).
        PumpFor(50);
        std::vector<std::string> ids;
        for (int i = 0; i < 600 && ids.size() != 1; ++i) {
            PumpFor(50);
            ids = XWindowsNamed(strTitle);
        }
        ASSERT_EQ(ids.size(), 1u);
        if (nRound == 1) {
            int nStatus = -1;
            RunPy(kPyDestroy, {ids[0]}, &nStatus);
            ASSERT_EQ(nStatus, 0);
            // Drawn and asked about meanwhile, as a game does.
            for (int i = 0; i < 3000 && PlatIsWindow(hwnd); ++i) {
                PlatInvalidateWindow(hwnd, 1);
                PumpFor(10);
            }
            ASSERT_FALSE(PlatIsWindow(hwnd)) << "the destroyed window was never found gone";
        } else {
            PlatDestroyWindow(hwnd);
        }
        PlatShutdownWindowSystem();
    }
}

// SIGTERM, SIGINT or SIGHUP with a box up (the quit question; an error's box): the box closes, the
// orderly shut-down runs (its last step writes the screenshot), and the status is the README's: 0
// after the question, 1 after the fatal error.
TEST_F(X11Errors, AQuitSignalClosesAnOpenBoxAndEndsInOrder)
{
    // The quit question is asked through the window manager's close request.
    NeedEwmh();
    if (!Ready()) return;
    const struct {
        int nSignal;
        bool bErrorBox;
        int nStatus;
    } kCases[] = {
        {SIGTERM, false, 0},
        {SIGINT, true, 1},
        {SIGHUP, false, 0},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.nSignal);
        const std::string strFolder = dir.strNative + "/game" + std::to_string(c.nSignal);
        ASSERT_EQ(WriteGameFolder(strFolder, BoxGame(c.bErrorBox)), 0);
        const std::string strShot = strFolder + "-shot.png";
        const std::string strMain = StartGame(strFolder, {"KOLVEX_SCREENSHOT=" + strShot});
        ASSERT_FALSE(strMain.empty()) << Log();
        // The quit question, as the window manager's close button asks for it (asked again while no
        // box shows: a manager that has not taken the window yet drops the request).
        size_t nShown = 0;
        for (int i = 0; i < 1200 && (nShown = ShownWindowsOf(m_pid)) < 2; ++i) {
            if (!c.bErrorBox && i % 40 == 0) RunTool({"wmctrl", "-i", "-c", strMain});
            Pause(50);
        }
        ASSERT_GE(nShown, 2u) << "no box came up: " << Log();
        ASSERT_EQ(kill(m_pid, c.nSignal), 0);
        EXPECT_EQ(WaitForExit(60000), c.nStatus) << Log();
        EXPECT_EQ(access(strShot.c_str(), F_OK), 0) << "the shut-down did not run: " << Log();
        EXPECT_EQ(Log().find("Sanitizer"), std::string::npos) << Log();
        if (m_pid) EndProcess(&m_pid, SIGKILL);
    }
}
