// The command line: getopt_long over one table of options, the settings among them by their key.
#include "main/command_line.h"

#include <getopt.h>

#include <array>
#include <cstring>

#include "os/os.h"

// Turns the program's arguments into a CommandLine and supplies the help text printed with them.
// parse_command_line builds one getopt_long table from the fixed options and the settings keys,
// walks the arguments with it, and checks combinations once the loop is over. The first mistake
// goes into the result's error and ends the reading. Settings are only validated there and kept as
// text; apply_command_line_settings reads them into the options later, over what the settings file
// gave. The help is a literal of its own, so an option added to the table must be written there
// too.
std::string usage_text()
{
    return std::string(
               "Usage: korvantis [OPTION]...\n"
               "A brick-breaking arcade game for a 320x200 screen in 256 colours.\n"
               "\n"
               "  -h, --help                 show this help and exit\n"
               "      --version              show the version and exit\n"
               "\n"
               "The window (each of these can also be kept in the settings file):\n"
               "      --fullscreen           start in desktop fullscreen (--no-fullscreen: in a window)\n"
               "      --integer-scaling      show the picture at the largest whole-number scale\n"
               "                             (--no-integer-scaling: fill the window)\n"
               "      --scale N              open the window at N times 320x240 (auto: fit the display)\n"
               "      --renderer KIND        auto, gl or software\n"
               "      --volume N             loudness from 0 to 100; 50 is the game's own level\n"
               "      --mouse-sensitivity F  factor on the mouse's motion, 0.1 to 10 (1: as it is)\n"
               "      --gamepad-dead-zone N  percent of the left stick's travel that steers nothing\n"
               "      --capture-scale N      enlarge screenshots (F12) N times\n"
               "\n"
               "Settings:\n"
               "      --config FILE          read the settings from FILE instead of\n"
               "                             ") +
           os::settings_file_as_named() + "\n" +
           "      --print-config         print the settings in force in the file's format and exit\n"
           "      --use-data-folder      play in " +
           os::data_folder_as_named() +
           ", where the menu's game\n"
           "                             keeps its high scores (file names still mean files here)\n"
           "\n"
           "Levels:\n"
           "      --levels FILE          play the level set in FILE instead of the built-in one\n"
           "                             (its high scores are kept beside vostrum.dat)\n"
           "      --edit FILE            draw levels: open the level editor on FILE, a new file\n"
           "                             or a level set, and save there (F2)\n"
           "\n"
           "Recording and scripts:\n"
           "      --record FILE          write the player's input to FILE as a replayable script\n"
           "      --headless --script FILE\n"
           "                             run FILE's input and output commands with no window and\n"
           "                             no audio device, as fast as possible (the settings file\n"
           "                             is then read only when --config names it)\n"
           "      --audio FILE.wav       write what the speaker played as a 48 kHz WAV\n"
           "\n"
           "Without options the game runs as it always did. A value follows its option\n"
           "as the next argument or after '=': --volume 80, --volume=80.\n";
}

