// The level editor in the built program: a level tried from it is the real game, and enters no high-score
// table.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "level/level_file.h"
#include "program_run.h"

namespace {

using namespace reliability;

// One level whose third row is all bricks: the first ball scores before it is lost.
std::string set_with_a_row_of_bricks()
{
    std::string text = "# title: Tried\n\nACCCCCCCCCCCCCCCCCCB\n";
    for (int row = 1; row < 20; ++row)
        text += row == 3 ? "QGHGHGHGHGHGHGHGHGHR\n" : "Q                  R\n";
    return text;
}

TEST(EditorTry, PlaysTheLevelAndLeavesEveryHighScoreTableUntouched)
{
    TempFolder folder("editor", TempFolder::Use::apart);
    ASSERT_TRUE(folder.ok());
    const std::string set_text = set_with_a_row_of_bricks();
    std::ofstream(folder / "tried.txt", std::ios::binary) << set_text;
    // A table of nothing but blank entries: any score would reach it.
    const std::vector<uint8_t> table = scramble_score_table(blank_score_table());
    write_bytes(folder / "vostrum.dat", table);
    const std::string set_table =
        level_set_score_file("tried.txt", level_set_records(read_level_set(set_text).set));
    write_bytes(folder / set_table, table);

    ProgramStart start{folder.path()};
    start.edit_path = "tried.txt";
    // F5, then nobody steers: GET READY and GAME OVER each wait for a key.
    Script script;
    script.at(1000, "key f5");
    for (int second = 3; second < 300; second += 3)
        script.at(1000.0 * second, "key enter");
    script.at(301000, "state after.json").at(301100, "screenshot editor.png").at(301200, "key esc");
    const ProgramOutcome run = run_program(start, script.str());
    ASSERT_TRUE(run.clean()) << run;

    const std::string state = read_text(folder / "after.json");
    const std::optional<long long> score = state_number(state, "score");
    ASSERT_TRUE(score && *score > 0) << "the try scored nothing: it did not play";
    EXPECT_EQ(state_number(state, "balls_left"), 0) << "the try did not play to its last ball";
    EXPECT_EQ(state_number(state, "level_number"), 0) << "a try never runs the level advance";
    EXPECT_EQ(read_bytes(folder / "vostrum.dat"), table);
    EXPECT_EQ(read_bytes(folder / set_table), table);
    for (const auto& entry : fs::directory_iterator(folder.path())) {
        if (entry.path().extension() == ".dat") {
            EXPECT_TRUE(entry.path().filename() == "vostrum.dat" || entry.path().filename() == set_table)
                << "a try made " << entry.path();
        }
    }
    EXPECT_EQ(read_text(folder / "tried.txt"), set_text) << "a try leaves the set as it was";
}

} // namespace

namespace {

// What --edit refuses to open, before any window: each with its reason, and nothing written.
TEST(EditorStart, RefusesWhatIsNoLevelSetFile)
{
    TempFolder folder("editor", TempFolder::Use::apart);
    ASSERT_TRUE(folder.ok());
    fs::create_directory(folder / "a-folder");
    ASSERT_EQ(mkfifo((folder / "a-fifo").c_str(), 0644), 0);
    std::ofstream(folder / "huge.txt", std::ios::binary) << std::string(200000, 'x');
    struct Row {
        const char* name;
        const char* reason;
    };
    for (const Row& row : {Row{"a-folder", "a folder, not a level set"}, Row{"a-fifo", "not a regular file"},
                           Row{"huge.txt", "which no set of 163 levels is"}}) {
        SCOPED_TRACE(row.name);
        ProgramStart start{folder.path()};
        start.edit_path = row.name;
        const ProgramOutcome run = run_program(start, Script().at(1000, "key esc").str());
        EXPECT_TRUE(run.exited && run.exit_code == 2) << run;
        EXPECT_NE(run.stderr_text.find(std::string("cannot edit the level set ") + row.name),
                  std::string::npos)
            << run.stderr_text;
        EXPECT_NE(run.stderr_text.find(row.reason), std::string::npos) << run.stderr_text;
    }
    EXPECT_EQ(fs::file_size(folder / "huge.txt"), 200000u);
}

} // namespace

namespace {

// The built-in set and each set of the pack, opened by the program's editor and saved with F2: the same text.
TEST(EditorSave, WritesEverySetItOpenedAsItWas)
{
    std::vector<fs::path> sets = {fs::path(KORVANTIS_ASSETS_DIR) / "levels.txt"};
    for (const auto& entry : fs::directory_iterator(KORVANTIS_LEVELS_DIR)) {
        if (entry.path().extension() == ".txt")
            sets.push_back(entry.path());
    }
    for (const fs::path& original : sets) {
        SCOPED_TRACE(original.filename().string());
        TempFolder folder("editor", TempFolder::Use::apart);
        ASSERT_TRUE(folder.ok());
        const std::string text = read_text(original);
        // Saving an unchanged set still writes it: the file is made anew from the editor's levels.
        std::ofstream(folder / "set.txt", std::ios::binary) << text << "\n# a comment the editor keeps\n";
        const std::string with_comment = read_text(folder / "set.txt");
        ProgramStart start{folder.path()};
        start.edit_path = "set.txt";
        const ProgramOutcome run = run_program(start, Script().at(1500, "key f2").at(1600, "key esc").str());
        ASSERT_TRUE(run.clean()) << run;
        EXPECT_EQ(read_text(folder / "set.txt"), with_comment);
    }
}

} // namespace

namespace {

// A quit from outside the editor (the window closed, a closed terminal, a quit
// signal) keeps what was drawn since the last save beside the file, as
// FILE.save, and leaves the file itself as the player last saved it.
TEST(EditorQuit, KeepsUnsavedWorkBesideTheFile)
{
    struct Row {
        const char* name;
        bool saved_first;
    };
    for (const Row& row : {Row{"drawn and not saved", false}, Row{"drawn and saved", true}}) {
        SCOPED_TRACE(row.name);
        TempFolder folder("editor", TempFolder::Use::apart);
        ASSERT_TRUE(folder.ok());
        const std::string set_text = set_with_a_row_of_bricks();
        std::ofstream(folder / "drawn.txt", std::ios::binary) << set_text;
        ProgramStart start{folder.path()};
        start.edit_path = "drawn.txt";
        // A stroke in the map's empty middle, at cell (10, 5).
        Script script;
        script.at(1000, "pointer 55 105 left").at(1100, "pointer 55 105 none");
        if (row.saved_first)
            script.at(1200, "key f2");
        script.at(1500, "quit");
        const ProgramOutcome run = run_program(start, script.str());
        ASSERT_TRUE(run.clean()) << run;
        const std::string file = read_text(folder / "drawn.txt");
        if (row.saved_first) {
            EXPECT_NE(file, set_text) << "the stroke was not saved by F2";
            EXPECT_FALSE(fs::exists(folder / "drawn.txt.save")) << "nothing was left unsaved";
            continue;
        }
        EXPECT_EQ(file, set_text) << "a quit wrote over the player's file";
        ASSERT_TRUE(fs::exists(folder / "drawn.txt.save")) << run.stderr_text;
        const std::string kept = read_text(folder / "drawn.txt.save");
        EXPECT_NE(kept, set_text) << "the stroke is not in what was kept";
        EXPECT_EQ(read_level_set(kept).set.levels.size(), 1u);
        EXPECT_NE(run.stderr_text.find("kept in drawn.txt.save"), std::string::npos) << run.stderr_text;
    }
}

} // namespace
