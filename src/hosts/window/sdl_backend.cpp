// The window back end: a real window, keyboard, mouse and speaker, paced to real time.
#include <SDL.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "hosts/window/event_waiter.h"
#include "hosts/window/sdl_window.h"
#include "hosts/window/speaker_output.h"
#include "hosts/window/window_host.h"
#include "os/os.h"
#include "pc/input_door.h"
#include "pc/machine.h"
#include "pc/platform_internal.h"
#include "pc/real_time_pacer.h"
#include "pc/speaker_recorder.h"
#include "pc/virtual_clock.h"
#include "port/bench_trace.h"
#include "port/gamepad_translator.h"
#include "port/screenshot_saver.h"

namespace {

using Clock = std::chrono::steady_clock;

// Mickeys per unit of SDL relative motion (a raw mouse count). With 2, one
// count moves the paddle a quarter pixel: about the desktop pointer's speed
// over a window four times the picture's size.
constexpr double mickeys_per_motion_unit = 2.0;
// How long the window's title says that a screenshot was saved.
constexpr auto title_message_time = std::chrono::seconds(2);
// Without a first picture on the screen this long, the speaker opens anyway.
constexpr auto longest_wait_for_audio = std::chrono::seconds(1);
// While the speaker waits for the first picture, a long sleep in a wait is cut this short.
constexpr auto speaker_look_interval = std::chrono::milliseconds(20);

class SdlBackend final : public Backend {
  public:
    explicit SdlBackend(const PlatformOptions& options)
        : window_options_{options.fullscreen, options.integer_scaling, options.renderer,
                          options.window_scale},
          mouse_sensitivity_(options.mouse_sensitivity), screenshots_(options.capture_scale)
    {
        gamepad_.set_dead_zone_percent(options.gamepad_dead_zone);
        speaker_.set_volume(options.volume);
    }

    bool start(const PlatformOptions& options)
    {
        if (!options.record_path.empty()) {
            std::string error;
            if (!door_.record_to(options.record_path, error, options.level_set_hash,
                                 options.level_set_name)) {
                std::fprintf(stderr, "korvantis: cannot record: %s\n", error.c_str());
                return false;
            }
        }
        if (!options.audio_path.empty()) {
            audio_file_ = SpeakerRecorder::open(options.audio_path);
            if (!audio_file_)
                return false;
        }
        // The audio device opens once the first picture is up (opening it can
        // take a tenth of a second); no audio device is no reason to stop.
        trace_.open_from_environment();
        if (trace_.is_on())
            door_.set_observer([this](char kind, int32_t value) { trace_.note_input(kind, value); });
        created_ = Clock::now();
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
        // The game runs ahead of real time by up to one refresh of the display.
        lead_units_ = ns_to_clock_units(static_cast<uint64_t>(1e9 / window_.refresh_hz()));
        // The mouse's reports are due a refresh after their spans: the most the game runs ahead.
        door_.pace_reports_by(&pacer_, lead_units_);
        last_picture_units_ = 0;
        next_look_units_ = 0;
        return true;
    }

    void close_display() override
    {
        speaker_.finish_opening();
        window_.close();
    }

    // The game runs ahead of real time by up to a refresh, then sleeps in one
    // stretch until real time has caught up: a look at the real clock, a
    // picture and a sleep once a refresh, not at every poll. A key, a click,
    // a shift key or the window's close ends the sleep at once, so the poll
    // that reads it comes right after; the virtual clock counts as before.
    void after_time_advance(uint64_t now_units, bool is_poll) override
    {
        now_units_ = now_units;
        if (!window_.is_open()) {
            speaker_.set_clock(now_units, pacer_.anchor_real(), pacer_.anchor_units(), pacer_.started());
            return;
        }
        if (is_poll && !pacer_.started()) {
            // This thread is the one that sleeps for the clock.
            os::use_exact_timer_wakeups();
            os::use_short_time_slices();
            pacer_.start(now_units, Clock::now());
            trace_.note_clock_start(pacer_.anchor_real(), now_units);
            next_look_units_ = now_units;
        }
        if (is_poll) {
            window_.set_pointer_shown(machine().pointer_shown);
            // A pad in use is read at every poll, as its stick and repeats go by the clock.
            if (window_.input_waiting() || pad_in_use_ || window_.screenshot_requested())
                deliver_input(now_units);
            report_motion(now_units);
        }
        if (now_units < next_look_units_ && !look_again_ && !window_.frozen() && !window_.close_requested())
            return;
        look_at_real_time(now_units, is_poll);
    }

