// Quit signals: each one counted while the program goes on, and a key wait woken by it.
#include <gtest/gtest.h>

#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "os/os.h"

namespace {

// Each test runs in its own process (gtest_discover_tests), so the handlers stay there.
TEST(QuitSignals, EachRequestIsCountedAndTheProgramGoesOn)
{
    os::catch_quit_signals();
    const uint32_t before = os::quit_signal_count();
    for (const int signal_number : {SIGINT, SIGTERM, SIGHUP}) {
        SCOPED_TRACE(signal_number);
        const uint32_t had = os::quit_signal_count();
        ASSERT_EQ(raise(signal_number), 0);
        EXPECT_EQ(os::quit_signal_count(), had + 1);
    }
    // A second request is told from the first: it may give up a wait the first began.
    EXPECT_EQ(os::quit_signal_count(), before + 3);
}

TEST(QuitSignals, AHangUpIgnoredBeforeStaysIgnored)
{
    // As under nohup.
    signal(SIGHUP, SIG_IGN);
    os::catch_quit_signals();
    const uint32_t before = os::quit_signal_count();
    ASSERT_EQ(raise(SIGHUP), 0);
    EXPECT_EQ(os::quit_signal_count(), before);
}

TEST(QuitSignals, ASignalWakesAKeyWaitOnTheConsole)
{
    // A pipe that no one writes as standard input: without the signal the read never ends.
    int ends[2];
    ASSERT_EQ(pipe(ends), 0);
    const int saved_input = dup(STDIN_FILENO);
    ASSERT_GE(dup2(ends[0], STDIN_FILENO), 0);
    os::catch_quit_signals();
    const pthread_t reader = pthread_self();
    std::thread quitter([reader] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        pthread_kill(reader, SIGTERM);
    });
    // If the signal were restarted, the write below ends the read so that the test fails, not hangs.
    std::thread unblocker([write_end = ends[1]] {
        std::this_thread::sleep_for(std::chrono::seconds(3));
        [[maybe_unused]] const ssize_t written = write(write_end, "x", 1);
    });
    uint8_t byte = 0;
    const os::ConsoleRead got = os::read_console_byte(byte);
    quitter.join();
    unblocker.detach();
    dup2(saved_input, STDIN_FILENO);
    close(saved_input);
    EXPECT_EQ(got, os::ConsoleRead::interrupted);
    EXPECT_GE(os::quit_signal_count(), 1u);
}

} // namespace
