// How the window thread sleeps: until the display sends an event, another thread wakes it, or a timeout.
#include "hosts/window/event_waiter.h"

#include <SDL_syswm.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

void EventWaiter::attach(SDL_Window* window)
{
    detach();
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
#if defined(SDL_VIDEO_DRIVER_X11)
    if (SDL_GetWindowWMInfo(window, &info) == SDL_TRUE && info.subsystem == SDL_SYSWM_X11 &&
        info.info.x11.display) {
        const int fd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
        if (fd >= 0) {
            wake_fd_ = fd;
            display_fd_ = ConnectionNumber(info.info.x11.display);
            return;
        }
    }
#else
    (void)window;
#endif
    sdl_wake_event_ = SDL_RegisterEvents(1);
}

void EventWaiter::detach()
{
    if (wake_fd_ >= 0)
        close(wake_fd_);
    wake_fd_ = -1;
    display_fd_ = -1;
    sdl_wake_event_ = 0;
}

void EventWaiter::wake()
{
    if (wake_fd_ >= 0) {
        const uint64_t one = 1;
        // A full counter already wakes the window: nothing is lost if this fails.
        [[maybe_unused]] const ssize_t written = write(wake_fd_, &one, sizeof one);
        return;
    }
    if (const uint32_t type = sdl_wake_event_.load(); type != 0) {
        SDL_Event event{};
        event.type = type;
        SDL_PushEvent(&event);
    }
}

void EventWaiter::wait(int timeout_ms)
{
    if (wake_fd_ < 0) {
        // Waits for an event without taking it; the caller pumps them all.
        SDL_WaitEventTimeout(nullptr, timeout_ms);
        return;
    }
    pollfd watched[2] = {{display_fd_, POLLIN, 0}, {wake_fd_, POLLIN, 0}};
    if (poll(watched, 2, timeout_ms) > 0 && (watched[1].revents & POLLIN) != 0) {
        uint64_t count = 0;
        [[maybe_unused]] const ssize_t got = read(wake_fd_, &count, sizeof count);
    }
}