    // In a wait the game thread sleeps through the polls that find nothing:
    // until input comes, or until the wait's last poll is due in real time.
    // As many polls go by as real time has passed, so the virtual clock
    // stands where poll by poll would have taken it.
    uint32_t polls_to_skip(uint64_t now_units, uint32_t most) override
    {
        if (!window_.is_open() || !pacer_.started() || window_.input_waiting() || pad_in_use_ ||
            window_.screenshot_requested() || window_.frozen() || window_.close_requested())
            return 0;
        uint64_t wait_end_units = now_units + std::min<uint64_t>(most, longest_skip_polls) * input_poll_units;
        // Polls go by unseen only up to the next mouse report: the one at or after it takes it.
        const std::optional<uint64_t> report_due = door_.next_report_due();
        if (report_due) {
            if (*report_due <= now_units + input_poll_units)
                return 0;
            wait_end_units = std::min(wait_end_units, *report_due - 1);
        }
        const Clock::time_point real_now = Clock::now();
        // The picture goes out before a long sleep, whatever was handed over last.
        look_around(now_units, real_now, true);
        Clock::time_point until = pacer_.real_time_of(wait_end_units);
        // The speaker opens once the first picture is up; look again soon until then.
        if (!speaker_started_)
            until = std::min(until, real_now + speaker_look_interval);
        // The first motion wakes a wait, which then sleeps on to its report; later motion wakes nothing.
        if (until - real_now >= RealTimePacer::least_sleep)
            window_.sleep_until(until, &platform_quit_pending, !report_due);
        const uint64_t reached_units = std::min(pacer_.virtual_units_at(Clock::now()), wait_end_units);
        const uint64_t polls = std::min<uint64_t>(
            reached_units > now_units ? (reached_units - now_units) / input_poll_units : 0, most);
        next_look_units_ = now_units + polls * input_poll_units + lead_units_;
        return static_cast<uint32_t>(polls);
    }

    void speaker_changed(uint64_t at_units, const SpeakerState& state) override
    {
        speaker_.change(at_units, state);
        if (audio_file_)
            audio_file_->change(at_units, state);
    }

    uint32_t end_requests() const override { return window_.close_presses(); }
    void answer_while_held() override { window_.pump(); }

    void shutdown() override
    {
        if (shut_down_)
            return;
        shut_down_ = true;
        // Screenshots being written are finished while the window can still say so.
        screenshots_.finish();
        door_.finish_recording(now_units_);
        if (audio_file_)
            audio_file_->finish(now_units_);
        // A game that slept through a wait since the first picture has not noted it yet.
        if (trace_.is_on() && !first_present_traced_ && window_.presented_frames() > 0)
            trace_.note_first_present(window_.first_present());
        trace_.note_end(Clock::now(), now_units_, window_.presented_frames(), window_.refresh_hz());
        trace_.close();
        speaker_.finish_opening();
        window_.close();
        speaker_.close();
        // SDL's video would talk to a display that is gone, and never come back.
        if (!EventWaiter::display_gone())
            SDL_Quit();
    }

  private:
    // What the game thread does whenever it looks at the real clock: the
    // window's freeze and close, the speaker's clock, the picture. Returns
    // the real time to sleep until, when the game is ahead.
    std::optional<Clock::time_point> look_around(uint64_t now_units, Clock::time_point real_now,
                                                 bool publish_now)
    {
        // Once the game's first picture is up, after the window's black one.
        if (!speaker_started_ &&
            (window_.presented_frames() > 1 || real_now - created_ > longest_wait_for_audio)) {
            speaker_started_ = true;
            speaker_.open_in_background();
        }
        if (trace_.is_on())
            trace_progress(now_units, real_now);
        const uint32_t behind_resets = pacer_.behind_resets();
        const std::optional<Clock::time_point> deadline = pacer_.deadline_for(now_units, real_now);
        if (pacer_.behind_resets() != behind_resets)
            trace_.note_behind_reset(real_now, now_units);
        speaker_.set_clock(now_units, pacer_.anchor_real(), pacer_.anchor_units(), pacer_.started());
        // Once a refresh of virtual time, which the clock keeps level with real time; the
        // looks that input adds between hand over nothing.
        if (publish_now || now_units - last_picture_units_ >= lead_units_ * 9 / 10) {
            publish_picture();
            last_picture_units_ = now_units;
        }
        return deadline;
    }

