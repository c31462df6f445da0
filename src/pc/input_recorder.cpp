// Writes the player's input as a script that the headless runner replays frame for frame.
#include "pc/input_recorder.h"

#include <array>
#include <cerrno>
#include <cstring>

#include "os/os.h"
#include "pc/platform_internal.h"
#include "pc/virtual_clock.h"

namespace {
constexpr std::array<const char*, 4> shift_names = {"none", "right", "left", "both"};
} // namespace

InputRecorder::~InputRecorder()
{
    if (file_)
        std::fclose(file_);
}

bool InputRecorder::open(const std::string& path, std::string& error)
{
    bool stream = false;
    std::string reason;
    file_ = os::open_output(path, fifo_reader_patience, stream, reason);
    if (!file_) {
        error = path + ": " + reason;
        return false;
    }
    path_ = path;
    // The header goes out at once: a file that cannot take even that says so now.
    if (std::fputs("# KORVANTIS input, as the player gave it; replay with --headless --script\n", file_) <
            0 ||
        std::fflush(file_) != 0) {
        error = path + ": " + std::strerror(errno);
        std::fclose(file_);
        file_ = nullptr;
        return false;
    }
    return true;
}

std::string InputRecorder::format_time(uint64_t at_units)
{
    const uint64_t us = clock_units_to_ns(at_units) / 1000;
    char text[32];
    std::snprintf(text, sizeof text, "%llu.%03llu", static_cast<unsigned long long>(us / 1000),
                  static_cast<unsigned long long>(us % 1000));
    return text;
}

void InputRecorder::write_line(uint64_t at_units, const char* command)
{
    if (!file_)
        return;
    // Flushed at once: a run that ends by a crash or a kill keeps its input.
    if (std::fprintf(file_, "%s %s\n", format_time(at_units).c_str(), command) < 0 || std::fflush(file_) != 0)
        fail();
}

void InputRecorder::fail()
{
    // Said once; the game goes on, and the run ends with exit code 1.
    report_output_failure(path_, std::strerror(errno));
    std::fclose(file_);
    file_ = nullptr;
}

void InputRecorder::record_level_set(const std::string& hash, const std::string& name)
{
    if (hash.empty())
        return;
    std::string command = "levels " + hash + " " + name;
    write_line(0, command.c_str());
}

void InputRecorder::record_key(uint64_t at_units, uint16_t code)
{
    char command[16];
    std::snprintf(command, sizeof command, "key 0x%04X", code);
    write_line(at_units, command);
}

void InputRecorder::record_click(uint64_t at_units)
{
    write_line(at_units, "click");
}

void InputRecorder::record_mouse(uint64_t at_units, int32_t mickeys)
{
    char command[24];
    std::snprintf(command, sizeof command, "mouse %d", static_cast<int>(mickeys));
    write_line(at_units, command);
}

void InputRecorder::record_shift(uint64_t at_units, uint8_t shift_flags)
{
    char command[16];
    std::snprintf(command, sizeof command, "shift %s", shift_names[shift_flags & 3]);
    write_line(at_units, command);
}

void InputRecorder::finish(uint64_t at_units)
{
    if (!file_)
        return;
    write_line(at_units, "quit");
    if (file_ && std::fclose(file_) != 0) {
        file_ = nullptr;
        report_output_failure(path_, std::strerror(errno));
    }
    file_ = nullptr;
}
