// Window placement and frames on a virtual X server, as a player meets them under the desktop's
// window manager (KX_X11_WM: openbox, fluxbox, or twm without EWMH):
// - stacking: a sub window placed just behind the main window stands right below it among the
//   screen's top-level windows, and a window sent to the bottom goes there once and can be raised
//   again (it is not kept below for good);
// - frames (openbox): a sub window that the window manager maximises keeps its own size and leaves
//   no stale pixels; with the caption option a maximise asked of the window manager never happens and
//   is reported as the caption's double-click; the holes of a shaped window show what lies beneath;
//   the quit question offers no minimise.
//
// Runs only under the kolvex_x11_desktop test (KX_X11_DESKTOP=1), which starts the X server and
// the window manager; with KX_X11_SHOTS naming a folder, the screenshots are written there as PNG.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "image/cmd_layer.h"
#include "tests/support/test_support.h"
#include "tests/support/x11_desktop.h"
#include "tools/lib/bmp_writer.h"
#include "tools/lib/command_table.h"
#include "tools/lib/expr_assembler.h"
#include "tools/lib/kx_writers.h"
#include "tools/lib/script_builder.h"

namespace {

BUILDER_ARG I(int nId, int64_t v) { return ExprArg(static_cast<uint8_t>(nId), MakeExprInt(v)); }
BUILDER_ARG T(int nId, const std::string& s) { return ExprArg(static_cast<uint8_t>(nId), MakeExprText(s), EVALTYPE_TEXT); }

// Python's ctypes on Xlib: the shared opening of the X helpers.
const char kPyX[] =
    "import ctypes, sys, time\n"
    "x = ctypes.CDLL('libX11.so.6')\n"
    "x.XOpenDisplay.restype = ctypes.c_void_p\n"
    "x.XOpenDisplay.argtypes = [ctypes.c_char_p]\n"
    "x.XDefaultRootWindow.restype = ctypes.c_ulong\n"
    "x.XDefaultRootWindow.argtypes = [ctypes.c_void_p]\n"
    "x.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]\n"
    "d = x.XOpenDisplay(None)\n"
    "if not d: sys.exit(3)\n";

// For each window id given: the place of its top-level window (the frame around it, or itself)
// among the root's viewable children, from the bottom; -1 when not found.
const char kPyStackIndex[] =
    "class ATTR(ctypes.Structure):\n"
    "    _fields_ = [('x', ctypes.c_int), ('y', ctypes.c_int), ('w', ctypes.c_int), ('h', ctypes.c_int),"
    " ('bw', ctypes.c_int), ('depth', ctypes.c_int), ('visual', ctypes.c_void_p), ('root', ctypes.c_ulong),"
    " ('cls', ctypes.c_int), ('bg', ctypes.c_int), ('bs', ctypes.c_int), ('planes', ctypes.c_ulong),"
    " ('pixel', ctypes.c_ulong), ('su', ctypes.c_int), ('cmap', ctypes.c_ulong), ('inst', ctypes.c_int),"
    " ('map_state', ctypes.c_int), ('all', ctypes.c_long), ('mine', ctypes.c_long), ('nop', ctypes.c_long),"
    " ('ovr', ctypes.c_int), ('screen', ctypes.c_void_p)]\n"
    "x.XQueryTree.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.POINTER(ctypes.c_ulong),"
    " ctypes.POINTER(ctypes.c_ulong), ctypes.POINTER(ctypes.POINTER(ctypes.c_ulong)), ctypes.POINTER(ctypes.c_uint)]\n"
    "x.XGetWindowAttributes.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.POINTER(ATTR)]\n"
    "def tree(w):\n"
    "    r = ctypes.c_ulong(); p = ctypes.c_ulong(); c = ctypes.POINTER(ctypes.c_ulong)(); n = ctypes.c_uint()\n"
    "    if not x.XQueryTree(d, w, ctypes.byref(r), ctypes.byref(p), ctypes.byref(c), ctypes.byref(n)): return None, []\n"
    "    return p.value, [c[i] for i in range(n.value)]\n"
    "root = x.XDefaultRootWindow(d)\n"
    "_, kids = tree(root)\n"
    "shown = []\n"
    "for k in kids:\n"
    "    a = ATTR()\n"
    "    if x.XGetWindowAttributes(d, k, ctypes.byref(a)) and a.map_state == 2: shown.append(k)\n"
    "out = []\n"
    "for s in sys.argv[1:]:\n"
    "    w = int(s, 0)\n"
    "    while w:\n"
    "        p, _ = tree(w)\n"
    "        if p is None or p == root: break\n"
    "        w = p\n"
    "    out.append(str(shown.index(w)) if w in shown else '-1')\n"
    "print(' '.join(out))\n";

// A top-level window of one colour (argv[1], as 0xRRGGBB) at argv[2..5] (x y w h) titled argv[6]:
// prints its id and keeps it until ended.
const char kPySolid[] =
    "x.XCreateSimpleWindow.restype = ctypes.c_ulong\n"
    "x.XCreateSimpleWindow.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int, ctypes.c_uint,"
    " ctypes.c_uint, ctypes.c_uint, ctypes.c_ulong, ctypes.c_ulong]\n"
    "x.XMapWindow.argtypes = [ctypes.c_void_p, ctypes.c_ulong]\n"
    "x.XStoreName.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_char_p]\n"
    "class HINTS(ctypes.Structure):\n"
    "    _fields_ = [('flags', ctypes.c_long), ('x', ctypes.c_int), ('y', ctypes.c_int), ('w', ctypes.c_int),"
    " ('h', ctypes.c_int), ('pad', ctypes.c_int * 13)]\n"
    "x.XSetWMNormalHints.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.POINTER(HINTS)]\n"
    "a = [int(v, 0) for v in sys.argv[1:6]]\n"
    "w = x.XCreateSimpleWindow(d, x.XDefaultRootWindow(d), a[1], a[2], a[3], a[4], 0, 0, a[0])\n"
    "hh = HINTS(); hh.flags = 1 | 2; hh.x = a[1]; hh.y = a[2]; hh.w = a[3]; hh.h = a[4]\n"
    "x.XSetWMNormalHints(d, w, ctypes.byref(hh))\n"
    "x.XStoreName(d, w, sys.argv[6].encode())\n"
    "x.XMapWindow(d, w)\n"
    "x.XSync(d, 0)\n"
    "print(w, flush=True)\n"
    "while True: time.sleep(1)\n";

std::string RunPy(const char* pszBody, const std::vector<std::string>& args, int* pStatus = nullptr)
{
    std::vector<std::string> argv = {"python3", "-c", std::string(kPyX) + pszBody};
    argv.insert(argv.end(), args.begin(), args.end());
    return RunTool(argv, pStatus);
}

// The client window whose name is exactly this (found without the window manager's lists), or "".
std::string ClientNamed(const std::string& strName)
{
    const std::string ids = RunTool({"xdotool", "search", "--name", "^" + strName + "$"});
    return ids.substr(0, ids.find('\n'));
}

// Polls until the check holds (or 30 s pass, a guard against a hang only): whether it held.
template <class CHECK>
bool WaitUntil(CHECK fCheck)
{
    const auto tEnd = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    for (;;) {
        if (fCheck()) return true;
        if (std::chrono::steady_clock::now() > tEnd) return false;
        Pause(50);
    }
}

std::vector<int> StackIndices(const std::vector<std::string>& ids)
{
    std::vector<int> v;
    std::stringstream ss(RunPy(kPyStackIndex, ids));
    int n = 0;
    while (ss >> n) v.push_back(n);
    v.resize(ids.size(), -1);
    return v;
}

std::string Prop(const std::string& strWin, const char* pszName) { return RunTool({"xprop", "-id", strWin, pszName}); }

// The environment of every run: the C locale, SDL on X11, no sound card.
std::vector<std::string> RunEnv(const std::string& strRuntime)
{
    return {"LANG=C", "LC_ALL=C", "SDL_VIDEODRIVER=x11", "SDL_AUDIODRIVER=dummy", "XDG_RUNTIME_DIR=" + strRuntime,
            "ASAN_OPTIONS=detect_leaks=0:abort_on_error=1"};
}

class X11StackingBase : public X11_DESKTOP_TEST {
protected:
    void TearDown() override
    {
        EndProcess(&m_pidOther, SIGKILL);
        X11_DESKTOP_TEST::TearDown();
    }
    std::string Log() { return dir.Read("kolvex.log"); }
    // Starts a window of one colour: its id, or "".
    std::string StartSolid(uint32_t nColour, int x, int y, int w, int h, const char* pszTitle)
    {
        char sz[16];
        std::snprintf(sz, sizeof sz, "0x%06X", nColour);
        const std::string strOut = dir.strNative + "/solid.txt";
        m_pidOther = Spawn({"python3", "-c", std::string(kPyX) + kPySolid, sz, std::to_string(x), std::to_string(y),
                            std::to_string(w), std::to_string(h), pszTitle},
                           {}, strOut.c_str());
        std::string s;
        WaitUntil([&] { return !(s = dir.Read("solid.txt")).empty() && s.back() == '\n'; });
        return s.empty() ? s : s.substr(0, s.size() - 1);
    }
    // Gives the window the keyboard: through the window manager where it takes requests, else by
    // putting the pointer over it (a manager without EWMH gives the focus to the window under it).
    void Focus(const std::string& strWin)
    {
        if (WmHasEwmh()) {
            RunTool({"xdotool", "windowactivate", "--sync", strWin});
            return;
        }
        const std::string info = RunTool({"xwininfo", "-id", strWin});
        RunTool({"xdotool", "mousemove", "--sync", std::to_string(WinInfoInt(info, "Absolute upper-left X") + 20),
                 std::to_string(WinInfoInt(info, "Absolute upper-left Y") + 20)});
        RunTool({"xdotool", "windowfocus", strWin});
    }
    pid_t m_pidOther = 0;
};

// ---- Stacking -----------------------------------------------------------------------------------

const char kStackMain[] = "KX stack main";
const char kStackSub[] = "KX stack sub";

// A main window and a sub window (made after it, so above it) that is then placed just behind
// the main window ("... 1"); B sends the main window to the bottom ("... 2").
std::vector<GAME_FILE> StackGame(void)
{
    SCRIPT_BUILDER b;
    InitScriptBuilder(&b, 0);
    EXPECT_GE(AddLabel(&b, "SYSTEM_START"), 0);
    EXPECT_GE(EmitCommand(&b, KXCMD_WAIT, {I(0, 5)}), 0);
    EXPECT_GE(EmitCommand(&b, KXCMD_WINDOW, {I(0, 1), T(1, kStackSub), I(7, 200), I(8, 150)}), 0);
    EXPECT_GE(EmitCommand(&b, KXCMD_WAIT, {I(0, 20)}), 0);
    EXPECT_GE(EmitCommand(&b, KXCMD_WINDOW, {I(0, 1), I(6, 3)}), 0);
    EXPECT_GE(EmitCommand(&b, KXCMD_WAIT, {I(0, 5)}), 0);
    EXPECT_GE(EmitCommand(&b, KXCMD_WINDOW, {I(0, 0), T(1, std::string(kStackMain) + " 1")}), 0);
    EXPECT_GE(AddLabel(&b, "LOOP"), 0);
    EXPECT_GE(BeginIf(&b, KeyPressed('B')), 0);
    EXPECT_GE(EmitCommand(&b, KXCMD_WINDOW, {I(0, 0), I(6, 2)}), 0);
    EXPECT_GE(EmitCommand(&b, KXCMD_WAIT, {I(0, 5)}), 0);
    EXPECT_GE(EmitCommand(&b, KXCMD_WINDOW, {I(0, 0), T(1, std::string(kStackMain) + " 2")}), 0);
    EXPECT_GE(EndIf(&b), 0);
    EXPECT_GE(EmitCommand(&b, KXCMD_WAIT, {I(0, 1)}), 0);
    EXPECT_GE(EmitGoto(&b, "LOOP"), 0);
    EXPECT_EQ(FinishScriptBody(&b), 0) << b.strError;
    return BuildGameFiles(DesktopGame(b, kStackMain));
}

class X11Stacking : public X11StackingBase {
protected:
    bool RunsWithoutEwmh(void) const override { return true; }
};

// ---- Frames ---------------------------------------------------------------------------------------

const char kFrameTitle[] = "KX frame ";
constexpr uint16_t kVarMax = 1000, kVarCaption = 1001;
constexpr int kSysMaximizeEvent = 117, kSysCaptionDblClick = 120;
constexpr int kFrameW = 480, kFrameH = 320;
constexpr uint32_t kBlue = 0x4080D0, kGrey = 0x808080;

// Copies a system event variable into a variable of the game when it is set, and clears it.
void EmitTakeEvent(SCRIPT_BUILDER* b, int nSys, uint16_t nVar)
{
    std::vector<uint8_t> e;
    ExprAsmVar(e, static_cast<uint16_t>(nSys));
    ExprAsmInt(e, 0);
    ExprAsmOp(e, '!');
    EXPECT_GE(BeginIf(b, e), 0);
    EXPECT_GE(EmitCommand(b, KXCMD_ASSIGN, {ExprArg(0, MakeExprVar(nVar)), ExprArg(1, MakeExprVar(static_cast<uint16_t>(nSys)))}), 0);
    EXPECT_GE(EmitCommand(b, KXCMD_ASSIGN, {ExprArg(0, MakeExprVar(static_cast<uint16_t>(nSys))), I(1, 0)}), 0);
    EXPECT_GE(EndIf(b), 0);
}

// A blue main window whose title reports "KX frame <maximise event>,<caption double-click>" and a
// sub window "KX frame sub" of 200 x 150 that may be maximised; S gives the main window the shape
// of the layer "shape" (a black square in the middle is a hole).
std::vector<GAME_FILE> FrameGame(void)
{
    SCRIPT_BUILDER b;
    InitScriptBuilder(&b, 0);
    EXPECT_GE(AddLabel(&b, "SYSTEM_START"), 0);
    EXPECT_GE(EmitCommand(&b, KXCMD_LAYER, {T(LAYER_ARG_PATH, "bg"), I(LAYER_ARG_ORDER, 1), T(LAYER_ARG_IMAGE, "bg.bmp")}), 0);
    EXPECT_GE(EmitCommand(&b, KXCMD_LAYER, {T(LAYER_ARG_PATH, "shape"), I(LAYER_ARG_ORDER, 2), T(LAYER_ARG_IMAGE, "shape.bmp"),
                                            I(LAYER_ARG_OPACITY, 0)}),
              0);
    EXPECT_GE(EmitCommand(&b, KXCMD_WAIT, {I(0, 5)}), 0);
    EXPECT_GE(EmitCommand(&b, KXCMD_WINDOW, {I(0, 1), T(1, "KX frame sub"), I(7, 200), I(8, 150), I(16, 1), I(4, 700), I(5, 40)}), 0);
    EXPECT_GE(AddLabel(&b, "LOOP"), 0);
    EmitTakeEvent(&b, kSysMaximizeEvent, kVarMax);
    EmitTakeEvent(&b, kSysCaptionDblClick, kVarCaption);
    EXPECT_GE(BeginIf(&b, KeyPressed('S')), 0);
    EXPECT_GE(EmitCommand(&b, KXCMD_WINDOW, {I(0, 0), T(23, "shape")}), 0);
    EXPECT_GE(EndIf(&b), 0);
    std::vector<uint8_t> e;
    ExprAsmText(e, kFrameTitle);
    ExprAsmVar(e, kVarMax);
    ExprAsmOp(e, 's');
    ExprAsmOp(e, '+');
    ExprAsmText(e, ",");
    ExprAsmOp(e, '+');
    ExprAsmVar(e, kVarCaption);
    ExprAsmOp(e, 's');
    ExprAsmOp(e, '+');
    EXPECT_GE(EmitCommand(&b, KXCMD_WINDOW, {I(0, 0), ExprArg(1, e, EVALTYPE_TEXT)}), 0);
    EXPECT_GE(EmitCommand(&b, KXCMD_WAIT, {I(0, 1)}), 0);
    EXPECT_GE(EmitGoto(&b, "LOOP"), 0);
    EXPECT_EQ(FinishScriptBody(&b), 0) << b.strError;

    GAME_DATA game = DesktopGame(b, "KX frame");
    for (uint16_t nVar : {kVarMax, kVarCaption}) game.defs.push_back(MakeIntVarDef(nVar, 0));
    std::vector<GAME_FILE> files = BuildGameFiles(game);
    BMP_WRITER_OPTIONS opt;
    const std::vector<uint32_t> bg(size_t(kFrameW) * kFrameH, 0xFF000000u | kBlue);
    files.push_back({"bg.bmp", WriteBmp(kFrameW, kFrameH, opt, bg.data(), nullptr)});
    std::vector<uint32_t> shape(size_t(kFrameW) * kFrameH, 0xFFFFFFFFu);
    for (int y = 100; y < 220; ++y)
        for (int x = 160; x < 320; ++x) shape[size_t(y) * kFrameW + x] = 0xFF000000u;
    files.push_back({"shape.bmp", WriteBmp(kFrameW, kFrameH, opt, shape.data(), nullptr)});
    return files;
}

class X11Frame : public X11StackingBase {
protected:
    void SetUp() override
    {
        X11StackingBase::SetUp();
        if (!Ready()) return;
        // The frame's parts (title bar, buttons) are found where openbox draws them.
        if (DesktopWindowManager() != "openbox") GTEST_SKIP() << "written for openbox's frame";
    }
    // Starts the frame game (with the caption option when asked): the main window's id.
    std::string StartFrameGame(const char* pszFolder, bool bCaptionOption)
    {
        const std::string strFolder = dir.strNative + "/" + pszFolder;
        EXPECT_EQ(WriteGameFolder(strFolder, FrameGame()), 0);
        // The user settings: nothing set but the caption option (slot 9).
        std::vector<int32_t> slots(32, -1);
        slots[9] = bCaptionOption ? 1 : 0;
        const std::vector<uint8_t> cfg = MakeSettingsFile(slots);
        if (FILE* f = std::fopen((strFolder + "/kxcfg.dat").c_str(), "wb")) {
            std::fwrite(cfg.data(), 1, cfg.size(), f);
            std::fclose(f);
        }
        m_pid = Spawn({KX_KOLVEX_PATH, "--game", strFolder}, RunEnv(dir.strNative), (dir.strNative + "/kolvex.log").c_str());
        EXPECT_NE(m_pid, 0);
        std::string strMain;
        WaitUntil([&] { return !(strMain = ClientNamed(std::string(kFrameTitle) + "0,0")).empty(); });
        return strMain;
    }
    // Waits for the report "<maximise>,<caption>" in the main window's title.
    bool WaitReport(int nMax, int nCaption)
    {
        const std::string s = std::string(kFrameTitle) + std::to_string(nMax) + "," + std::to_string(nCaption);
        return WaitUntil([&] { return !ClientNamed(s).empty(); });
    }
};

}  // namespace

