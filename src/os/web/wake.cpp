// The page runs the game on its one thread and has no display connection to wait on beside a wake-up:
// a wait on a word lasts to its deadline, and the window's waker is not there.
#include "os/os.h"

namespace os {

bool wait_on_word(std::atomic<uint32_t>& word, uint32_t expected, Clock::time_point deadline,
                  bool (*give_up)())
{
    if (word.load(std::memory_order_acquire) != expected)
        return true;
    sleep_until(deadline, give_up);
    return false;
}

void wake_word_waiters(std::atomic<uint32_t>&) {}

bool DisplayWaker::open()
{
    return false;
}

void DisplayWaker::close() {}

void DisplayWaker::wake() {}

bool DisplayWaker::wait(int, Clock::time_point)
{
    return false;
}

} // namespace os
