// The X11 side of the SDL windows. Xlib's own handlers end the process on any error the server
// reports and on a broken connection. Here no error ends or closes anything by itself: an error is
// noted in the trace, and one that may mean a window is gone (BadWindow, BadDrawable about one of
// ours) only makes the window doubted, until a look at the server (or its DestroyNotify) tells. A
// window another program destroyed becomes a window that is gone, which the window core then
// destroys through the program's own procedure; a broken connection ends the run through the
// engine's handler (PlatSetDisplayLostHandler).
#include "platform/plat_x11.h"

#include <SDL.h>
#include <SDL_syswm.h>
#include <X11/cursorfont.h>
#include <X11/extensions/Xrender.h>
#include <X11/extensions/scrnsaver.h>
#include <X11/extensions/shape.h>

#include <vector>

#include "platform/plat_trace.h"
#include "platform/plat_window.h"

#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>

namespace {

// XWIN_DOUBTED: an error said the window may be gone; the next look at it decides.
enum { XWIN_WATCHED = 1, XWIN_LOST = 2, XWIN_FORGOTTEN = 3, XWIN_DOUBTED = 4 };

std::mutex g_mxX11;
std::map<unsigned long, int> g_mapXWindows;   // XID -> XWIN_*
Display* g_pDisplayHandled = nullptr;
std::atomic<int> g_bDisplayLost{0};
// The window whose existence is being asked (0 none), and whether the server said it is gone.
std::atomic<unsigned long> g_xidChecking{0};
std::atomic<int> g_bCheckSaysGone{0};
// The X cursors made here, by cursor handle, on the connection that made them.
std::map<uint64_t, Cursor> g_mapXCursors;

// Called by Xlib for every error the server reports. Nothing here talks to the server (Xlib forbids
// it in this handler) and nothing ends: the error goes to the trace, and a window of ours that the
// error says is not there is doubted; PlatX11IsLost then asks the server. An error met while that
// question is asked only answers it.
int OnXError(Display*, XErrorEvent* pError)
{
    const unsigned long xid = pError->resourceid;
    const bool bNoWindow = pError->error_code == BadWindow || pError->error_code == BadDrawable;
    if (xid != 0 && xid == g_xidChecking.load()) {
        if (bNoWindow) g_bCheckSaysGone = 1;
        return 0;
    }
    if (bNoWindow) {
        std::lock_guard<std::mutex> lock(g_mxX11);
        auto it = g_mapXWindows.find(xid);
        if (it != g_mapXWindows.end() && it->second == XWIN_WATCHED) it->second = XWIN_DOUBTED;
    }
    char szLine[96];
    std::snprintf(szLine, sizeof szLine, "X error %d (request %d.%d) about 0x%lx ignored", static_cast<int>(pError->error_code),
                  static_cast<int>(pError->request_code), static_cast<int>(pError->minor_code), xid);
    PlatTrace("X11", szLine);
    return 0;
}

std::atomic<PLAT_DISPLAY_LOST_PROC> g_pfnDisplayLost{nullptr};
std::atomic<int> g_bEnding{0};

// The connection broke (the X server ended, or a client such as xkill killed ours). Xlib cannot go
// on from here: after this handler returns, every request fails at once, and a wait for an event
// (SDL waits for the map and unmap of a window it shows or hides) spins for ever. So the run ends
// here, without another call into Xlib or SDL: the engine's handler gives up its locks and names the
// exit status.
[[noreturn]] void EndForLostDisplay(void)
{
    g_bDisplayLost = 1;
    // Met again on the thread that is ending the run (the engine's handler must not touch the
    // connection, but if it did): the end comes at once. A second thread waits for the first one's.
    thread_local bool t_bEnding = false;
    if (t_bEnding) _exit(1);
    t_bEnding = true;
    if (g_bEnding.exchange(1) != 0)
        for (;;) pause();
    const PLAT_DISPLAY_LOST_PROC pfn = g_pfnDisplayLost.load();
    int nStatus = 1;
    if (pfn) nStatus = pfn();
    else std::fprintf(stderr, "kolvex: the connection to the X server was lost; the program ends\n");
    std::fflush(stdout);
    std::fflush(stderr);
    // Not exit(): the other threads still run, and the static destructors and exit handlers (SDL's
    // among them) would pull their data from under them or call into the broken connection.
    _exit(nStatus);
}

int OnXIoError(Display*)
{
    EndForLostDisplay();
}

void OnXIoErrorExit(Display*, void*)
{
    EndForLostDisplay();
}

// Puts the handlers in place. SDL puts back the error handler it found when its window system
// shuts down, and sets one of its own (that ends the process) when it starts again: so each start,
// and each window watched, puts them back.
void InstallHandlers(void)
{
    XSetErrorHandler(OnXError);
    XSetIOErrorHandler(OnXIoError);
}

}  // namespace