TEST_F(X11Stacking, BehindTheMainWindowAndTheBottomUnderTheRunningWindowManager)
{
    std::printf("window manager: %s\n", DesktopWindowManager().c_str());
    // Another program's window, there before the game.
    const std::string strOther = StartSolid(kGrey, 0, 300, 200, 200, "KX other");
    ASSERT_FALSE(strOther.empty());
    ASSERT_EQ(WriteGameFolder(dir.strNative + "/game", StackGame()), 0);
    m_pid = Spawn({KX_KOLVEX_PATH, "--game", dir.strNative + "/game"}, RunEnv(dir.strNative),
                  (dir.strNative + "/kolvex.log").c_str());
    ASSERT_NE(m_pid, 0);
    std::string strMain;
    ASSERT_TRUE(WaitUntil([&] { return !(strMain = ClientNamed(std::string(kStackMain) + " 1")).empty(); })) << Log();
    const std::string strSub = ClientNamed(kStackSub);
    ASSERT_FALSE(strSub.empty()) << Log();

    // The sub window, made above the main window, stands right below it.
    std::vector<int> v;
    EXPECT_TRUE(WaitUntil([&] {
        v = StackIndices({strMain, strSub, strOther});
        return v[0] >= 1 && v[1] == v[0] - 1;
    })) << "main " << v[0] << " sub " << v[1] << " other " << v[2];
    std::printf("behind: main %d sub %d other %d\n", v[0], v[1], v[2]);
    KeepShot(Capture(""), "x11-stacking-behind.png");

    // Sent to the bottom: below the other program's window.
    Focus(strMain);
    RunTool({"xdotool", "key", "b"});
    ASSERT_TRUE(WaitUntil([&] { return !ClientNamed(std::string(kStackMain) + " 2").empty(); })) << Log();
    EXPECT_TRUE(WaitUntil([&] {
        v = StackIndices({strMain, strSub, strOther});
        return v[0] >= 0 && v[0] < v[2];
    })) << "main " << v[0] << " sub " << v[1] << " other " << v[2];
    std::printf("bottom: main %d sub %d other %d\n", v[0], v[1], v[2]);
    if (WmHasEwmh()) {
        EXPECT_EQ(Prop(strMain, "_NET_WM_STATE").find("_NET_WM_STATE_BELOW"), std::string::npos) << Prop(strMain, "_NET_WM_STATE");
    }

    // A placement made once: the window comes up again when raised (its own request, which the
    // managers carry out for the focused window).
    Focus(strMain);
    RunTool({"xdotool", "windowraise", strMain});
    EXPECT_TRUE(WaitUntil([&] {
        v = StackIndices({strMain, strSub, strOther});
        return v[0] > v[2];
    })) << "main " << v[0] << " sub " << v[1] << " other " << v[2];
    std::printf("raised: main %d sub %d other %d\n", v[0], v[1], v[2]);
    KeepShot(Capture(""), "x11-stacking-raised.png");

    EXPECT_EQ(WaitExit(m_pid, 10), -1) << "the game ended\n" << Log();
    EXPECT_EQ(Log().find("X Error"), std::string::npos) << Log();
}

