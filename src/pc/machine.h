// The emulated PC behind the platform seam, one for every host.
//
// platform.cpp implements every seam function on this state. A back end only
// opens the display, feeds input into the machine, paces the clock and plays
// the speaker; it plugs in through the Backend interface.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <memory>
#include <stdexcept>

#include "pc/platform.h"
#include "pc/virtual_clock.h"

// What the speaker is doing from a given virtual time on.
struct SpeakerState {
    bool gate_on = false;     // port 0x61 bits 0 and 1 both set
    uint32_t divisor = 65536; // PIT channel 2; a written 0 counts as 65536
};

class Backend {
  public:
    virtual ~Backend() = default;
    // Mode 13h on or off. Returns false when no display can be had.
    virtual bool open_display() = 0;
    virtual void close_display() = 0;
    // Called after every busy wait and input poll with the virtual time now:
    // pace against real time, pump events, present, run script commands.
    virtual void after_time_advance(uint64_t now_units, bool is_poll) = 0;
    // How many of the next `most` polls, from `now_units`, may go by unseen
    // (each would find nothing); the back end may sleep meanwhile, until
    // input comes or their time is up. Zero has every poll made one by one.
    virtual uint32_t polls_to_skip(uint64_t /*now_units*/, uint32_t /*most*/) { return 0; }
    // The speaker changed at virtual time `at_units`.
    virtual void speaker_changed(uint64_t at_units, const SpeakerState& state) = 0;
    virtual void shutdown() = 0;
    // How many times the player asked the host itself to end the program (the
    // window's close button); a request while the end waits gives up the wait.
    virtual uint32_t end_requests() const { return 0; }
    // While the game thread is held by something other than the clock (a
    // save being written, the end waiting for the saves), it calls this now
    // and then: a window reads its events, so that its close button counts.
    virtual void answer_while_held() {}
};

struct Machine {
    uint8_t video_mode = 0x03; // an 80-column text mode, as DOS leaves it
    bool display_open = false;
    Layer frame_buffer{};
    std::array<uint8_t, 768> palette{};
    // What changed since a window last took the picture: a flag per row of
    // the frame buffer, and whether any DAC register took a new colour.
    static constexpr int frame_rows = 200;
    std::array<uint8_t, frame_rows> rows_written{};
    bool palette_changed = false;

    // BIOS keystroke buffer: 15 keystrokes, further ones are dropped.
    static constexpr size_t key_buffer_size = 15;
    std::deque<uint16_t> keys;
    uint8_t shift_flags = 0;

    bool mouse_present = true;
    uint32_t mouse_presses = 0;
    int32_t mouse_motion = 0; // saturated to 16 bits when read
    // The pointer of functions 1-5, in screen pixels (the seam doubles x).
    bool pointer_shown = false;
    MouseState pointer;

    uint8_t port_61 = 0;
    // PIT: after 0xB6 on 0x43, the next two writes to 0x42 are low then high.
    bool pit_expect_high = false;
    uint8_t pit_low = 0;
    SpeakerState speaker;

    uint64_t now_units = 0;
    // BIOS ticks = (now_units / clock_units_per_tick) + tick_offset, mod 2^32.
    uint32_t tick_offset = 0;

    bool quit_requested = false;
    Backend* backend = nullptr;

    // Virtual time gone by since a keystroke, click or motion was last left to read.
    uint64_t units_without_input = 0;

    void note_all_rows_written()
    {
        rows_written.fill(1);
        palette_changed = true;
    }
    // Hands the changes to the caller and starts a fresh record.
    void take_changes(std::array<uint8_t, frame_rows>& rows, bool& palette_is_new)
    {
        rows = rows_written;
        palette_is_new = palette_changed;
        rows_written.fill(0);
        palette_changed = false;
    }

    // A host's pointer at (x, y) of the 320x200 picture, with the buttons held.
    void move_pointer(int x, int y, uint8_t buttons)
    {
        pointer.x = static_cast<uint16_t>(x < 0 ? 0 : x > 319 ? 319 : x);
        pointer.y = static_cast<uint16_t>(y < 0 ? 0 : y > 199 ? 199 : y);
        for (size_t b = 0; b < 2; ++b) {
            const uint8_t bit = static_cast<uint8_t>(1u << b);
            if ((buttons & bit) != 0 && (pointer.buttons & bit) == 0) {
                if (pointer.presses[b] < 0xFFFF)
                    ++pointer.presses[b];
                pointer.press_x[b] = pointer.x;
                pointer.press_y[b] = pointer.y;
            }
        }
        pointer.buttons = buttons & 3;
    }

    void push_key(uint16_t code)
    {
        if (keys.size() < key_buffer_size)
            keys.push_back(code);
    }
};

Machine& machine();

// Puts the machine back to power-on (display closed, buffers empty, clock 0)
// and installs `backend`; the machine owns it from then on.
void install_backend(std::unique_ptr<Backend> backend);
// The same for a back end made with new (the tests' own).
void install_backend(Backend* backend);
// For tests: install_backend, with the default quit handler, no quit pending,
// and waits bounded (set_runaway_wait_bound) from then on.
void install_test_backend(std::unique_ptr<Backend> backend);

// A wait that the test machine cut short: it went on far longer than any wait of
// the game can with nobody at the keys, and there was no input left to take. A
// test machine never runs out of time, so without this such a wait would hang.
struct RunawayWait : std::runtime_error {
    using std::runtime_error::runtime_error;
};
// For tests: a wait (busy waits and input polls) that goes on for `units` of
// virtual time with no keystroke, click or motion left to read throws
// RunawayWait, with the calls that made the wait in its message. 0, the
// default outside tests, lets waits run for ever. Holds across install_backend.
void set_runaway_wait_bound(uint64_t units);
// The bound use_headless_machine sets: ten virtual minutes.
inline constexpr uint64_t test_runaway_wait_bound_units = ns_to_clock_units(600'000'000'000ull);
