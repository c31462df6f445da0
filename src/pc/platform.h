// The whole machine the game runs on: video, keyboard, mouse, speaker, timer, DOS.
//
// The emulated PC behind it (machine.h) is one for every host: the window,
// headless (tests, scripts) and the browser. Every wait in the game is made of
// busy-wait steps and input polls, counted on one virtual clock, so the same
// input gives the same run on every host.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

using Layer = std::array<uint8_t, 64000>;

// ---- Video (BIOS int 10h and the mode-13h frame buffer) ----
uint8_t platform_get_video_mode();
// Mode 0x13 opens the 320x200x256 display; any other mode closes it again.
// Returns false when the display cannot be had.
bool platform_set_video_mode(uint8_t mode);
// BIOS write-pixel service; only the display check uses it.
void platform_write_pixel(uint16_t x, uint16_t y, uint8_t colour);
// The frame buffer: 320x200 bytes, pixel (x, y) at 320*y + x, shown as written.
Layer& platform_frame_buffer();
// Whatever writes the frame buffer notes the rows it wrote, so that a window
// redraws only those instead of looking through all 64,000 bytes.
void platform_note_rows_written(int first_row, int row_count);
// Sets `count` DAC registers from `first` on, from 6-bit (r, g, b) triples.
void platform_set_palette(int first, int count, const uint8_t* rgb);
// The DAC as it stands: 256 entries of 6-bit (r, g, b).
const std::array<uint8_t, 768>& platform_palette();

// ---- Keyboard (BIOS int 16h) ----
bool platform_key_waiting();
// Takes the waiting keystroke: scan code in the high byte, character in the low.
uint16_t platform_read_key();
// Bit 0: right Shift held; bit 1: left Shift held.
uint8_t platform_shift_flags();

// ---- Mouse driver (int 33h) ----
void platform_mouse_reset();
// Left-button presses since the last call; cleared when read.
uint16_t platform_mouse_left_presses();
// Horizontal motion in mickeys since the last call, saturated; cleared when read.
int16_t platform_mouse_motion_x();

// ---- Speaker: port 0x61 (gate), PIT ports 0x42 and 0x43 ----
uint8_t platform_port_in(uint16_t port);
void platform_port_out(uint16_t port, uint8_t value);

// ---- Time ----
// One busy-wait step costs a fixed virtual time; `steps` of them in a row.
void platform_busy_wait(uint32_t steps);
// Marks one input poll: costs a fixed virtual time, lets the back end deliver
// input and run its own housekeeping. read_input calls it once per poll.
void platform_input_poll();
// Lets up to `most` input polls go by at once, as long as each of them would
// find nothing: no keystroke, no click, no mouse motion, no shift key held.
// Each costs a poll's virtual time, as above; returns how many went by. A wait
// calls it before each poll it makes, so that a back end can sleep until input
// comes or the wait is over, instead of waking for every poll.
uint32_t platform_skip_empty_polls(uint32_t most);
// The BIOS tick counter at 0040:006C (about 18.2 ticks a second).
uint32_t platform_bios_ticks();
// Overwrites the counter's low byte, as the calibration does.
void platform_write_bios_ticks_low(uint8_t value);