void PlatX11AfterStart(void)
{
    const char* pszDriver = SDL_GetCurrentVideoDriver();
    if (!pszDriver || std::strcmp(pszDriver, "x11") != 0) return;
    InstallHandlers();
}

unsigned long PlatX11WindowOf(SDL_Window* pWin, Display** ppDisplay)
{
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!pWin || !SDL_GetWindowWMInfo(pWin, &info) || info.subsystem != SDL_SYSWM_X11) {
        SDL_ClearError();
        return 0;
    }
    if (ppDisplay) *ppDisplay = info.info.x11.display;
    return static_cast<unsigned long>(info.info.x11.window);
}

void PlatX11Watch(SDL_Window* pWin)
{
    Display* pDisplay = nullptr;
    const unsigned long xid = PlatX11WindowOf(pWin, &pDisplay);
    if (!xid || !pDisplay) return;
    bool bNewDisplay = false;
    {
        std::lock_guard<std::mutex> lock(g_mxX11);
        // A window already lost stays lost; a forgotten id made again is a new window.
        auto [it, bAdded] = g_mapXWindows.emplace(xid, XWIN_WATCHED);
        if (!bAdded && it->second == XWIN_FORGOTTEN) it->second = XWIN_WATCHED;
        // The exit handler belongs to a connection: a window system started anew has a new one.
        bNewDisplay = g_pDisplayHandled != pDisplay;
        g_pDisplayHandled = pDisplay;
    }
    InstallHandlers();
    if (bNewDisplay) XSetIOErrorExitHandler(pDisplay, OnXIoErrorExit, nullptr);
}

void PlatX11Forget(SDL_Window* pWin)
{
    const unsigned long xid = PlatX11WindowOf(pWin, nullptr);
    if (!xid) return;
    std::lock_guard<std::mutex> lock(g_mxX11);
    // Kept: the destruction's own late errors and events must still find it.
    g_mapXWindows[xid] = XWIN_FORGOTTEN;
}

void PlatX11NoteEvent(const SDL_Event& e)
{
    if (e.type != SDL_SYSWMEVENT || !e.syswm.msg || e.syswm.msg->subsystem != SDL_SYSWM_X11) return;
    const XEvent& xe = e.syswm.msg->msg.x11.event;
    if (xe.type != DestroyNotify) return;
    std::lock_guard<std::mutex> lock(g_mxX11);
    auto it = g_mapXWindows.find(xe.xdestroywindow.window);
    if (it != g_mapXWindows.end() && (it->second == XWIN_WATCHED || it->second == XWIN_DOUBTED)) it->second = XWIN_LOST;
}

