// How the window thread sleeps: until the display sends an event, another thread wakes it, or a timeout.
#include "hosts/window/event_waiter.h"

#include <SDL_syswm.h>

void EventWaiter::attach(SDL_Window* window)
{
    detach();
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
#if defined(SDL_VIDEO_DRIVER_X11)
    if (SDL_GetWindowWMInfo(window, &info) == SDL_TRUE && info.subsystem == SDL_SYSWM_X11 &&
        info.info.x11.display) {
        if (waker_.open()) {
            display_fd_ = ConnectionNumber(info.info.x11.display);
            display_ = info.info.x11.display;
            return;
        }
    }
#elif defined(SDL_VIDEO_DRIVER_WINDOWS)
    // One wait on the thread's message queue, which holds the window's input, and our wake-up.
    (void)window;
    if (waker_.open()) {
        messages_only_ = true;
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
    // Xlib's own queue, looked at without a call to the server.
    if (display_)
        return XEventsQueued(static_cast<Display*>(display_), QueuedAlready) > 0;
#endif
    // A present takes no message off the queue, and the wait sees those that came meanwhile.
    if (messages_only_)
        return false;
    return true;
}

bool EventWaiter::wait(int timeout_ms)
{
    if (!waker_.is_open()) {
        // Waits for an event without taking it; the caller pumps them all.
        SDL_WaitEventTimeout(nullptr, timeout_ms);
        return true;
    }
    const bool display_spoke = waker_.wait(display_fd_, timeout_ms);
    // Under Wine a pump that finds nothing is a trip to wineserver and a yield.
    return display_spoke || !messages_only_;
}
