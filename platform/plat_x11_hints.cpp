// The window-manager hints that stand for the window styles and states Windows draws itself: a
// window's opacity (applied by a compositing manager), the state of a window kept below the others,
// a window placed just behind another, a dialog's window type, and what the window manager is known
// to support.
#include <SDL.h>
#include <SDL_syswm.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/plat_x11.h"

namespace {

constexpr long kNetWmStateRemove = 0, kNetWmStateAdd = 1;
constexpr long kSourceApplication = 1, kSourcePager = 2;

bool IsMapped(Display* pDisplay, ::Window xid)
{
    XWindowAttributes a{};
    return XGetWindowAttributes(pDisplay, xid, &a) && a.map_state != IsUnmapped;
}

// A window manager runs (it names its check window on the root, EWMH).
bool WindowManagerRuns(Display* pDisplay)
{
    const Atom aCheck = XInternAtom(pDisplay, "_NET_SUPPORTING_WM_CHECK", False);
    Atom typeOut = None;
    int nFormat = 0;
    unsigned long nItems = 0, nAfter = 0;
    unsigned char* pData = nullptr;
    const bool bRead = XGetWindowProperty(pDisplay, DefaultRootWindow(pDisplay), aCheck, 0, 1, False, XA_WINDOW,
                                          &typeOut, &nFormat, &nItems, &nAfter, &pData) == Success;
    const bool bRuns = bRead && pData && nItems == 1 && typeOut == XA_WINDOW;
    if (pData) XFree(pData);
    return bRuns;
}

// The running window manager's name (_NET_WM_NAME of its check window), or "".
std::string WindowManagerName(Display* pDisplay)
{
    const Atom aCheck = XInternAtom(pDisplay, "_NET_SUPPORTING_WM_CHECK", False);
    const Atom aName = XInternAtom(pDisplay, "_NET_WM_NAME", False);
    std::string strName;
    Atom typeOut = None;
    int nFormat = 0;
    unsigned long nItems = 0, nAfter = 0;
    unsigned char* pData = nullptr;
    ::Window check = None;
    if (XGetWindowProperty(pDisplay, DefaultRootWindow(pDisplay), aCheck, 0, 1, False, XA_WINDOW, &typeOut, &nFormat,
                           &nItems, &nAfter, &pData) == Success &&
        pData && nItems == 1 && typeOut == XA_WINDOW)
        check = *reinterpret_cast<const ::Window*>(pData);
    if (pData) XFree(pData);
    pData = nullptr;
    if (check != None && XGetWindowProperty(pDisplay, check, aName, 0, 64, False, AnyPropertyType, &typeOut, &nFormat,
                                            &nItems, &nAfter, &pData) == Success &&
        pData && nFormat == 8)
        strName.assign(reinterpret_cast<const char*>(pData), nItems);
    if (pData) XFree(pData);
    return strName;
}

}  // namespace

void PlatX11SendClientMessage(Display* pDisplay, unsigned long xidTo, unsigned long xidAbout, const char* pszType,
                              const long (&aData)[5])
{
    XEvent ev{};
    ev.xclient.type = ClientMessage;
    ev.xclient.window = xidAbout;
    ev.xclient.message_type = XInternAtom(pDisplay, pszType, False);
    ev.xclient.format = 32;
    for (int i = 0; i < 5; ++i) ev.xclient.data.l[i] = aData[i];
    const long nMask = xidTo == DefaultRootWindow(pDisplay) ? SubstructureRedirectMask | SubstructureNotifyMask : NoEventMask;
    XSendEvent(pDisplay, xidTo, False, nMask, &ev);
    XFlush(pDisplay);
}

int PlatX11WmSupports(Display* pDisplay, unsigned long atom)
{
    const Atom aSupported = XInternAtom(pDisplay, "_NET_SUPPORTED", False);
    const ::Window root = DefaultRootWindow(pDisplay);
    Atom typeOut = None;
    int nFormat = 0;
    unsigned long nItems = 0, nAfter = 0;
    unsigned char* pData = nullptr;
    bool bFound = false;
    // Read in pieces: a window manager may list a few hundred atoms.
    for (long nOffset = 0;;) {
        if (XGetWindowProperty(pDisplay, root, aSupported, nOffset, 1024, False, XA_ATOM, &typeOut, &nFormat, &nItems,
                               &nAfter, &pData) != Success)
            break;
        if (pData && typeOut == XA_ATOM && nFormat == 32) {
            const Atom* pAtoms = reinterpret_cast<const Atom*>(pData);
            for (unsigned long i = 0; i < nItems && !bFound; ++i) bFound = pAtoms[i] == atom;
        }
        if (pData) XFree(pData);
        pData = nullptr;
        if (bFound || nAfter == 0 || nItems == 0) break;
        nOffset += static_cast<long>(nItems);
    }
    return bFound ? 1 : 0;
}

