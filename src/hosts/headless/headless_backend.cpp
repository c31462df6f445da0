// The headless back end: runs the script's commands on the virtual clock and records the speaker.
#include "hosts/headless/headless_backend.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <set>
#include <utility>

#include "os/os.h"
#include "pc/input_door.h"
#include "pc/platform.h"
#include "pc/platform_internal.h"
#include "pc/program_files.h"
#include "pc/speaker_recorder.h"
#include "port/screenshot.h"

namespace {

void take_screenshot(const std::string& path, int capture_scale)
{
    std::string error;
    if (!write_screenshot(path, platform_frame_buffer(), platform_palette(), capture_scale, error)) {
        // The image writer's message starts with the path, which is said once.
        const std::string named = path + ": ";
        report_output_failure(path, error.rfind(named, 0) == 0 ? error.substr(named.size()) : error);
    }
}

void write_dump(const std::string& path)
{
    const Layer& frame = platform_frame_buffer();
    const std::array<uint8_t, 768>& palette = platform_palette();
    std::vector<uint8_t> bytes(frame.begin(), frame.end());
    bytes.insert(bytes.end(), palette.begin(), palette.end());
    std::string reason;
    if (!os::write_output_file(path, bytes.data(), bytes.size(), reason))
        report_output_failure(path, reason);
}

void write_state(const std::string& path)
{
    const StateFormatter formatter = platform_state_formatter();
    if (!formatter) {
        report_output_failure(path, "no state writer is registered");
        return;
    }
    const std::string state = formatter();
    std::string reason;
    if (!os::write_output_file(path, state.data(), state.size(), reason))
        report_output_failure(path, reason);
}

class HeadlessBackend : public Backend {
  public:
    HeadlessBackend(bool scripted, std::vector<ScriptCommand> commands,
                    std::unique_ptr<SpeakerRecorder> recorder)
        : scripted_(scripted), commands_(std::move(commands)), recorder_(std::move(recorder))
    {
        skip_to_next(next_input_, true);
        skip_to_next(next_output_, false);
        note_next_due();
    }

    void set_capture_scale(int scale) { capture_scale_ = scale; }

    // The headless display can always be had.
    bool open_display() override { return true; }
    void close_display() override {}

    void after_time_advance(uint64_t now_units, bool is_poll) override
    {
        now_units_ = now_units;
        // Most advances have nothing due: one comparison, no walk of the script.
        if (now_units >= (is_poll ? next_poll_due_units_ : next_wait_due_units_))
            run_due_commands(now_units, is_poll);
    }

    // Polls before the next one with a command due would find nothing new.
    uint32_t polls_to_skip(uint64_t now_units, uint32_t most) override
    {
        if (next_poll_due_units_ <= now_units + input_poll_units)
            return 0;
        const uint64_t polls = (next_poll_due_units_ - now_units - 1) / input_poll_units;
        return static_cast<uint32_t>(std::min<uint64_t>(polls, most));
    }

    void speaker_changed(uint64_t at_units, const SpeakerState& state) override
    {
        if (recorder_)
            recorder_->change(at_units, state);
    }

    void shutdown() override
    {
        if (recorder_)
            recorder_->finish(now_units_);
    }

  private:
    // Out of line, so the early return above saves no registers on the way.
    [[gnu::noinline]] void run_due_commands(uint64_t now_units, bool is_poll)
    {
        if (!scripted_)
            return;
        if (script_done_) {
            end_when_input_taken();
            return;
        }
        if (is_poll) {
            while (next_input_ < commands_.size() && is_due(commands_[next_input_], now_units)) {
                // Input after a text waits until all of the text is handed over.
                if (!apply_input(commands_[next_input_], now_units))
                    break;
                ++next_input_;
                skip_to_next(next_input_, true);
            }
        }
        while (next_output_ < commands_.size() && is_due(commands_[next_output_], now_units)) {
            run_output(commands_[next_output_]);
            ++next_output_;
            skip_to_next(next_output_, false);
        }
        // The game gets the polls it needs to take the last input before the end.
        script_done_ = next_input_ == commands_.size() && next_output_ == commands_.size();
        note_next_due();
    }

    // The first virtual time at which a poll, or a busy wait, has work here.
    void note_next_due()
    {
        constexpr uint64_t never = UINT64_MAX;
        if (!scripted_) {
            next_poll_due_units_ = next_wait_due_units_ = never;
            return;
        }
        // With every command run, each advance looks whether the game took the last input.
        if (next_input_ == commands_.size() && next_output_ == commands_.size()) {
            next_poll_due_units_ = next_wait_due_units_ = 0;
            return;
        }
        const uint64_t input_due = next_input_ < commands_.size() ? commands_[next_input_].due_units : never;
        next_wait_due_units_ = next_output_ < commands_.size() ? commands_[next_output_].due_units : never;
        next_poll_due_units_ = std::min(input_due, next_wait_due_units_);
    }

    static bool is_due(const ScriptCommand& command, uint64_t now_units)
    {
        return now_units >= command.due_units;
    }

    void skip_to_next(size_t& index, bool input)
    {
        while (index < commands_.size() && is_input_action(commands_[index].action) != input)
            ++index;
    }

    void end_when_input_taken()
    {
        const Machine& m = machine();
        if (m.keys.empty() && m.mouse_presses == 0 && m.mouse_motion == 0)
            machine().quit_requested = true;
    }

