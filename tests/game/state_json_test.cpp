// The game record as JSON: every field by name in record order, signed values and the nested tables.
#include <gtest/gtest.h>

#include <algorithm>
#include <regex>
#include <string>
#include <vector>

#include "core/game_state.h"
#include "game/state_json.h"
#include "hosts/headless/headless_backend.h"
#include "pc/machine.h"

namespace {

// Checks the JSON text that format_state_json makes of the global game record. Every test starts
// from a reset record on the headless machine, changes at most a few fields, formats the record
// and reads the text back with small scanners instead of a JSON parser. The scanners depend on
// compact output: a name must be followed by its colon, and by the value or bracket after it, with
// no blanks between.
class StateJsonTest : public ::testing::Test {
  protected:
    void SetUp() override
    {
        reset_game_state();
        use_headless_machine();
    }
};

// The names at the top level of the object, in the order they appear.
std::vector<std::string> top_level_names(const std::string& json)
{
    std::vector<std::string> names;
    int depth = 0;
    for (size_t i = 0; i < json.size(); ++i) {
        const char c = json[i];
        if (c == '{' || c == '[')
            ++depth;
        else if (c == '}' || c == ']')
            --depth;
        else if (c == '"') {
            // A string is skipped in one step, so a bracket inside it cannot change the depth.
            // Escapes are not interpreted: the next quote ends the string.
            const size_t end = json.find('"', i + 1);
            // The colon tells a name from a string value such as "tile". Depth 1 leaves out the
            // names inside nested objects, such as the name and score of a high score entry.
            if (depth == 1 && end + 1 < json.size() && json[end + 1] == ':')
                names.push_back(json.substr(i + 1, end - i - 1));
            i = end;
        }
    }
    return names;
}

// Takes the first match only, so the record's own score must come before those in high_scores. A
// string value keeps its quotes; a missing name gives an empty string.
std::string value_of(const std::string& json, const std::string& name)
{
    const std::regex pattern("\"" + name + "\":(-?[0-9]+|\"[a-z]+\")");
    std::smatch match;
    return std::regex_search(json, match, pattern) ? match[1].str() : "";
}

// The numbers of the array that follows "name": at the first place it appears.
std::vector<long> array_after(const std::string& json, const std::string& name)
{
    std::vector<long> values;
    size_t at = json.find("\"" + name + "\":[");
    if (at == std::string::npos)
        return values;
    // Two quotes, a colon and a bracket: for "name" the numbers start 4 + 4 = 8 characters on.
    at += name.size() + 4;
    while (at < json.size() && json[at] != ']') {
        size_t used = 0;
        // Twelve characters hold any 32-bit value with its sign, and spare a copy of the whole
        // rest for each number.
        values.push_back(std::stol(json.substr(at, 12), &used));
        at += used;
        if (json[at] == ',')
            ++at;
    }
    return values;
}

TEST_F(StateJsonTest, HoldsEveryFieldInRecordOrder)
{
    const std::vector<std::string> record_order(game_state_field_names.begin(), game_state_field_names.end());
    EXPECT_EQ(top_level_names(format_state_json(game)), record_order);
}

TEST_F(StateJsonTest, NumbersArePlainAndSignedFieldsNegative)
{
    game.ball_dx = -1;
    game.ball_dy = -2;
    game.tone_slide = -32768;
    // Above 2^31, so it would come out negative if it were formatted as a signed value.
    game.score = 0xFEDCBA98;
    game.frame_delay_count = 65535;
    game.sound_enabled = 0xFE;
    game.glyph_set = GlyphSet::tile;
    const std::string json = format_state_json(game);
    EXPECT_EQ(value_of(json, "ball_dx"), "-1");
    EXPECT_EQ(value_of(json, "ball_dy"), "-2");
    EXPECT_EQ(value_of(json, "tone_slide"), "-32768");
    EXPECT_EQ(value_of(json, "score"), "4275878552");
    EXPECT_EQ(value_of(json, "frame_delay_count"), "65535");
    EXPECT_EQ(value_of(json, "sound_enabled"), "254");
    EXPECT_EQ(value_of(json, "glyph_set"), "\"tile\"");
    game.glyph_set = GlyphSet::text;
    EXPECT_EQ(value_of(format_state_json(game), "glyph_set"), "\"text\"");
}

TEST_F(StateJsonTest, ByteArraysAndHighScoresHaveTheirFullLength)
{
    // Setting the last entry of each table makes a shortened or shifted array show in its value as
    // well as its length.
    game.level_map[399] = 0x47;
    game.palette_buffer[767] = 63;
    game.glyph_colour_map[255] = 200;
    game.high_scores[13].score = 123456;
    game.high_scores[0].name[0] = 0x81;
    const std::string json = format_state_json(game);

    const std::vector<long> level_map = array_after(json, "level_map");
    ASSERT_EQ(level_map.size(), 400u);
    EXPECT_EQ(level_map[399], 0x47);
    const std::vector<long> palette = array_after(json, "palette_buffer");
    ASSERT_EQ(palette.size(), 768u);
    EXPECT_EQ(palette[767], 63);
    const std::vector<long> colour_map = array_after(json, "glyph_colour_map");
    ASSERT_EQ(colour_map.size(), 256u);
    EXPECT_EQ(colour_map[129], 1) << "entry i is i mod 128 at load";
    EXPECT_EQ(colour_map[255], 200);
    EXPECT_EQ(array_after(json, "name_buffer"), std::vector<long>(20, 32));

    const std::regex entry(R"re(\{"name":\[([0-9,]+)\],"score":([0-9]+)\})re");
    std::vector<std::string> scores;
    for (auto it = std::sregex_iterator(json.begin(), json.end(), entry); it != std::sregex_iterator();
         ++it) {
        // Nineteen commas separate the twenty bytes of a name.
        EXPECT_EQ(std::count((*it)[1].first, (*it)[1].second, ','), 19);
        scores.push_back((*it)[2].str());
    }
    ASSERT_EQ(scores.size(), 14u);
    EXPECT_EQ(scores[13], "123456");
    EXPECT_EQ(array_after(json, "name").front(), 0x81);
}

} // namespace