void PlatX11SetOpacity(SDL_Window* pWin, int nAlpha)
{
    Display* pDisplay = nullptr;
    const unsigned long xid = PlatX11WindowOf(pWin, &pDisplay);
    if (!xid || !pDisplay || PlatX11DisplayLost()) return;
    const Atom aOpacity = XInternAtom(pDisplay, "_NET_WM_WINDOW_OPACITY", False);
    nAlpha = std::clamp(nAlpha, 0, 256);
    if (nAlpha == 256) {
        // Opaque: no hint, as for a window that never had one.
        XDeleteProperty(pDisplay, xid, aOpacity);
    } else {
        // 0..256 onto the hint's 0..0xFFFFFFFF, rounded.
        const unsigned long nValue = static_cast<unsigned long>((uint64_t(nAlpha) * 0xFFFFFFFFull + 128) / 256);
        XChangeProperty(pDisplay, xid, aOpacity, XA_CARDINAL, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(&nValue), 1);
    }
    XFlush(pDisplay);
}

void PlatX11SetNetWmState(SDL_Window* pWin, const char* pszState, int bOn)
{
    Display* pDisplay = nullptr;
    const unsigned long xid = PlatX11WindowOf(pWin, &pDisplay);
    if (!xid || !pDisplay || PlatX11DisplayLost()) return;
    const Atom aState = XInternAtom(pDisplay, "_NET_WM_STATE", False);
    const Atom aWhich = XInternAtom(pDisplay, pszState, False);
    if (IsMapped(pDisplay, xid)) {
        // A mapped window asks the window manager, which owns the property then.
        PlatX11SendClientMessage(pDisplay, DefaultRootWindow(pDisplay), xid, "_NET_WM_STATE",
                                 {bOn ? kNetWmStateAdd : kNetWmStateRemove, static_cast<long>(aWhich), 0,
                                  kSourceApplication, 0});
    } else {
        // An unmapped one writes the property the window manager reads when it maps the window.
        std::vector<Atom> v;
        Atom typeOut = None;
        int nFormat = 0;
        unsigned long nItems = 0, nAfter = 0;
        unsigned char* pData = nullptr;
        if (XGetWindowProperty(pDisplay, xid, aState, 0, 64, False, XA_ATOM, &typeOut, &nFormat, &nItems, &nAfter,
                               &pData) == Success &&
            pData && typeOut == XA_ATOM && nFormat == 32) {
            const Atom* p = reinterpret_cast<const Atom*>(pData);
            v.assign(p, p + nItems);
        }
        if (pData) XFree(pData);
        v.erase(std::remove(v.begin(), v.end(), aWhich), v.end());
        if (bOn) v.push_back(aWhich);
        XChangeProperty(pDisplay, xid, aState, XA_ATOM, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(v.data()), static_cast<int>(v.size()));
    }
    XFlush(pDisplay);
}

void PlatX11MarkDialog(SDL_Window* pWin)
{
    Display* pDisplay = nullptr;
    const unsigned long xid = PlatX11WindowOf(pWin, &pDisplay);
    if (!xid || !pDisplay || PlatX11DisplayLost()) return;
    // The window manager reads the type when it maps the window. Openbox offers a dialog its
    // minimise button whatever the Motif hints say (it takes away only what they say of the
    // decorations as a whole) and minimises the game with it; it leaves the button out for a menu
    // window only, which it frames with a title and a close button as a dialog: for it the menu type
    // comes first (a manager takes the first type it knows), the dialog type after it. Other
    // managers get the dialog type and honour the Motif functions below.
    if (!IsMapped(pDisplay, xid)) {
        const Atom aType = XInternAtom(pDisplay, "_NET_WM_WINDOW_TYPE", False);
        std::vector<Atom> vTypes;
        if (WindowManagerName(pDisplay) == "Openbox") vTypes.push_back(XInternAtom(pDisplay, "_NET_WM_WINDOW_TYPE_MENU", False));
        vTypes.push_back(XInternAtom(pDisplay, "_NET_WM_WINDOW_TYPE_DIALOG", False));
        XChangeProperty(pDisplay, xid, aType, XA_ATOM, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(vTypes.data()), static_cast<int>(vTypes.size()));
    }
    // The Motif hints name what the frame offers: a title with its menu and a close button, moving
    // and closing; no minimise, maximise or resize (flags, functions, decorations, input mode, status).
    const Atom aMotif = XInternAtom(pDisplay, "_MOTIF_WM_HINTS", False);
    constexpr long kFunctions = 1L << 0, kDecorations = 1L << 1;
    constexpr long kFuncMove = 1L << 2, kFuncClose = 1L << 5;
    constexpr long kDecorBorder = 1L << 1, kDecorTitle = 1L << 3, kDecorMenu = 1L << 4;
    const long aHints[5] = {kFunctions | kDecorations, kFuncMove | kFuncClose, kDecorBorder | kDecorTitle | kDecorMenu, 0,
                            0};
    XChangeProperty(pDisplay, xid, aMotif, aMotif, 32, PropModeReplace, reinterpret_cast<const unsigned char*>(aHints),
                    5);
    XFlush(pDisplay);
}