int PlatX11IsLost(SDL_Window* pWin)
{
    if (g_bDisplayLost) return 1;
    Display* pDisplay = nullptr;
    const unsigned long xid = PlatX11WindowOf(pWin, &pDisplay);
    if (!xid) return 0;
    {
        std::lock_guard<std::mutex> lock(g_mxX11);
        auto it = g_mapXWindows.find(xid);
        if (it == g_mapXWindows.end() || it->second != XWIN_DOUBTED) return it != g_mapXWindows.end() && it->second == XWIN_LOST ? 1 : 0;
    }
    // An error said the window may be gone: the server is asked. Its answer, an error about this
    // window, comes to the handler, which only notes it for this question.
    g_bCheckSaysGone = 0;
    g_xidChecking = xid;
    XWindowAttributes attrs;
    const Status st = pDisplay ? XGetWindowAttributes(pDisplay, xid, &attrs) : 1;
    g_xidChecking = 0;
    const bool bGone = st == 0 && g_bCheckSaysGone.load();
    std::lock_guard<std::mutex> lock(g_mxX11);
    auto it = g_mapXWindows.find(xid);
    if (it == g_mapXWindows.end()) return 0;
    // A DestroyNotify that came meanwhile has already said it.
    if (it->second == XWIN_DOUBTED) it->second = bGone ? XWIN_LOST : XWIN_WATCHED;
    if (bGone) PlatTrace("X11", "a window is gone from the server");
    return it->second == XWIN_LOST ? 1 : 0;
}

void PlatX11DestroyLost(SDL_Window* pWin)
{
    Display* pDisplay = nullptr;
    const unsigned long xid = PlatX11WindowOf(pWin, &pDisplay);
    if (!xid || !pDisplay || g_bDisplayLost) {
        SDL_DestroyWindow(pWin);
        return;
    }
    // SDL 2's X11 backend hides a window it believes shown before it destroys it, and waits for the
    // window's UnmapNotify. For a window gone from the server that event came long ago (or never),
    // and SDL reads whether the window is mapped from a request that fails, leaving its answer
    // undefined: the wait may never end. An UnmapNotify of our own at the head of the queue ends it
    // at once; whatever SDL did not take is taken away afterwards (SDL no longer knows the window).
    XEvent ev;
    std::memset(&ev, 0, sizeof ev);
    ev.xunmap.type = UnmapNotify;
    ev.xunmap.send_event = True;
    ev.xunmap.display = pDisplay;
    ev.xunmap.event = xid;
    ev.xunmap.window = xid;
    XPutBackEvent(pDisplay, &ev);
    SDL_DestroyWindow(pWin);
    // The errors about the destruction's requests are read now, while the handler that drops them
    // is in place (SDL puts back the handler it found at its start when it closes the connection).
    XSync(pDisplay, False);
    const auto AboutWindow = [](Display*, XEvent* pEv, XPointer pArg) -> Bool {
        const unsigned long nId = *reinterpret_cast<unsigned long*>(pArg);
        return (pEv->type == UnmapNotify && pEv->xunmap.window == nId) ? True : False;
    };
    unsigned long nId = xid;
    XEvent left;
    while (XCheckIfEvent(pDisplay, &left, AboutWindow, reinterpret_cast<XPointer>(&nId))) {
    }
}

void PlatX11BeforeQuit(void)
{
    Display* pDisplay = nullptr;
    {
        std::lock_guard<std::mutex> lock(g_mxX11);
        pDisplay = g_pDisplayHandled;
        // The connection closes next: a later one is a new connection with its own exit handler,
        // and the cursors made on this one go with it.
        g_pDisplayHandled = nullptr;
        g_mapXCursors.clear();
        // The windows go with the connection; the next one may give their ids to new windows.
        g_mapXWindows.clear();
    }
    if (pDisplay && !g_bDisplayLost) XSync(pDisplay, False);
}

void PlatSetDisplayLostHandler(PLAT_DISPLAY_LOST_PROC pfnHandler)
{
    g_pfnDisplayLost = pfnHandler;
}

int PlatX11DisplayLost(void)
{
    return g_bDisplayLost.load();
}

