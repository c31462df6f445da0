// The emulated PC: video mode and frame buffer, keyboard, mouse, speaker ports, clock and quit.
#include "pc/platform.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#if __has_include(<execinfo.h>) && __has_include(<cxxabi.h>)
#include <cxxabi.h>
#include <execinfo.h>
#define KORVANTIS_HAS_BACKTRACE 1
#endif

#include "os/os.h"
#include "pc/machine.h"
#include "pc/platform_internal.h"
#include "pc/vga_default_palette.h"

namespace {

constexpr uint8_t mode_13h = 0x13;
constexpr uint16_t speaker_port = 0x61;
constexpr uint16_t pit_channel2_port = 0x42;
constexpr uint16_t pit_command_port = 0x43;
constexpr uint8_t speaker_gate_bits = 0x03;
// Any channel-2 command with the low-then-high access mode restarts the byte order.
constexpr uint8_t pit_channel2_low_high_mask = 0xF0;
constexpr uint8_t pit_channel2_low_high = 0xB0;

Machine the_machine;
std::unique_ptr<Backend> owned_backend;
QuitHandler quit_handler = nullptr;
StateFormatter state_formatter = nullptr;
NameEntryReader name_entry_reader = nullptr;

// Quit signals up to this count have been answered.
std::atomic<uint32_t> quit_signals_answered{0};
uint64_t runaway_wait_bound_units = 0;

void quit_at_once_and_exit()
{
    platform_shutdown();
    std::exit(platform_exit_code());
}

void notify_speaker()
{
    Machine& m = the_machine;
    if (m.backend)
        m.backend->speaker_changed(m.now_units, m.speaker);
}

void answer_quit_request()
{
    if (!platform_quit_pending())
        return;
    the_machine.quit_requested = false;
    quit_signals_answered = os::quit_signal_count();
    QuitHandler handler = quit_handler ? quit_handler : quit_at_once_and_exit;
    handler();
    // A handler must not return; if one does, the program still ends.
    std::exit(0);
}

// The game's own calls on the stack, innermost first, as "a() <- b() <- ...".
std::string describe_calls()
{
#ifdef KORVANTIS_HAS_BACKTRACE
    void* frames[48];
    const int count = backtrace(frames, 48);
    char** symbols = backtrace_symbols(frames, count);
    if (!symbols)
        return "(no backtrace)";
    std::string calls;
    int shown = 0;
    for (int i = 0; i < count && shown < 8; ++i) {
        // glibc writes "file(mangled+offset) [address]".
        const std::string symbol = symbols[i];
        const size_t open = symbol.find('(');
        const size_t plus = symbol.find('+', open);
        if (open == std::string::npos || plus == std::string::npos || plus == open + 1)
            continue;
        const std::string mangled = symbol.substr(open + 1, plus - open - 1);
        int status = 0;
        char* plain = abi::__cxa_demangle(mangled.c_str(), nullptr, nullptr, &status);
        const std::string name = status == 0 && plain ? plain : mangled;
        std::free(plain);
        // The machine's own frames say nothing about which wait it was; the test framework's say less.
        if (name.find("advance_clock") != std::string::npos ||
            name.find("describe_calls") != std::string::npos ||
            name.find("check_runaway_wait") != std::string::npos || name.rfind("platform_", 0) == 0)
            continue;
        if (name.find("testing::") != std::string::npos || name == "main")
            break;
        calls += (shown == 0 ? "" : " <- ") + name;
        ++shown;
    }
    std::free(symbols);
    return calls.empty() ? "(no symbols; link the test with ENABLE_EXPORTS)" : calls;
#else
    return "(no backtrace on this system)";
#endif
}

void check_runaway_wait(uint64_t units)
{
    Machine& m = the_machine;
    if (runaway_wait_bound_units == 0)
        return;
    if (!m.keys.empty() || m.mouse_presses != 0 || m.mouse_motion != 0 || m.pointer.presses[0] != 0 ||
        m.pointer.presses[1] != 0) {
        m.units_without_input = 0;
        return;
    }
    m.units_without_input += units;
    if (m.units_without_input < runaway_wait_bound_units)
        return;
    m.units_without_input = 0;
    const uint64_t seconds = (clock_units_to_ns(runaway_wait_bound_units) + 500'000'000u) / 1'000'000'000u;
    throw RunawayWait("a wait went on for " + std::to_string(seconds) +
                      " virtual seconds with no input left to take, in " + describe_calls());
}

void advance_clock(uint64_t units, bool is_poll)
{
    Machine& m = the_machine;
    m.now_units += units;
    if (m.backend)
        m.backend->after_time_advance(m.now_units, is_poll);
    check_runaway_wait(units);
    answer_quit_request();
}

} // namespace

