// The host's operating system, as the emulated PC, the port's services, the hosts and the start-up use it.
//
// One implementation a system, each in its own folder (os/posix/ for Linux and
// the browser's libc, os/windows/ for Windows), so a new system is new files
// and no shared file has an #ifdef for it. Paths are UTF-8 with '/' between
// folders. A failure comes back as the system's own reason, readable as it stands.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace os {

using Clock = std::chrono::steady_clock;

// ---- Files ----

// A file read whole, up to a limit. Only a regular file is read: a folder, a
// FIFO or a device under the name is never opened for long, so it cannot hang
// the caller.
struct FileRead {
    enum class Status : uint8_t { read, missing, not_regular, folder, failed };
    Status status = Status::missing;
    std::string bytes;   // at most `most_bytes` of them
    bool larger = false; // the file held more than `most_bytes`
    std::string reason;  // why it was not read, as the player is told
};
FileRead read_regular_file(const std::string& path, size_t most_bytes);

// The new contents from what the file holds now (`count` -1 when there is none).
using Rewrite = std::function<std::vector<uint8_t>(const uint8_t* current, long count)>;
// How the caller of a save hears of it and stops it, from another thread.
struct SaveControl {
    // Called once, on the saving thread, when another program holds the lock.
    std::function<void()> lock_busy;
    // Set from another thread: a save still waiting for the lock ends unsaved.
    const std::atomic<bool>* give_up = nullptr;
};
// Replaces a file so that a crash, a kill or a full disk leaves the old
// contents or the new ones, never a part of either (README: "A save never
// loses a score"). Two programs saving into one folder take turns under a lock,
// and each reads the file again (up to `read_capacity` bytes) under it; a lock
// held longer than lock_patience is given up and the save goes on unlocked.
// A link is followed; a read-only file or one that is not a regular file is
// left alone. False with the reason when the old contents stand.
bool save_file(const std::string& path, size_t read_capacity, const Rewrite& rewrite, std::string& reason,
               const SaveControl& control = {});
inline constexpr std::chrono::seconds lock_patience{20};

// Makes a new file of size 0, never one that is there already: takes a name.
enum class NewFile : uint8_t { made, exists, failed };
NewFile make_new_file(const std::string& path, std::string& reason);
void remove_file(const std::string& path);
// Whether a file the run will write can be: one that is there opens for
// writing, a new one can be made where it goes. Leaves nothing behind.
bool output_can_be_written(const std::string& path, std::string& reason);
// Writes a file the run was asked for (a screenshot, a dump, a state) whole.
// A regular file that cannot be written whole is taken away again, so that
// no empty or cut-off file is left; a FIFO or a device is written as it is.
bool write_output_file(const std::string& path, const void* bytes, size_t count, std::string& reason);
// Opens an output to be written from its start (a file is made or emptied). A
// FIFO is opened only once something reads it, and is refused after
// `patience` without a reader rather than waited on for ever. `stream` tells
// that the output cannot be sought (a pipe), so nothing written can be
// rewritten later. Null with the reason when it cannot be opened.
std::FILE* open_output(const std::string& path, std::chrono::milliseconds patience, bool& stream,
                       std::string& reason);
// What makes a file itself, to tell whether two names are one file: one that
// is there by its device and inode, whatever link or path reaches it; one
// that is not there yet by its absolute path, the links of its folders followed.
struct FileIdentity {
    bool exists = false;
    bool is_device = false; // a character or block device, such as /dev/null
    uint64_t device = 0;
    uint64_t inode = 0;
    std::string path;

    bool operator==(const FileIdentity&) const = default;
};
FileIdentity identify_file(const std::string& path);
// Makes a folder and its parents, private to the user as the desktop's rules ask.
bool make_folders(const std::string& path, std::string& reason);
bool change_folder(const std::string& path, std::string& reason);

// ---- Known folders ----

// Where the game's own files go on this desktop. nullopt with `why_not` when
// the system does not say (the variables that tell are missing).
std::optional<std::string> settings_file_path(std::string& why_not);
std::optional<std::string> data_folder_path(std::string& why_not);
std::optional<std::string> screenshot_folder_path(std::string& why_not);
// The settings file and the data folder as the help names them, in the
// system's own words ("$XDG_DATA_HOME/korvantis", "%APPDATA%\KORVANTIS").
const char* settings_file_as_named();
const char* data_folder_as_named();

// ---- The clock and sleeping ----