namespace {

// The cursor font's shape for a standard cursor; -1 for the arrow (the desktop's own, inherited) and
// for those without one in the font.
int FontShapeOf(int nIdc)
{
    switch (nIdc) {
    case PLAT_IDC_IBEAM: return XC_xterm;
    case PLAT_IDC_WAIT: return XC_watch;
    case PLAT_IDC_CROSS: return XC_tcross;
    case PLAT_IDC_SIZENWSE: return XC_top_left_corner;
    case PLAT_IDC_SIZENESW: return XC_top_right_corner;
    case PLAT_IDC_SIZEWE: return XC_sb_h_double_arrow;
    case PLAT_IDC_SIZENS: return XC_sb_v_double_arrow;
    case PLAT_IDC_SIZEALL: return XC_fleur;
    case PLAT_IDC_NO: return XC_pirate;
    case PLAT_IDC_HAND: return XC_hand2;
    case PLAT_IDC_APPSTARTING: return XC_watch;
    default: return -1;
    }
}

// A picture in all its colours through the RENDER extension; None where the server lacks it.
Cursor MakeRenderCursor(Display* pDisplay, const PLAT_X11_CURSOR& c, int nHotX, int nHotY)
{
    int nEvent = 0, nError = 0, nMajor = 0, nMinor = 0;
    if (!XRenderQueryExtension(pDisplay, &nEvent, &nError) || !XRenderQueryVersion(pDisplay, &nMajor, &nMinor) ||
        (nMajor == 0 && nMinor < 5))
        return None;
    XRenderPictFormat* pFormat = XRenderFindStandardFormat(pDisplay, PictStandardARGB32);
    if (!pFormat) return None;
    // RENDER's ARGB32 is premultiplied, in the machine's own order of a 32-bit word.
    std::vector<uint32_t> px(static_cast<size_t>(c.w) * c.h);
    for (size_t i = 0; i < px.size(); ++i) {
        const uint32_t v = c.pBgra[i], a = v >> 24;
        const auto Mul = [a](uint32_t ch) { return (ch * a + 127) / 255; };
        px[i] = a << 24 | Mul(v >> 16 & 0xFF) << 16 | Mul(v >> 8 & 0xFF) << 8 | Mul(v & 0xFF);
    }
    const Pixmap pixmap = XCreatePixmap(pDisplay, DefaultRootWindow(pDisplay), static_cast<unsigned>(c.w),
                                        static_cast<unsigned>(c.h), 32);
    XImage* pImage = XCreateImage(pDisplay, nullptr, 32, ZPixmap, 0, reinterpret_cast<char*>(px.data()),
                                  static_cast<unsigned>(c.w), static_cast<unsigned>(c.h), 32, c.w * 4);
    if (!pImage) {
        XFreePixmap(pDisplay, pixmap);
        return None;
    }
    const uint32_t nOne = 1;
    pImage->byte_order = *reinterpret_cast<const unsigned char*>(&nOne) ? LSBFirst : MSBFirst;
    const GC gc = XCreateGC(pDisplay, pixmap, 0, nullptr);
    XPutImage(pDisplay, pixmap, gc, pImage, 0, 0, 0, 0, static_cast<unsigned>(c.w), static_cast<unsigned>(c.h));
    XFreeGC(pDisplay, gc);
    pImage->data = nullptr;   // the pixels are the vector's
    XDestroyImage(pImage);
    const Picture picture = XRenderCreatePicture(pDisplay, pixmap, pFormat, 0, nullptr);
    const Cursor cursor = XRenderCreateCursor(pDisplay, picture, static_cast<unsigned>(nHotX), static_cast<unsigned>(nHotY));
    XRenderFreePicture(pDisplay, picture);
    XFreePixmap(pDisplay, pixmap);
    return cursor;
}

// A picture in two colours (the core protocol's cursor): dark pixels black, light ones white, shown
// where they are at least half opaque.
Cursor MakeTwoColourCursor(Display* pDisplay, const PLAT_X11_CURSOR& c, int nHotX, int nHotY)
{
    const int nRow = (c.w + 7) / 8;
    std::vector<char> source(static_cast<size_t>(nRow) * c.h), mask(source.size());
    for (int y = 0; y < c.h; ++y)
        for (int x = 0; x < c.w; ++x) {
            const uint32_t v = c.pBgra[static_cast<size_t>(y) * c.w + x];
            const uint32_t nLight = ((v >> 16 & 0xFF) * 30 + (v >> 8 & 0xFF) * 59 + (v & 0xFF) * 11) / 100;
            const size_t i = static_cast<size_t>(y) * nRow + x / 8;
            const char bit = static_cast<char>(1 << (x % 8));
            if ((v >> 24) >= 128) mask[i] = static_cast<char>(mask[i] | bit);
            if (nLight < 128) source[i] = static_cast<char>(source[i] | bit);   // foreground: black
        }
    const Window root = DefaultRootWindow(pDisplay);
    const Pixmap pmSource = XCreateBitmapFromData(pDisplay, root, source.data(), static_cast<unsigned>(c.w), static_cast<unsigned>(c.h));
    const Pixmap pmMask = XCreateBitmapFromData(pDisplay, root, mask.data(), static_cast<unsigned>(c.w), static_cast<unsigned>(c.h));
    XColor black{}, white{};
    white.red = white.green = white.blue = 0xFFFF;
    black.flags = white.flags = DoRed | DoGreen | DoBlue;
    const Cursor cursor = XCreatePixmapCursor(pDisplay, pmSource, pmMask, &black, &white, static_cast<unsigned>(nHotX),
                                              static_cast<unsigned>(nHotY));
    XFreePixmap(pDisplay, pmSource);
    XFreePixmap(pDisplay, pmMask);
    return cursor;
}

Cursor MakeXCursor(Display* pDisplay, const PLAT_X11_CURSOR& c)
{
    if (!c.pBgra) {
        const int nShape = FontShapeOf(c.nIdc);
        return nShape >= 0 ? XCreateFontCursor(pDisplay, static_cast<unsigned>(nShape)) : None;
    }
    if (c.w < 1 || c.h < 1) return None;
    // The server refuses a hot spot outside the picture.
    const int nHotX = c.nHotX < 0 ? 0 : c.nHotX >= c.w ? c.w - 1 : c.nHotX;
    const int nHotY = c.nHotY < 0 ? 0 : c.nHotY >= c.h ? c.h - 1 : c.nHotY;
    const Cursor cursor = MakeRenderCursor(pDisplay, c, nHotX, nHotY);
    return cursor != None ? cursor : MakeTwoColourCursor(pDisplay, c, nHotX, nHotY);
}

}  // namespace