    void look_at_real_time(uint64_t now_units, bool is_poll)
    {
        if (window_.frozen())
            stand_still(now_units);
        if (window_.close_requested())
            request_quit(now_units);
        const std::optional<Clock::time_point> deadline = look_around(now_units, Clock::now(), false);
        // Looks lie a refresh of virtual time apart on average, whatever the
        // length of the game's frames; a picture goes with each.
        look_again_ = false;
        if (now_units >= next_look_units_) {
            next_look_units_ += lead_units_;
            if (next_look_units_ <= now_units)
                next_look_units_ = now_units + lead_units_;
        }
        if (!deadline) {
            // No sleep to look at the display: a look of its own.
            window_.pump();
            return;
        }
        if (window_.sleep_until(*deadline, &platform_quit_pending)) {
            // Woken by input: it is read at this poll, or at the next one; the
            // rest of the sleep comes at the next look.
            if (is_poll && window_.input_waiting())
                deliver_input(now_units);
            look_again_ = true;
            return;
        }
        // The wake is when the wait ended; the look at the display comes after it.
        if (trace_.is_on())
            trace_.note_sleep(*deadline, window_.last_look(), now_units);
    }

    void publish_picture()
    {
        Machine& m = machine();
        PictureScaler::SourceRows changed_rows{};
        bool palette_changed = false;
        m.take_changes(changed_rows, palette_changed);
        const bool any_row =
            std::any_of(changed_rows.begin(), changed_rows.end(), [](uint8_t row) { return row != 0; });
        if (any_row || palette_changed)
            window_.present(m.frame_buffer, m.palette, changed_rows, palette_changed);
    }

    void trace_progress(uint64_t now_units, Clock::time_point real_now)
    {
        if (!first_present_traced_ && window_.presented_frames() > 0) {
            first_present_traced_ = true;
            trace_.note_first_present(window_.first_present());
        }
        if (real_now - last_trace_tick_ >= std::chrono::seconds(1)) {
            last_trace_tick_ = real_now;
            trace_.note_tick(real_now, now_units, window_.presented_frames());
        }
    }

