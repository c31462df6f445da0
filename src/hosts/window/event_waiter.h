// How the window sleeps: until the display sends an event, another thread wakes it, or a deadline.
#pragma once

#include <SDL.h>

#include <atomic>
#include <chrono>
#include <cstdint>

#include "os/os.h"

// On X11 one wait on the display's connection and the system's wake-up, to
// the microsecond: a wake from another thread is one write, with no trip
// through the X server, and no event is taken before the window pumps them
// all at once. On Windows the same with the thread's message queue.
// Elsewhere SDL's own wait, woken by an event of ours.
class EventWaiter {
  public:
    using Clock = std::chrono::steady_clock;

    EventWaiter() = default;
    EventWaiter(const EventWaiter&) = delete;
    EventWaiter& operator=(const EventWaiter&) = delete;
    ~EventWaiter() { detach(); }

    // On the window's thread, once the window exists.
    void attach(SDL_Window* window);
    // The display's connection was lost: nothing of SDL's video may be called again.
    static bool display_gone();
    // Runs `teardown`, calls of SDL's video that wait for the display's
    // answers. Should the display go away meanwhile they are given up where
    // they stand, and what they held is left to the program's end. False then.
    static bool tear_down(void (*teardown)(void* context), void* context);
    void detach();
    // From any thread: the wait in progress, or the next one, ends.
    void wake();
    // On the window's thread, once every pumped event was taken: waits until
    // `deadline`, or less. With `watch_display`, an event of the display ends
    // the wait; without, only a wake does (where SDL waits itself, not even
    // that). True when the display may have sent something since the last pump.
    bool wait(Clock::time_point deadline, bool watch_display);
    // On the window's thread, without waiting: whether the display may have
    // sent something since the last pump, so that a pump would find it.
    bool display_may_have_sent();
    // On the window's thread: whether the display's events may have been read
    // off the connection already (as presenting does while it waits for the
    // display's reply), so that a wait would not see them; always so where SDL waits itself.
    bool events_may_be_read_ahead() const;
    // The event that `wake` pushes where SDL waits itself; it means nothing.
    bool is_wake_event(const SDL_Event& event) const
    {
        return event.type != 0 && event.type == sdl_wake_event_.load();
    }

  private:
    os::DisplayWaker waker_;
    int display_fd_ = -1;
    void* display_ = nullptr;    // Xlib's Display, where poll() waits on its connection
    bool messages_only_ = false; // Windows: the wait is on the thread's message queue
    std::atomic<uint32_t> sdl_wake_event_{0};
};
