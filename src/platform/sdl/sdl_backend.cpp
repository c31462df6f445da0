// The window back end: a real window, keyboard, mouse and speaker, paced to real time.
#include <SDL.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/gamepad_translator.h"
#include "platform/machine.h"
#include "platform/platform_internal.h"
#include "platform/sdl/bench_trace.h"
#include "platform/sdl/input_recorder.h"
#include "platform/sdl/real_time_pacer.h"
#include "platform/sdl/screenshot_saver.h"
#include "platform/sdl/sdl_window.h"
#include "platform/sdl/speaker_output.h"
#include "platform/speaker_recorder.h"
#include "platform/virtual_clock.h"

namespace {

using Clock = std::chrono::steady_clock;

// Mickeys per unit of SDL relative motion (a raw mouse count). With 2, one
// count moves the paddle a quarter pixel: about the desktop pointer's speed
// over a window four times the picture's size.
constexpr int32_t mickeys_per_motion_unit = 2;
// The mouse reports its motion a hundred times a second, as a PS/2 mouse did.
// The game drops the remainder of m / 8 at every poll, so motion handed over
// at every poll in crumbs would never move the paddle.
constexpr uint64_t mouse_report_units = clock_units_per_tick * pit_hz / 65536 / 100;
// How long the window's title says that a screenshot was saved.
constexpr auto title_message_time = std::chrono::seconds(2);
// The picture is handed to the window at most this often.
constexpr auto picture_interval = std::chrono::milliseconds(2);

class SdlBackend final : public Backend {
  public:
    explicit SdlBackend(const PlatformOptions& options)
        : window_options_{options.fullscreen, options.integer_scaling, options.window_scale},
          mouse_sensitivity_(options.mouse_sensitivity), screenshots_(options.capture_scale)
    {
        gamepad_.set_dead_zone_percent(options.gamepad_dead_zone);
        speaker_.set_volume(options.volume);
    }

    bool start(const PlatformOptions& options)
    {
        if (!options.record_path.empty()) {
            std::string error;
            if (!recorder_.open(options.record_path, error)) {
                std::fprintf(stderr, "korvantis: cannot record: %s\n", error.c_str());
                return false;
            }
        }
        if (!options.audio_path.empty()) {
            audio_file_ = SpeakerRecorder::open(options.audio_path);
            if (!audio_file_)
                return false;
        }
        trace_.open_from_environment();
        return true;
    }

    ~SdlBackend() override { shutdown(); }

    bool open_display() override
    {
        if (!window_.open(window_options_)) {
            // Nothing else happens on the way to the game's own message: no sound system is loaded.
            std::fprintf(stderr, "korvantis: no display: %s\n", window_.failure().c_str());
            return false;
        }
        // Only now that a picture can be shown. No audio device is no reason
        // to stop: the speaker is then silent.
        speaker_.open();
        last_picture_ = Clock::now() - picture_interval;
        return true;
    }

    void close_display() override { window_.close(); }

    void after_time_advance(uint64_t now_units, bool is_poll) override
    {
        now_units_ = now_units;
        if (!window_.is_open()) {
            speaker_.set_clock(now_units, pacer_.anchor_real(), pacer_.anchor_units(), pacer_.started());
            return;
        }
        if (is_poll && !pacer_.started()) {
            // This thread is the one that sleeps for the clock.
            use_exact_timer_wakeups();
            pacer_.start(now_units, Clock::now());
            trace_.note_clock_start(pacer_.anchor_real(), now_units);
        }

        if (window_.frozen())
            stand_still(now_units);
        if (window_.close_requested())
            request_quit(now_units);
        if (is_poll)
            deliver_input(now_units);

        const Clock::time_point real_now = Clock::now();
        if (trace_.is_on())
            trace_progress(now_units, is_poll, real_now);
        if (real_now - last_picture_ >= picture_interval) {
            window_.publish_picture(machine().frame_buffer, machine().palette);
            last_picture_ = real_now;
        }
        const uint32_t behind_resets = pacer_.behind_resets();
        const std::optional<Clock::time_point> deadline = pacer_.deadline_for(now_units, real_now);
        if (pacer_.behind_resets() != behind_resets)
            trace_.note_behind_reset(real_now, now_units);
        speaker_.set_clock(now_units, pacer_.anchor_real(), pacer_.anchor_units(), pacer_.started());
        if (deadline) {
            // The picture as it stands goes out before the wait.
            window_.publish_picture(machine().frame_buffer, machine().palette);
            last_picture_ = real_now;
            sleep_until_real(*deadline, &platform_quit_pending);
            if (trace_.is_on())
                trace_.note_sleep(*deadline, Clock::now(), now_units);
        }
    }

