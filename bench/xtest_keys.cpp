// Key presses and mouse motion sent to the X server through XTest by this process itself, so that the moment
// one goes out is known.
#include "xtest_keys.h"

#if defined(KORVANTIS_BENCH_XTEST)
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

// Opens one X connection and sends made-up key and pointer events over it, flushing after each
// request so that nothing waits in Xlib's output buffer. The constructor stores the connection in
// display_ only once XTest has answered, so a non-null display_ is one this object owns and
// closes. Built without KORVANTIS_BENCH_XTEST, display_ stays null and the sending methods return
// false.
XTestKeys::XTestKeys(const std::string& display)
{
    Display* connection = XOpenDisplay(display.c_str());
    if (!connection)
        return;
    int event_base = 0, error_base = 0, major = 0, minor = 0;
    // Closed here because display_ is still null, so the destructor would not.
    if (!XTestQueryExtension(connection, &event_base, &error_base, &major, &minor)) {
        XCloseDisplay(connection);
        return;
    }
    // 0 when no key carries Shift_L; left_shift then refuses although is_open() is true.
    shift_keycode_ = XKeysymToKeycode(connection, XK_Shift_L);
    display_ = connection;
}

XTestKeys::~XTestKeys()
{
    if (display_)
        XCloseDisplay(static_cast<Display*>(display_));
}

bool XTestKeys::left_shift(bool down)
{
    if (!display_ || shift_keycode_ == 0)
        return false;
    Display* connection = static_cast<Display*>(display_);
    XTestFakeKeyEvent(connection, shift_keycode_, down ? True : False, CurrentTime);
    XFlush(connection);
    return true;
}

bool XTestKeys::tap(unsigned long keysym)
{
    Display* connection = static_cast<Display*>(display_);
    // No connection and an unmapped keysym both end as 0, so one test covers them.
    const KeyCode code = connection ? XKeysymToKeycode(connection, keysym) : 0;
    if (code == 0)
        return false;
    XTestFakeKeyEvent(connection, code, True, CurrentTime);
    // The 30 is a delay in milliseconds kept by the server; this call does not wait for the
    // release.
    XTestFakeKeyEvent(connection, code, False, 30);
    XFlush(connection);
    return true;
}

bool XTestKeys::move_x(int dx)
{
    if (!display_)
        return false;
    Display* connection = static_cast<Display*>(display_);
    XTestFakeRelativeMotionEvent(connection, dx, 0, CurrentTime);
    XFlush(connection);
    return true;
}
#else
XTestKeys::XTestKeys(const std::string&) {}
XTestKeys::~XTestKeys() = default;
bool XTestKeys::left_shift(bool)
{
    return false;
}
bool XTestKeys::tap(unsigned long)
{
    return false;
}
bool XTestKeys::move_x(int)
{
    return false;
}
#endif
