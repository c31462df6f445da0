// The whole game on the built program: headless scripts from the title to the demo, a game, the score file
// and debug mode.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <array>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "core/game_state.h"
#include "game/attract.h"
#include "hosts/headless/headless_backend.h"
#include "pc/machine.h"
#include "score_file.h"
#include "scores/high_score_file.h"
#include "scores/high_score_screens.h"
#include "screen/layers.h"
#include "screen/palette.h"
#include "screen/panel.h"
#include "screen/pictures.h"
#include "temp_folder.h"

namespace {

const std::string program = KORVANTIS_BINARY;

// Virtual times of the attract sequence: the calibration takes 12 ticks
// (about 0.66 s), then the title and the high scores wait about 8 s each.
constexpr int during_title_ms = 4000;
// The title ends after about 8.7 s and the high scores after about 16.7 s, so 12 s falls well
// inside the second wait.
constexpr int during_high_scores_ms = 12000;
// A little over a second after the high scores have ended, early enough for the demo to be still
// on its first level with its balls intact.
constexpr int during_demo_ms = 18000;

// A file that can't be opened gives an empty vector, not an error, so callers check the size
// before they use the bytes.
std::vector<uint8_t> read_whole_file(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The plain numbers of a state file; of a repeated name the first (the record's own field) wins.
using State = std::map<std::string, long long>;

State parse_state(const std::filesystem::path& path)
{
    std::ifstream in(path);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    State state;
    // Matches only a quoted lower-case name followed directly by a whole number; text values,
    // lists and nested records are passed over. Asking the result for a name it lacks throws,
    // which fails the test.
    const std::regex field("\"([a-z_0-9]+)\"\\s*:\\s*(-?[0-9]+)");
    for (auto it = std::sregex_iterator(text.begin(), text.end(), field); it != std::sregex_iterator(); ++it)
        state.emplace((*it)[1].str(), std::stoll((*it)[2].str()));
    return state;
}

// The name is a fixed field of 20 bytes without a terminator, so the padding spaces are part of
// the text and belong in the expected strings.
std::string name_text(const std::array<uint8_t, 20>& name)
{
    return std::string(name.begin(), name.end());
}

// The pictures the program should show, drawn here by the same routines.
class ExpectedScreen {
  public:
    // Works on this test process's own game state and machine; the program under test runs as a
    // separate process and isn't affected.
    ExpectedScreen()
    {
        reset_game_state();
        use_headless_machine();
        load_master_palette();
    }
    // The result refers to the one global screen, which the next call on this class draws over, so
    // compare it before asking for another picture.
    const Layer& title()
    {
        show_title();
        return screen;
    }
    const Layer& legend()
    {
        draw_legend();
        return screen;
    }
    const Layer& high_scores(const std::array<HighScoreEntry, 14>& table)
    {
        game.high_scores = table;
        show_high_scores();
        return screen;
    }
    const Layer& mode_label(std::string_view label)
    {
        // Only the label is drawn on the cleared screen, so just its rectangle can be compared
        // with a dump of a running game.
        clear_screen();
        draw_mode_label(label);
        return screen;
    }
};

// Compares pixels by their offset in the layer, so the dump must hold at least a whole layer.
bool same_region(const std::vector<uint8_t>& dump, const Layer& expected, int x, int y, int width, int height)
{
    for (int row = y; row < y + height; ++row)
        for (int column = x; column < x + width; ++column)
            if (dump[pixel_offset(column, row)] != expected[pixel_offset(column, row)])
                return false;
    return true;
}

bool same_screen(const std::vector<uint8_t>& dump, const Layer& expected)
{
    // A dump is longer than the layer, as 768 more bytes follow the pixels. The length test comes
    // first so that a missing or short file counts as different and is never indexed.
    return dump.size() >= expected.size() && same_region(dump, expected, 0, 0, screen_width, screen_height);
}

class GameFlowTest : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_TRUE(folder_.ok()); }

    void TearDown() override
    {
        // A failed test keeps its folder, with the script, the program's output and the dumps, for
        // a look afterwards.
        if (HasFailure())
            folder_.keep();
    }

    // Runs the program on the script in the scratch folder; returns its exit code.
    int run_script(const std::string& script)
    {
        // The unnamed stream is destroyed at the end of this statement, so the script is written
        // out and closed before the program starts.
        std::ofstream(directory_ / "script.txt") << script;
        // The program runs inside the folder because it writes its dumps, states and score file to
        // the current directory. The limit is 300 real seconds, unlike the virtual times in the
        // script; when it is reached the exit code is 124.
        const std::string command = "cd '" + directory_.string() + "' && timeout 300 '" + program +
                                    "' --headless --script script.txt >stdout.txt 2>stderr.txt";
        const int status = std::system(command.c_str());
        // The value from system() is a wait status, not an exit code. An abnormal end gives -1,
        // which no normal exit code can equal.
        if (!WIFEXITED(status))
            return -1;
        return WEXITSTATUS(status);
    }

    State state(const std::string& name)
    {
        const std::filesystem::path path = directory_ / name;
        // A missing file is recorded as a failure here, and the empty state returned then makes
        // the caller's first lookup throw.
        EXPECT_TRUE(std::filesystem::exists(path)) << name << " was not written";
        return parse_state(path);
    }

    std::vector<uint8_t> dump(const std::string& name)
    {
        const std::vector<uint8_t> bytes = read_whole_file(directory_ / name);
        // 64000 bytes of pixels and the 768 that follow them. The failure doesn't stop the test,
        // so the bytes are returned even when the size is wrong.
        EXPECT_EQ(bytes.size(), 64000u + 768u) << name;
        return bytes;
    }

    std::string stderr_text()
    {
        const std::vector<uint8_t> bytes = read_whole_file(directory_ / "stderr.txt");
        return std::string(bytes.begin(), bytes.end());
    }

    TempFolder folder_{"e2e", TempFolder::Use::apart};
    // Refers to the path inside folder_, so it must stay declared after it: members are
    // initialised in the order of declaration.
    const std::filesystem::path& directory_ = folder_.path();
    ExpectedScreen expected_;
};

// Builds a script line by line: "TIME COMMAND".
class Script {
  public:
    // Returns the script itself so that calls can be chained. The stream prints six significant
    // digits, enough for the largest time used here, 318000; from a million on, a time would come
    // out in exponent form.
    Script& at(double ms, const std::string& command)
    {
        text_ << ms << ' ' << command << '\n';
        return *this;
    }
    std::string str() const { return text_.str(); }

