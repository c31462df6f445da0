// The browser back end: the page's canvas, keyboard, mouse, touch and speaker, paced to real time.
//
// The game runs on the page's own thread. Whenever the virtual clock is ahead
// of real time, a busy wait or poll yields to the browser for the difference
// (Asyncify unwinds the game's stack and rewinds it afterwards), so events,
// drawing and audio run in between. A Worker with Atomics.wait would let the
// game block instead, but needs shared memory, which a browser grants only to
// pages served with cross-origin isolation headers; a plain static server
// does not send them.
#include <emscripten.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "hosts/headless/headless_backend.h"
#include "hosts/headless/script.h"
#include "hosts/web/web_files.h"
#include "hosts/web/web_keyboard.h"
#include "hosts/web/web_page.h"
#include "hosts/web/web_picture.h"
#include "os/os.h"
#include "pc/input_door.h"
#include "pc/machine.h"
#include "pc/platform.h"
#include "pc/platform_internal.h"
#include "pc/real_time_pacer.h"
#include "pc/speaker_synth.h"
#include "pc/virtual_clock.h"
#include "port/gamepad_translator.h"
#include "port/picture_layout.h"

namespace {

// Mickeys per CSS pixel of pointer-lock motion, as the window counts them
// per unit of relative motion.
constexpr double mickeys_per_motion_unit = 2.0;
// The mouse's reports are due this long after their spans end: a display
// refresh, the most the game runs ahead of real time between its turns.
constexpr uint64_t report_delay_units = ns_to_clock_units(1'000'000'000ull / 60);
// An event reaches the page this long after its time stamp, at most, when
// the page is free: the browser's way from its own process to the page's.
constexpr auto event_passage = std::chrono::milliseconds(2);
// Ahead of real time by less than this, the game goes on. Further ahead, it
// waits for the page's next turn (one a display refresh), runs up to real
// time and a little beyond, and the turn's picture is drawn right after it:
// the page wakes no more often than it draws.
constexpr auto least_sleep = std::chrono::milliseconds(4);
// The real time is looked at once per this much virtual time: the attract
// waits poll some twenty thousand times a virtual second, and reading the
// browser's clock at every poll would cost more than the game does.
constexpr uint64_t clock_check_units = clock_units_per_tick * pit_hz / 65536 / 1000;
// Even when it is behind, the game gives the browser a turn this often.
constexpr double longest_run_ms = 50.0;
// While the machine stands still, it looks this often whether it may go on.
constexpr double frozen_check_ms = 100.0;
// Test mode: the free-running clock gives the browser a turn this often.
constexpr double test_turn_ms = 16.0;
constexpr size_t audio_chunk_samples = 2048;
// Audio further behind than this is skipped, not played late.
constexpr uint64_t most_audio_behind_samples = speaker_sample_rate / 4;

double clock_units_to_ms(uint64_t units)
{
    return static_cast<double>(clock_units_to_ns(units)) / 1e6;
}

// The page's clock (performance.now) as the pacer's.
HostTime host_time_of_ms(double ms)
{
    return HostTime(std::chrono::nanoseconds(std::llround(ms * 1e6)));
}

double ms_of(HostTime time)
{
    return static_cast<double>(
               std::chrono::duration_cast<std::chrono::nanoseconds>(time.time_since_epoch()).count()) /
           1e6;
}

HostTime page_now()
{
    return host_time_of_ms(page_now_ms());
}

// What the page has told us since the last poll.
struct PageInput {
    BrowserKeyboard keyboard;
    std::vector<KeyboardReport> keys; // keystrokes and shift flags, in order
    uint32_t presses = 0;
    InputDoor door;            // motion goes in as it comes, the rest at the next poll
    GamepadTranslator gamepad; // the pads the page polls, merged into one
    bool pad_in_use = false;   // a pad is there: the polls must not go by unseen
    bool pad_seen = false;     // from the first pad on, the translator is asked at every poll
    // The pointer's place on the picture and the buttons held, as the page saw them.
    struct Pointer {
        int x = 0, y = 0;
        uint8_t buttons = 0;
    };
    std::vector<Pointer> pointer;
    bool hidden = false;
    bool paused = false;
    bool audio_running = false;
};

PageInput page_input;
WebPicture picture;
uint64_t clock_now_units = 0;
// While the game sleeps through a wait, its clock goes on with real time up
// to the wait's end; the page asks for the time meanwhile too.
struct SleepingWait {
    bool active = false;
    uint64_t end_units = 0;
    RealTimePacer pacer;
};
SleepingWait sleeping_wait;

void take_keyboard_outputs(size_t from)
{
    // Pause and its end act at once, even while the machine stands still.
    auto& keys = page_input.keys;
    for (size_t i = from; i < keys.size(); ++i) {
        if (keys[i].kind == KeyboardReport::Kind::pause)
            page_input.paused = true;
        else if (keys[i].kind == KeyboardReport::Kind::resume)
            page_input.paused = false;
    }
    std::erase_if(keys, [](const KeyboardReport& out) {
        return out.kind == KeyboardReport::Kind::pause || out.kind == KeyboardReport::Kind::resume;
    });
}

// The whole picture on the canvas now.
void draw_now()
{
    picture.take_all_next();
    page_draw();
}

class WebBackend final : public Backend {
  public:
    // With a record path, the player's input is written there (in the page's
    // memory) as a script the headless runner replays: the test of the same run.
    bool start(const PlatformOptions& options)
    {
        page_input.door.pace_reports_by(&pacer_, report_delay_units);
        if (options.record_path.empty())
            return true;
        std::string error;
        if (!page_input.door.record_to(options.record_path, error, options.level_set_hash,
                                       options.level_set_name)) {
            std::fprintf(stderr, "korvantis: cannot record: %s\n", error.c_str());
            return false;
        }
        return true;
    }

    bool open_display() override
    {
        display_open_ = page_open_display();
        return display_open_;
    }

    void close_display() override
    {
        if (!display_open_)
            return;
        display_open_ = false;
        // The last picture stays on the page.
        draw_now();
        page_display_closed();
    }

    void after_time_advance(uint64_t now_units, bool is_poll) override
    {
        clock_now_units = now_units;
        if (!display_open_)
            return;
        if (is_poll && !pacer_.started()) {
            // The clock runs free until the first poll: the calibration
            // before it must not wait in real time.
            const double real_ms = page_now_ms();
            pacer_.start(now_units, host_time_of_ms(real_ms));
            last_turn_ms_ = real_ms;
        }
        if (is_poll)
            deliver_input(now_units);
        if (page_input.hidden || page_input.paused)
            stand_still(now_units);
        if (!pacer_.started() || now_units < next_clock_check_)
            return;
        next_clock_check_ = now_units + clock_check_units;

        const double real_ms = page_now_ms();
        if (const std::optional<HostTime> due = pacer_.deadline_for(now_units, host_time_of_ms(real_ms))) {
            flush_audio(now_units);
            page_wait_turn(ms_of(*due));
            last_turn_ms_ = page_now_ms();
            return;
        }
        if (real_ms - last_turn_ms_ >= longest_run_ms) {
            flush_audio(now_units);
            page_yield();
            last_turn_ms_ = page_now_ms();
        }
    }

    // A wait that would find nothing at its polls sleeps until input comes
    // or its last poll is due, and lets the polls of that time go by at once.
    // While the speaker sounds, it sleeps one turn at a time, so that the
    // sound goes on being made.
    uint32_t polls_to_skip(uint64_t now_units, uint32_t most) override
    {
        if (!display_open_ || !pacer_.started() || page_input.hidden || page_input.paused ||
            page_input.pad_in_use || !page_input.keys.empty() || page_input.presses != 0 ||
            !page_input.pointer.empty())
            return 0;
        uint64_t wait_end_units = now_units + std::min<uint64_t>(most, longest_skip_polls) * input_poll_units;
        // Polls go by unseen only up to the next mouse report: the one at or after it takes it.
        if (const std::optional<uint64_t> report_due = page_input.door.next_report_due()) {
            if (*report_due <= now_units + input_poll_units)
                return 0;
            wait_end_units = std::min(wait_end_units, *report_due - 1);
        }
        const HostTime until = pacer_.real_time_of(speaker_gate_on_ ? now_units : wait_end_units);
        if (until - page_now() >= least_sleep) {
            flush_audio(now_units);
            sleeping_wait = {true, wait_end_units, pacer_};
            page_wait_turn(ms_of(until));
            sleeping_wait.active = false;
            last_turn_ms_ = page_now_ms();
        }
        const uint64_t reached_units = std::min(pacer_.virtual_units_at(page_now()), wait_end_units);
        if (reached_units <= now_units)
            return 0;
        const auto polls =
            static_cast<uint32_t>(std::min<uint64_t>((reached_units - now_units) / input_poll_units, most));
        // The silence slept through is not queued for playing afterwards.
        if (!speaker_gate_on_)
            samples_done_ =
                std::max(samples_done_, speaker_sample_at(now_units + uint64_t{polls} * input_poll_units));
        return polls;
    }

    void speaker_changed(uint64_t at_units, const SpeakerState& state) override
    {
        render_audio_until(at_units);
        synth_.set_state(state);
        speaker_gate_on_ = state.gate_on;
    }

    void shutdown() override
    {
        page_input.door.finish_recording(clock_now_units);
        page_audio_freeze(true);
    }

  private:
    void deliver_input(uint64_t now_units)
    {
        InputDoor& door = page_input.door;
        for (const KeyboardReport& report : page_input.keys)
            door.keyboard(now_units, report);
        page_input.keys.clear();
        for (const PageInput::Pointer& at : page_input.pointer)
            door.pointer(at.x, at.y, at.buttons);
        page_input.pointer.clear();
        for (; page_input.presses > 0; --page_input.presses)
            door.click(now_units);
        deliver_gamepad(now_units);
        // The page handles its events between the game's turns, not during
        // one: all motion made before this turn began is in.
        if (const std::optional<uint64_t> due = door.next_report_due(); due && *due <= now_units)
            door.report_motion(now_units, host_time_of_ms(last_turn_ms_) - event_passage);
    }

    void deliver_gamepad(uint64_t now_units)
    {
        if (page_input.pad_seen)
            deliver_pad_input(page_input.gamepad, page_input.door, now_units);
    }

    void stand_still(uint64_t now_units)
    {
        flush_audio(now_units);
        frozen_ = true;
        page_audio_freeze(true);
        draw_now();
        while ((page_input.hidden || page_input.paused) && !platform_quit_pending())
            page_sleep(frozen_check_ms);
        frozen_ = false;
        page_audio_freeze(false);
        // The clock goes on from where it stood; no racing to catch up.
        if (pacer_.started())
            pacer_.reanchor(now_units, page_now());
        last_turn_ms_ = page_now_ms();
    }

    void render_audio_until(uint64_t units)
    {
        const uint64_t target = speaker_sample_at(units);
        if (target <= samples_done_)
            return;
        const bool playing = page_input.audio_running && pacer_.started() && !frozen_;
        if (!playing || target - samples_done_ > most_audio_behind_samples) {
            // Time that passed without sound (before the first gesture, or
            // before the clock ran in real time) is not played afterwards.
            samples_done_ = target;
            return;
        }
        while (samples_done_ < target) {
            const size_t room = audio_.size() - audio_fill_;
            const auto count = static_cast<size_t>(std::min<uint64_t>(target - samples_done_, room));
            synth_.render(audio_.data() + audio_fill_, count);
            audio_fill_ += count;
            samples_done_ += count;
            if (audio_fill_ == audio_.size())
                push_audio();
        }
    }

    void flush_audio(uint64_t now_units)
    {
        render_audio_until(now_units);
        push_audio();
    }

    void push_audio()
    {
        if (audio_fill_ > 0)
            page_audio_push(audio_.data(), audio_fill_);
        audio_fill_ = 0;
    }

    RealTimePacer pacer_{least_sleep};
    bool display_open_ = false;
    bool frozen_ = false;
    bool speaker_gate_on_ = false;
    double last_turn_ms_ = 0.0;
    uint64_t next_clock_check_ = 0;
    SpeakerSynth synth_;
    std::array<int16_t, audio_chunk_samples> audio_{};
    size_t audio_fill_ = 0;
    uint64_t samples_done_ = 0;
};

// Test mode: the headless runner's script on a free-running clock, shown on
// the canvas; each screenshot of the script also stands on the canvas when
// it is taken, for the test to read.
class WebScriptBackend final : public Backend {
  public:
    WebScriptBackend(std::unique_ptr<Backend> runner, std::vector<ScriptCommand> screenshots)
        : runner_(std::move(runner)), screenshots_(std::move(screenshots))
    {
    }

    bool open_display() override
    {
        // A page without a canvas still runs the script.
        page_open_display();
        return runner_->open_display();
    }

    void close_display() override
    {
        draw_now();
        page_display_closed();
        runner_->close_display();
    }

    void after_time_advance(uint64_t now_units, bool is_poll) override
    {
        clock_now_units = now_units;
        runner_->after_time_advance(now_units, is_poll);
        while (next_screenshot_ < screenshots_.size() &&
               now_units >= screenshots_[next_screenshot_].due_units) {
            draw_now();
            page_screenshot_taken(screenshots_[next_screenshot_].path.c_str());
            ++next_screenshot_;
        }
        const double real_ms = page_now_ms();
        if (real_ms - last_turn_ms_ >= test_turn_ms) {
            page_yield();
            last_turn_ms_ = page_now_ms();
        }
    }

    // As the headless runner skips them: polls before its next command due.
    uint32_t polls_to_skip(uint64_t now_units, uint32_t most) override
    {
        return runner_->polls_to_skip(now_units, most);
    }

    void speaker_changed(uint64_t at_units, const SpeakerState& state) override
    {
        runner_->speaker_changed(at_units, state);
    }

    void shutdown() override { runner_->shutdown(); }

  private:
    std::unique_ptr<Backend> runner_;
    std::vector<ScriptCommand> screenshots_;
    size_t next_screenshot_ = 0;
    double last_turn_ms_ = 0.0;
};

std::vector<ScriptCommand> screenshots_of(const std::string& script_path)
{
    std::ifstream file(script_path, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    std::vector<ScriptCommand> screenshots;
    for (ScriptCommand& command : parse_script(text.str()).commands) {
        if (command.action == ScriptAction::screenshot)
            screenshots.push_back(std::move(command));
    }
    return screenshots;
}

} // namespace

bool platform_init(const PlatformOptions& options, int& exit_code)
{
    exit_code = 0;
    use_files_in_memory(options.headless);
    Backend* backend = nullptr;
    if (options.headless) {
        std::unique_ptr<Backend> runner(create_headless_backend(options, exit_code));
        if (runner)
            backend = new WebScriptBackend(std::move(runner), screenshots_of(options.script_path));
    } else {
        auto web = std::make_unique<WebBackend>();
        if (web->start(options))
            backend = web.release();
        else
            exit_code = 2;
    }
    if (!backend) {
        if (exit_code == 0)
            exit_code = 1;
        return false;
    }
    install_backend(backend);
    return true;
}

// ---- Called by the page ----

extern "C" {

// Flag bits of web_key, as page.js sets them.
enum : int {
    key_down = 1,
    key_repeat = 2,
    key_ctrl = 8,
    key_alt = 16,
    key_alt_graph = 32,
    key_num_lock = 64,
    key_caps_lock = 128,
};

// page.js writes KeyboardEvent.code here, as ASCII, before each web_key.
char key_code_buffer[32];

EMSCRIPTEN_KEEPALIVE char* web_key_code_buffer()
{
    return key_code_buffer;
}

EMSCRIPTEN_KEEPALIVE void web_key(int character, int flags)
{
    key_code_buffer[sizeof key_code_buffer - 1] = '\0';
    BrowserKeyEvent event;
    event.code = key_code_buffer;
    event.character = static_cast<char32_t>(character);
    event.down = (flags & key_down) != 0;
    event.repeat = (flags & key_repeat) != 0;
    event.ctrl = (flags & key_ctrl) != 0;
    event.alt = (flags & key_alt) != 0;
    event.alt_graph = (flags & key_alt_graph) != 0;
    event.num_lock = (flags & key_num_lock) != 0;
    event.caps_lock = (flags & key_caps_lock) != 0;
    const size_t before = page_input.keys.size();
    page_input.keyboard.handle(event, page_input.keys);
    take_keyboard_outputs(before);
}

// A character from the phone's keyboard or an input method, with no key event.
EMSCRIPTEN_KEEPALIVE void web_type_character(int character)
{
    const size_t before = page_input.keys.size();
    page_input.keyboard.type_character(static_cast<char32_t>(character), page_input.keys);
    take_keyboard_outputs(before);
}

// The merged pad, as the page polls it: buttons in PadButton's order, the
// left stick across and the right trigger in the window's units.
EMSCRIPTEN_KEEPALIVE void web_pad_button(int button, int down)
{
    if (button < 0 || button >= static_cast<int>(pad_button_count))
        return;
    page_input.pad_in_use = true;
    page_input.pad_seen = true;
    page_input.gamepad.set_button(static_cast<PadButton>(button), down != 0);
}

EMSCRIPTEN_KEEPALIVE void web_pad_stick(int x)
{
    page_input.pad_in_use = true;
    page_input.pad_seen = true;
    page_input.gamepad.set_stick_x(static_cast<int16_t>(std::clamp(x, -32768, 32767)));
}

EMSCRIPTEN_KEEPALIVE void web_pad_trigger(int value)
{
    page_input.pad_in_use = true;
    page_input.pad_seen = true;
    page_input.gamepad.set_trigger(static_cast<int16_t>(std::clamp(value, 0, 32767)));
}

EMSCRIPTEN_KEEPALIVE void web_pad_gone()
{
    page_input.pad_in_use = false;
    page_input.gamepad.release_all();
}

// 1 while the game's name entry is open: the page then offers the phone's keyboard.
EMSCRIPTEN_KEEPALIVE int web_name_entry_active()
{
    NameEntryView view;
    const NameEntryReader reader = platform_name_entry_reader();
    return reader && reader(view) ? 1 : 0;
}

// Where the picture goes in `width` x `height` device pixels, as the window
// lays it out: x, y, w, h, and the crisp whole multiple it is scaled down from.
EMSCRIPTEN_KEEPALIVE const int32_t* web_picture_layout(int width, int height, int whole_pixels)
{
    static std::array<int32_t, 6> out{};
    const PictureLayout layout = whole_pixels ? layout_integer(width, height) : layout_smooth(width, height);
    out = {layout.target.x, layout.target.y,      layout.target.w,
           layout.target.h, layout.upscale_width, layout.upscale_height};
    return out.data();
}

EMSCRIPTEN_KEEPALIVE void web_focus_lost()
{
    const size_t before = page_input.keys.size();
    page_input.keyboard.focus_lost(page_input.keys);
    take_keyboard_outputs(before);
}

EMSCRIPTEN_KEEPALIVE void web_mouse_press()
{
    ++page_input.presses;
}

// Pointer-lock motion in CSS pixels, at the event's time stamp (on the
// clock of performance.now). Returns 1 when the motion should wake a
// sleeping wait: only the first does, later motion wakes nothing.
EMSCRIPTEN_KEEPALIVE int web_mouse_motion(double units, double at_ms)
{
    const bool first = !page_input.door.motion_pending();
    page_input.door.motion(host_time_of_ms(at_ms), units * mickeys_per_motion_unit);
    return first ? 1 : 0;
}

// Touch motion, already in mickeys; as web_mouse_motion.
EMSCRIPTEN_KEEPALIVE int web_touch_motion(double mickeys, double at_ms)
{
    const bool first = !page_input.door.motion_pending();
    page_input.door.motion(host_time_of_ms(at_ms), mickeys);
    return first ? 1 : 0;
}

// The pointer at pixel (x, y) of the picture, with the buttons held (bit 0 left, bit 1 right).
EMSCRIPTEN_KEEPALIVE void web_pointer(int x, int y, int buttons)
{
    page_input.pointer.push_back({x, y, static_cast<uint8_t>(buttons & 3)});
}

// The mouse driver's pointer is shown: the page lets the mouse go and reports where it points.
EMSCRIPTEN_KEEPALIVE int web_pointer_shown()
{
    return machine().pointer_shown ? 1 : 0;
}

EMSCRIPTEN_KEEPALIVE void web_set_hidden(int hidden)
{
    page_input.hidden = hidden != 0;
}

EMSCRIPTEN_KEEPALIVE void web_set_audio_running(int running)
{
    page_input.audio_running = running != 0;
}

// What changed since the last picture (runs of rows of the canvas shown), or null.
EMSCRIPTEN_KEEPALIVE const PictureRuns* web_take_picture()
{
    return picture.take_changes(machine());
}

// The 320x200 RGBA pixels, as of the last picture taken.
EMSCRIPTEN_KEEPALIVE const uint8_t* web_picture_rgba()
{
    return picture.rgba();
}

// The picture scaled to `width` x `height` device pixels from the whole
// multiple `up_width` x `up_height`, as the window's default path scales it;
// a zero size: the 320x200 picture as it is. The next picture is all of it.
EMSCRIPTEN_KEEPALIVE void web_scale_picture(int width, int height, int up_width, int up_height)
{
    PictureLayout layout;
    layout.target = {0, 0, std::max(width, 0), std::max(height, 0)};
    layout.upscale_width = up_width;
    layout.upscale_height = up_height;
    picture.scale_to(layout);
}

// The scaled picture's RGBA pixels, up to date in the rows web_take_picture named; null while unscaled.
EMSCRIPTEN_KEEPALIVE const uint8_t* web_scaled_rgba()
{
    return picture.scaled_rgba();
}

// For tests and the curious: the game record as the script's `state` writes it.
// Returns the file written in the page's memory, or null.
EMSCRIPTEN_KEEPALIVE const char* web_write_state()
{
    constexpr const char* path = "/korvantis-state.json";
    const StateFormatter formatter = platform_state_formatter();
    if (!formatter)
        return nullptr;
    const std::string state = formatter();
    std::string reason;
    return os::write_output_file(path, state.data(), state.size(), reason) ? path : nullptr;
}

EMSCRIPTEN_KEEPALIVE double web_virtual_ms()
{
    uint64_t units = clock_now_units;
    if (sleeping_wait.active) {
        const uint64_t reached_units = sleeping_wait.pacer.virtual_units_at(page_now());
        units = std::clamp(reached_units, units, std::max(units, sleeping_wait.end_units));
    }
    return clock_units_to_ms(units);
}

} // extern "C"
