// The one door for input to the emulated PC: keys, clicks, mouse motion, shift flags and a pad's.
#include "pc/input_door.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "pc/machine.h"

namespace {

// The motion count is 32 bits wide behind the driver's 16-bit answer; motion
// beyond it, from any host, stops at its ends rather than wrapping round.
int32_t clamped_count(double mickeys)
{
    return static_cast<int32_t>(std::clamp(std::trunc(mickeys), double{INT32_MIN}, double{INT32_MAX}));
}

} // namespace

void InputDoor::key(uint64_t now_units, uint16_t code)
{
    machine().push_key(code);
    observe('k', code);
    recorder_.record_key(now_units, code);
}

void InputDoor::click(uint64_t now_units)
{
    ++machine().mouse_presses;
    observe('c', 1);
    recorder_.record_click(now_units);
}

void InputDoor::keyboard(uint64_t now_units, const KeyboardReport& report)
{
    if (report.kind == KeyboardReport::Kind::keystroke)
        key(now_units, report.value);
    else if (report.kind == KeyboardReport::Kind::shift_flags)
        keyboard_shift(now_units, static_cast<uint8_t>(report.value));
}

void InputDoor::keyboard_shift(uint64_t now_units, uint8_t flags)
{
    keyboard_shift_flags_ = flags;
    hold_shift_flags(now_units);
}

void InputDoor::pad_shift(uint64_t now_units, uint8_t flags)
{
    pad_shift_flags_ = flags;
    hold_shift_flags(now_units);
}

void InputDoor::hold_shift_flags(uint64_t now_units)
{
    Machine& m = machine();
    const auto flags = static_cast<uint8_t>(keyboard_shift_flags_ | pad_shift_flags_);
    if (m.shift_flags == flags)
        return;
    m.shift_flags = flags;
    observe('s', flags);
    recorder_.record_shift(now_units, flags);
}

void InputDoor::mouse_report(uint64_t now_units, int64_t mickeys)
{
    Machine& m = machine();
    const int32_t report = clamped_count(static_cast<double>(mickeys));
    m.mouse_motion = clamped_count(static_cast<double>(m.mouse_motion) + report);
    recorder_.record_mouse(now_units, report);
}

void InputDoor::motion(HostTime at, double mickeys)
{
    // Motion seen after its span was handed over goes with the next one.
    at = std::max(at, reported_until_);
    const auto span = std::chrono::duration_cast<HostTime::duration>(mouse_report_span);
    const HostTime end{(at.time_since_epoch() / span + 1) * span};
    if (spans_.empty() || spans_.back().end < end)
        spans_.push_back({end, mickeys});
    else
        spans_.back().mickeys +=
            mickeys; // the host's clock never runs back; should it, the motion still counts
}

void InputDoor::motion_now(uint64_t now_units, double mickeys)
{
    // The host time that belongs to this poll, less the delay: reported within a span, as the mouse is.
    const uint64_t units = now_units - std::min(now_units, delay_units_);
    motion(pacer_ ? pacer_->real_time_of(units) : HostTime{}, mickeys);
}

uint64_t InputDoor::due_units_of(HostTime span_end) const
{
    return pacer_ ? pacer_->virtual_units_at(span_end) + delay_units_ : 0;
}

std::optional<uint64_t> InputDoor::next_report_due() const
{
    if (spans_.empty())
        return std::nullopt;
    return due_units_of(spans_.front().end);
}

std::optional<HostTime> InputDoor::next_report_span_end() const
{
    if (spans_.empty())
        return std::nullopt;
    return spans_.front().end;
}

void InputDoor::report_motion(uint64_t now_units, HostTime all_in_before)
{
    while (!spans_.empty() && spans_.front().end <= all_in_before &&
           due_units_of(spans_.front().end) <= now_units) {
        const Span span = spans_.front();
        spans_.pop_front();
        reported_until_ = span.end;
        // A PS/2 mouse reports only whole counts; the rest waits for the next report.
        mickey_fraction_ += span.mickeys;
        const int32_t whole = clamped_count(mickey_fraction_);
        mickey_fraction_ -= whole;
        if (whole != 0)
            mouse_report(now_units, whole);
    }
}
