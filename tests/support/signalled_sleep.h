// A test fixture for sleeps that a signal may cut short: SIGUSR1 without SA_RESTART, sent on cue.
#pragma once

#include <gtest/gtest.h>

#include <pthread.h>
#include <signal.h>

#include <atomic>
#include <chrono>
#include <thread>

class SignalledSleepTest : public testing::Test {
  protected:
    static void ignore_signal(int) {}

    void SetUp() override
    {
        struct sigaction action {};
        action.sa_handler = ignore_signal;
        sigemptyset(&action.sa_mask);
        action.sa_flags = 0; // no SA_RESTART, as the quit signals are installed
        sigaction(SIGUSR1, &action, &previous);
        quit_pending = false;
    }
    void TearDown() override { sigaction(SIGUSR1, &previous, nullptr); }

    // Sends SIGUSR1 to this thread after `after`, while it sleeps.
    std::thread interrupt_after(std::chrono::milliseconds after)
    {
        const pthread_t sleeper = pthread_self();
        return std::thread([sleeper, after] {
            std::this_thread::sleep_for(after);
            pthread_kill(sleeper, SIGUSR1);
        });
    }

    static bool is_quit_pending() { return quit_pending; }
    static inline std::atomic<bool> quit_pending{false};
    struct sigaction previous {};
};