    // Returns false while a text still has characters to hand over.
    bool apply_input(const ScriptCommand& command, uint64_t now_units)
    {
        const Machine& m = machine();
        switch (command.action) {
        case ScriptAction::key:
            door_.key(now_units, command.key);
            break;
        case ScriptAction::text:
            // The BIOS buffer keeps its 15 places; the rest of the text follows
            // as the game reads keys, as if typed by someone who waits for it.
            // What comes after the text waits for room too, so that the Enter
            // after a name is not lost to a full buffer.
            while (text_typed_ < command.text.size() && m.keys.size() < Machine::key_buffer_size)
                door_.key(now_units, keystroke_for_text_character(command.text[text_typed_++]));
            if (text_typed_ < command.text.size() || m.keys.size() >= Machine::key_buffer_size)
                return false;
            text_typed_ = 0;
            break;
        case ScriptAction::click:
            door_.click(now_units);
            break;
        case ScriptAction::mouse:
            // Each line is one whole report of the mouse.
            door_.mouse_report(now_units, command.value);
            break;
        case ScriptAction::shift:
            door_.keyboard_shift(now_units, static_cast<uint8_t>(command.value));
            break;
        default:
            break;
        }
        return true;
    }

    void run_output(const ScriptCommand& command) const
    {
        switch (command.action) {
        case ScriptAction::screenshot:
            take_screenshot(command.path, capture_scale_);
            break;
        case ScriptAction::dump:
            write_dump(command.path);
            break;
        case ScriptAction::state:
            write_state(command.path);
            break;
        case ScriptAction::quit:
            machine().quit_requested = true;
            break;
        default:
            break;
        }
    }

    bool scripted_;
    int capture_scale_ = 1;
    std::vector<ScriptCommand> commands_;
    std::unique_ptr<SpeakerRecorder> recorder_;
    InputDoor door_;
    size_t next_input_ = 0;
    size_t next_output_ = 0;
    size_t text_typed_ = 0; // characters of the text at next_input_ already handed over
    bool script_done_ = false;
    uint64_t now_units_ = 0;
    uint64_t next_poll_due_units_ = 0;
    uint64_t next_wait_due_units_ = 0;
};

// The script must be a regular file that can be read whole: a folder, a FIFO
// or a device is refused rather than run as an empty script or waited on.
bool read_script_file(const std::string& path, std::string& text, std::string& reason)
{
    os::FileRead file = os::read_regular_file(path, SIZE_MAX);
    if (file.status != os::FileRead::Status::read) {
        reason = file.reason;
        return false;
    }
    text = std::move(file.bytes);
    return true;
}

// Every file the script writes is checked before the game runs, so that a
// bad path stops the run now and not an hour into it.
bool check_script_outputs(const std::vector<ScriptCommand>& commands)
{
    // A script may write one file twice; it must not write over its own
    // text, the game's files or the command line's outputs.
    constexpr int script_outputs = 1;
    ProgramFiles& files = program_files();
    for (const ScriptCommand& command : commands)
        files.add_output("script:" + std::to_string(command.line), command.path, script_outputs);
    if (const std::optional<std::string> clash = files.first_clash()) {
        std::fprintf(stderr, "korvantis: %s\n", clash->c_str());
        return false;
    }
    std::set<std::string> checked;
    for (const ScriptCommand& command : commands) {
        if (command.path.empty() || !checked.insert(command.path).second)
            continue;
        std::string reason;
        if (!os::output_can_be_written(command.path, reason)) {
            std::fprintf(stderr, "korvantis: script:%d: cannot write %s: %s\n", command.line,
                         command.path.c_str(), reason.c_str());
            return false;
        }
    }
    return true;
}

} // namespace

std::unique_ptr<Backend> create_headless_script_backend(std::vector<ScriptCommand> commands,
                                                        const std::string& audio_path)
{
    std::unique_ptr<SpeakerRecorder> recorder;
    if (!audio_path.empty()) {
        recorder = SpeakerRecorder::open(audio_path);
        if (!recorder)
            return nullptr;
    }
    return std::make_unique<HeadlessBackend>(true, std::move(commands), std::move(recorder));
}

std::unique_ptr<Backend> create_headless_backend(const PlatformOptions& options, int& exit_code)
{
    std::vector<ScriptCommand> commands;
    if (!options.script_path.empty()) {
        std::string text;
        std::string reason;
        if (!read_script_file(options.script_path, text, reason)) {
            std::fprintf(stderr, "korvantis: cannot read script %s: %s\n", options.script_path.c_str(),
                         reason.c_str());
            exit_code = 2;
            return nullptr;
        }
        ParsedScript script = parse_script(text);
        if (script.error) {
            std::fprintf(stderr, "%s\n", format_script_error(*script.error).c_str());
            exit_code = 2;
            return nullptr;
        }
        const std::string wrong_set =
            check_script_level_set(script, options.level_set_hash, options.level_set_name);
        if (!wrong_set.empty()) {
            std::fprintf(stderr, "%s\n", wrong_set.c_str());
            exit_code = 2;
            return nullptr;
        }
        commands = std::move(script.commands);
        if (!check_script_outputs(commands)) {
            exit_code = 2;
            return nullptr;
        }
    }
    std::unique_ptr<SpeakerRecorder> recorder;
    if (!options.audio_path.empty()) {
        recorder = SpeakerRecorder::open(options.audio_path);
        if (!recorder) {
            exit_code = 2;
            return nullptr;
        }
    }
    auto backend = std::make_unique<HeadlessBackend>(!options.script_path.empty(), std::move(commands),
                                                     std::move(recorder));
    backend->set_capture_scale(options.capture_scale);
    return backend;
}

void use_headless_machine()
{
    int exit_code = 0;
    PlatformOptions options;
    options.headless = true;
    install_test_backend(create_headless_backend(options, exit_code));
}