// Sleeps until `deadline` as one absolute wait, so that a preemption between
// reading the clock and going to sleep costs nothing. A signal ends the sleep
// early only when `give_up` says so (a quit to answer).
void sleep_until(Clock::time_point deadline, bool (*give_up)());
// The calendar time `when` on the user's clock (their time zone).
std::tm local_time(std::time_t when);
// The calling thread's timers wake it on time, not batched with others'.
void use_exact_timer_wakeups();
// The calling thread gets short time slices, so its wake-up takes a busy core
// at once; where the system has no such thing nothing changes.
void use_short_time_slices();

// ---- Waking a sleeping thread ----

// Sleeps while `word` holds `expected`, until `deadline` (one absolute wait
// on the monotonic clock). True when the caller should look at the word
// again: woken, the word no longer `expected`, or a signal that `give_up`
// did not take; false at the deadline or when `give_up` said so.
bool wait_on_word(std::atomic<uint32_t>& word, uint32_t expected, Clock::time_point deadline,
                  bool (*give_up)());
void wake_word_waiters(std::atomic<uint32_t>& word);

// A wake-up that a thread waits on together with the display's connection,
// in one wait: on Windows the display's connection is the calling thread's
// message queue, and `display_connection` means nothing. open() is false
// where the system has none; the window then wakes through its toolkit's
// event queue instead.
class DisplayWaker {
  public:
    DisplayWaker() = default;
    DisplayWaker(const DisplayWaker&) = delete;
    DisplayWaker& operator=(const DisplayWaker&) = delete;
    ~DisplayWaker() { close(); }
    bool open();
    void close();
    bool is_open() const { return handle_ >= 0; }
    // From any thread: ends the wait in progress or the next one.
    void wake();
    // Until the display connection has input (none is watched when it is
    // -1), a wake(), or `deadline`: to the microsecond, as sleep_until. A
    // signal ends the wait early. True when the connection has input to
    // read; a deadline gone by already only looks.
    bool wait(int display_connection, Clock::time_point deadline);

  private:
    std::intptr_t handle_ = -1; // an eventfd on Linux, an event's HANDLE on Windows
    // Where the system has them (Linux): the deadline as an absolute timer,
    // and one epoll set that holds the wake, the timer and the display's
    // connection, so that a wait is one call with nothing to set up.
    [[maybe_unused]] int timer_ = -1;
    [[maybe_unused]] int poller_ = -1;
    [[maybe_unused]] int watched_display_ = -1;
};

// ---- Quit signals ----

// From now on the system's requests to end the program (Ctrl-C, a terminate
// signal, the terminal closing) are counted and the program goes on; the
// game answers them at its next poll. A signal cuts a sleep short (EINTR).
void catch_quit_signals();
// How many requests have come since catch_quit_signals (async-signal-safe to read).
uint32_t quit_signal_count();

// ---- The console ----

bool input_is_terminal();
bool output_is_terminal();
// Whether the program was started from the desktop (a double-click on
// Windows), with no console and no standard streams: it then plays in its data
// folder, as the Linux menu entry asks with --use-data-folder.
bool started_from_desktop();
// Standard input, output or error found closed get the null device, so that
// no file opened later takes their place.
void fill_closed_standard_streams();
// Input without line editing and without echo, until the end call puts the
// terminal back. Ctrl-C still raises a quit signal.
void begin_raw_input();
void end_raw_input();
enum class ConsoleRead : uint8_t { byte, end, interrupted };
ConsoleRead read_console_byte(uint8_t& byte);
// Whether a byte of input comes within `ms`.
bool console_byte_within(int ms);
// All of it, unless the output is gone.
void write_console(const char* bytes, size_t count);

// ---- Probes and hints for the window ----

// A function of a shared library that the process has loaded already, or
// null: nothing is loaded for this.
void* loaded_library_function(const char* library, const char* function);
// Whether the system shows a graphics card that GL could draw on, told
// without loading GL.
bool graphics_card_present();
// Whether the toolkit's video driver of this name could reach a display here
// (a Wayland driver where there is plainly no compositor cannot).
bool video_driver_may_reach_a_display(const std::string& driver);

// ---- The program's own parts ----

// The folder of the running program's own file, links followed, ending in
// '/'; empty where the system does not say.
std::string program_folder();
// Loads a module of the program (a shared library that the program's own
// functions serve) and finds a function in it; the module stays loaded to the
// end. Null with the reason: no such file, or the system's refusal.
void* load_module_function(const std::string& path, const char* function, std::string& reason);

} // namespace os