TEST_F(X11Frame, AMaximisedSubWindowKeepsItsSizeAndAShapedWindowShowsWhatLiesBeneath)
{
    // A grey window under everything: what the holes and the screen around the windows show.
    ASSERT_FALSE(StartSolid(kGrey, 0, 0, 1024, 768, "KX beneath").empty());
    const std::string strMain = StartFrameGame("game", false);
    ASSERT_FALSE(strMain.empty()) << Log();
    std::string strSub;
    ASSERT_TRUE(WaitUntil([&] { return !(strSub = ClientNamed("KX frame sub")).empty(); })) << Log();
    const std::string info0 = RunTool({"xwininfo", "-id", strSub});
    const int sx = WinInfoInt(info0, "Absolute upper-left X"), sy = WinInfoInt(info0, "Absolute upper-left Y");

    // The window manager maximises the sub window: the script hears of it (window 1 + 1), and the
    // window keeps its size and place; nothing of it is left elsewhere on the screen.
    RunTool({"wmctrl", "-i", "-r", strSub, "-b", "add,maximized_vert,maximized_horz"});
    EXPECT_TRUE(WaitReport(2, 0)) << Log();
    std::string info;
    EXPECT_TRUE(WaitUntil([&] {
        info = RunTool({"xwininfo", "-id", strSub});
        return WinInfoInt(info, "Width") == 200 && WinInfoInt(info, "Height") == 150 &&
               WinInfoInt(info, "Absolute upper-left X") == sx && WinInfoInt(info, "Absolute upper-left Y") == sy &&
               Prop(strSub, "_NET_WM_STATE").find("MAXIMIZED") == std::string::npos;
    })) << info << Prop(strSub, "_NET_WM_STATE");
    bool bClean = false;
    X11_SHOT shot = CaptureWhen("", [&](const X11_SHOT& s) {
        return s.At(sx + 100, sy + 75) == 0u && s.At(900, 700) == kGrey && s.At(sx + 100, sy + 300) == kGrey;
    }, &bClean);
    KeepShot(shot, "x11-frame-sub-maximised.png");
    EXPECT_TRUE(bClean) << std::hex << shot.At(sx + 100, sy + 75) << " " << shot.At(900, 700) << " " << shot.At(sx + 100, sy + 300);

    // The shape: the hole shows the grey window beneath, the rest is the picture; also after a move.
    RunTool({"xdotool", "windowactivate", "--sync", strMain});
    RunTool({"xdotool", "key", "s"});
    for (int nMove = 0; nMove < 2; ++nMove) {
        SCOPED_TRACE(nMove ? "after a move" : "in place");
        if (nMove) {
            RunTool({"xdotool", "windowmove", "--sync", strMain, "60", "90"});
            RunTool({"xrefresh"});
        }
        int mx = 0, my = 0;
        shot = CaptureWhen("", [&](const X11_SHOT& s) {
            const std::string mi = RunTool({"xwininfo", "-id", strMain});
            mx = WinInfoInt(mi, "Absolute upper-left X");
            my = WinInfoInt(mi, "Absolute upper-left Y");
            if (mx < 0 || my < 0 || mx + kFrameW > s.w || my + kFrameH > s.h) return false;
            return s.At(mx + 240, my + 160) == kGrey && s.At(mx + 170, my + 110) == kGrey && s.At(mx + 20, my + 20) == kBlue &&
                   s.At(mx + 400, my + 300) == kBlue;
        }, &bClean);
        KeepShot(shot, nMove ? "x11-frame-shape-moved.png" : "x11-frame-shape.png");
        EXPECT_TRUE(bClean) << std::hex << "hole " << shot.At(mx + 240, my + 160) << " picture " << shot.At(mx + 20, my + 20);
    }
    EXPECT_EQ(WaitExit(m_pid, 10), -1) << "the game ended\n" << Log();
}

