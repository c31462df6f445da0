// The quit signals as the emulated machine answers them: a SIGTERM is a quit
// request, answered at the next busy wait.
#include <gtest/gtest.h>

#include <csignal>

#include "core/game_state.h"
#include "hosts/headless/headless_backend.h"
#include "pc/platform.h"
#include "pc/platform_internal.h"

namespace {

struct QuitAnswered {};

void throw_quit()
{
    throw QuitAnswered{};
}

TEST(MachineSignal, SignalIsAnsweredAtTheNextBusyWait)
{
    reset_game_state();
    use_headless_machine();
    platform_set_quit_handler(throw_quit);
    install_quit_signal_handlers();
    std::raise(SIGTERM);
    EXPECT_TRUE(platform_quit_pending());
    EXPECT_THROW(platform_busy_wait(1), QuitAnswered);
    std::signal(SIGTERM, SIG_DFL);
    std::signal(SIGINT, SIG_DFL);
    std::signal(SIGHUP, SIG_DFL);
    use_headless_machine();
}

} // namespace
