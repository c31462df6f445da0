// The headless back end: runs the script's commands on the virtual clock and records the speaker.
#include "platform/headless/headless_backend.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <utility>

#include "platform/platform.h"
#include "platform/platform_internal.h"
#include "platform/png_file.h"
#include "platform/speaker_synth.h"

namespace {

// Plays a parsed script against the machine on virtual time and can render the speaker into a WAV.
// The factories open the recorder before they build the back end, so a failure there leaves no
// half-built object. Each time advance is compared with a precomputed due time; once that is
// reached, keys and mouse changes go into the shared machine(), while pictures, dumps and states
// go to files. Speaker changes should arrive in time order, because the recorder renders the old
// sound up to a change before it takes the new state. shutdown() renders the sound up to the last
// time seen.
constexpr size_t audio_chunk_samples = 4096;
constexpr size_t wav_header_bytes = 44;

// Lowest byte first, whatever the host's byte order: 48000 is 0xBB80, so four bytes come out as 80
// BB 00 00.
void put_le(std::string& out, uint32_t value, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
}

std::string wav_header(uint32_t sample_count)
{
    // The sample cap in render_until keeps this below 2^31, so neither the doubling nor the 36
    // added below can wrap.
    const uint32_t data_bytes = sample_count * 2;
    std::string header;
    header += "RIFF";
    // The RIFF size leaves out its own first 8 bytes: 44 - 8 = 36 header bytes plus the data. One
    // second of sound has 96000 data bytes and gives 96036 here.
    put_le(header, 36 + data_bytes, 4);
    header += "WAVEfmt ";
    put_le(header, 16, 4);
    put_le(header, 1, 2); // PCM
    put_le(header, 1, 2); // mono
    put_le(header, speaker_sample_rate, 4);
    put_le(header, speaker_sample_rate * 2, 4);
    put_le(header, 2, 2);
    put_le(header, 16, 2);
    header += "data";
    put_le(header, data_bytes, 4);
    return header;
}

// The speaker on the virtual clock, streamed into a 48 kHz mono 16-bit WAV.
class SpeakerRecorder {
  public:
    static std::unique_ptr<SpeakerRecorder> open(const std::string& path)
    {
        FILE* file = std::fopen(path.c_str(), "wb");
        if (!file) {
            std::fprintf(stderr, "korvantis: cannot write %s: %s\n", path.c_str(), std::strerror(errno));
            return nullptr;
        }
        // A placeholder for zero samples that reserves the header's place; finish() writes the
        // real one over it, with the same length, so no sound is overwritten.
        const std::string header = wav_header(0);
        std::fwrite(header.data(), 1, header.size(), file);
        return std::unique_ptr<SpeakerRecorder>(new SpeakerRecorder(path, file));
    }

    // After a finish() this does nothing, as the file is already closed. Without one, time 0 adds
    // no sound, but the header still gets the count of samples written so far.
    ~SpeakerRecorder() { finish(0); }

    // Sounds the old state up to `at_units`, then the new one from there on.
    void change(uint64_t at_units, const SpeakerState& state)
    {
        // This must come before set_state, which affects all samples rendered after it; the other
        // way round the new tone would start at the previous change.
        render_until(at_units);
        synth_.set_state(state);
    }

    void finish(uint64_t at_units)
    {
        if (!file_)
            return;
        render_until(at_units);
        const std::string header = wav_header(static_cast<uint32_t>(samples_written_));
        bool ok = !write_failed_ && std::fseek(file_, 0, SEEK_SET) == 0 &&
                  std::fwrite(header.data(), 1, header.size(), file_) == header.size();
        // fclose stands on the left so that the file is closed even after a failure. It also
        // flushes buffered samples, so its result counts as a write result.
        ok = std::fclose(file_) == 0 && ok;
        file_ = nullptr;
        if (!ok)
            std::fprintf(stderr, "korvantis: cannot write %s\n", path_.c_str());
    }

  private:
    SpeakerRecorder(std::string path, FILE* file) : path_(std::move(path)), file_(file) {}

    void render_until(uint64_t at_units)
    {
        if (!file_)
            return;
        const uint64_t target = speaker_sample_at(at_units);
        // A WAV holds at most 2^31 samples' worth of 16-bit data: over 12 hours.
        constexpr uint64_t max_samples = 0x7FFFFFFFull / 2 - wav_header_bytes;
        while (samples_written_ < target && samples_written_ < max_samples) {
            // The sound goes out in pieces that fit chunk_: 10000 samples still to write become
            // 4096, 4096 and 1808.
            const size_t count = static_cast<size_t>(std::min<uint64_t>(
                {target - samples_written_, audio_chunk_samples, max_samples - samples_written_}));
            synth_.render(chunk_.data(), count);
            if (std::fwrite(chunk_.data(), sizeof(int16_t), count, file_) != count)
                write_failed_ = true;
            // The count advances after a failed write too, so the loop still ends and later
            // changes keep their place in time; write_failed_ carries the failure to finish().
            samples_written_ += count;
        }
    }

