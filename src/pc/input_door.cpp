// The one way input reaches the emulated PC: keys, clicks, mouse motion, shift flags and a pad's, from every
// host.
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

void InputDoor::motion(HostTime /*at*/, double mickeys)
{
    unreported_mickeys_ += mickeys;
}

int64_t InputDoor::whole_mickeys() const
{
    return clamped_count(unreported_mickeys_);
}

void InputDoor::report_motion(uint64_t now_units)
{
    if (now_units - last_mouse_report_ < mouse_report_units)
        return;
    last_mouse_report_ = now_units;
    const int64_t whole = whole_mickeys();
    if (whole == 0)
        return;
    unreported_mickeys_ -= static_cast<double>(whole);
    mouse_report(now_units, whole);
}