    void stand_still(uint64_t now_units)
    {
        speaker_.set_frozen(true);
        publish_picture();
        // A screenshot wakes the wait; the picture stands still meanwhile.
        for (;;) {
            window_.wait_while_frozen(&platform_quit_pending);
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
        door_.finish_recording(now_units);
    }

    void deliver_input(uint64_t now_units)
    {
        take_window_events(now_units);
        deliver_gamepad(now_units);
        take_screenshots();
    }

    // A report due at this poll goes in once all motion of its span is in.
    // Should the game have run further ahead than the reports' delay, it
    // waits here for the span's end in real time (a millisecond or two).
    void report_motion(uint64_t now_units)
    {
        const std::optional<uint64_t> due = door_.next_report_due();
        if (!due || *due > now_units)
            return;
        const Clock::time_point span_end = *door_.next_report_span_end();
        if (span_end > all_input_before_) {
            window_.pump();
            take_window_events(now_units);
        }
        if (span_end > all_input_before_ && window_.is_open()) {
            window_.sleep_until(std::min(span_end, Clock::now() + InputDoor::mouse_report_span),
                                &platform_quit_pending);
            take_window_events(now_units);
        }
        door_.report_motion(now_units, all_input_before_);
    }

    void take_window_events(uint64_t now_units)
    {
        all_input_before_ = window_.take_events(events_);
        for (const WindowEvent& event : events_) {
            switch (event.kind) {
            case WindowEvent::Kind::key:
                door_.key(now_units, static_cast<uint16_t>(event.value));
                break;
            case WindowEvent::Kind::click:
                door_.click(now_units);
                break;
            case WindowEvent::Kind::motion:
                door_.motion(event.at, event.value * mickeys_per_motion_unit * mouse_sensitivity_);
                break;
            case WindowEvent::Kind::pointer:
                door_.pointer(event.value & 0x1FF, (event.value >> 9) & 0xFF,
                              static_cast<uint8_t>((event.value >> 17) & 3));
                break;
            case WindowEvent::Kind::shift:
                door_.keyboard_shift(now_units, static_cast<uint8_t>(event.value));
                break;
            case WindowEvent::Kind::pad_button:
                pad_in_use_ = true;
                gamepad_.set_button(static_cast<PadButton>(event.value & 0xFF),
                                    (event.value & pad_button_down) != 0);
                break;
            case WindowEvent::Kind::pad_stick:
                pad_in_use_ = true;
                gamepad_.set_stick_x(static_cast<int16_t>(event.value));
                break;
            case WindowEvent::Kind::pad_trigger:
                pad_in_use_ = true;
                gamepad_.set_trigger(static_cast<int16_t>(event.value));
                break;
            case WindowEvent::Kind::pad_gone:
                pad_in_use_ = false;
                gamepad_.release_all();
                break;
            }
        }
    }

    // The pad's keys, clicks and d-pad go in as the keyboard's and the
    // mouse's would, and are recorded the same way; its stick is mouse motion.
    void deliver_gamepad(uint64_t now_units) { deliver_pad_input(gamepad_, door_, now_units); }

    // F12: the picture as it stands at this poll, written away from the game thread.
    void take_screenshots()
    {
        using Outcome = ScreenshotTally::Outcome;
        const auto say = [this](Outcome outcome) {
            window_.show_title_message(screenshot_tally_.count(outcome, ScreenshotTally::Clock::now()),
                                       title_message_time);
        };
        for (uint32_t n = window_.take_screenshot_requests(); n > 0; --n) {
            const bool taken = screenshots_.save(machine().frame_buffer, machine().palette,
                                                 [say](const ScreenshotResult& result) {
                                                     say(result.saved ? Outcome::saved : Outcome::failed);
                                                 });
            if (!taken)
                say(Outcome::dropped);
        }
    }

    WindowOptions window_options_;
    SdlWindow window_;
    SpeakerOutput speaker_;
    RealTimePacer pacer_;
    InputDoor door_;
    std::unique_ptr<SpeakerRecorder> audio_file_; // --audio
    BenchTrace trace_;
    std::vector<WindowEvent> events_;
    Clock::time_point created_{};
    uint64_t lead_units_ = 0;
    uint64_t next_look_units_ = 0;
    bool look_again_ = false; // the rest of a sleep that input cut short
    uint64_t last_picture_units_ = 0;
    Clock::time_point last_trace_tick_{};
    uint64_t now_units_ = 0;
    Clock::time_point all_input_before_{}; // every event the window saw before this is taken
    double mouse_sensitivity_ = 1.0;
    GamepadTranslator gamepad_;
    ScreenshotTally screenshot_tally_{title_message_time}; // before the saver, whose thread counts into it
    ScreenshotSaver screenshots_;
    bool pad_in_use_ = false;
    bool first_present_traced_ = false;
    bool speaker_started_ = false;
    bool quit_recorded_ = false;
    bool shut_down_ = false;
};

} // namespace

std::unique_ptr<Backend> create_sdl_backend(const PlatformOptions& options, int& exit_code)
{
    // SIGINT and SIGTERM belong to the platform layer, which ends the run cleanly.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    // A window surface is the window's own memory, not a GL texture behind it.
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    // A game keeps the desktop awake, but need not stop the compositor.
    SDL_SetHint(SDL_HINT_VIDEO_X11_NET_WM_BYPASS_COMPOSITOR, "0");
    auto backend = std::make_unique<SdlBackend>(options);
    if (!backend->start(options)) {
        exit_code = 2;
        return nullptr;
    }
    return backend;
}
