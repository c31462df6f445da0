// Writes the player's input as a script that the headless runner replays frame for frame.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

// Each line is `TIME COMMAND ARGS`, TIME in virtual milliseconds with three
// decimals. An event is written with the virtual time of the poll that
// handed it to the machine, rounded down to the microsecond: the replay then
// takes it at that same poll, never at the one before (polls lie far more
// than a microsecond apart).
class InputRecorder {
  public:
    InputRecorder() = default;
    InputRecorder(const InputRecorder&) = delete;
    InputRecorder& operator=(const InputRecorder&) = delete;
    ~InputRecorder();

    // Returns false and fills `error` when the file cannot be created.
    bool open(const std::string& path, std::string& error);
    bool is_open() const { return file_ != nullptr; }

    // The level set in force, first of all, so that a replay with another set is refused.
    void record_level_set(const std::string& hash, const std::string& name);
    void record_key(uint64_t at_units, uint16_t code);
    void record_click(uint64_t at_units);
    void record_mouse(uint64_t at_units, int32_t mickeys);
    void record_shift(uint64_t at_units, uint8_t shift_flags);
    // Writes the final quit and closes the file.
    void finish(uint64_t at_units);

    // The TIME field for a virtual time.
    static std::string format_time(uint64_t at_units);

  private:
    void write_line(uint64_t at_units, const char* command);
    void fail();

    std::string path_;
    std::FILE* file_ = nullptr;
};
