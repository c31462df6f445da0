// The clock, sleeping and waking a sleeper on Windows. Sleeps end on a
// high-resolution waitable timer, or on the classic timer at its finest period
// where the system has none; a sleeper on a word waits for an event of its
// thread, which a wake of that word sets.
#include <windows.h>

#include <mmsystem.h>

#include <algorithm>
#include <cstdint>
#include <ctime>
#include <mutex>
#include <optional>
#include <vector>

#include "os/os.h"
#include "os/windows/windows_support.h"

#ifndef CREATE_WAITABLE_TIMER_HIGH_RESOLUTION
#define CREATE_WAITABLE_TIMER_HIGH_RESOLUTION 0x00000002
#endif

namespace {

using os::Clock;
using os::windows::Handle;

// A thread's timer and wake-up event, made at its first sleep.
struct ThreadWaits {
    Handle timer;
    Handle woken{CreateEventW(nullptr, FALSE, FALSE, nullptr)};
    bool high_resolution = false;
    // The deadline the timer is set for and has not rung for yet.
    std::optional<Clock::time_point> armed_for;
    ThreadWaits()
    {
        timer.reset(CreateWaitableTimerExW(nullptr, nullptr, CREATE_WAITABLE_TIMER_HIGH_RESOLUTION,
                                           TIMER_ALL_ACCESS));
        high_resolution = timer.ok();
        if (!high_resolution)
            timer.reset(CreateWaitableTimerExW(nullptr, nullptr, 0, TIMER_ALL_ACCESS));
    }
};

ThreadWaits& thread_waits()
{
    thread_local ThreadWaits waits;
    return waits;
}

enum class Woke : uint8_t { deadline, event, gave_up };

// A timer that rang this close to the deadline is waited out on the clock.
constexpr auto longest_spin = std::chrono::microseconds(200);

// The thread's timer set for `deadline`, `left` from now: relative, in 100 ns
// steps rounded up, as Windows has no absolute timer on the steady clock.
// A timer set for the same deadline already stays as it is, and one that a
// wake or a message beat is left running rather than cancelled: under Wine
// each set and each cancel is a trip to wineserver, and a window waits again
// for the same deadline after every event it takes. False where the thread
// has no timer.
bool set_timer_for(ThreadWaits& waits, Clock::time_point deadline, Clock::duration left)
{
    if (!waits.timer.ok())
        return false;
    if (waits.armed_for == deadline)
        return true;
    LARGE_INTEGER due{};
    due.QuadPart = -std::max<LONGLONG>(
        1, (std::chrono::duration_cast<std::chrono::nanoseconds>(left).count() + 99) / 100);
    if (!SetWaitableTimer(waits.timer.get(), &due, 0, nullptr, nullptr, FALSE)) {
        waits.armed_for.reset();
        return false;
    }
    waits.armed_for = deadline;
    return true;
}

// A wait's own timeout: none beside a timer, else whole milliseconds.
DWORD timeout_for(bool timer_set, Clock::duration left)
{
    return timer_set ? INFINITE
                     : static_cast<DWORD>(std::chrono::ceil<std::chrono::milliseconds>(left).count());
}

// After the timer rang. It may ring a hair before the steady clock reaches
// the deadline (Wine's server keeps a clock of its own): the rest is waited
// out here, as setting the timer again cost a second trip to wineserver at
// every sleep. A ring left over from a deadline that a wake beat comes too
// early by far, and the caller waits again. True once the deadline is reached.
bool deadline_reached_after_timer(ThreadWaits& waits, Clock::time_point deadline)
{
    waits.armed_for.reset();
    while (deadline - Clock::now() > Clock::duration::zero() && deadline - Clock::now() < longest_spin)
        YieldProcessor();
    return Clock::now() >= deadline;
}

// Until the deadline, or `event` (when given) is set, or a quit request that
// give_up answers. A quit request seen once is not waited for again, as its
// event stays set.
Woke wait_until(Clock::time_point deadline, HANDLE event, bool (*give_up)())
{
    ThreadWaits& waits = thread_waits();
    uint32_t quits_seen = os::quit_signal_count();
    bool watch_quits = true;
    for (;;) {
        const auto left = deadline - Clock::now();
        if (left <= Clock::duration::zero())
            return Woke::deadline;
        HANDLE waited[3];
        DWORD count = 0;
        const bool timer_set = set_timer_for(waits, deadline, left);
        if (timer_set)
            waited[count++] = waits.timer.get();
        const DWORD event_index = count;
        if (event)
            waited[count++] = event;
        const DWORD quit_index = count;
        if (watch_quits)
            waited[count++] = os::windows::quit_event();
        const DWORD timeout = timeout_for(timer_set, left);
        const DWORD woke = count == 0 ? (Sleep(timeout), WAIT_TIMEOUT)
                                      : WaitForMultipleObjects(count, waited, FALSE, timeout);
        if (timer_set && woke == WAIT_OBJECT_0 && deadline_reached_after_timer(waits, deadline))
            return Woke::deadline;
        if (event && woke == WAIT_OBJECT_0 + event_index)
            return Woke::event;
        if (watch_quits && woke == WAIT_OBJECT_0 + quit_index) {
            const uint32_t quits = os::quit_signal_count();
            if (quits == quits_seen) {
                watch_quits = false;
                continue;
            }
            quits_seen = quits;
            if (give_up && give_up())
                return Woke::gave_up;
        }
    }
}

// The threads that sleep on a word, so that a wake of the word sets their events.
struct Sleeper {
    const void* word;
    HANDLE woken;
    uint32_t* wakes; // how often the event was set for this sleep
};
std::mutex sleepers_lock;
std::vector<Sleeper> sleepers;

} // namespace

