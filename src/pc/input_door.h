// The one door for input to the emulated PC: keys, clicks, mouse motion, shift flags and a pad's.
//
// A host translates its own events (SDL's, the page's, a script's lines) and
// hands them in here at an input poll, with the virtual time of that poll;
// mouse motion also carries the host's time of the event. Behind the door
// sit what every host shares: the mouse's reports, the clamp of the motion
// count, the shift flags of keyboard and pad together, and the recording of
// the input as a script (--record).
//
// A report is the motion of one 10 ms span of the host's time. The game runs
// up to a display refresh ahead of real time, so a report handed over at the
// first poll after its span would land in bunches, one poll a refresh. Each
// is due instead at the virtual time of its span's end plus a fixed delay of
// a refresh: by then the span is over in real time, and the reports reach
// the game as far apart as their spans were.
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <string>

#include "pc/input_recorder.h"
#include "pc/keystroke_translator.h"
#include "pc/real_time_pacer.h"
#include "pc/virtual_clock.h"

// The host's time of an event, on the clock the real-time pacer reads.
using HostTime = RealTimePacer::Clock::time_point;

class InputDoor {
  public:
    // The mouse reports its motion a hundred times a second, as a PS/2 mouse did.
    // The game drops the remainder of m / 8 at every poll, so motion handed over
    // at every poll in crumbs would never move the paddle.
    static constexpr uint64_t mouse_report_units = clock_units_per_tick * pit_hz / 65536 / 100;
    // The same 10 ms on the host's clock.
    static constexpr std::chrono::milliseconds mouse_report_span{10};

    // --record: from now on every input that goes in is written there as a script,
    // after the line that names the level set in force (none when its hash is empty).
    bool record_to(const std::string& path, std::string& error, const std::string& level_set_hash = {},
                   const std::string& level_set_name = {})
    {
        if (!recorder_.open(path, error))
            return false;
        recorder_.record_level_set(level_set_hash, level_set_name);
        return true;
    }
    // Writes the final quit; later calls do nothing.
    void finish_recording(uint64_t now_units) { recorder_.finish(now_units); }
    // Told of each keystroke ('k'), click ('c') and change of the shift flags ('s') as it goes in.
    void set_observer(std::function<void(char kind, int32_t value)> observer)
    {
        observer_ = std::move(observer);
    }

    // ---- At an input poll, with its virtual time ----
    void key(uint64_t now_units, uint16_t code);
    void click(uint64_t now_units);
    // A keyboard's keystroke or shift flags; the pause and the window's own keys are the host's.
    void keyboard(uint64_t now_units, const KeyboardReport& report);
    // The shift keys and a pad's d-pad hold the same two flags.
    void keyboard_shift(uint64_t now_units, uint8_t flags);
    void pad_shift(uint64_t now_units, uint8_t flags);
    // One whole report of the mouse, as a script gives it: into the count now.
    void mouse_report(uint64_t now_units, int64_t mickeys);
    // Motion made on the virtual clock (a pad's stick), reported as the mouse's is.
    void motion_now(uint64_t now_units, double mickeys);
    // The reports due by this poll go into the count: those whose span ended
    // before `all_in_before`, the host time up to which all motion is in.
    void report_motion(uint64_t now_units, HostTime all_in_before);

    // ---- Whenever the host sees it ----
    // How host time maps to virtual time, and the fixed delay of the reports
    // (at most a refresh). Without a pacer, a report is due when its span ends.
    void pace_reports_by(const RealTimePacer* pacer, uint64_t delay_units)
    {
        pacer_ = pacer;
        delay_units_ = delay_units;
    }
    // Motion of the host's mouse (fractions of a mickey wait for more), at host time `at`.
    void motion(HostTime at, double mickeys);
    // Motion is waiting for its report.
    bool motion_pending() const { return !spans_.empty(); }
    // The virtual time at which the next report is due, if one waits.
    std::optional<uint64_t> next_report_due() const;
    // The host time at which the next report's span ends, if one waits.
    std::optional<HostTime> next_report_span_end() const;

  private:
    struct Span {
        HostTime end;
        double mickeys = 0.0;
    };
    uint64_t due_units_of(HostTime span_end) const;
    void hold_shift_flags(uint64_t now_units);
    void observe(char kind, int32_t value) const
    {
        if (observer_)
            observer_(kind, value);
    }

    InputRecorder recorder_;
    std::function<void(char, int32_t)> observer_;
    uint8_t keyboard_shift_flags_ = 0;
    uint8_t pad_shift_flags_ = 0;
    const RealTimePacer* pacer_ = nullptr;
    uint64_t delay_units_ = 0;
    std::deque<Span> spans_;       // in order of their ends
    HostTime reported_until_{};    // the end of the last span handed over
    double mickey_fraction_ = 0.0; // not yet a whole mickey
};
