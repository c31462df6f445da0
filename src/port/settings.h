// The settings file: the lasting run options as `key = value` lines, read at start.
//
// Pure text in, options and warnings out, so the format is tested on its own.
// The command line sets the same values through the same keys.
#pragma once

#include <optional>
#include <ostream>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "pc/platform.h"

struct SettingKey {
    std::string_view name;        // as in the file, and the long option of the same name
    std::string_view description; // the comment above it in the file's own format
    std::string_view expected;    // what a good value is, for warnings
    // Sets the value from its text; false when the text is no such value.
    bool (*read)(std::string_view text, PlatformOptions& options);
    std::string (*write)(const PlatformOptions& options);
    void (*reset)(PlatformOptions& options);
};

std::span<const SettingKey> setting_keys();
const SettingKey* find_setting_key(std::string_view name);

struct SettingsWarning {
    int line = 0;
    std::string message;
    friend bool operator==(const SettingsWarning&, const SettingsWarning&) = default;
};
std::ostream& operator<<(std::ostream& out, const SettingsWarning& warning);

// Applies the lines of a settings file to `options`. A line that cannot be
// used gives a warning and leaves its key at the default; nothing stops.
std::vector<SettingsWarning> apply_settings_text(std::string_view text, PlatformOptions& options);

// The settings of `options` in the file's own format, every key with its comment.
std::string format_settings(const PlatformOptions& options);

// Text from outside (a file, the command line) made safe to quote in one
// line on a terminal: control and non-ASCII bytes become '?', long text is cut.
std::string quote_for_message(std::string_view text);

// Reads a settings file. nullopt when there is none at `path`; a file that
// exists but cannot be read (or is no regular file) gives an error message.
struct SettingsFile {
    std::string text;
    std::optional<std::string> error;
};
std::optional<SettingsFile> read_settings_file(const std::string& path);