void PlatX11DefineCursor(SDL_Window* pWin, const PLAT_X11_CURSOR* pCursor)
{
    Display* pDisplay = nullptr;
    const unsigned long xid = PlatX11WindowOf(pWin, &pDisplay);
    if (!xid || !pDisplay || g_bDisplayLost) return;
    Cursor cursor = None;
    if (pCursor) {
        bool bKnown = false;
        {
            std::lock_guard<std::mutex> lock(g_mxX11);
            auto it = g_mapXCursors.find(pCursor->nKey);
            if (it != g_mapXCursors.end()) {
                cursor = it->second;
                bKnown = true;
            }
        }
        if (!bKnown) {
            // Made outside the lock: the error handler takes it.
            cursor = MakeXCursor(pDisplay, *pCursor);
            std::lock_guard<std::mutex> lock(g_mxX11);
            g_mapXCursors[pCursor->nKey] = cursor;
        }
    }
    if (cursor == None) XUndefineCursor(pDisplay, xid);
    else XDefineCursor(pDisplay, xid, cursor);
    XFlush(pDisplay);
}

void PlatX11FreeCursor(uint64_t nKey)
{
    Display* pDisplay = nullptr;
    Cursor cursor = None;
    {
        std::lock_guard<std::mutex> lock(g_mxX11);
        auto it = g_mapXCursors.find(nKey);
        if (it == g_mapXCursors.end()) return;
        cursor = it->second;
        g_mapXCursors.erase(it);
        pDisplay = g_pDisplayHandled;
    }
    // A window that still shows it keeps it until its cursor changes (the server holds it till then).
    if (cursor != None && pDisplay && !g_bDisplayLost) XFreeCursor(pDisplay, cursor);
}

void PlatX11ResumeScreenSaver(void)
{
    Display* pDisplay = nullptr;
    {
        std::lock_guard<std::mutex> lock(g_mxX11);
        pDisplay = g_pDisplayHandled;
    }
    int nEventBase = 0, nErrorBase = 0, nMajor = 0, nMinor = 0;
    if (!pDisplay || g_bDisplayLost || !XScreenSaverQueryExtension(pDisplay, &nEventBase, &nErrorBase) ||
        !XScreenSaverQueryVersion(pDisplay, &nMajor, &nMinor) || (nMajor == 1 && nMinor < 1) || nMajor < 1)
        return;
    // The server drops a suspension that this connection does not hold: nothing then changes.
    XScreenSaverSuspend(pDisplay, False);
    XFlush(pDisplay);
}

