// A player's level set in the built program: its own high-score table beside vostrum.dat, which stays as it
// was.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "level/level_file.h"
#include "program_run.h"

namespace {

using namespace reliability;

const fs::path replay_folder = KORVANTIS_REPLAY_FOLDER;

// A set of one level: the built-in first level, so that a replay of the built-in
// set's first level plays the very same game in it.
std::string copy_of_the_first_level()
{
    const LevelSetReading builtin = read_level_set(read_text(fs::path(KORVANTIS_ASSETS_DIR) / "levels.txt"));
    LevelSet set;
    set.title = "Copy";
    set.levels.push_back(builtin.set.levels.at(0));
    set.levels[0].comments.clear();
    return write_level_set(set);
}

ScoreTable table_with(std::string_view name, uint32_t score)
{
    return insert_score(blank_score_table(), score, name);
}

TEST(PlayersLevelSet, KeepsItsScoresBesideVostrumDatAndShowsThemNextTime)
{
    TempFolder folder("levels", TempFolder::Use::apart);
    ASSERT_TRUE(folder.ok());
    const std::string set_text = copy_of_the_first_level();
    std::ofstream(folder / "copy.txt", std::ios::binary) << set_text;
    const std::vector<uint8_t> builtin_table = scramble_score_table(table_with("BUILT-IN", 777));
    write_bytes(folder / "vostrum.dat", builtin_table);

    ProgramStart start{folder.path()};
    start.levels_path = "copy.txt";
    // A game lost on purpose, then a name typed into the table, as recorded on the built-in set.
    const ProgramOutcome game = run_program(start, read_text(replay_folder / "high_score_entry.script"));
    ASSERT_TRUE(game.clean()) << game;
    const std::string state = read_text(folder / "final.json");
    const std::optional<long long> score = state_number(state, "score");
    ASSERT_TRUE(score && *score > 0) << "the replay scored nothing";

    const std::string score_file =
        level_set_score_file("copy.txt", level_set_records(read_level_set(set_text).set));
    ASSERT_TRUE(fs::exists(folder / score_file)) << score_file;
    const ScoreTable saved = unscramble_score_file(read_bytes(folder / score_file));
    EXPECT_EQ(read_bytes(folder / score_file).size(), 336u);
    EXPECT_EQ(saved[0].score, static_cast<uint32_t>(*score));
    EXPECT_EQ(saved[1].score, 0u) << "the built-in set's entries never come into the set's table";
    EXPECT_EQ(read_bytes(folder / "vostrum.dat"), builtin_table) << "vostrum.dat is the built-in set's alone";
    for (const auto& entry : fs::directory_iterator(folder.path())) {
        if (entry.path().extension() == ".dat") {
            EXPECT_TRUE(entry.path().filename() == "vostrum.dat" || entry.path().filename() == score_file)
                << entry.path();
        }
    }

    // The next game of the set shows its table; the built-in set's is still its own.
    const std::string look = Script().at(1000, "state look.json").at(1100, "quit").str();
    ASSERT_TRUE(run_program(start, look).clean());
    const std::optional<ScoreTable> shown = state_high_scores(read_text(folder / "look.json"));
    ASSERT_TRUE(shown);
    EXPECT_EQ(*shown, saved);
    ASSERT_TRUE(run_program(ProgramStart{folder.path()}, look).clean());
    EXPECT_EQ(state_high_scores(read_text(folder / "look.json")), table_with("BUILT-IN", 777));
}

TEST(PlayersLevelSet, AnEditedSetHasATableOfItsOwn)
{
    TempFolder folder("levels", TempFolder::Use::apart);
    ASSERT_TRUE(folder.ok());
    LevelSet set = read_level_set(copy_of_the_first_level()).set;
    const std::string first_name = level_set_score_file("copy.txt", level_set_records(set));
    write_bytes(folder / first_name, scramble_score_table(table_with("FIRST", 1234)));
    set.levels[0].cells[20 * 15 + 5] = 'e';
    std::ofstream(folder / "copy.txt", std::ios::binary) << write_level_set(set);

    ProgramStart start{folder.path()};
    start.levels_path = "copy.txt";
    ASSERT_TRUE(run_program(start, Script().at(1000, "state look.json").at(1100, "quit").str()).clean());
    EXPECT_EQ(state_high_scores(read_text(folder / "look.json")), blank_score_table())
        << "the edited set must not show the table of the set it was";
}

TEST(PlayersLevelSet, IsWhatTheDemoPlays)
{
    TempFolder folder("levels", TempFolder::Use::apart);
    ASSERT_TRUE(folder.ok());
    ProgramStart start{folder.path()};
    start.levels_path = fs::path(KORVANTIS_LEVELS_DIR) / "relikte.txt";
    // Past the title and the high-score table, into the demo's first level.
    ASSERT_TRUE(run_program(start, Script().at(20000, "state demo.json").at(20100, "quit").str()).clean());
    const std::string state = read_text(folder / "demo.json");
    EXPECT_EQ(state_number(state, "demo_mode"), 1);
    const size_t map = state.find("\"level_map\":[");
    ASSERT_NE(map, std::string::npos);
    const std::string cells = state.substr(map, state.find(']', map) - map);
    size_t stars = 0;
    for (size_t at = cells.find(",78,"); at != std::string::npos; at = cells.find(",78,", at + 1))
        ++stars;
    EXPECT_EQ(stars, 6u) << "the six stars of Relikte's first level";
}

} // namespace