// ---- The machine ----

Machine& machine()
{
    return the_machine;
}

void install_backend(std::unique_ptr<Backend> backend)
{
    if (owned_backend)
        owned_backend->shutdown();
    owned_backend = std::move(backend);
    the_machine = Machine{};
    the_machine.backend = owned_backend.get();
}

void install_backend(Backend* backend)
{
    install_backend(std::unique_ptr<Backend>(backend));
}

void install_test_backend(std::unique_ptr<Backend> backend)
{
    install_backend(std::move(backend));
    quit_handler = nullptr;
    quit_signals_answered = os::quit_signal_count();
    runaway_wait_bound_units = test_runaway_wait_bound_units;
}

void set_runaway_wait_bound(uint64_t units)
{
    runaway_wait_bound_units = units;
}

void install_quit_signal_handlers()
{
    os::catch_quit_signals();
    quit_signals_answered = os::quit_signal_count();
}

bool platform_quit_pending()
{
    return the_machine.quit_requested || os::quit_signal_count() != quit_signals_answered;
}

void platform_answer_quit_request()
{
    answer_quit_request();
}

// ---- Video ----

uint8_t platform_get_video_mode()
{
    return the_machine.video_mode;
}

namespace {

uint32_t quit_signals_at_the_end = 0;
uint32_t end_requests_at_the_end = 0;

// At the end the player asked again to end: the saves are not waited for.
bool asked_again_to_end()
{
    Backend* backend = the_machine.backend;
    if (backend)
        backend->answer_while_held();
    return os::quit_signal_count() != quit_signals_at_the_end ||
           (backend && backend->end_requests() != end_requests_at_the_end);
}

// Waits for the saves still running; the player may give up the wait by asking again to end.
void finish_saves_at_the_end()
{
    quit_signals_at_the_end = os::quit_signal_count();
    end_requests_at_the_end = the_machine.backend ? the_machine.backend->end_requests() : 0;
    finish_file_saves(&asked_again_to_end);
}

} // namespace

bool platform_set_video_mode(uint8_t mode)
{
    Machine& m = the_machine;
    if (mode == mode_13h) {
        if (!m.display_open) {
            if (!m.backend || !m.backend->open_display())
                return false;
            m.display_open = true;
        }
        // Setting a mode clears video memory and loads the power-on DAC.
        m.video_mode = mode;
        m.frame_buffer.fill(0);
        m.palette = vga_default_palette;
        m.note_all_rows_written();
        return true;
    }
    if (m.display_open) {
        // The game leaves its screen only at the end: what it saved comes first,
        // while the window still takes a second close.
        finish_saves_at_the_end();
        if (m.backend)
            m.backend->close_display();
        m.display_open = false;
    }
    m.video_mode = mode;
    return true;
}

void platform_write_pixel(uint16_t x, uint16_t y, uint8_t colour)
{
    Machine& m = the_machine;
    // Without a real mode 13h nothing lands in the frame buffer, so the
    // display check fails as it did on a card without that mode.
    if (!m.display_open || m.video_mode != mode_13h)
        return;
    if (x >= 320 || y >= 200)
        return;
    m.frame_buffer[320u * y + x] = colour;
    m.rows_written[y] = 1;
}