    void speaker_changed(uint64_t at_units, const SpeakerState& state) override
    {
        speaker_.change(at_units, state);
        if (audio_file_)
            audio_file_->change(at_units, state);
    }

    void shutdown() override
    {
        if (shut_down_)
            return;
        shut_down_ = true;
        // Screenshots being written are finished while the window can still say so.
        screenshots_.finish();
        recorder_.finish(now_units_);
        if (audio_file_)
            audio_file_->finish(now_units_);
        trace_.note_end(Clock::now(), now_units_, window_.presented_frames(), window_.refresh_hz());
        trace_.close();
        window_.close();
        speaker_.close();
        SDL_Quit();
    }

  private:
    void trace_progress(uint64_t now_units, bool is_poll, Clock::time_point real_now)
    {
        if (!is_poll)
            trace_.note_busy_wait(real_now, now_units);
        if (!first_present_traced_ && window_.presented_frames() > 0) {
            first_present_traced_ = true;
            trace_.note_first_present(real_now);
        }
        if (real_now - last_trace_tick_ >= std::chrono::seconds(1)) {
            last_trace_tick_ = real_now;
            trace_.note_tick(real_now, now_units, window_.presented_frames());
        }
    }

    void stand_still(uint64_t now_units)
    {
        speaker_.set_frozen(true);
        window_.publish_picture(machine().frame_buffer, machine().palette);
        // A screenshot wakes the wait; the picture stands still meanwhile.
        for (;;) {
            window_.wait_while_frozen();
            take_screenshots();
            if (!window_.frozen() || window_.close_requested() || platform_quit_pending())
                break;
        }
        speaker_.set_frozen(false);
        // The clock goes on from where it stood; no racing to catch up.
        if (pacer_.started())
            pacer_.reanchor(now_units, Clock::now());
    }

    void request_quit(uint64_t now_units)
    {
        if (quit_recorded_)
            return;
        quit_recorded_ = true;
        machine().quit_requested = true;
        recorder_.finish(now_units);
    }

    void deliver_input(uint64_t now_units)
    {
        Machine& m = machine();
        window_.take_events(events_);
        for (const WindowEvent& event : events_) {
            switch (event.kind) {
            case WindowEvent::Kind::key:
                m.push_key(static_cast<uint16_t>(event.value));
                trace_.note_input('k', event.value);
                recorder_.record_key(now_units, static_cast<uint16_t>(event.value));
                break;
            case WindowEvent::Kind::click:
                ++m.mouse_presses;
                trace_.note_input('c', 1);
                recorder_.record_click(now_units);
                break;
            case WindowEvent::Kind::motion:
                add_mouse_motion(event.value);
                break;
            case WindowEvent::Kind::shift:
                keyboard_shift_flags_ = static_cast<uint8_t>(event.value);
                hold_shift_flags(now_units);
                break;
            case WindowEvent::Kind::pad_button:
                gamepad_.set_button(static_cast<PadButton>(event.value & 0xFF),
                                    (event.value & pad_button_down) != 0);
                break;
            case WindowEvent::Kind::pad_stick:
                gamepad_.set_stick_x(static_cast<int16_t>(event.value));
                break;
            case WindowEvent::Kind::pad_trigger:
                gamepad_.set_trigger(static_cast<int16_t>(event.value));
                break;
            case WindowEvent::Kind::pad_gone:
                gamepad_.release_all();
                break;
            }
        }
        deliver_gamepad(now_units);
        hold_shift_flags(now_units);
        take_screenshots();
        if (now_units - last_mouse_report_ >= mouse_report_units) {
            last_mouse_report_ = now_units;
            if (unreported_mickeys_ != 0) {
                m.mouse_motion += unreported_mickeys_;
                recorder_.record_mouse(now_units, unreported_mickeys_);
                unreported_mickeys_ = 0;
            }
        }
    }

