// Services inside the platform layer that the back ends, start-up and the tests share.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>

#include "pc/platform.h"

// SIGINT and SIGTERM only note the request; it is answered at the next poll,
// busy wait or console key wait.
void install_quit_signal_handlers();
bool platform_quit_pending();
// Calls the quit handler now if a quit is pending (it does not come back then).
void platform_answer_quit_request();

// A wait's sleep through polls that find nothing ends after this many polls
// (about an hour) at the latest, and begins again.
constexpr uint64_t longest_skip_polls = 75'000'000;

// What the game registered for the script's `state` command, or null.
StateFormatter platform_state_formatter();
// The name editor's field as the game registered it, or null.
NameEntryReader platform_name_entry_reader();

// ---- The game's own files ----
// Waits for the saves still running (another program holds a folder's lock),
// at most the lock's patience, saying on standard error after a second what
// it waits for. `give_up` (may be null) ends the wait early; each save left
// then is named on standard error. True when every save since the last call
// succeeded.
bool finish_file_saves(bool (*give_up)());

// ---- Files the run writes besides the game's own (--record, --audio, a script's output) ----
// A FIFO given as an output is refused after this long without a reader.
constexpr std::chrono::milliseconds fifo_reader_patience{500};
// A write that failed once the game runs: one line on standard error, and
// the run ends with exit code 1 (platform_exit_code).
void report_output_failure(const std::string& path, const std::string& reason);

// Code page 437 shown as UTF-8. Control bytes below 0x20 and 0x7F pass as they are.
std::string cp437_to_utf8(const uint8_t* bytes, size_t count);

// A terminal's escape sequence for a cursor or function key, read as DOS
// reads the key: a 0, then the key's extended code.
enum class SequenceStatus : uint8_t { complete, incomplete, none };
struct TerminalKey {
    SequenceStatus status = SequenceStatus::none;
    size_t length = 0; // bytes of a complete sequence, the ESC included
    uint8_t code = 0;  // the extended code; 0 for a sequence of no key we know
};
// Looks at input that begins with ESC: a complete sequence, the start of one
// (more bytes may follow), or no sequence (a lone Esc).
TerminalKey decode_terminal_key(std::string_view bytes);