TEST_F(X11Frame, WithTheCaptionOptionTheTitleBarDoubleClickIsReportedAndNeverMaximises)
{
    const std::string strMain = StartFrameGame("game", true);
    ASSERT_FALSE(strMain.empty()) << Log();
    const std::string info0 = RunTool({"xwininfo", "-id", strMain});
    const int mx = WinInfoInt(info0, "Absolute upper-left X"), my = WinInfoInt(info0, "Absolute upper-left Y");
    // A double click on the middle of the title bar, just above the client.
    RunTool({"xdotool", "mousemove", "--sync", std::to_string(mx + kFrameW / 2), std::to_string(my - 8)});
    RunTool({"xdotool", "click", "--repeat", "2", "--delay", "60", "1"});
    EXPECT_TRUE(WaitReport(0, 1)) << Log();
    // Not maximised, at its size and place, after the window manager's own restore is past.
    std::string info;
    EXPECT_TRUE(WaitUntil([&] {
        info = RunTool({"xwininfo", "-id", strMain});
        return WinInfoInt(info, "Width") == kFrameW && WinInfoInt(info, "Height") == kFrameH &&
               WinInfoInt(info, "Absolute upper-left X") == mx && WinInfoInt(info, "Absolute upper-left Y") == my &&
               Prop(strMain, "_NET_WM_STATE").find("MAXIMIZED") == std::string::npos;
    })) << info << Prop(strMain, "_NET_WM_STATE");
    KeepShot(Capture(""), "x11-frame-caption-option.png");

    // The quit question's frame offers moving and closing, never minimising.
    const auto before = ManagedWindows();
    RunTool({"wmctrl", "-i", "-c", strMain});
    std::string strBox;
    EXPECT_TRUE(WaitUntil([&] {
        for (const auto& w : ManagedWindows())
            if (std::none_of(before.begin(), before.end(), [&](const auto& o) { return o.first == w.first; })) strBox = w.first;
        return !strBox.empty() && Prop(strBox, "_NET_WM_ALLOWED_ACTIONS").find("_NET_WM_ACTION_CLOSE") != std::string::npos;
    })) << Log();
    const std::string strActions = Prop(strBox, "_NET_WM_ALLOWED_ACTIONS");
    EXPECT_EQ(strActions.find("_NET_WM_ACTION_MINIMIZE"), std::string::npos) << strActions;
    EXPECT_NE(strActions.find("_NET_WM_ACTION_MOVE"), std::string::npos) << strActions;
    KeepShot(Capture(""), "x11-frame-quit-question.png");
    EXPECT_EQ(WaitExit(m_pid, 10), -1) << "the game ended\n" << Log();
}