Layer& platform_frame_buffer()
{
    return the_machine.frame_buffer;
}

namespace {

// Marks 1 to 8 rows from `row`, with 8 entries of the record left there: a
// word of them or-ed with ones in one go. A loop storing bytes costs more
// here, as the call to memset that the compiler makes of it.
void mark_rows(uint8_t* rows, int row, int count)
{
    static constexpr std::array<uint8_t, 16> ones_then_zeros{1, 1, 1, 1, 1, 1, 1, 1};
    uint64_t word = 0;
    uint64_t mark = 0;
    std::memcpy(&word, rows + row, sizeof word);
    std::memcpy(&mark, ones_then_zeros.data() + 8 - count, sizeof mark);
    word |= mark;
    std::memcpy(rows + row, &word, sizeof word);
}

} // namespace

void platform_note_rows_written(int first_row, int row_count)
{
    uint8_t* const rows = the_machine.rows_written.data();
    // The ball's and the paddle's notes, twice a frame, go straight to one word.
    if (first_row >= 0 && first_row <= Machine::frame_rows - 8 && row_count > 0 && row_count <= 8) {
        mark_rows(rows, first_row, row_count);
        return;
    }
    // Cut to the frame, so a careless caller cannot write past the record.
    const int first = std::max(first_row, 0);
    const int end = std::min(first_row + std::max(row_count, 0), Machine::frame_rows);
    for (int row = first; row < end;) {
        const int count = std::min(end - row, 8);
        if (row + 8 <= Machine::frame_rows) {
            mark_rows(rows, row, count);
        } else {
            for (int i = 0; i < count; ++i)
                rows[row + i] = 1;
        }
        row += count;
    }
}

void platform_set_palette(int first, int count, const uint8_t* rgb)
{
    Machine& m = the_machine;
    for (int i = 0; i < count; ++i) {
        const int entry = first + i;
        if (entry < 0 || entry > 255)
            continue;
        // The DAC keeps only 6 bits of each component.
        for (int c = 0; c < 3; ++c) {
            uint8_t& component = m.palette[static_cast<size_t>(3 * entry + c)];
            const auto value = static_cast<uint8_t>(rgb[3 * i + c] & 0x3F);
            m.palette_changed = m.palette_changed || component != value;
            component = value;
        }
    }
}

const std::array<uint8_t, 768>& platform_palette()
{
    return the_machine.palette;
}

// ---- Keyboard ----

bool platform_key_waiting()
{
    return !the_machine.keys.empty();
}

uint16_t platform_read_key()
{
    Machine& m = the_machine;
    if (m.keys.empty())
        return 0;
    const uint16_t code = m.keys.front();
    m.keys.pop_front();
    return code;
}

uint8_t platform_shift_flags()
{
    return the_machine.shift_flags;
}

// ---- Mouse ----

void platform_mouse_reset()
{
    Machine& m = the_machine;
    m.mouse_presses = 0;
    m.mouse_motion = 0;
    m.pointer_shown = false;
    m.pointer.presses = {};
}

uint16_t platform_mouse_left_presses()
{
    Machine& m = the_machine;
    if (!m.mouse_present)
        return 0;
    const uint32_t presses = std::min<uint32_t>(m.mouse_presses, 0xFFFF);
    m.mouse_presses = 0;
    return static_cast<uint16_t>(presses);
}

int16_t platform_mouse_motion_x()
{
    Machine& m = the_machine;
    if (!m.mouse_present)
        return 0;
    const int32_t motion = std::clamp<int32_t>(m.mouse_motion, -32768, 32767);
    m.mouse_motion = 0;
    return static_cast<int16_t>(motion);
}

MouseState platform_mouse_state()
{
    Machine& m = the_machine;
    if (!m.mouse_present)
        return {};
    MouseState state = m.pointer;
    state.x = static_cast<uint16_t>(state.x * 2);
    for (size_t b = 0; b < 2; ++b)
        state.press_x[b] = static_cast<uint16_t>(state.press_x[b] * 2);
    m.pointer.presses = {};
    return state;
}

