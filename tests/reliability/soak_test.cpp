// Soak: the attract and demo loop for a day of virtual time with nobody at the keys; no error, flat memory.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <set>
#include <string>

#include "program_run.h"

namespace {

using namespace reliability;

constexpr long long minute_ms = 60'000;
// One look at the record every ten virtual minutes shows the loop is alive.
constexpr long long sample_every_minutes = 10;
// The peak may still grow a little after the first hour (a late first use of a
// page, allocator bookkeeping); a leak of one small allocation per demo would
// be far more over a day.
constexpr long peak_growth_allowed_kb = 1024;

long long soak_minutes()
{
    // The build sets the span; KORVANTIS_SOAK_MINUTES overrides it for one run.
    if (const char* text = std::getenv("KORVANTIS_SOAK_MINUTES"))
        return std::max(2LL, std::atoll(text));
    return KORVANTIS_SOAK_VIRTUAL_MINUTES;
}

// VmHWM of a running process, in kB; 0 when it cannot be read.
long peak_rss_of(pid_t pid)
{
    const std::string status = read_text("/proc/" + std::to_string(pid) + "/status");
    const size_t at = status.find("VmHWM:");
    return at == std::string::npos ? 0 : std::atol(status.c_str() + at + 6);
}

std::string sample_name(long long minute)
{
    return "sample" + std::to_string(minute) + ".json";
}

TEST(Soak, AttractAndDemoLoopRunsForTheWholeSpanWithoutErrorAndWithFlatMemory)
{
    const long long minutes = soak_minutes();
    // The memory checkpoint: one hour into a day, the same share of a shorter span.
    const long long checkpoint_ms = std::max(minute_ms, minutes * minute_ms / 24);
    TempFolder folder("soak", TempFolder::Use::apart);
    ASSERT_TRUE(folder.ok());

    Script script;
    bool checkpoint_written = false;
    for (long long minute = sample_every_minutes; minute < minutes; minute += sample_every_minutes) {
        if (!checkpoint_written && minute * minute_ms >= checkpoint_ms) {
            script.at(static_cast<double>(checkpoint_ms), "state checkpoint.json");
            checkpoint_written = true;
        }
        script.at(static_cast<double>(minute * minute_ms), "state " + sample_name(minute));
    }
    if (!checkpoint_written)
        script.at(static_cast<double>(checkpoint_ms), "state checkpoint.json");
    script.at(static_cast<double>(minutes * minute_ms), "state end.json");
    // A little more run after the end, so that the peak can be read while the program still lives
    // (the peak that wait4 reports also counts the test's own image from before the exec).
    script.at(static_cast<double>((minutes + sample_every_minutes) * minute_ms), "state tail.json");
    std::ofstream(folder / "script.txt") << script.str();

    const auto started = std::chrono::steady_clock::now();
    const pid_t pid = start_program({folder.path()});
    long peak_at_checkpoint_kb = 0;
    long peak_at_end_kb = 0;
    const ProgramOutcome outcome = wait_for_program(pid, folder.path(), [&] {
        if (peak_at_checkpoint_kb == 0 && fs::exists(folder / "checkpoint.json"))
            peak_at_checkpoint_kb = peak_rss_of(pid);
        if (peak_at_end_kb == 0 && fs::exists(folder / "end.json"))
            peak_at_end_kb = peak_rss_of(pid);
    });
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    std::cout << minutes << " virtual minutes of attract and demo took " << seconds << " s; peak RSS "
              << peak_at_checkpoint_kb << " kB at " << checkpoint_ms / minute_ms << " min, " << peak_at_end_kb
              << " kB at the end\n";

    ASSERT_TRUE(outcome.clean()) << outcome;
    ASSERT_TRUE(fs::exists(folder / "end.json")) << "the run ended before its span";
    ASSERT_GT(peak_at_checkpoint_kb, 0) << "the peak at the checkpoint could not be read";
    ASSERT_GT(peak_at_end_kb, 0) << "the peak at the end could not be read";
    EXPECT_LE(peak_at_end_kb - peak_at_checkpoint_kb, peak_growth_allowed_kb)
        << "memory grew from " << peak_at_checkpoint_kb << " kB to " << peak_at_end_kb << " kB";

    // The loop went round and round: demos and attract screens, never stuck, never out of bounds.
    int demo_samples = 0;
    std::set<std::pair<long long, long long>> levels_and_scores;
    long long last_frame_count = -1;
    int frozen_samples = 0;
    for (long long minute = sample_every_minutes; minute <= minutes; minute += sample_every_minutes) {
        const std::string name = minute < minutes ? sample_name(minute) : std::string("end.json");
        SCOPED_TRACE(name);
        const std::string json = read_text(folder / name);
        const auto demo_mode = state_number(json, "demo_mode");
        const auto frame_count = state_number(json, "frame_count");
        const auto paddle_x = state_number(json, "paddle_x");
        const auto level_number = state_number(json, "level_number");
        const auto score = state_number(json, "score");
        ASSERT_TRUE(demo_mode && frame_count && paddle_x && level_number && score) << "unreadable state";
        EXPECT_TRUE(*demo_mode == 0 || *demo_mode == 1) << *demo_mode;
        EXPECT_GE(*paddle_x, 12);
        EXPECT_LE(*paddle_x, 148);
        if (*demo_mode == 1) {
            ++demo_samples;
            EXPECT_LE(*level_number, 3) << "the demo ends on reaching the fourth level";
        }
        levels_and_scores.emplace(*level_number, *score);
        EXPECT_EQ(state_high_scores(json), blank_score_table()) << "nobody played, so nobody entered a score";
        frozen_samples += *frame_count == last_frame_count ? 1 : 0;
        last_frame_count = *frame_count;
    }
    // Only the demo counts frames, and it comes round well within ten minutes: an equal count
    // in two samples is a loop stuck outside the demo (a wait nobody answers).
    EXPECT_EQ(frozen_samples, 0) << "the frame count stood still";
    // The attract screens are short beside the demo, so most samples land in a demo; its
    // progress differs from one look to the next.
    if (minutes >= 60) {
        EXPECT_GT(demo_samples, 0);
        EXPECT_GT(levels_and_scores.size(), 1u) << "every look found the same level and score";
    }
    if (HasFailure())
        folder.keep();
}

} // namespace
