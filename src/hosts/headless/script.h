// Scripts for the headless run: timed input for the game and timed pictures of it.
//
// One command per line, `TIME COMMAND [ARGUMENTS]`, TIME in virtual
// milliseconds (up to three decimals) that never decrease. Blank lines and
// lines starting with # are ignored. Parsing is a pure function so that it
// can be tested and fuzzed on its own.
#pragma once

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

enum class ScriptAction : uint8_t {
    // Input: takes effect at every poll at or after its time.
    key,   // one keystroke (`key` and `alt`)
    text,  // a keystroke for each character, handed over as the BIOS buffer has room
    click, // one left-button press
    mouse, // horizontal motion in mickeys
    shift, // the shift flags held from now on
    // Output: runs at the first poll or busy wait at or after its time.
    screenshot,
    dump,
    state,
    quit,
};

struct ScriptCommand {
    uint64_t time_us = 0;   // virtual microseconds since start
    uint64_t due_units = 0; // the same time on the virtual clock, converted once
    int line = 0;
    ScriptAction action = ScriptAction::quit;
    uint16_t key = 0;  // key: the keystroke code
    int32_t value = 0; // mouse: mickeys; shift: the flags byte
    std::string path;  // screenshot, dump, state
    std::string text;  // text: the characters as typed, each one known to have a key

    friend bool operator==(const ScriptCommand&, const ScriptCommand&) = default;
};

struct ScriptError {
    int line = 0;
    std::string message;
    friend bool operator==(const ScriptError&, const ScriptError&) = default;
};

// `levels HASH NAME`: the level set the script was recorded with.
struct ScriptLevelSet {
    int line = 0;
    std::string hash; // 16 hex digits
    std::string name; // for messages only
    friend bool operator==(const ScriptLevelSet&, const ScriptLevelSet&) = default;
};

struct ParsedScript {
    std::vector<ScriptCommand> commands;
    std::optional<ScriptLevelSet> level_set; // none: the script plays with any set
    std::optional<ScriptError> error;        // set: the script must not run
};

ParsedScript parse_script(std::string_view text);

// Empty when the script may run with the level set of `hash`; otherwise why not.
std::string check_script_level_set(const ParsedScript& script, const std::string& hash,
                                   const std::string& name);

// "script:LINE: what is wrong"
std::string format_script_error(const ScriptError& error);

// The keystroke that types `character` of a `text` command, by its US scan code.
uint16_t keystroke_for_text_character(char character);

bool is_input_action(ScriptAction action);

std::ostream& operator<<(std::ostream& out, ScriptAction action);
std::ostream& operator<<(std::ostream& out, const ScriptCommand& command);
std::ostream& operator<<(std::ostream& out, const ScriptError& error);