void platform_mouse_show_pointer(bool shown)
{
    the_machine.pointer_shown = shown && the_machine.mouse_present;
}

// ---- Speaker ----

uint8_t platform_port_in(uint16_t port)
{
    if (port == speaker_port)
        return the_machine.port_61;
    return 0xFF;
}

void platform_port_out(uint16_t port, uint8_t value)
{
    Machine& m = the_machine;
    switch (port) {
    case speaker_port: {
        m.port_61 = value;
        const bool gate_on = (value & speaker_gate_bits) == speaker_gate_bits;
        if (gate_on != m.speaker.gate_on) {
            m.speaker.gate_on = gate_on;
            notify_speaker();
        }
        break;
    }
    case pit_command_port:
        if ((value & pit_channel2_low_high_mask) == pit_channel2_low_high)
            m.pit_expect_high = false;
        break;
    case pit_channel2_port:
        if (!m.pit_expect_high) {
            m.pit_low = value;
            m.pit_expect_high = true;
        } else {
            m.pit_expect_high = false;
            uint32_t divisor = static_cast<uint32_t>(value) << 8 | m.pit_low;
            if (divisor == 0)
                divisor = 65536; // the PIT counts a 0 as 65536
            if (divisor != m.speaker.divisor) {
                m.speaker.divisor = divisor;
                notify_speaker();
            }
        }
        break;
    default:
        break;
    }
}

// ---- Time ----

void platform_busy_wait(uint32_t steps)
{
    advance_clock(static_cast<uint64_t>(steps) * busy_wait_step_units, false);
}

void platform_input_poll()
{
    advance_clock(input_poll_units, true);
}

uint32_t platform_skip_empty_polls(uint32_t most)
{
    Machine& m = the_machine;
    // What read_input would find: a waiting keystroke, a click or motion of a
    // mouse that is there, or a shift key held.
    const bool mouse_input = m.mouse_present && (m.mouse_presses != 0 || m.mouse_motion != 0 ||
                                                 m.pointer.presses[0] != 0 || m.pointer.presses[1] != 0);
    if (most == 0 || !m.backend || !m.keys.empty() || mouse_input || (m.shift_flags & 0x03) != 0)
        return 0;
    const uint32_t polls = std::min(most, m.backend->polls_to_skip(m.now_units, most));
    if (polls == 0)
        return 0;
    const uint64_t units = uint64_t{polls} * input_poll_units;
    m.now_units += units;
    check_runaway_wait(units);
    answer_quit_request();
    return polls;
}

uint32_t platform_bios_ticks()
{
    const Machine& m = the_machine;
    return static_cast<uint32_t>(m.now_units / clock_units_per_tick) + m.tick_offset;
}

void platform_write_bios_ticks_low(uint8_t value)
{
    // Only the count moves; the clock, and so the phase within the tick, stays.
    const uint32_t now = platform_bios_ticks();
    const uint32_t wanted = (now & ~0xFFu) | value;
    the_machine.tick_offset += wanted - now;
}

// ---- Ending the program ----

QuitHandler platform_set_quit_handler(QuitHandler handler)
{
    const QuitHandler previous = quit_handler ? quit_handler : quit_at_once_and_exit;
    quit_handler = handler;
    return previous;
}

QuitHandler platform_default_quit_handler()
{
    return quit_at_once_and_exit;
}

void platform_shutdown()
{
    Machine& m = the_machine;
    finish_saves_at_the_end();
    if (m.display_open) {
        if (m.backend)
            m.backend->close_display();
        m.display_open = false;
    }
    if (m.backend)
        m.backend->shutdown();
}

void platform_set_state_formatter(StateFormatter formatter)
{
    state_formatter = formatter;
}

StateFormatter platform_state_formatter()
{
    return state_formatter;
}

void platform_set_name_entry_reader(NameEntryReader reader)
{
    name_entry_reader = reader;
}

NameEntryReader platform_name_entry_reader()
{
    return name_entry_reader;
}
