// Fullscreen as the desktop allows it: by the window manager, by the window itself, or not at all.
#include "hosts/window/window_fullscreen.h"

#include <SDL_syswm.h>
#if defined(SDL_VIDEO_DRIVER_X11)
#include <X11/Xatom.h>
#endif

namespace {

#if defined(SDL_VIDEO_DRIVER_X11)

// Works out how a window can fill the display, then switches it and reads its state back. On X11,
// fullscreen_way asks the root window: listed fullscreen support gives window_manager, no manager
// at all gives cover_display, and a manager without that support gives none. set_fullscreen and
// is_fullscreen need that same way, as each leaves a different mark on the window.
bool wm_refused_redirect = false;

// Xlib's default handler ends the process on an error; this one notes BadAccess and lets the probe
// go on.
int note_redirect_refused(Display*, XErrorEvent* error)
{
    if (error->error_code == BadAccess)
        wm_refused_redirect = true;
    return 0;
}

// Only one client can redirect the root window's children: the window manager.
bool x11_has_window_manager(Display* sdl_display)
{
    Display* probe = XOpenDisplay(DisplayString(sdl_display));
    // With no second connection a manager is assumed, so the window is never made to cover the
    // display on a guess.
    if (!probe)
        return true;
    wm_refused_redirect = false;
    XErrorHandler previous = XSetErrorHandler(note_redirect_refused);
    const Window root = DefaultRootWindow(probe);
    XSelectInput(probe, root, SubstructureRedirectMask);
    // XSelectInput only queues its request; the sync brings any refusal back while our handler is
    // still installed.
    XSync(probe, False);
    XSelectInput(probe, root, NoEventMask);
    XSync(probe, False);
    XSetErrorHandler(previous);
    XCloseDisplay(probe);
    return wm_refused_redirect;
}

// A window manager that follows the desktop conventions lists what it supports on the root window.
bool x11_supports_fullscreen(Display* display)
{
    const Window root = DefaultRootWindow(display);
    // True creates no atom: None means no client has ever named it, so nothing can support it.
    const Atom supported = XInternAtom(display, "_NET_SUPPORTED", True);
    const Atom fullscreen = XInternAtom(display, "_NET_WM_STATE_FULLSCREEN", True);
    if (supported == None || fullscreen == None)
        return false;
    Atom type = None;
    int format = 0;
    unsigned long count = 0;
    unsigned long left = 0;
    unsigned char* data = nullptr;
    bool found = false;
    if (XGetWindowProperty(display, root, supported, 0, 4096, False, XA_ATOM, &type, &format, &count, &left,
                           &data) == Success &&
        data && type == XA_ATOM && format == 32) {
        // Xlib hands over format 32 items as longs, even where those are 64 bits wide, so they
        // read as Atoms.
        const Atom* atoms = reinterpret_cast<const Atom*>(data);
        for (unsigned long i = 0; i < count && !found; ++i)
            found = atoms[i] == fullscreen;
    }
    if (data)
        XFree(data);
    return found;
}

#endif

} // namespace

FullscreenWay fullscreen_way(SDL_Window* window)
{
#if defined(SDL_VIDEO_DRIVER_X11)
    SDL_SysWMinfo info;
    // SDL checks this version before filling in the rest, so it must be set first.
    SDL_VERSION(&info.version);
    if (SDL_GetWindowWMInfo(window, &info) && info.subsystem == SDL_SYSWM_X11) {
        Display* display = info.info.x11.display;
        if (x11_supports_fullscreen(display))
            return FullscreenWay::window_manager;
        return x11_has_window_manager(display) ? FullscreenWay::none : FullscreenWay::cover_display;
    }
#else
    (void)window;
#endif
    return FullscreenWay::window_manager;
}

void set_fullscreen(SDL_Window* window, FullscreenWay way, bool on, const SDL_Rect& windowed)
{
    switch (way) {
    case FullscreenWay::window_manager:
        SDL_SetWindowFullscreen(window, on ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0);
        break;
    case FullscreenWay::cover_display: {
        SDL_Rect bounds;
        const int display = SDL_GetWindowDisplayIndex(window);
        if (on && display >= 0 && SDL_GetDisplayBounds(display, &bounds) == 0) {
            SDL_SetWindowBordered(window, SDL_FALSE);
            SDL_SetWindowPosition(window, bounds.x, bounds.y);
            SDL_SetWindowSize(window, bounds.w, bounds.h);
        } else if (!on) {
            // `windowed` is read only here, so the caller must save it before switching on.
            SDL_SetWindowBordered(window, SDL_TRUE);
            SDL_SetWindowSize(window, windowed.w, windowed.h);
            SDL_SetWindowPosition(window, windowed.x, windowed.y);
        }
        break;
    }
    case FullscreenWay::none:
        break;
    }
}

bool is_fullscreen(SDL_Window* window, FullscreenWay way)
{
    switch (way) {
    case FullscreenWay::window_manager:
        return (SDL_GetWindowFlags(window) & SDL_WINDOW_FULLSCREEN_DESKTOP) != 0;
    // SDL's fullscreen flag stays unset this way; the missing border is the mark set_fullscreen
    // leaves.
    case FullscreenWay::cover_display:
        return (SDL_GetWindowFlags(window) & SDL_WINDOW_BORDERLESS) != 0;
    case FullscreenWay::none:
        return false;
    }
    return false;
}
