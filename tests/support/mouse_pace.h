// How a recorded game's mouse reached it: reports a second, the gaps between them, and how often the aim saw
// a direction.
//
// The figures come from a script that --record wrote: its mouse lines stand
// at the virtual time each report reached the game, and a replay of it on
// the headless machine is the same game frame for frame, so the aim that the
// paddle line read in each frame can be looked at afterwards.
#pragma once

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ball/paddle.h"
#include "core/game_state.h"
#include "hosts/headless/headless_backend.h"
#include "hosts/headless/script.h"
#include "main/startup.h"
#include "pc/machine.h"
#include "pc/platform.h"
#include "pc/virtual_clock.h"

namespace mouse_pace {

struct Figures {
    int reports = 0;      // mouse lines from the first to the last
    double seconds = 0.0; // of game time, from the first to the last
    double reports_per_second = 0.0;
    double p95_gap_ms = 0.0; // between one report and the next
    int frames_off_the_bounds = 0;
    int frames_aimed = 0; // of those, frames whose paddle line read a direction
    double aim_percent = 0.0;
    std::string error; // the script could not be read or replayed
};

struct ReplayEnded {};

[[noreturn]] inline void end_replay()
{
    throw ReplayEnded{};
}

// The script's back end, watched at every poll. The play loop polls once a
// frame, after the frame's ball step and before its steering, so at that
// poll the record still holds the direction the paddle line read.
class AimWatcher : public Backend {
  public:
    AimWatcher(std::unique_ptr<Backend> script, uint64_t from_units, uint64_t to_units, Figures& figures)
        : script_(std::move(script)), from_units_(from_units), to_units_(to_units), figures_(figures)
    {
    }

    bool open_display() override { return script_->open_display(); }
    void close_display() override { script_->close_display(); }
    void speaker_changed(uint64_t at, const SpeakerState& state) override
    {
        script_->speaker_changed(at, state);
    }
    void shutdown() override { script_->shutdown(); }
    uint32_t polls_to_skip(uint64_t now_units, uint32_t most) override
    {
        return script_->polls_to_skip(now_units, most);
    }

    void after_time_advance(uint64_t now_units, bool is_poll) override
    {
        script_->after_time_advance(now_units, is_poll);
        if (!is_poll)
            return;
        const bool new_frame = !last_frame_ || *last_frame_ != game.frame_count;
        last_frame_ = game.frame_count;
        if (!new_frame || now_units < from_units_ || now_units > to_units_ || game.demo_mode != 0 ||
            game.autopilot != 0)
            return;
        if (game.paddle_x <= paddle_min_x || game.paddle_x >= paddle_max_x)
            return;
        ++figures_.frames_off_the_bounds;
        if (game.paddle_last_direction != 0)
            ++figures_.frames_aimed;
    }

  private:
    std::unique_ptr<Backend> script_;
    uint64_t from_units_;
    uint64_t to_units_;
    Figures& figures_;
    std::optional<uint16_t> last_frame_;
};

// The figures of a recorded script's mouse, over the span from its first
// mouse line to its last. Replays the script on the headless machine, in
// `folder`: a game over there may save a score.
inline Figures measure(const std::string& script_text, const std::filesystem::path& folder)
{
    Figures figures;
    ParsedScript script = parse_script(script_text);
    if (script.error) {
        figures.error = format_script_error(*script.error);
        return figures;
    }
    std::vector<uint64_t> reports;
    for (const ScriptCommand& command : script.commands) {
        if (command.action == ScriptAction::mouse)
            reports.push_back(command.due_units);
    }
    if (reports.size() < 2) {
        figures.error = "fewer than two mouse reports";
        return figures;
    }
    figures.reports = static_cast<int>(reports.size());
    figures.seconds = static_cast<double>(clock_units_to_ns(reports.back() - reports.front())) / 1e9;
    figures.reports_per_second = (figures.reports - 1) / figures.seconds;
    std::vector<double> gaps;
    for (size_t i = 1; i < reports.size(); ++i)
        gaps.push_back(static_cast<double>(clock_units_to_ns(reports[i] - reports[i - 1])) / 1e6);
    std::sort(gaps.begin(), gaps.end());
    figures.p95_gap_ms = gaps[std::min(gaps.size() - 1, gaps.size() * 95 / 100)];

    std::unique_ptr<Backend> headless = create_headless_script_backend(script.commands, "");
    if (!headless) {
        figures.error = "no headless machine";
        return figures;
    }
    reset_game_state();
    install_test_backend(
        std::make_unique<AimWatcher>(std::move(headless), reports.front(), reports.back(), figures));
    // No wait of a recorded game runs dry: the script ends with its quit.
    set_runaway_wait_bound(0);
    const QuitHandler previous = platform_set_quit_handler(end_replay);
    const std::filesystem::path cwd = std::filesystem::current_path();
    std::filesystem::current_path(folder);
    try {
        run_program();
    } catch (const ReplayEnded&) {
    }
    std::filesystem::current_path(cwd);
    platform_set_quit_handler(previous);
    if (figures.frames_off_the_bounds > 0)
        figures.aim_percent = 100.0 * figures.frames_aimed / figures.frames_off_the_bounds;
    return figures;
}

} // namespace mouse_pace
