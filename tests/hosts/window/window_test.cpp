// The real program in a real SDL window under Xvfb: it shows frames, plays, records, and quits on Esc.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "real_window.h"

namespace {

using namespace real_window;

TEST_F(RealWindow, ShowsAFramePlaysAndQuitsOnEsc)
{
    start_game({});
    const std::string window = wait_for_window();
    ASSERT_FALSE(window.empty()) << "no window titled KORVANTIS appeared";
    std::this_thread::sleep_for(1500ms);
    // The title picture, not a black or single-coloured window.
    EXPECT_GT(colours_in_window(window, "title.png"), 16);

    // A key leads to the legend page, the next into a player's game.
    send_key(window, "space");
    std::this_thread::sleep_for(1000ms);
    send_key(window, "space");
    std::this_thread::sleep_for(1500ms);
    EXPECT_GT(colours_in_window(window, "play.png"), 16);
    ASSERT_FALSE(wait_for_exit(game, 0ms).has_value()) << "the game ended before Esc";

    send_key(window, "Escape");
    const std::optional<int> code = wait_for_exit(game, 10000ms);
    ASSERT_TRUE(code.has_value()) << "the game did not end on Esc";
    game = -1;
    EXPECT_EQ(*code, 0);
}

// A machine without a sound device: the game plays on in silence and says so
// in one line of its own, without the sound library's chatter.
TEST_F(RealWindow, WithoutASoundDeviceSaysSoInOneLineAndPlaysOn)
{
    environment_overrides = {"SDL_AUDIODRIVER=alsa", "AUDIODEV=korvantis-no-such-device"};
    start_game({});
    const std::string window = wait_for_window();
    ASSERT_FALSE(window.empty()) << "no window titled KORVANTIS appeared";
    std::this_thread::sleep_for(1500ms);
    EXPECT_GT(colours_in_window(window, "title.png"), 16);
    ASSERT_FALSE(wait_for_exit(game, 0ms).has_value()) << "the game ended without its sound";

    const std::string output = read_text(scratch / "game-output.txt");
    EXPECT_EQ(output.rfind("korvantis: no sound: ", 0), 0u) << output;
    EXPECT_EQ(std::count(output.begin(), output.end(), '\n'), 1) << output;
}

uint32_t little_endian_at(const std::string& bytes, size_t at)
{
    uint32_t value = 0;
    for (size_t i = 0; i < 4; ++i)
        value |= static_cast<uint32_t>(static_cast<uint8_t>(bytes[at + i])) << (8 * i);
    return value;
}

// The files a window run writes: the input as a script, and what the speaker played.
TEST_F(RealWindow, RecordsTheInputAndTheSpeakerAndEndsWithCodeZero)
{
    start_game({"--record", "input.txt", "--audio", "speaker.wav"});
    const std::string window = wait_for_window();
    ASSERT_FALSE(window.empty()) << "no window titled KORVANTIS appeared";
    const auto started = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(1500ms);
    send_key(window, "space");
    std::this_thread::sleep_for(1000ms);
    send_key(window, "space");
    std::this_thread::sleep_for(1500ms);
    send_key(window, "Escape");
    const std::optional<int> code = wait_for_exit(game, 10000ms);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    ASSERT_TRUE(code.has_value()) << "the game did not end on Esc";
    game = -1;
    EXPECT_EQ(*code, 0);

    const std::string input = read_text(scratch / "input.txt");
    EXPECT_NE(input.find(" key 0x3920\n"), std::string::npos) << input;
    EXPECT_NE(input.find(" key 0x011B\n"), std::string::npos) << input;
    EXPECT_NE(input.find(" quit\n"), std::string::npos) << input;

    const std::string wav = read_text(scratch / "speaker.wav");
    ASSERT_GT(wav.size(), 44u);
    EXPECT_EQ(wav.substr(0, 4), "RIFF");
    EXPECT_EQ(wav.substr(8, 8), "WAVEfmt ");
    EXPECT_EQ(little_endian_at(wav, 24), 48000u);
    const uint32_t data_bytes = little_endian_at(wav, 40);
    EXPECT_EQ(data_bytes, wav.size() - 44) << "the header counts the samples written";
    EXPECT_EQ(little_endian_at(wav, 4), 36 + data_bytes);
    // The clock runs level with real time from the first poll: about the time the window stood.
    const double sound_seconds = data_bytes / 2.0 / 48000.0;
    EXPECT_GT(sound_seconds, 3.5);
    EXPECT_LT(sound_seconds, seconds + 5.0);
}

// How often `code` stands in the level_map of a state JSON.
int count_in_level_map(const std::string& json, int code)
{
    const std::string key = "\"level_map\":[";
    const size_t start = json.find(key);
    if (start == std::string::npos)
        return -1;
    const size_t first = start + key.size();
    std::istringstream numbers(json.substr(first, json.find(']', first) - first));
    int count = 0;
    for (std::string number; std::getline(numbers, number, ',');)
        count += std::stoi(number) == code;
    return count;
}

// A player's set in the window, recorded; the script replays only with that set.
TEST_F(RealWindow, PlaysAPlayersLevelSetAndItsRecordingReplaysOnlyWithIt)
{
    const std::string set = std::string(KORVANTIS_LEVELS_DIR) + "/relikte.txt";
    start_game({"--levels", set, "--record", "levels.script"});
    const std::string window = wait_for_window();
    ASSERT_FALSE(window.empty()) << "no window titled KORVANTIS appeared";
    std::this_thread::sleep_for(1500ms);
    send_key(window, "space");
    std::this_thread::sleep_for(1000ms);
    send_key(window, "space");
    std::this_thread::sleep_for(1500ms);
    send_key(window, "Escape");
    const std::optional<int> code = wait_for_exit(game, 10000ms);
    ASSERT_TRUE(code.has_value()) << "the game did not end on Esc";
    game = -1;
    EXPECT_EQ(*code, 0);

    std::string script = read_text(scratch / "levels.script");
    ASSERT_NE(script.find("\n0.000 levels "), std::string::npos) << script;
    EXPECT_NE(script.find(" Relikte\n"), std::string::npos) << script;
    // The state just before the recorded Esc: the set's first level, with its stars and studs.
    const size_t esc = script.rfind(" key 0x011B\n");
    ASSERT_NE(esc, std::string::npos) << script;
    const size_t esc_line = script.rfind('\n', esc) + 1;
    script.insert(esc_line, script.substr(esc_line, esc - esc_line) + " state final.json\n");
    std::ofstream(scratch / "replay.script") << script;

    const std::string replay = "cd '" + scratch.string() + "' && " + std::string(KORVANTIS_BINARY) +
                               " --headless --script replay.script";
    EXPECT_EQ(std::system((replay + " --levels " + set + " > replay-output.txt 2>&1").c_str()), 0)
        << read_text(scratch / "replay-output.txt");
    const std::string state = read_text(scratch / "final.json");
    EXPECT_EQ(count_in_level_map(state, 'N'), 6);
    EXPECT_EQ(count_in_level_map(state, 'K'), 2);

    const int refused = std::system((replay + " > refused-output.txt 2>&1").c_str());
    ASSERT_TRUE(WIFEXITED(refused));
    EXPECT_EQ(WEXITSTATUS(refused), 2);
    EXPECT_NE(read_text(scratch / "refused-output.txt").find("recorded with the level set \"Relikte\""),
              std::string::npos)
        << read_text(scratch / "refused-output.txt");
}

} // namespace
