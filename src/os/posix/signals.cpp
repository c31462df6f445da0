// Quit signals: SIGINT, SIGTERM and SIGHUP counted, answered by the game at its next poll.
#include <signal.h>

#include "os/os.h"

namespace {

std::atomic<uint32_t> quit_signals{0};
static_assert(std::atomic<uint32_t>::is_always_lock_free); // safe in a signal handler

extern "C" void count_quit_signal(int)
{
    quit_signals.fetch_add(1, std::memory_order_relaxed);
}

} // namespace

namespace os {

void catch_quit_signals()
{
    struct sigaction action {};
    action.sa_handler = count_quit_signal;
    sigemptyset(&action.sa_mask);
    // No SA_RESTART: a key wait on the console must wake up to quit.
    action.sa_flags = 0;
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
    // A closed terminal or a logout ends the run as SIGTERM does, so a name
    // being typed is kept; under nohup the hang-up stays ignored.
    struct sigaction hang_up {};
    sigaction(SIGHUP, nullptr, &hang_up);
    if (hang_up.sa_handler != SIG_IGN)
        sigaction(SIGHUP, &action, nullptr);
    // A file-size limit shows as a failed write that is reported, not as a kill.
    signal(SIGXFSZ, SIG_IGN);
}

uint32_t quit_signal_count()
{
    return quit_signals.load(std::memory_order_relaxed);
}

} // namespace os