namespace {

enum OptionId : int {
    // Beyond every character, so getopt's optopt tells them from short options
    // (--help=yes is a long option with a value, not an unknown -h).
    option_help = 256,
    option_version,
    option_headless,
    // From here to option_config the ids must stay together: parse_command_line takes that range,
    // 259 to 264, as the options that need a file name.
    option_record,
    option_script,
    option_audio,
    option_levels,
    option_edit,
    option_config,
    option_print_config,
    option_use_data_folder,
    // Must stay last: a settings option's id is this value plus its index in
    // OptionTable::settings, so an id added after it would equal that of the second setting.
    option_setting, // the first of the settings; the rest follow in the key table's order
};

// The value is the text handed to the key's read when the switch is given, so it must be one that
// the key accepts.
struct FlagSetting {
    const char* option;
    const char* key;
    const char* value;
};
// Switches that set a yes-or-no setting without a value.
constexpr std::array<FlagSetting, 4> flag_settings{{
    {"fullscreen", "fullscreen", "yes"},
    {"no-fullscreen", "fullscreen", "no"},
    {"integer-scaling", "integer-scaling", "yes"},
    {"no-integer-scaling", "integer-scaling", "no"},
}};

// Tells build_option_table which keys already have switches. Without it "fullscreen" would stand
// in the table twice, once as a switch and once wanting a value.
bool is_flag_key(std::string_view key)
{
    for (const FlagSetting& flag : flag_settings) {
        if (key == flag.key)
            return true;
    }
    return false;
}

// The two vectors are tied by id: an option whose id is option_setting or more has its entry in
// settings at id - option_setting. Names and keys are borrowed pointers, so the key table behind
// setting_keys() must outlive this one.
struct OptionTable {
    std::vector<option> options;
    // For each settings option, its key and, for a switch, the value it sets.
    std::vector<std::pair<const SettingKey*, const char*>> settings;
};

OptionTable build_option_table()
{
    OptionTable table;
    table.options = {
        {"help", no_argument, nullptr, option_help},
        {"version", no_argument, nullptr, option_version},
        {"headless", no_argument, nullptr, option_headless},
        {"record", required_argument, nullptr, option_record},
        {"script", required_argument, nullptr, option_script},
        {"audio", required_argument, nullptr, option_audio},
        {"levels", required_argument, nullptr, option_levels},
        {"edit", required_argument, nullptr, option_edit},
        {"config", required_argument, nullptr, option_config},
        {"print-config", no_argument, nullptr, option_print_config},
        {"use-data-folder", no_argument, nullptr, option_use_data_folder},
    };
    const auto add_setting = [&](const char* name, int has_arg, const SettingKey* key, const char* value) {
        // The size before the push is the new entry's index, so both pushes below belong together.
        // option_setting is 267: fullscreen gets 267, no-fullscreen 268, and the first key without
        // switches 271.
        const int id = option_setting + static_cast<int>(table.settings.size());
        table.options.push_back({name, has_arg, nullptr, id});
        table.settings.emplace_back(key, value);
    };
    for (const FlagSetting& flag : flag_settings)
        add_setting(flag.option, no_argument, find_setting_key(flag.key), flag.value);
    // These options take their name straight from the key, and getopt_long reads it as a C string,
    // so a zero must follow the name's last character.
    for (const SettingKey& key : setting_keys()) {
        if (!is_flag_key(key.name))
            add_setting(key.name.data(), required_argument, &key, nullptr);
    }
    // getopt_long finds the end of the table by this entry, so nothing may be added after it. Its
    // null name is why the searches below test o.name first.
    table.options.push_back({nullptr, 0, nullptr, 0});
    return table;
}

std::string name_of(const OptionTable& table, int id)
{
    for (const option& o : table.options) {
        if (o.name && o.val == id)
            return std::string("--") + o.name;
    }
    return "?";
}

// False also for an id that is not in the table, which sends the caller on to its message about a
// missing value.
bool takes_no_value(const OptionTable& table, int id)
{
    for (const option& o : table.options) {
        if (o.name && o.val == id)
            return o.has_arg == no_argument;
    }
    return false;
}

// getopt_long says only '?' for an unknown and for an ambiguous abbreviation.
std::string unknown_option_message(const OptionTable& table, std::string_view argument)
{
    std::string_view name = argument;
    if (name.starts_with("--")) {
        name.remove_prefix(2);
        // Cuts off a value given with '='; without one, find returns npos and substr keeps the
        // whole name.
        name = name.substr(0, name.find('='));
        std::string candidates;
        int count = 0;
        for (const option& o : table.options) {
            // Repeats getopt's prefix match to list what an abbreviation could mean: "--he=1"
            // becomes "he", which begins both help and headless, so the message ends in "(--help,
            // --headless)". A bare "--" leaves an empty name, which would otherwise match
            // everything.
            if (o.name && !name.empty() && std::string_view(o.name).starts_with(name)) {
                candidates += (count++ ? ", --" : "--") + std::string(o.name);
            }
        }
        // A single match is not ambiguous, so it is reported as unknown, like none at all.
        if (count > 1)
            return std::string("ambiguous option '") + quote_for_message(argument) + "' (" + candidates + ")";
    }
    return std::string("unknown option '") + quote_for_message(argument) + "'";
}

std::string file_option_message(const std::string& option)
{
    return "option '" + option + "' needs a file name";
}

} // namespace