namespace {

// The window's ancestor that is a child of the root: the frame a reparenting window manager put
// around it, or the window itself. None when the tree cannot be read.
::Window TopLevelOf(Display* pDisplay, ::Window xid)
{
    const ::Window root = DefaultRootWindow(pDisplay);
    for (int nDepth = 0; nDepth < 64; ++nDepth) {
        ::Window rootOut = 0, parent = 0;
        ::Window* pChildren = nullptr;
        unsigned int nChildren = 0;
        if (!XQueryTree(pDisplay, xid, &rootOut, &parent, &pChildren, &nChildren)) return None;
        if (pChildren) XFree(pChildren);
        if (parent == root || parent == None) return xid;
        xid = parent;
    }
    return None;
}

}  // namespace

void PlatX11RestackBehind(SDL_Window* pWin, SDL_Window* pSibling)
{
    Display* pDisplay = nullptr;
    const unsigned long xid = PlatX11WindowOf(pWin, &pDisplay);
    const unsigned long xidSibling = PlatX11WindowOf(pSibling, nullptr);
    if (!xid || !xidSibling || !pDisplay || PlatX11DisplayLost()) return;
    const Atom aRestack = XInternAtom(pDisplay, "_NET_RESTACK_WINDOW", False);
    if (WindowManagerRuns(pDisplay) && PlatX11WmSupports(pDisplay, aRestack)) {
        // The window manager stacks its frames: it is asked with the two client windows. Managers
        // differ in the requests they obey (openbox only a pager's, source 2, where others take any):
        // the pager's is the one they all carry out.
        const ::Window root = DefaultRootWindow(pDisplay);
        if (WindowManagerName(pDisplay) == "Openbox") {
            // Openbox reads no sibling: "below" sends a window to the bottom and "above" to the top.
            // The window goes to the top and the other one above it, which leaves the window just
            // behind it (the other one comes to the top if it was not there).
            PlatX11SendClientMessage(pDisplay, root, xid, "_NET_RESTACK_WINDOW", {kSourcePager, 0, Above, 0, 0});
            PlatX11SendClientMessage(pDisplay, root, xidSibling, "_NET_RESTACK_WINDOW", {kSourcePager, 0, Above, 0, 0});
        } else {
            PlatX11SendClientMessage(pDisplay, root, xid, "_NET_RESTACK_WINDOW",
                                     {kSourcePager, static_cast<long>(xidSibling), Below, 0, 0});
        }
    } else {
        // Without one that offers it, the two top-level windows are configured as the siblings they
        // are: the frames around the clients (a manager without EWMH carries the request out for its
        // frame), or the clients themselves when nothing reparented them. A window that is not yet
        // mapped has no frame to stack.
        const ::Window top = TopLevelOf(pDisplay, xid), topSibling = TopLevelOf(pDisplay, xidSibling);
        if (top != None && topSibling != None && top != topSibling) {
            XWindowChanges c{};
            c.sibling = topSibling;
            c.stack_mode = Below;
            XConfigureWindow(pDisplay, top, CWSibling | CWStackMode, &c);
        }
    }
    XFlush(pDisplay);
}

void PlatX11SendToBottom(SDL_Window* pWin)
{
    Display* pDisplay = nullptr;
    const unsigned long xid = PlatX11WindowOf(pWin, &pDisplay);
    if (!xid || !pDisplay || PlatX11DisplayLost()) return;
    const Atom aRestack = XInternAtom(pDisplay, "_NET_RESTACK_WINDOW", False);
    if (WindowManagerRuns(pDisplay) && PlatX11WmSupports(pDisplay, aRestack)) {
        // Below the lowest of the managed windows (its stacking list runs from the bottom up):
        // managers that read the sibling need one, those that do not lower the window all the way.
        const Atom aStacking = XInternAtom(pDisplay, "_NET_CLIENT_LIST_STACKING", False);
        Atom typeOut = None;
        int nFormat = 0;
        unsigned long nItems = 0, nAfter = 0;
        unsigned char* pData = nullptr;
        long nLowest = 0;
        if (XGetWindowProperty(pDisplay, DefaultRootWindow(pDisplay), aStacking, 0, 1024, False, XA_WINDOW, &typeOut,
                               &nFormat, &nItems, &nAfter, &pData) == Success &&
            pData && typeOut == XA_WINDOW && nFormat == 32) {
            const ::Window* p = reinterpret_cast<const ::Window*>(pData);
            for (unsigned long i = 0; i < nItems && !nLowest; ++i)
                if (p[i] != xid) nLowest = static_cast<long>(p[i]);
        }
        if (pData) XFree(pData);
        if (nLowest)
            PlatX11SendClientMessage(pDisplay, DefaultRootWindow(pDisplay), xid, "_NET_RESTACK_WINDOW",
                                     {kSourcePager, nLowest, Below, 0, 0});
    } else {
        // A manager without EWMH carries out the client's own request for its frame; without one the
        // window is a child of the root and goes down itself.
        XLowerWindow(pDisplay, xid);
    }
    XFlush(pDisplay);
}
