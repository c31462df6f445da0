// The window manager's close, through Xlib, kept apart: its macros clash with the test framework's names.
#include "close_button.h"

#include <X11/Xlib.h>

namespace {

// A window gone already is a failed press, not the end of the test.
bool x_error_seen = false;

int note_x_error(Display*, XErrorEvent*)
{
    x_error_seen = true;
    return 0;
}

} // namespace

bool press_close_button(const std::string& display, const std::string& window)
{
    XSetErrorHandler(note_x_error);
    x_error_seen = false;
    Display* x = XOpenDisplay(display.c_str());
    if (!x)
        return false;
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = static_cast<Window>(std::stoul(window));
    event.xclient.message_type = XInternAtom(x, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(XInternAtom(x, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    const Status sent = XSendEvent(x, event.xclient.window, False, NoEventMask, &event);
    XSync(x, False);
    XCloseDisplay(x);
    return sent != 0 && !x_error_seen;
}
