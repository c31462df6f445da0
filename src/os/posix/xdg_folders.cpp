// The XDG folders of the game, worked out from the environment in one place.
#include "os/posix/xdg_folders.h"

#include <cstdlib>

namespace {

// Turns environment variables into the paths of the settings file, the data folder and the
// screenshot folder; it only builds strings and neither reads nor creates a file. The path
// functions take the environment as a lookup function, so they run on any set of variables, and
// process_environment supplies the real one. An absolute XDG variable wins over a default under
// HOME, and nullopt means that neither gave a base. For screenshots the caller also passes in the
// text of user-dirs.dirs, whose place user_dirs_file_path gives. After a nullopt, why_no_folder
// words the reason.
constexpr const char* game_folder = "korvantis";

// A variable's value as a message can show it: control bytes as '?', and not too long.
std::string printable(std::string_view text)
{
    constexpr size_t longest = 60;
    std::string shown;
    for (char c : text.substr(0, longest)) {
        const auto byte = static_cast<unsigned char>(c);
        shown.push_back(byte < 0x20 || byte >= 0x7F ? '?' : c);
    }
    return text.size() > longest ? shown + "..." : shown;
}

// A variable that is unset, empty or relative does not count.
std::optional<std::string> absolute_variable(const EnvironmentLookup& environment, const char* name)
{
    std::optional<std::string> value = environment(name);
    // An empty value fails starts_with as well, so it needs no test of its own.
    if (!value || !value->starts_with('/'))
        return std::nullopt;
    return value;
}

std::optional<std::string> base_folder(const EnvironmentLookup& environment, const char* variable,
                                       const char* default_under_home)
{
    if (std::optional<std::string> folder = absolute_variable(environment, variable))
        return folder;
    if (std::optional<std::string> home = absolute_variable(environment, "HOME"))
        return *home + "/" + default_under_home;
    return std::nullopt;
}

std::string without_trailing_slashes(std::string path)
{
    // The size test keeps a lone "/" from becoming an empty path; "/data//" becomes "/data".
    while (path.size() > 1 && path.ends_with('/'))
        path.pop_back();
    return path;
}

// XDG_PICTURES_DIR="$HOME/Pictures" from user-dirs.dirs: only "$HOME/..." and
// absolute paths are allowed there; $HOME alone means the folder is switched off.
std::optional<std::string> pictures_from_user_dirs(std::string_view text,
                                                   const std::optional<std::string>& home)
{
    constexpr std::string_view prefix = "XDG_PICTURES_DIR=\"";
    std::optional<std::string> found;
    // Each pass cuts one line off the front, and a last line without a newline takes the rest. The
    // loop runs to the end of the text, so a later valid entry replaces an earlier one.
    while (!text.empty()) {
        const size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        while (!line.empty() && (line.front() == ' ' || line.front() == '\t'))
            line.remove_prefix(1);
        // The name must follow the leading blanks directly, which also passes over lines commented
        // out with '#'.
        if (!line.starts_with(prefix))
            continue;
        line.remove_prefix(prefix.size());
        const size_t quote = line.find('"');
        if (quote == std::string_view::npos)
            continue;
        std::string path(line.substr(0, quote));
        if (path == "$HOME" || path == "$HOME/") {
            // Drops what an earlier line had set, too.
            found.reset();
        } else if (path.starts_with("$HOME/")) {
            // substr(5) cuts off "$HOME" but keeps the slash: with home "/home/a", "$HOME/Pics"
            // becomes "/home/a/Pics". Without a home the line is passed over.
            if (home)
                found = *home + path.substr(5);
        } else if (path.starts_with('/')) {
            found = path;
        }
    }
    return found;
}

} // namespace

EnvironmentLookup process_environment()
{
    return [](const char* name) -> std::optional<std::string> {
        const char* value = std::getenv(name);
        // The null test must come first, as a std::string can't be built from a null pointer. A
        // variable set to nothing stays an empty string, which why_no_folder tells apart from an
        // unset one.
        return value ? std::optional<std::string>(value) : std::nullopt;
    };
}

std::optional<std::string> settings_file_path(const EnvironmentLookup& environment)
{
    const std::optional<std::string> base = base_folder(environment, "XDG_CONFIG_HOME", ".config");
    if (!base)
        return std::nullopt;
    return without_trailing_slashes(*base) + "/" + game_folder + "/korvantis.conf";
}

std::optional<std::string> data_folder_path(const EnvironmentLookup& environment)
{
    const std::optional<std::string> base = base_folder(environment, "XDG_DATA_HOME", ".local/share");
    if (!base)
        return std::nullopt;
    return without_trailing_slashes(*base) + "/" + game_folder;
}

std::optional<std::string> user_dirs_file_path(const EnvironmentLookup& environment)
{
    const std::optional<std::string> base = base_folder(environment, "XDG_CONFIG_HOME", ".config");
    if (!base)
        return std::nullopt;
    return without_trailing_slashes(*base) + "/user-dirs.dirs";
}

std::optional<std::string> screenshot_folder_path(const EnvironmentLookup& environment,
                                                  std::string_view user_dirs_text)
{
    const std::optional<std::string> home = absolute_variable(environment, "HOME");
    std::optional<std::string> pictures = absolute_variable(environment, "XDG_PICTURES_DIR");
    if (!pictures)
        pictures = pictures_from_user_dirs(user_dirs_text, home);
    // Reached when neither the variable nor the text named a folder. Without HOME, an absolute
    // path from either of those still works.
    if (!pictures && home)
        pictures = *home + "/Pictures";
    if (!pictures)
        return std::nullopt;
    return without_trailing_slashes(*pictures) + "/" + game_folder;
}

// Call this only after a path function gave nullopt, with the variable that function looks up:
// state_of has no case for a usable value and would report an absolute path as not absolute.
std::string why_no_folder(const EnvironmentLookup& environment, const char* variable)
{
    const auto state_of = [&](const char* name) {
        const std::optional<std::string> value = environment(name);
        if (!value)
            return std::string(name) + " is not set";
        if (value->empty())
            return std::string(name) + " is empty";
        return std::string(name) + " is not an absolute path ('" + printable(*value) + "')";
    };
    return state_of(variable) + " and " + state_of("HOME");
}