    std::string path_;
    FILE* file_ = nullptr;
    SpeakerSynth synth_;
    std::array<int16_t, audio_chunk_samples> chunk_{};
    uint64_t samples_written_ = 0;
    bool write_failed_ = false;
};

void report_write_failure(const std::string& path, const std::string& reason)
{
    std::fprintf(stderr, "korvantis: cannot write %s: %s\n", path.c_str(), reason.c_str());
}

void write_screenshot(const std::string& path)
{
    IndexedImage image;
    image.width = 320;
    image.height = 200;
    const Layer& frame = platform_frame_buffer();
    image.pixels.assign(frame.begin(), frame.end());
    const std::array<uint8_t, 768>& palette = platform_palette();
    for (size_t i = 0; i < palette.size(); ++i)
        image.palette_rgb8[i] = vga_component_to_8bit(palette[i]);
    std::string error;
    if (!write_indexed_png(path, image, error))
        std::fprintf(stderr, "korvantis: %s\n", error.c_str());
}

void write_dump(const std::string& path)
{
    FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) {
        report_write_failure(path, std::strerror(errno));
        return;
    }
    const Layer& frame = platform_frame_buffer();
    const std::array<uint8_t, 768>& palette = platform_palette();
    // The pixels come first, then the 768 palette bytes as the machine holds them, without the
    // 8-bit conversion that the screenshot makes.
    bool ok = std::fwrite(frame.data(), 1, frame.size(), file) == frame.size() &&
              std::fwrite(palette.data(), 1, palette.size(), file) == palette.size();
    ok = std::fclose(file) == 0 && ok;
    if (!ok)
        report_write_failure(path, "write failed");
}

void write_state(const std::string& path)
{
    const StateWriter writer = platform_state_writer();
    if (!writer) {
        report_write_failure(path, "no state writer is registered");
        return;
    }
    if (!writer(path.c_str()))
        report_write_failure(path, "the state could not be written");
}

class HeadlessBackend : public Backend {
  public:
    HeadlessBackend(bool scripted, std::vector<ScriptCommand> commands,
                    std::unique_ptr<SpeakerRecorder> recorder)
        : scripted_(scripted), commands_(std::move(commands)), recorder_(std::move(recorder))
    {
        // Inputs and outputs share one list but have a cursor each. Both must rest on a command of
        // their own kind, or on the end, before note_next_due reads them.
        skip_to_next(next_input_, true);
        skip_to_next(next_output_, false);
        note_next_due();
    }

    // The headless display can always be had.
    bool open_display() override { return true; }
    void close_display() override {}

    void after_time_advance(uint64_t now_units, bool is_poll) override
    {
        // Kept on every advance, even with nothing due, because shutdown() is given no time and
        // ends the recording here.
        now_units_ = now_units;
        // Most advances have nothing due: one comparison, no walk of the script.
        if (now_units >= (is_poll ? next_poll_due_units_ : next_wait_due_units_))
            run_due_commands(now_units, is_poll);
    }