namespace os {

void sleep_until(Clock::time_point deadline, bool (*give_up)())
{
    wait_until(deadline, nullptr, give_up);
}

std::tm local_time(std::time_t when)
{
    std::tm local{};
    localtime_s(&local, &when);
    return local;
}

void use_exact_timer_wakeups()
{
    // Process-wide, and only where the timers cannot be exact by themselves.
    static const bool finest_period = !thread_waits().high_resolution && timeBeginPeriod(1) == TIMERR_NOERROR;
    static_cast<void>(finest_period);
}

void use_short_time_slices()
{
    // Windows has no time slice a thread may ask for.
}

bool wait_on_word(std::atomic<uint32_t>& word, uint32_t expected, Clock::time_point deadline,
                  bool (*give_up)())
{
    ThreadWaits& waits = thread_waits();
    uint32_t wakes = 0;
    {
        // Looked at under the lock that a wake takes, so a wake between the
        // look and the wait still finds this thread.
        const std::lock_guard<std::mutex> hold(sleepers_lock);
        if (word.load(std::memory_order_acquire) != expected)
            return true;
        sleepers.push_back({&word, waits.woken.get(), &wakes});
    }
    const Woke woke = wait_until(deadline, waits.woken.get(), give_up);
    {
        const std::lock_guard<std::mutex> hold(sleepers_lock);
        std::erase_if(sleepers, [&](const Sleeper& sleeper) { return sleeper.woken == waits.woken.get(); });
    }
    // A wake that the wait did not take must not end the next one early. Only
    // then is the event cleared: each call is a trip to wineserver under Wine.
    if (wakes > (woke == Woke::event ? 1u : 0u))
        WaitForSingleObject(waits.woken.get(), 0);
    return woke == Woke::event;
}

void wake_word_waiters(std::atomic<uint32_t>& word)
{
    const std::lock_guard<std::mutex> hold(sleepers_lock);
    for (const Sleeper& sleeper : sleepers) {
        if (sleeper.word == &word) {
            SetEvent(sleeper.woken);
            ++*sleeper.wakes;
        }
    }
}

// The window thread waits on its message queue and on an event of ours in one
// wait: a wake from the game thread is one SetEvent, not a posted message that
// SDL's own wait would take with a timer set and killed and its queue looked
// at three times over (under Wine each look is a trip to wineserver).
bool DisplayWaker::open()
{
    close();
    const HANDLE event = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    if (!event)
        return false;
    handle_ = reinterpret_cast<std::intptr_t>(event);
    return true;
}

void DisplayWaker::close()
{
    if (handle_ >= 0)
        CloseHandle(reinterpret_cast<HANDLE>(handle_));
    handle_ = -1;
}

void DisplayWaker::wake()
{
    if (handle_ >= 0)
        SetEvent(reinterpret_cast<HANDLE>(handle_));
}

// The thread's message queue stands for the display's connection: any
// connection but -1 watches it. True when messages wait to be pumped.
bool DisplayWaker::wait(int display_connection, Clock::time_point deadline)
{
    const bool watch_messages = display_connection >= 0;
    ThreadWaits& waits = thread_waits();
    for (;;) {
        const auto left = deadline - Clock::now();
        HANDLE waited[2] = {reinterpret_cast<HANDLE>(handle_), nullptr};
        DWORD count = 1;
        DWORD timeout = 0;
        bool timer_set = false;
        if (left > Clock::duration::zero()) {
            timer_set = set_timer_for(waits, deadline, left);
            if (timer_set)
                waited[count++] = waits.timer.get();
            timeout = timeout_for(timer_set, left);
        }
        // Messages the last pump saw and left count too, so none waits for the next wake.
        const DWORD woke = watch_messages ? MsgWaitForMultipleObjectsEx(count, waited, timeout, QS_ALLINPUT,
                                                                        MWMO_INPUTAVAILABLE)
                                          : WaitForMultipleObjects(count, waited, FALSE, timeout);
        const bool timer_rang = timer_set && woke == WAIT_OBJECT_0 + 1;
        if (watch_messages && woke == WAIT_OBJECT_0 + count)
            return true;
        if (!timer_rang)
            return false; // a wake, a look, or a wait that failed
        if (deadline_reached_after_timer(waits, deadline))
            return false;
    }
}

} // namespace os