void PlatX11SetShape(SDL_Window* pWin, int bOn, const PLAT_RECT* pRects, int nCount)
{
    Display* pDisplay = nullptr;
    const unsigned long xid = PlatX11WindowOf(pWin, &pDisplay);
    if (!xid || !pDisplay || g_bDisplayLost) return;
    int nEvent = 0, nError = 0;
    if (!XShapeQueryExtension(pDisplay, &nEvent, &nError)) return;
    if (!bOn) {
        XShapeCombineMask(pDisplay, xid, ShapeBounding, 0, 0, None, ShapeSet);
    } else {
        // A window with a colormap of its own (SDL makes one for each window) shows black, not what
        // lies beneath, in its holes whenever it is exposed or raised: the X server paints the
        // shaped-away part with the window's colormap. On the screen's visual it takes the
        // screen's colormap instead, which changes none of its pixels.
        XWindowAttributes a{};
        const int nScreen = DefaultScreen(pDisplay);
        if (XGetWindowAttributes(pDisplay, xid, &a) && a.visual == DefaultVisual(pDisplay, nScreen) &&
            a.colormap != DefaultColormap(pDisplay, nScreen))
            XSetWindowColormap(pDisplay, xid, DefaultColormap(pDisplay, nScreen));
        std::vector<XRectangle> v;
        for (int i = 0; i < nCount; ++i) {
            const PLAT_RECT& r = pRects[i];
            if (r.right <= r.left || r.bottom <= r.top) continue;
            v.push_back(XRectangle{static_cast<short>(r.left), static_cast<short>(r.top),
                                   static_cast<unsigned short>(r.right - r.left),
                                   static_cast<unsigned short>(r.bottom - r.top)});
        }
        XShapeCombineRectangles(pDisplay, xid, ShapeBounding, 0, 0, v.data(), static_cast<int>(v.size()), ShapeSet,
                                Unsorted);
    }
    XFlush(pDisplay);
}

int PlatX11GetShape(SDL_Window* pWin, std::vector<PLAT_RECT>* pOut)
{
    Display* pDisplay = nullptr;
    const unsigned long xid = PlatX11WindowOf(pWin, &pDisplay);
    if (!xid || !pDisplay || g_bDisplayLost) return -1;
    int nEvent = 0, nError = 0;
    if (!XShapeQueryExtension(pDisplay, &nEvent, &nError)) return -1;
    Bool bShaped = False, bClipShaped = False;
    int xb = 0, yb = 0, xc = 0, yc = 0;
    unsigned int wb = 0, hb = 0, wc = 0, hc = 0;
    if (!XShapeQueryExtents(pDisplay, xid, &bShaped, &xb, &yb, &wb, &hb, &bClipShaped, &xc, &yc, &wc, &hc)) return -1;
    pOut->clear();
    if (!bShaped) return 0;
    int nCount = 0, nOrdering = 0;
    XRectangle* pRects = XShapeGetRectangles(pDisplay, xid, ShapeBounding, &nCount, &nOrdering);
    for (int i = 0; pRects && i < nCount; ++i)
        pOut->push_back(PLAT_RECT{pRects[i].x, pRects[i].y, pRects[i].x + pRects[i].width, pRects[i].y + pRects[i].height});
    if (pRects) XFree(pRects);
    return 1;
}

void PlatX11Restack(SDL_Window* pWin, int bTop)
{
    Display* pDisplay = nullptr;
    const unsigned long xid = PlatX11WindowOf(pWin, &pDisplay);
    if (!xid || !pDisplay || g_bDisplayLost) return;
    if (bTop) XRaiseWindow(pDisplay, xid);
    else XLowerWindow(pDisplay, xid);
    XFlush(pDisplay);
}