    // Polls before the next one with a command due would find nothing new.
    uint32_t polls_to_skip(uint64_t now_units, uint32_t most) override
    {
        // The very next poll already reaches the due time, so it must not be skipped. This also
        // keeps the subtraction below from wrapping when the due time has passed.
        if (next_poll_due_units_ <= now_units + input_poll_units)
            return 0;
        // The - 1 leaves out a poll that lands exactly on the due time. With 2000 units to go,
        // 1999 / 578 = 3 polls can be skipped, up to unit 1734; the fourth, at 2312, finds the
        // command due.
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
        // The flag was set by an earlier call, so the quit request comes at the next advance at
        // the soonest, not in the one that ran the last command.
        if (script_done_) {
            end_when_input_taken();
            return;
        }
        // Input goes in only on a poll, and before the outputs of the same advance, so a state
        // written at the time of a key already has that key queued. A busy wait runs outputs
        // alone.
        if (is_poll) {
            while (next_input_ < commands_.size() && is_due(commands_[next_input_], now_units)) {
                apply_input(commands_[next_input_]);
                ++next_input_;
                skip_to_next(next_input_, true);
            }
        }
        // Stops at the first output that is not due, so commands run in list order and one with a
        // later time holds back those behind it.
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
            // Zero has passed at any time, so every advance gets through to run_due_commands and
            // polls_to_skip returns 0.
            next_poll_due_units_ = next_wait_due_units_ = 0;
            return;
        }
        const uint64_t input_due = next_input_ < commands_.size() ? commands_[next_input_].due_units : never;
        // Pending input is left out here, since a busy wait could not deliver it; the poll time
        // below takes the earlier of the two.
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
        // Input still waiting puts the end off to a later advance. Shift flags are not looked at,
        // as they are a state and not something the game uses up.
        const Machine& m = machine();
        if (m.keys.empty() && m.mouse_presses == 0 && m.mouse_motion == 0)
            machine().quit_requested = true;
    }

    static void apply_input(const ScriptCommand& command)
    {
        Machine& m = machine();
        switch (command.action) {
        case ScriptAction::key:
            m.push_key(command.key);
            break;
        case ScriptAction::click:
            ++m.mouse_presses;
            break;
        case ScriptAction::mouse: {
            // Added in 64 bits, because the sum of two 32-bit values can overflow: 2147483000 +
            // 1000 is held at 2147483647.
            const int64_t sum = static_cast<int64_t>(m.mouse_motion) + command.value;
            m.mouse_motion = static_cast<int32_t>(std::clamp<int64_t>(sum, INT32_MIN, INT32_MAX));
            break;
        }
        case ScriptAction::shift:
            m.shift_flags = static_cast<uint8_t>(command.value);
            break;
        default:
            break;
        }
    }

    static void run_output(const ScriptCommand& command)
    {
        switch (command.action) {
        case ScriptAction::screenshot:
            write_screenshot(command.path);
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
    std::vector<ScriptCommand> commands_;
    std::unique_ptr<SpeakerRecorder> recorder_;
    size_t next_input_ = 0;
    size_t next_output_ = 0;
    bool script_done_ = false;
    uint64_t now_units_ = 0;
    uint64_t next_poll_due_units_ = 0;
    uint64_t next_wait_due_units_ = 0;
};

bool read_whole_file(const std::string& path, std::string& text)
{
    std::ifstream file(path, std::ios::binary);
    if (!file)
        return false;
    std::ostringstream content;
    // An empty file sets the fail bit of `content`, not of `file`, so it still counts as read and
    // gives an empty text.
    content << file.rdbuf();
    if (file.bad())
        return false;
    text = content.str();
    return true;
}

} // namespace

uint64_t speaker_sample_at(uint64_t units)
{
    // units / (units per second) * 48000, rounded up to the next whole sample.
    const auto numerator = static_cast<unsigned __int128>(units) * speaker_sample_rate * 65536u;
    // Both products need 128 bits: the numerator alone would pass 64 bits after about eight
    // minutes of virtual time.
    const auto denominator = static_cast<unsigned __int128>(clock_units_per_tick) * pit_hz;
    // Adding denominator - 1 rounds up. One tick of 655350 units is 2636.42 samples and gives
    // 2637, while time 0 stays at sample 0.
    return static_cast<uint64_t>((numerator + denominator - 1) / denominator);
}

Backend* create_headless_script_backend(std::vector<ScriptCommand> commands, const std::string& audio_path)
{
    std::unique_ptr<SpeakerRecorder> recorder;
    if (!audio_path.empty()) {
        recorder = SpeakerRecorder::open(audio_path);
        if (!recorder)
            return nullptr;
    }
    return new HeadlessBackend(true, std::move(commands), std::move(recorder));
}

Backend* create_headless_backend(const PlatformOptions& options, int& exit_code)
{
    std::vector<ScriptCommand> commands;
    if (!options.script_path.empty()) {
        std::string text;
        if (!read_whole_file(options.script_path, text)) {
            std::fprintf(stderr, "korvantis: cannot read script %s: %s\n", options.script_path.c_str(),
                         std::strerror(errno));
            exit_code = 2;
            return nullptr;
        }
        // The script is checked before the recorder opens its file, since opening empties an
        // existing WAV and a script error should not cost the old recording.
        ParsedScript script = parse_script(text);
        if (script.error) {
            std::fprintf(stderr, "%s\n", format_script_error(*script.error).c_str());
            exit_code = 2;
            return nullptr;
        }
        commands = std::move(script.commands);
    }
    std::unique_ptr<SpeakerRecorder> recorder;
    if (!options.audio_path.empty()) {
        recorder = SpeakerRecorder::open(options.audio_path);
        if (!recorder) {
            exit_code = 2;
            return nullptr;
        }
    }
    // A script without commands still counts as scripted and ends the run once no input is
    // waiting; without a script path this back end requests no quit.
    return new HeadlessBackend(!options.script_path.empty(), std::move(commands), std::move(recorder));
}