    // The shift keys and the d-pad hold the same two flags.
    void hold_shift_flags(uint64_t now_units)
    {
        Machine& m = machine();
        const auto shift_flags = static_cast<uint8_t>(keyboard_shift_flags_ | pad_shift_flags_);
        if (m.shift_flags != shift_flags) {
            m.shift_flags = shift_flags;
            trace_.note_input('s', shift_flags);
            recorder_.record_shift(now_units, m.shift_flags);
        }
    }

    // Mickeys from the mouse, scaled by the player's sensitivity; the part of a
    // mickey left over waits for the next motion.
    void add_mouse_motion(int32_t units)
    {
        if (mouse_sensitivity_ == 1.0) {
            unreported_mickeys_ += units * mickeys_per_motion_unit;
            return;
        }
        mickey_fraction_ += units * mickeys_per_motion_unit * mouse_sensitivity_;
        const double whole = std::trunc(mickey_fraction_);
        mickey_fraction_ -= whole;
        unreported_mickeys_ += static_cast<int32_t>(whole);
    }

    // The pad's keys, clicks and shift flags go in as the keyboard's and the
    // mouse's would, and are recorded the same way; its stick is mouse motion.
    void deliver_gamepad(uint64_t now_units)
    {
        Machine& m = machine();
        std::optional<NameEntryView> editor;
        NameEntryView view;
        if (const NameEntryReader reader = platform_name_entry_reader(); reader && reader(view))
            editor = view;
        const PadInput pad = gamepad_.poll(now_units, editor, !m.keys.empty());
        for (const uint16_t key : pad.keys) {
            m.push_key(key);
            trace_.note_input('k', key);
            recorder_.record_key(now_units, key);
        }
        for (uint32_t i = 0; i < pad.clicks; ++i) {
            ++m.mouse_presses;
            trace_.note_input('c', 1);
            recorder_.record_click(now_units);
        }
        unreported_mickeys_ += pad.mickeys;
        pad_shift_flags_ = pad.shift_flags;
    }

    // F12: the picture as it stands at this poll, written away from the game thread.
    void take_screenshots()
    {
        for (uint32_t n = window_.take_screenshot_requests(); n > 0; --n) {
            screenshots_.save(machine().frame_buffer, machine().palette,
                              [this](const ScreenshotResult& result) {
                                  window_.show_title_message(result.saved ? "KORVANTIS: screenshot saved"
                                                                          : "KORVANTIS: screenshot failed",
                                                             title_message_time);
                              });
        }
    }

    WindowOptions window_options_;
    SdlWindow window_;
    SpeakerOutput speaker_;
    RealTimePacer pacer_;
    InputRecorder recorder_;
    std::unique_ptr<SpeakerRecorder> audio_file_; // --audio
    BenchTrace trace_;
    std::vector<WindowEvent> events_;
    Clock::time_point last_picture_{};
    Clock::time_point last_trace_tick_{};
    uint64_t now_units_ = 0;
    uint64_t last_mouse_report_ = 0;
    int32_t unreported_mickeys_ = 0;
    double mouse_sensitivity_ = 1.0;
    double mickey_fraction_ = 0.0;
    uint8_t keyboard_shift_flags_ = 0;
    uint8_t pad_shift_flags_ = 0;
    GamepadTranslator gamepad_;
    ScreenshotSaver screenshots_;
    bool first_present_traced_ = false;
    bool quit_recorded_ = false;
    bool shut_down_ = false;
};

} // namespace

std::unique_ptr<Backend> create_sdl_backend(const PlatformOptions& options, int& exit_code)
{
    // SIGINT and SIGTERM belong to the platform layer, which ends the run cleanly.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    // A game keeps the desktop awake, but need not stop the compositor.
    SDL_SetHint(SDL_HINT_VIDEO_X11_NET_WM_BYPASS_COMPOSITOR, "0");
    auto backend = std::make_unique<SdlBackend>(options);
    if (!backend->start(options)) {
        exit_code = 2;
        return nullptr;
    }
    return backend;
}