// ---- DOS services (int 21h) ----
// Writes bytes to standard output as they stand (on a terminal, code page 437
// is shown as UTF-8).
void platform_console_write(const uint8_t* bytes, size_t count);
// Waits for one key without echo; 0 for the first half of an extended key.
// Returns at once at the end of input, so it never hangs.
uint8_t platform_console_read_key();
// Reads up to `capacity` bytes of a file in the current directory. Returns the
// count read, or -1 when there is no regular file to read (missing, unreadable,
// a folder, a FIFO) or the read fails.
long platform_file_read(const char* name, uint8_t* buffer, size_t capacity);
// Replaces a file in the current directory, atomically wherever the folder
// allows it (os/os.h says how). A symbolic link is followed and its target
// replaced; the old file's mode and group are kept; a file no one may write,
// or one that is not a regular file, is left alone. The save runs off the
// game's thread, in order with the others: the call returns once it is done,
// or at once while another program holds the folder's lock, and the save
// then completes in the background (the program's end waits for it).
// Returns false when the save failed, after one line on standard error;
// true when it is done or handed over. `what` names the contents to the
// player, in code page 437, should they never be saved.
bool platform_file_write(const char* name, const uint8_t* bytes, size_t count, const char* what);
// The new contents of a file made from what it holds at the moment of the
// save: `count` bytes at `current`, or count -1 when there is none to read,
// and the `request` the save was given. Fills at most `capacity` bytes of
// `replacement` and returns how many.
using FileRewrite = size_t (*)(const uint8_t* request, const uint8_t* current, long count,
                               uint8_t* replacement, size_t capacity);
// As platform_file_write, but the contents come from `rewrite`, called under
// an advisory lock on the folder with the first `capacity` bytes the file
// holds then, so that two games saving into one folder keep each other's work.
// The `request_size` bytes at `request` are copied: the game may go on and
// change its own copy while the save waits.
bool platform_file_rewrite(const char* name, size_t capacity, FileRewrite rewrite, const void* request,
                           size_t request_size, const char* what);

// ---- Ending the program ----
// A quit request (window closed, SIGINT, SIGTERM, script `quit` or end) is
// answered at the next poll or busy wait by calling this handler, which must
// not return. The default handler restores the display and exits with code 0.
using QuitHandler = void (*)();
// Returns the handler that was in force, so a caller can put it back.
QuitHandler platform_set_quit_handler(QuitHandler handler);
QuitHandler platform_default_quit_handler();
// Closes the display and audio; safe to call more than once.
void platform_shutdown();
// The exit code of the game's own ways out: 0, or 1 when a file the run
// writes besides the game's own (--record, --audio, a script's output) could
// not be written. Final once platform_shutdown has run.
int platform_exit_code();

// ---- Run options, set by main before start-up ----
enum class RendererChoice : uint8_t { automatic, gl, software };

struct PlatformOptions {
    bool headless = false;
    bool fullscreen = false;
    bool integer_scaling = false;
    RendererChoice renderer = RendererChoice::automatic;
    int window_scale = 0;           // the window's starting size in 320x240 steps; 0 fits the display
    int volume = 50;                // 0-100; 50 is the level the speaker always had
    double mouse_sensitivity = 1.0; // factor on the mickeys the game sees
    int gamepad_dead_zone = 25;     // percent of the stick's travel that steers nothing
    int capture_scale = 1;          // screenshots enlarged this many times
    std::string script_path;        // --script (headless)
    std::string record_path;        // --record (window)
    std::string audio_path;         // --audio (WAV of what the speaker played)
    // The level set the game plays, as --record writes it and a script may
    // name it: a replay refuses a script recorded with another set.
    std::string level_set_hash;
    std::string level_set_name;
};
// Chooses and initialises the back end. Returns false with a message on
// standard error when the options cannot be honoured (a bad script, say);
// `exit_code` then tells what to exit with.
bool platform_init(const PlatformOptions& options, int& exit_code);

// The script's `state` command writes the game record; the game registers
// what makes its text so that the platform layer needs no knowledge of the record.
using StateFormatter = std::string (*)();
void platform_set_state_formatter(StateFormatter formatter);

// A gamepad types a name by stepping the character under the name editor's
// cursor through the alphabet, with keystrokes the editor knows. The game
// registers a reader of the field, so the platform layer needs no knowledge
// of the record; it is called on the game's thread, at an input poll.
struct NameEntryView {
    uint8_t cursor = 0;    // 0 to 19
    uint8_t character = 0; // the character under the cursor
};
// False when no name is being entered.
using NameEntryReader = bool (*)(NameEntryView& view);
void platform_set_name_entry_reader(NameEntryReader reader);