  private:
    std::ostringstream text_;
};

TEST_F(GameFlowTest, WithoutInputTitleThenHighScoresThenTheDemoUntilTheFourthLevelThenTitleAgain)
{
    Script script;
    script.at(during_title_ms, "dump title.bin").at(during_title_ms, "state title.json");
    script.at(during_high_scores_ms, "dump scores.bin").at(during_high_scores_ms, "state scores.json");
    script.at(during_demo_ms, "state demo.json");
    // The demo's progress, sampled every virtual second until well after it has ended.
    constexpr int samples = 300;
    // Sample 0 is taken at 19 s and sample 299 at 318 s.
    for (int i = 0; i < samples; ++i)
        script.at(during_demo_ms + 1000.0 * (i + 1), "state sample" + std::to_string(i) + ".json");
    ASSERT_EQ(run_script(script.str()), 0) << stderr_text();

    EXPECT_TRUE(same_screen(dump("title.bin"), expected_.title())) << "the title shows first";
    EXPECT_EQ(state("title.json").at("demo_mode"), 0);
    // The scratch folder starts without a score file, so the program has to show its built-in
    // table.
    EXPECT_TRUE(same_screen(dump("scores.bin"), expected_.high_scores(load_values().high_scores)))
        << "then the built-in high-score table";
    const State demo = state("demo.json");
    EXPECT_EQ(demo.at("demo_mode"), 1);
    // Levels count from 0, so 0 is the first level and the 3 expected below is the fourth.
    EXPECT_EQ(demo.at("level_number"), 0);
    EXPECT_EQ(demo.at("balls_left"), 2);

    // Follow the demo: its level counter climbs to 3, then the demo ends and the title returns.
    int highest_level = 0;
    // Index of the first sample outside the demo; -1 while none has been found, which also keeps
    // the loop going.
    int ended_at = -1;
    for (int i = 0; i < samples && ended_at < 0; ++i) {
        const State sample = state("sample" + std::to_string(i) + ".json");
        ASSERT_FALSE(sample.empty());
        if (sample.at("demo_mode") == 1) {
            highest_level = std::max<int>(highest_level, static_cast<int>(sample.at("level_number")));
            // The demo must stop on reaching the fourth level, so no sample may catch it further
            // on.
            ASSERT_LE(sample.at("level_number"), 3);
        } else {
            ended_at = i;
        }
    }
    ASSERT_GE(ended_at, 0) << "the demo was still running after " << samples << " s; it reached level "
                           << highest_level;
    // The title leaves the level and the balls as the demo left them, so this first sample after
    // the end still shows how it ended.
    const State after = state("sample" + std::to_string(ended_at) + ".json");
    EXPECT_EQ(after.at("level_number"), 3) << "the demo ends on reaching the fourth level";
    EXPECT_EQ(after.at("balls_left") > 0, true) << "and not by losing its balls";
    std::cout << "the demo reached level 3 between " << during_demo_ms / 1000 + ended_at << " and "
              << during_demo_ms / 1000 + ended_at + 1 << " virtual seconds\n";
}

TEST_F(GameFlowTest, KeyAtTheTitleShowsTheLegendAndAKeyThereStartsAPlayersGame)
{
    Script script;
    script.at(2000, "key a").at(3000, "dump legend.bin").at(3000, "state legend.json");
    script.at(4000, "key b").at(5000, "dump player.bin").at(5000, "state player.json");
    ASSERT_EQ(run_script(script.str()), 0) << stderr_text();

    EXPECT_TRUE(same_screen(dump("legend.bin"), expected_.legend()));
    EXPECT_EQ(state("legend.json").at("demo_mode"), 0);

    const State player = state("player.json");
    EXPECT_EQ(player.at("demo_mode"), 0);
    EXPECT_EQ(player.at("balls_left"), 2);
    EXPECT_EQ(player.at("level_number"), 0);
    EXPECT_EQ(player.at("debug_mode"), 0);
    // Only the 80 by 10 pixels of the label are compared, because the expected picture has nothing
    // else on it.
    EXPECT_TRUE(same_region(dump("player.bin"), expected_.mode_label(label_player), mode_label_position.x,
                            mode_label_position.y, 80, 10))
        << "the panel shows \" PLAYER \"";
}

// Holding the left shift key parks the paddle at the left wall, so the balls are lost, and every
// wait for the player passes at once; the name editor ignores steering.
constexpr int game_start_ms = 3000;
// Leaves about 37 virtual seconds for the balls to be lost; the state taken one second earlier
// checks that this was enough.
constexpr int name_typed_ms = 40000;

TEST_F(GameFlowTest, LostGameWithAQualifyingScoreIsNamedSavedAndShown)
{
    Script script;
    script.at(2000, "key a").at(game_start_ms, "key b").at(game_start_ms + 100, "shift left");
    script.at(name_typed_ms - 1000, "state game_over.json");
    // These lines share one time and depend on their order: Esc must have no effect, then the four
    // letters, then Enter to finish the name.
    script.at(name_typed_ms, "key esc").at(name_typed_ms, "text ANNA").at(name_typed_ms, "key enter");
    // After the entry: the saved table, a short look at it, then the title and its high-score screen.
    script.at(name_typed_ms + 1000, "state named.json");
    // One more title wait has to pass before the high-score screen returns, so the same 12 s
    // offset is used again, counted from just after the entry.
    script.at(name_typed_ms + 1000 + during_high_scores_ms, "dump table.bin");
    ASSERT_EQ(run_script(script.str()), 0) << stderr_text();

    const State over = state("game_over.json");
    ASSERT_EQ(over.at("balls_left"), 0) << "the game was not over in time";
    ASSERT_GT(over.at("score"), 0);
    EXPECT_EQ(over.at("name_field_pos"), pixel_index(20, 50)) << "the name goes into the top row";

    const std::vector<uint8_t> file = read_whole_file(directory_ / high_score_file);
    // The size is asserted before decoding, so a missing or cut-off file ends the test here.
    ASSERT_EQ(file.size(), high_score_file_bytes);
    const auto table = unscramble_score_file(file);
    EXPECT_EQ(name_text(table[0].name), "ANNA                ") << "Esc in the editor is ignored";
    // The score in the file must be the one the game ended with, read from the state taken before
    // the name was typed.
    EXPECT_EQ(table[0].score, static_cast<uint32_t>(over.at("score")));
    // The new entry takes the top row; the other thirteen must have a score of 0 and a name of 20
    // spaces.
    for (size_t k = 1; k < 14; ++k) {
        EXPECT_EQ(table[k].score, 0u);
        EXPECT_EQ(name_text(table[k].name), std::string(20, ' '));
    }
    EXPECT_EQ(state("named.json").at("demo_mode"), 0);
    // The expected screen is drawn from the table read back from the file, so the file and the
    // program's display have to agree.
    EXPECT_TRUE(same_screen(dump("table.bin"), expected_.high_scores(table)))
        << "the next high-score screen shows the new entry";
}

TEST_F(GameFlowTest, EscQuitsOnlyAPlayersGame)
{
    Script script;
    // Esc is pressed four times, two seconds apart, with a look in between: from the demo to the
    // title at 20 s, to the legend at 22 s, into a player's game at 24 s and out of the program at
    // 26 s.
    script.at(during_demo_ms + 2000, "key esc");
    script.at(during_demo_ms + 3000, "state after_demo.json")
        .at(during_demo_ms + 3000, "dump after_demo.bin");
    script.at(during_demo_ms + 4000, "key esc");
    script.at(during_demo_ms + 5000, "dump legend.bin");
    script.at(during_demo_ms + 6000, "key esc");
    script.at(during_demo_ms + 7000, "state player.json");
    script.at(during_demo_ms + 8000, "key esc");
    script.at(during_demo_ms + 9000, "state after_quit.json");
    script.at(during_demo_ms + 20000, "state much_later.json");
    ASSERT_EQ(run_script(script.str()), 0) << stderr_text();

    EXPECT_EQ(state("after_demo.json").at("demo_mode"), 0);
    EXPECT_TRUE(same_screen(dump("after_demo.bin"), expected_.title()))
        << "Esc in the demo leads to the title";
    EXPECT_TRUE(same_screen(dump("legend.bin"), expected_.legend()))
        << "Esc at the title leads to the legend";
    const State player = state("player.json");
    EXPECT_EQ(player.at("demo_mode"), 0) << "Esc on the legend starts a player's game";
    EXPECT_EQ(player.at("balls_left"), 2);
    // Once the program has quit, later script lines don't run, so the lack of a file is the proof.
    // The folder is asked directly because state() would report a missing file as a failure. The
    // second file, due eleven seconds later, rules out a mere delay.
    EXPECT_FALSE(std::filesystem::exists(directory_ / "after_quit.json")) << "Esc in a player's game quits";
    EXPECT_FALSE(std::filesystem::exists(directory_ / "much_later.json"));
}

TEST_F(GameFlowTest, DebugModeGrantsABallSkipsALevelAndDumpsTheScreen)
{
    Script script;
    script.at(2000, "key a").at(game_start_ms, "key b");
    // All of these keys arrive at the same moment, half a second into the game, and are worked off
    // in the order of the script.
    script.at(game_start_ms + 500, "key 0x1117").at(game_start_ms + 500, "alt 185");
    script.at(game_start_ms + 500, "key b")
        .at(game_start_ms + 500, "alt 220")
        .at(game_start_ms + 500, "alt 230");
    script.at(game_start_ms + 1500, "state debug.json");
    ASSERT_EQ(run_script(script.str()), 0) << stderr_text();

    const State debug = state("debug.json");
    EXPECT_EQ(debug.at("debug_mode"), 1);
    // The low byte of the key 0x1117.
    EXPECT_EQ(debug.at("debug_key_seen"), 0x17);
    // One more than the two balls a new game starts with.
    EXPECT_EQ(debug.at("balls_left"), 3);
    // The skip led from level 0 to level 1, and the level pointer must have moved along with it to
    // 400.
    EXPECT_EQ(debug.at("level_number"), 1);
    EXPECT_EQ(debug.at("level_ptr"), 400);
    // Read without dump(), because this file holds just the 64000 pixels and not the 768 further
    // bytes which that helper expects.
    const std::vector<uint8_t> level_dump = read_whole_file(directory_ / "level.dat");
    ASSERT_EQ(level_dump.size(), 64000u);
    // The dump shows the frame as it was: the panel's mode label among it.
    EXPECT_TRUE(same_region(level_dump, expected_.mode_label(label_player), mode_label_position.x,
                            mode_label_position.y, 80, 10));
}

} // namespace
