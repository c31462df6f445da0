// High-score table: the insertion rule, the scrambled file, short and long files, the screen and the quit.
#include <gtest/gtest.h>

#include <set>

#include "fake_backend.h"
#include "scores/high_score_file.h"
#include "scores/high_score_screens.h"
#include "scores_test_support.h"
#include "screen/layers.h"

namespace {

// Takes the score table through finding a slot, typing a name, saving, loading and drawing. The
// tests work on the global game state, which ScoresTest::SetUp resets, and on a score file in a
// scratch directory, so each starts from an empty table. Input is queued beforehand, because
// enter_high_score runs to its end in one call: first the name, then Enter for the editor, then
// one more key for the final wait. Two backends hook into the polls, one to copy the screen and
// one to request a quit. The pixel checks share the row positions given by row_y.
const std::filesystem::path fixture_file = std::filesystem::path(KORVANTIS_SCORES_FIXTURES) / "vostrum.dat";

// The plain table that the stored fixture holds (written by an independent tool).
const std::array<HighScoreEntry, 14> fixture_table = {
    entry_of("ANNA", 12345678), entry_of("BERND", 1000000),
    entry_of("CLARA", 99999),   entry_of("DIETER", 65536),
    entry_of("EVA", 65535),     entry_of("FRITZ", 50015),
    entry_of("GRETA", 4096),    entry_of("HANS", 1015),
    entry_of("ILSE", 1000),     entry_of("JOHANN", 115),
    entry_of("KARL", 100),      entry_of("LENA", 30),
    entry_of("MAX", 15),        entry_of("", 0),
};

// The high byte is the scan code and the low byte the character, here 0x0D, which ends the name
// editor.
constexpr uint16_t enter_key = 0x1C0D;
constexpr uint16_t space_key = 0x3920;

// A set tells which colours occur, not where or how often. The score tests pass x 220 and a width
// of 80, which is eight digit cells of ten pixels.
std::set<uint8_t> colours_in(const Layer& layer, int x, int y, int width, int height)
{
    std::set<uint8_t> colours;
    for (int row = y; row < y + height; ++row)
        for (int column = x; column < x + width; ++column)
            colours.insert(layer[pixel_offset(column, row)]);
    return colours;
}

// Pixels come row by row, so two regions of the same size can be compared position by position
// even when they lie at different heights.
std::vector<uint8_t> region_of(const Layer& layer, int x, int y, int width, int height)
{
    std::vector<uint8_t> pixels;
    for (int row = y; row < y + height; ++row)
        for (int column = x; column < x + width; ++column)
            pixels.push_back(layer[pixel_offset(column, row)]);
    return pixels;
}

// Row 0 starts at y 50 and row 13, the last, at y 180.
int row_y(int row)
{
    return 50 + 10 * row;
}

// ---- The insertion rule ----

struct SlotCase {
    // Also becomes the test's name in GoogleTest, so it must be unique in its list and hold no
    // spaces or punctuation.
    const char* name;
    std::vector<uint32_t> table; // from the top; the rest stays 0
    uint32_t score;
    // Index from 0 to 13 of the row the score takes, or 14 when it does not enter.
    int slot;
};

// GoogleTest finds this overload through the argument's type and uses it to describe the case in
// its output.
void PrintTo(const SlotCase& c, std::ostream* out)
{
    *out << c.name << " (score " << c.score << " -> slot " << c.slot << ")";
}

class SlotTest : public ScoresTest, public ::testing::WithParamInterface<SlotCase> {};

TEST_P(SlotTest, FindsTheSlotOfANewScore)
{
    const SlotCase& c = GetParam();
    // Names are left alone, since the slot depends on scores here. The rows past the list keep the
    // 0 that the reset in SetUp gave them.
    for (size_t k = 0; k < c.table.size(); ++k)
        game.high_scores[k].score = c.table[k];
    EXPECT_EQ(find_high_score_slot(c.score), c.slot);
}

// All 14 rows are filled, in falling order. It must stay above slot_cases, which copies it during
// static initialisation; within one source file that runs in order of definition.
const std::vector<uint32_t> full_table = {1400, 1300, 1200, 1100, 1000, 900, 800,
                                          700,  600,  500,  400,  300,  200, 100};

// The slot is the first row whose score is strictly lower than the new one. With 500, 300, 300,
// 100 a new 300 passes both equal scores and stops at the 100, giving slot 3. A score of 0 is not
// above even an empty row, so it runs through to 14. In the full table 150 lies between the 200 in
// row 12 and the 100 in row 13, giving 13. The 0x80000000 case would give slot 0 if scores were
// compared as signed numbers.
const SlotCase slot_cases[] = {
    {"ZeroNeverEntersTheBuiltInTable", {}, 0, 14},
    {"ZeroNeverEntersAPartTable", {500, 300}, 0, 14},
    {"FirstScoreTakesTheTop", {}, 15, 0},
    {"TieGoesBelowAllEqualScores", {500, 300, 300, 100}, 300, 3},
    {"TieWithTheBestGoesSecond", {500, 300}, 500, 1},
    {"NewBestGoesToTheTop", full_table, 1401, 0},
    {"BetweenTwelveAndThirteen", full_table, 150, 13},
    {"EqualToTheLastDoesNotEnter", full_table, 100, 14},
    {"BelowTheLastDoesNotEnter", full_table, 99, 14},
    {"ScoresCompareUnsigned", {0x80000000u}, 0x7FFFFFFFu, 1},
    {"LargestScoreBeatsAll", {0xFFFFFFFEu}, 0xFFFFFFFFu, 0},
};

INSTANTIATE_TEST_SUITE_P(InsertionRule, SlotTest, ::testing::ValuesIn(slot_cases),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

// ---- A new entry ----

TEST_F(ScoresTest, NewBestMovesEveryEntryDownAndDropsTheLast)
{
    // Each row gets its own letter, A to N, so a row that moved to the wrong place shows up by
    // name as well as by score.
    for (size_t k = 0; k < 14; ++k)
        game.high_scores[k] = entry_of(std::string(1, static_cast<char>('A' + k)), full_table[k]);
    game.score = 5000;
    push_text("ZOE");
    // Enter ends the name editor and the space is for the wait after it. Both must be queued
    // before the call, which does not return in between.
    push_keys({enter_key, space_key});

    enter_high_score();

    EXPECT_EQ(game.high_scores[0], entry_of("ZOE", 5000));
    // Row k must now hold what row k - 1 held: A with 1400 is in row 1, M with 200 is in row 13,
    // and N with 100 is gone.
    for (size_t k = 1; k < 14; ++k)
        EXPECT_EQ(game.high_scores[k],
                  entry_of(std::string(1, static_cast<char>('A' + k - 1)), full_table[k - 1]))
            << "row " << k;
    EXPECT_TRUE(machine().keys.empty()) << "the final wait takes the last key";
    // The file must match an encoding of the table as it stands after the insertion, so a save
    // made before the new row was in place would fail here.
    const auto saved = encode_high_scores();
    EXPECT_EQ(read_whole_file(high_score_file), std::vector<uint8_t>(saved.begin(), saved.end()));
}

TEST_F(ScoresTest, ScoreBetweenTwelveAndThirteenReplacesOnlyTheLast)
{
    for (size_t k = 0; k < 14; ++k)
        game.high_scores[k] = entry_of(std::string(1, static_cast<char>('A' + k)), full_table[k]);
    // A copy, because the call changes the table in place.
    const auto before = game.high_scores;
    game.score = 150;
    push_text("Y");
    push_keys({enter_key, space_key});

    enter_high_score();

    for (size_t k = 0; k < 13; ++k)
        EXPECT_EQ(game.high_scores[k], before[k]) << "row " << k;
    EXPECT_EQ(game.high_scores[13], entry_of("Y", 150));
}

TEST_F(ScoresTest, ScoreThatDoesNotEnterShowsAndSavesNothing)
{
    game.score = 0;
    // A filler pattern that drawing would overwrite. No keys are queued either, as a score that
    // does not enter must return without asking for a name.
    machine().frame_buffer.fill(0x55);
    enter_high_score();
    EXPECT_FALSE(std::filesystem::exists(high_score_file));
    EXPECT_EQ(machine().frame_buffer[0], 0x55) << "nothing was drawn";
}

TEST_F(ScoresTest, FailedSaveKeepsTheTableAndGoesOn)
{
    // A directory in the way makes the rename of the saved file fail.
    std::filesystem::create_directory(high_score_file);
    game.score = 42;
    push_text("OK");
    push_keys({enter_key, space_key});

    enter_high_score();

    EXPECT_EQ(game.high_scores[0], entry_of("OK", 42));
    EXPECT_TRUE(std::filesystem::is_directory(high_score_file));
    EXPECT_TRUE(machine().keys.empty()) << "the final wait still ran";
}

// Polls of the name editor see the screen as the player sees it while typing.
class SnapshotBackend : public FakeBackend {
  public:
    explicit SnapshotBackend(Layer& snapshot) : snapshot_(snapshot) {}
    void after_time_advance(uint64_t, bool is_poll) override
    {
        // The copy is taken at the first poll, when the editor has drawn the table but no key has
        // been handled. Later polls leave it alone.
        if (is_poll && !taken_) {
            snapshot_ = machine().frame_buffer;
            taken_ = true;
        }
    }

  private:
    // Refers to a layer owned by the test, which must therefore be declared before the backend is
    // installed and outlive the polls.
    Layer& snapshot_;
    bool taken_ = false;
};

TEST_F(ScoresTest, WhileTypingTheNewRowShowsTheNewScoreInWhite)
{
    Layer snapshot{};
    install_backend(new SnapshotBackend(snapshot));
    for (size_t k = 0; k < 14; ++k)
        game.high_scores[k] = entry_of(std::string(1, static_cast<char>('A' + k)), full_table[k] + 12345);
    game.score = 1212345;
    push_keys({enter_key, space_key});
    const int slot = find_high_score_slot(game.score);
    ASSERT_EQ(slot, 0);

    enter_high_score();

    // Colour 15 stands in place of the 79 that row 0 has in the finished table; 0 and 22 occur in
    // both.
    EXPECT_EQ(colours_in(snapshot, 220, row_y(slot), 80, 10), (std::set<uint8_t>{0, 15, 22}));
    // The row below shows the moved entry, in its own row's colour.
    EXPECT_EQ(colours_in(snapshot, 220, row_y(slot + 1), 80, 10), (std::set<uint8_t>{0, 22, 78}));
    // These two entries must map to themselves when the call returns, as the map is global and
    // would carry a row's colours into later drawing.
    EXPECT_EQ(game.glyph_colour_map[1], 1);
    EXPECT_EQ(game.glyph_colour_map[11], 11);
}

// ---- The file ----

TEST_F(ScoresTest, LoadsTheStoredFixtureAndSavesItBackByteForByte)
{
    // copy_file reports an error when the target exists, so this relies on the test's fresh
    // directory.
    std::filesystem::copy_file(fixture_file, high_score_file);
    load_high_scores();
    for (size_t k = 0; k < 14; ++k)
        EXPECT_EQ(game.high_scores[k], fixture_table[k]) << "row " << k;

    // Encoding is checked in memory first and through the disk afterwards, which separates a wrong
    // encoding from a wrong save.
    const auto encoded = encode_high_scores();
    const std::vector<uint8_t> fixture = read_whole_file(fixture_file);
    EXPECT_EQ(std::vector<uint8_t>(encoded.begin(), encoded.end()), fixture);

    // Without the removal the copied fixture would still be there, and a save that wrote nothing
    // would pass.
    std::filesystem::remove(high_score_file);
    save_high_scores();
    EXPECT_EQ(read_whole_file(high_score_file), fixture);
    EXPECT_EQ(game.high_scores[0], fixture_table[0]) << "the table in memory stays plain";
}

TEST_F(ScoresTest, MissingFileLeavesTheBuiltInTable)
{
    load_high_scores();
    for (size_t k = 0; k < 14; ++k)
        EXPECT_EQ(game.high_scores[k], entry_of("", 0)) << "row " << k;
}

struct FileLengthCase {
    const char* name;
    size_t bytes;
    // Whole entries of 24 bytes, at most 14: 100 bytes give 4 with 4 bytes left over, and 335 give
    // 13.
    size_t entries_from_file;
};

void PrintTo(const FileLengthCase& c, std::ostream* out)
{
    *out << c.name << " (" << c.bytes << " bytes, " << c.entries_from_file << " entries from the file)";
}

class FileLengthTest : public ScoresTest, public ::testing::WithParamInterface<FileLengthCase> {};

TEST_P(FileLengthTest, TakesWholeEntriesAndKeepsBuiltInOnesForTheRest)
{
    const FileLengthCase& c = GetParam();
    std::vector<uint8_t> bytes = read_whole_file(fixture_file);
    // The cases count from a complete file, so a fixture of another length would make their
    // numbers meaningless.
    ASSERT_EQ(bytes.size(), high_score_file_bytes);
    // Cuts the fixture short or, for the 400-byte case, adds 64 filler bytes behind the 336 that
    // are read.
    bytes.resize(c.bytes, 0xA5);
    write_whole_file(high_score_file, bytes);
    // Whatever the table held before, a short file leaves built-in entries behind it.
    set_table_scores({9, 8, 7, 6, 5, 4, 3, 2, 1, 1, 1, 1, 1, 1});

    load_high_scores();

    for (size_t k = 0; k < 14; ++k) {
        const HighScoreEntry expected = k < c.entries_from_file ? fixture_table[k] : entry_of("", 0);
        EXPECT_EQ(game.high_scores[k], expected) << "row " << k;
    }
    // A save writes the full 336 bytes, however short the file was that the table came from.
    save_high_scores();
    EXPECT_EQ(std::filesystem::file_size(high_score_file), high_score_file_bytes);
}

const FileLengthCase file_length_cases[] = {
    {"Empty", 0, 0},
    {"LessThanOneEntry", 23, 0},
    {"OneEntry", 24, 1},
    {"FourEntriesAndAPart", 100, 4},
    {"OneByteShort", 335, 13},
    {"Exact", 336, 14},
    {"LongerFileReadsOnlyItsStart", 400, 14},
};

INSTANTIATE_TEST_SUITE_P(ShortAndLongFiles, FileLengthTest, ::testing::ValuesIn(file_length_cases),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

// ---- The screen ----

TEST_F(ScoresTest, EachRowPrintsItsScoreInItsOwnColour)
{
    for (size_t k = 0; k < 14; ++k)
        game.high_scores[k] = entry_of("NAME", 12345678);
    game.high_scores[13].score = 0;

    show_high_scores();

    for (int k = 0; k < 13; ++k) {
        SCOPED_TRACE(k);
        // The lit colour falls by one per row, from 79 in row 0 to 67 in row 12.
        EXPECT_EQ(colours_in(screen, 220, row_y(k), 80, 10),
                  (std::set<uint8_t>{0, 22, static_cast<uint8_t>(79 - k)}));
    }
    // A score of 0 is eight unlit digits.
    EXPECT_EQ(colours_in(screen, 220, row_y(13), 80, 10), (std::set<uint8_t>{0, 22}));
    EXPECT_EQ(game.glyph_colour_map[1], 1);
    EXPECT_EQ(game.glyph_colour_map[11], 11);
}

TEST_F(ScoresTest, UnshowableNameBytesShowAsQuestionMarks)
{
    // Row 0 holds real question marks and serves as the reference. Row 1 has the same letters,
    // with bytes from below 0x20 and above 0x7F in the places between.
    game.high_scores[0].name = padded_name("A?B?C?D?");
    game.high_scores[1].name = padded_name("A_B_C_D_");
    game.high_scores[1].name[1] = 0x80;
    game.high_scores[1].name[3] = 0xFF;
    game.high_scores[1].name[5] = 0x00;
    game.high_scores[1].name[7] = 0x1F;

    show_high_scores();

    // The region spans 20 characters of ten pixels and stops before the score at x 220.
    EXPECT_EQ(region_of(screen, 20, row_y(1), 200, 10), region_of(screen, 20, row_y(0), 200, 10));
}

TEST_F(ScoresTest, ScoresBeyondEightDigitsShowAsAllNines)
{
    game.high_scores[0].score = 0xFFFFFFFFu;
    game.high_scores[1].score = 100'000'000;
    // The largest value that fits eight digits is the reference; 100'000'000 is the first that
    // does not fit.
    game.high_scores[2].score = 99'999'999;

    show_high_scores();

    // Each row has its own lit colour, so compare the lit pattern only.
    auto lit_pattern = [](int row) {
        std::vector<uint8_t> pixels = region_of(screen, 220, row_y(row), 80, 10);
        for (uint8_t& p : pixels)
            p = p == 79 - row ? 1 : 0;
        return pixels;
    };
    EXPECT_EQ(lit_pattern(0), lit_pattern(2));
    EXPECT_EQ(lit_pattern(1), lit_pattern(2));
}

// ---- Closing the window while the name is typed ----

// Asks the machine to quit at a given poll, as the window's close button would.
class QuitAtPollBackend : public FakeBackend {
  public:
    explicit QuitAtPollBackend(int poll) : quit_poll_(poll) {}
    void after_time_advance(uint64_t, bool is_poll) override
    {
        // The count rises on polls alone, not on other time advances, and the equality makes the
        // request once.
        if (is_poll && ++polls_ == quit_poll_)
            machine().quit_requested = true;
    }

  private:
    int quit_poll_;
    int polls_ = 0;
};

TEST_F(ScoresTest, ClosingTheWindowDuringNameEntryStoresTheNameTypedSoFar)
{
#ifdef _WIN32
    GTEST_SKIP() << "a death test on Windows runs the test again in a new process, with a folder of its own; "
                    "the window test under Wine stores a name through the real window";
#endif
    for (size_t k = 0; k < 14; ++k)
        game.high_scores[k] = entry_of(std::string(1, static_cast<char>('A' + k)), full_table[k]);
    // The statement runs in a child process, which ends at the quit. The child's table is lost
    // with it, but the file it saves lies in the directory both processes share.
    EXPECT_EXIT(
        {
            // Two polls take "AB", the third finds the quit.
            install_backend(new QuitAtPollBackend(3));
            game.score = 1250;
            push_text("AB");
            enter_high_score();
        },
        ::testing::ExitedWithCode(0), "");

    ASSERT_TRUE(std::filesystem::exists(high_score_file));
    const std::vector<uint8_t> bytes = read_whole_file(high_score_file);
    // Replaces the parent's table, which still holds the old rows. The score 1250 falls between
    // 1300 and 1200, so AB is in row 2 and C has moved to row 3.
    decode_high_scores(bytes.data(), bytes.size());
    EXPECT_EQ(game.high_scores[2], entry_of("AB", 1250));
    EXPECT_EQ(game.high_scores[3], entry_of("C", 1200));
}

} // namespace
