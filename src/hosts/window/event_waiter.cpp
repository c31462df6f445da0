// How the window sleeps: until the display sends an event, another thread wakes it, or a deadline.
#include "hosts/window/event_waiter.h"

#include <SDL_syswm.h>

#include <atomic>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>

#if defined(SDL_VIDEO_DRIVER_X11)
namespace {

std::atomic<bool> display_gone{false};

// The display went away. Xlib would end the program through exit() right
// after this, before a name being typed is saved: the game is told, as if
// the window were closed, and the window makes no call of the display again.
int note_the_display_gone(Display* display)
{
    if (!display_gone.exchange(true))
        std::fprintf(stderr, "korvantis: the display %s went away\n", DisplayString(display));
    return 0;
}

// Where a teardown of the window goes on, should the display go away in it.
std::jmp_buf* teardown_escape = nullptr;

// In place of Xlib's exit(): the call that met the loss returns, and the
// display's connection answers nothing from now on. A teardown does not get
// the call back: SDL would wait there for the display's answer for ever.
void carry_on_without_the_display(Display*, void*)
{
    if (teardown_escape)
        std::longjmp(*teardown_escape, 1);
}

} // namespace
#endif

void EventWaiter::attach(SDL_Window* window)
{
    detach();
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
#if defined(SDL_VIDEO_DRIVER_X11)
    if (SDL_GetWindowWMInfo(window, &info) == SDL_TRUE && info.subsystem == SDL_SYSWM_X11 &&
        info.info.x11.display) {
        XSetIOErrorHandler(note_the_display_gone);
        XSetIOErrorExitHandler(info.info.x11.display, carry_on_without_the_display, nullptr);
        if (waker_.open()) {
            display_fd_ = ConnectionNumber(info.info.x11.display);
            display_ = info.info.x11.display;
            return;
        }
    }
#elif defined(SDL_VIDEO_DRIVER_WINDOWS)
    // One wait on the thread's message queue, which holds the window's input,
    // and our wake-up; the waker takes any connection but -1 for the queue.
    (void)window;
    if (waker_.open()) {
        messages_only_ = true;
        display_fd_ = 0;
        return;
    }
#else
    (void)window;
#endif
    sdl_wake_event_ = SDL_RegisterEvents(1);
}

void EventWaiter::detach()
{
    waker_.close();
    messages_only_ = false;
    display_fd_ = -1;
    display_ = nullptr;
    sdl_wake_event_ = 0;
}

void EventWaiter::wake()
{
    if (waker_.is_open()) {
        waker_.wake();
        return;
    }
    if (const uint32_t type = sdl_wake_event_.load(); type != 0) {
        SDL_Event event{};
        event.type = type;
        SDL_PushEvent(&event);
    }
}

bool EventWaiter::events_may_be_read_ahead() const
{
#if defined(SDL_VIDEO_DRIVER_X11)
    // Xlib's own queue, looked at without a call to the server or a lock:
    // only this thread calls Xlib.
    if (display_ && !display_gone())
        return XQLength(static_cast<Display*>(display_)) > 0;
#endif
    // A present takes no message off the queue, and the wait sees those that came meanwhile.
    if (messages_only_)
        return false;
    return true;
}

bool EventWaiter::wait(Clock::time_point deadline, bool watch_display)
{
    // Nothing reads the connection meanwhile, so Xlib's own queue gets nothing new.
    if (waker_.is_open())
        return waker_.wait(watch_display && !display_gone() ? display_fd_ : -1, deadline);
    // SDL waits in whole milliseconds: it takes those, and a plain sleep the rest.
    const Clock::time_point now = Clock::now();
    const auto whole_ms = std::chrono::floor<std::chrono::milliseconds>(deadline - now).count();
    if (watch_display && whole_ms > 0) {
        // Waits for an event without taking it; the caller pumps them all.
        SDL_WaitEventTimeout(nullptr, static_cast<int>(whole_ms));
    } else if (deadline > now) {
        os::sleep_until(deadline, nullptr);
    }
    return true;
}

bool EventWaiter::display_may_have_sent()
{
    if (!waker_.is_open())
        return true;
    if (display_gone())
        return false;
    return events_may_be_read_ahead() || waker_.wait(display_fd_, Clock::time_point{});
}

bool EventWaiter::tear_down(void (*teardown)(void* context), void* context)
{
#if defined(SDL_VIDEO_DRIVER_X11)
    std::jmp_buf escape;
    if (setjmp(escape) != 0) {
        teardown_escape = nullptr;
        return false;
    }
    teardown_escape = &escape;
    teardown(context);
    teardown_escape = nullptr;
#else
    teardown(context);
#endif
    return true;
}

bool EventWaiter::display_gone()
{
#if defined(SDL_VIDEO_DRIVER_X11)
    return ::display_gone.load();
#else
    return false;
#endif
}
