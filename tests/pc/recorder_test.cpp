// Recorded input: the script format, and that a replay takes each event at the poll that saw it.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "hosts/headless/script.h"
#include "pc/input_recorder.h"
#include "pc/virtual_clock.h"

namespace {

// A file that cannot be opened gives empty text instead of an error, so the command counts checked
// by the tests are what would notice it.
std::string read_file(const std::filesystem::path& path)
{
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

class Recorder : public testing::Test {
  protected:
    void SetUp() override
    {
        // The process id and the test's name keep test processes that run at the same time off
        // each other's files.
        path = std::filesystem::temp_directory_path() /
               ("korvantis-record-" + std::to_string(::getpid()) + "-" +
                testing::UnitTest::GetInstance()->current_test_info()->name() + ".txt");
    }
    // Removing a path that was never created is no error, which the test of the failing open
    // relies on.
    void TearDown() override { std::filesystem::remove(path); }
    std::filesystem::path path;
};

TEST(RecorderTime, MillisecondsWithThreeDecimalsRoundedDown)
{
    EXPECT_EQ(InputRecorder::format_time(0), "0.000");
    // One BIOS tick is 54.925... ms.
    EXPECT_EQ(InputRecorder::format_time(clock_units_per_tick), "54.925");
    // 60 s falls between two clock units. The conversion takes the lower one, which lies just
    // short of 60000 ms and so prints as 59999.999; one unit more crosses the mark.
    EXPECT_EQ(InputRecorder::format_time(ns_to_clock_units(60'000'000'000ull)), "59999.999");
    EXPECT_EQ(InputRecorder::format_time(ns_to_clock_units(60'000'000'000ull) + 1), "60000.000");
}

TEST_F(Recorder, WritesEveryEventAsTheScriptRunnerReadsIt)
{
    const uint64_t at = 123456789;
    {
        // The block ends the recorder's life, so the file is read back only after both finish and
        // the destructor have run.
        InputRecorder recorder;
        std::string error;
        ASSERT_TRUE(recorder.open(path.string(), error)) << error;
        recorder.record_level_set("00112233445566ff", "Castles");
        recorder.record_key(at, 0x1C0D);
        // Same time as the key before it, so only the order in the file keeps the two apart. The
        // zero high byte must survive the text as well.
        recorder.record_key(at, 0x00B9);
        recorder.record_click(at + 1000);
        recorder.record_mouse(at + 2000, -40);
        recorder.record_shift(at + 3000, 0);
        recorder.record_shift(at + 3000, 1);
        recorder.record_shift(at + 3000, 2);
        recorder.record_shift(at + 3000, 3);
        recorder.finish(at + 4000);
    }
    const ParsedScript script = parse_script(read_file(path));
    ASSERT_FALSE(script.error.has_value()) << *script.error;
    ASSERT_TRUE(script.level_set);
    EXPECT_EQ(script.level_set->hash, "00112233445566ff");
    EXPECT_EQ(script.level_set->name, "Castles");
    // Two keys, one click, one mouse move, four shift states and the quit that finish adds make
    // nine; the level set is kept apart from the commands.
    ASSERT_EQ(script.commands.size(), 9u);
    EXPECT_EQ(script.commands[0].action, ScriptAction::key);
    EXPECT_EQ(script.commands[0].key, 0x1C0D);
    EXPECT_EQ(script.commands[1].key, 0x00B9);
    EXPECT_EQ(script.commands[2].action, ScriptAction::click);
    EXPECT_EQ(script.commands[3].action, ScriptAction::mouse);
    EXPECT_EQ(script.commands[3].value, -40);
    for (size_t flags = 0; flags < 4; ++flags) {
        EXPECT_EQ(script.commands[4 + flags].action, ScriptAction::shift);
        EXPECT_EQ(script.commands[4 + flags].value, static_cast<int32_t>(flags));
    }
    EXPECT_EQ(script.commands[8].action, ScriptAction::quit);
}

TEST_F(Recorder, ReplayTakesEachEventAtThePollThatSawIt)
{
    // Polls are at least one poll's cost apart; try many phases of the clock.
    std::vector<uint64_t> polls;
    // With p for input_poll_units the polls fall at p, 4p, 13p, 40p and so on, so neighbours are
    // at least 3p apart.
    for (uint64_t at = input_poll_units; at < 40'000'000; at = at * 3 + input_poll_units)
        polls.push_back(at);
    {
        InputRecorder recorder;
        std::string error;
        ASSERT_TRUE(recorder.open(path.string(), error)) << error;
        for (uint64_t at : polls)
            recorder.record_click(at);
        recorder.finish(polls.back());
    }
    const ParsedScript script = parse_script(read_file(path));
    ASSERT_FALSE(script.error.has_value()) << *script.error;
    ASSERT_EQ(script.commands.size(), polls.size() + 1);
    for (size_t i = 0; i < polls.size(); ++i) {
        SCOPED_TRACE(testing::Message() << "poll at " << polls[i] << " units");
        const uint64_t due = ns_to_clock_units(script.commands[i].time_us * 1000);
        // A script time rounded up could fall after its poll, and the replay would then take the
        // event one poll late.
        EXPECT_LE(due, polls[i]);
        // The poll before came at least input_poll_units earlier, when the event was not yet due,
        // so it cannot be taken too soon either.
        EXPECT_GT(due, polls[i] - input_poll_units);
    }
}

TEST_F(Recorder, ReportsAFileThatCannotBeCreated)
{
    InputRecorder recorder;
    std::string error;
    // The folder is missing, so open must fail, name the path in its error and leave the recorder
    // closed.
    EXPECT_FALSE(recorder.open("/nonexistent-dir/record.txt", error));
    EXPECT_NE(error.find("/nonexistent-dir/record.txt"), std::string::npos);
    EXPECT_FALSE(recorder.is_open());
    recorder.record_key(1, 0x011B); // harmless when closed
}

} // namespace