CommandLine parse_command_line(int argc, char* const* argv)
{
    const OptionTable table = build_option_table();
    CommandLine result;
    // Keeps the first message; a later call changes nothing.
    const auto fail = [&](std::string message) {
        if (!result.error)
            result.error = std::move(message);
    };
    // Stops getopt from printing its own messages, since the caller prints the error with the
    // usage.
    opterr = 0;
    optind = 0; // starts getopt afresh, so the command line can be read more than once
    for (;;) {
        int index = -1;
        // The '+' stops at the first argument that is not an option, which the check after the
        // loop then reports. The ':' makes a missing value come back as ':' instead of '?'.
        const int id = getopt_long(argc, argv, "+:h", table.options.data(), &index);
        if (id == -1)
            break;
        // optarg is null for an option without a value, and a std::string cannot be built from
        // null.
        const std::string value = optarg ? optarg : "";
        if (id == '?') {
            // optopt tells three cases apart: 256 or more is a known long option given a value it
            // does not take, a smaller nonzero one is an unknown short option's character, and 0
            // is a long name that was unknown or ambiguous. In the last case getopt has already
            // stepped past the argument, hence optind - 1.
            if (optopt >= option_help)
                fail(std::string("option '") + name_of(table, optopt) + "' takes no value");
            else if (optopt != 0)
                fail(unknown_option_message(table, std::string("-") + static_cast<char>(optopt)));
            else
                fail(unknown_option_message(table, argv[optind - 1]));
            break;
        }
        // A value given to a switch: glibc says '?', other getopts (mingw's) ':'.
        if (id == ':' && takes_no_value(table, optopt)) {
            fail(std::string("option '") + name_of(table, optopt) + "' takes no value");
            break;
        }
        if (id == ':') {
            const std::string option = name_of(table, optopt);
            const bool wants_file = optopt >= option_record && optopt <= option_config;
            fail(wants_file ? file_option_message(option) : "option '" + option + "' needs a value");
            break;
        }
        switch (id) {
        case 'h':
        case option_help:
            // Reading goes on, so with "--help --version" the later one wins, and a mistake
            // further along still sets the error.
            result.action = CommandLine::Action::help;
            break;
        case option_version:
            result.action = CommandLine::Action::version;
            break;
        case option_print_config:
            result.action = CommandLine::Action::print_config;
            break;
        case option_headless:
            result.headless = true;
            break;
        case option_use_data_folder:
            result.use_data_folder = true;
            break;
        case option_record:
        case option_script:
        case option_audio:
        case option_levels:
        case option_edit:
        case option_config: {
            // "--record=" passes getopt with an empty value, and an empty path would later count
            // as the option not being given. The break leaves only the switch; the error test
            // below it ends the loop.
            if (value.empty()) {
                fail(file_option_message(name_of(table, id)));
                break;
            }
            if (id == option_record)
                result.record_path = value;
            else if (id == option_script)
                result.script_path = value;
            else if (id == option_audio)
                result.audio_path = value;
            else if (id == option_levels)
                result.levels_path = value;
            else if (id == option_edit)
                result.edit_path = value;
            else
                result.config_path = value;
            break;
        }
        default: {
            // Only settings ids arrive here, as the smaller ones have their own cases. Id 268
            // gives index 1, the switch that sets fullscreen to "no".
            const auto& [key, flag_value] = table.settings[static_cast<size_t>(id - option_setting)];
            const std::string setting_value = flag_value ? flag_value : value;
            // A scratch object: the value is read into it only to learn whether the key accepts
            // it.
            PlatformOptions check;
            if (!key->read(setting_value, check)) {
                fail("option '--" + std::string(key->name) + "' must be " + std::string(key->expected) +
                     ", not '" + quote_for_message(setting_value) + "'");
                break;
            }
            // A repeated option is stored again, not replaced: after "--volume 20 --volume 80"
            // both are applied in turn, 80 last.
            result.settings.emplace_back(key, setting_value);
            break;
        }
        }
        if (result.error)
            break;
    }
    // Combinations are tested after the loop because the options may come in either order.
    if (!result.error && !result.edit_path.empty() && !result.levels_path.empty())
        fail("--edit and --levels cannot go together: the editor tries its own levels");
    // A script replays keys, clicks and motion, not the pointer the editor paints with.
    if (!result.error && !result.edit_path.empty() && !result.record_path.empty())
        fail("--edit cannot be recorded: a replay would not have the pointer's strokes");
    if (!result.error && optind < argc)
        fail(unknown_option_message(table, argv[optind]));
    // Nothing but a script's quit ends a headless run, which would otherwise
    // run (and write its --audio) for ever.
    if (!result.error && result.action == CommandLine::Action::run && result.headless &&
        result.script_path.empty())
        fail("--headless needs --script FILE: without a script nothing would ever end the run");
    return result;
}

// Must run after the settings file has been applied, or the file would override the command line.
// The result of read is not looked at, since parse_command_line stored only values that the key
// had accepted.
void apply_command_line_settings(const CommandLine& command_line, PlatformOptions& options)
{
    for (const auto& [key, value] : command_line.settings)
        key->read(value, options);
}
