// Name editor: every key of its table in the table's order, and the editor on the screen.
#include <gtest/gtest.h>

#include <set>

#include "scores/name_editor.h"
#include "scores_test_support.h"
#include "screen/layers.h"

namespace {

// Checks how single keys change the name field, and then the whole editing loop on the screen. The
// field is 20 space-padded characters in game.name_buffer, with a cursor from 0 to 19 in
// game.name_cursor. The parameterised test sets both and calls apply_name_key directly, so each
// rule is tested without drawing or polling. EditNameTest instead queues keys and calls edit_name,
// which returns on Enter or a click; without one of them in the input the loop would have no end.
struct NameKeyCase {
    const char* name;
    const char* before;
    uint8_t cursor_before;
    uint16_t key;
    const char* after;
    uint8_t cursor_after;
    // True means the key finishes the entry, which must leave both text and cursor as they were.
    bool ends = false;
};

// The cursors are widened to int because a uint8_t would print as a character. The stream stays in
// hexadecimal until std::dec, which must come before the second cursor.
void PrintTo(const NameKeyCase& c, std::ostream* out)
{
    *out << c.name << " (\"" << c.before << "\" at " << int{c.cursor_before} << ", key 0x" << std::hex
         << c.key << std::dec << " -> \"" << c.after << "\" at " << int{c.cursor_after}
         << (c.ends ? ", ends" : "") << ")";
}

std::string shown(const std::array<uint8_t, 20>& name)
{
    // Brackets show where the padding spaces end.
    std::string text(1, '[');
    text.append(name.begin(), name.end());
    text.push_back(']');
    return text;
}

class NameKeyTest : public ScoresTest, public ::testing::WithParamInterface<NameKeyCase> {};

TEST_P(NameKeyTest, ActsOnTheKey)
{
    const NameKeyCase& c = GetParam();
    game.name_buffer = padded_name(c.before);
    game.name_cursor = c.cursor_before;

    const bool ends = apply_name_key(c.key);

    EXPECT_EQ(shown(game.name_buffer), shown(padded_name(c.after)));
    EXPECT_EQ(game.name_cursor, c.cursor_after);
    EXPECT_EQ(ends, c.ends);
}

// Twenty different letters fill every column, so a shift by one or a lost last character shows in
// the result.
constexpr const char* full = "ABCDEFGHIJKLMNOPQRST";

// Some keys are told by scan code and some by character. 0x4F00 is End, but 0x4F31 types a 1;
// Ctrl+Y and Enter work with any scan code in these cases, while character 8 deletes with scan
// code 0x0E and is ignored with 0x23. Characters from 0x20 to 0x7F type, and 0x84 and 0xC8 do not.
// End goes one past the last filled column, so ABC gives 3, but stops at 19, and a lone character
// in column 0 gives 0. Backspace at 3 removes column 2, pulls the rest left and blanks column 19.
const NameKeyCase name_key_cases[] = {
    {"LeftMovesBack", "ABC", 2, 0x4B00, "ABC", 1},
    {"LeftStopsAtZero", "ABC", 0, 0x4B00, "ABC", 0},
    {"RightMovesOn", "", 5, 0x4D00, "", 6},
    {"RightStopsAtNineteen", "", 19, 0x4D00, "", 19},
    {"DelPullsTheRestLeft", full, 2, 0x5300, "ABDEFGHIJKLMNOPQRST ", 2},
    {"DelAtZero", full, 0, 0x5300, "BCDEFGHIJKLMNOPQRST ", 0},
    {"DelAtNineteenBlanksOnlyIt", full, 19, 0x5300, "ABCDEFGHIJKLMNOPQRS ", 19},
    {"BackspaceAtZeroChangesNothing", "ABC", 0, 0x0E08, "ABC", 0},
    {"BackspaceDeletesBeforeTheCursor", full, 3, 0x0E08, "ABDEFGHIJKLMNOPQRST ", 2},
    {"BackspaceAtNineteen", full, 19, 0x0E08, "ABCDEFGHIJKLMNOPQRT ", 18},
    {"InsOpensASpaceAndDropsTheLast", full, 2, 0x5200, "AB CDEFGHIJKLMNOPQRS", 2},
    {"InsAtZero", full, 0, 0x5200, " ABCDEFGHIJKLMNOPQRS", 0},
    {"InsAtNineteenBlanksOnlyIt", full, 19, 0x5200, "ABCDEFGHIJKLMNOPQRS ", 19},
    {"CtrlYClearsTheField", full, 7, 0x1519, "", 0},
    {"CtrlYIsTestedByItsCharacter", "ABC", 2, 0x0019, "", 0},
    {"HomeGoesToZero", "ABC", 3, 0x4700, "ABC", 0},
    {"EndGoesBehindTheLastCharacter", "ABC", 0, 0x4F00, "ABC", 3},
    {"EndWithInnerSpaces", "A  B", 0, 0x4F00, "A  B", 4},
    {"EndWithACharacterAtEighteen", "                  X", 3, 0x4F00, "                  X", 19},
    {"EndWithTheLastColumnFilled", full, 0, 0x4F00, full, 19},
    {"EndWithOnlyPositionZeroStaysOnIt", "A", 5, 0x4F00, "A", 0},
    {"EndOnAnEmptyField", "", 7, 0x4F00, "", 0},
    {"EnterEnds", "ABC", 1, 0x1C0D, "ABC", 1, true},
    {"ClickEnds", "ABC", 1, 0x000D, "ABC", 1, true},
    {"CtrlMEnds", "ABC", 1, 0x320D, "ABC", 1, true},
    {"EscIsIgnored", "ABC", 1, 0x011B, "ABC", 1},
    {"TabIsIgnored", "ABC", 1, 0x0F09, "ABC", 1},
    {"CtrlHIsNoBackspace", "ABC", 2, 0x2308, "ABC", 2},
    {"FunctionKeyIsIgnored", "ABC", 1, 0x3B00, "ABC", 1},
    {"UpArrowIsIgnored", "ABC", 1, 0x4800, "ABC", 1},
    {"TypingOverwritesAndMovesOn", "ABC", 1, 0x3062, "AbC", 2},
    {"SpaceTypesABlank", "ABC", 1, 0x3920, "A C", 2},
    {"TypingAtNineteenStaysThere", full, 19, 0x2C7A, "ABCDEFGHIJKLMNOPQRSz", 19},
    {"CharacterSevenFTypes", "", 0, 0x0E7F, "\x7F", 1},
    // The keypad with Num Lock on: the scan code of End, but a digit.
    {"KeypadDigitTypes", "", 0, 0x4F31, "1", 1},
    {"CodePageCharacterIsIgnored", "ABC", 1, 0x0084, "ABC", 1},
    {"HighCharacterIsIgnored", "ABC", 1, 0x00C8, "ABC", 1},
};

INSTANTIATE_TEST_SUITE_P(NameKeys, NameKeyTest, ::testing::ValuesIn(name_key_cases),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

TEST_F(ScoresTest, TwentyCharactersFillTheFieldAndLaterOnesLandOnTheLast)
{
    game.name_cursor = 0;
    // The first 19 letters bring the cursor to 19, where it stays; T, U, V and W then overwrite
    // each other and W remains. All columns are written, so the buffer's earlier content does not
    // matter.
    for (char c : std::string("ABCDEFGHIJKLMNOPQRSTUVW"))
        apply_name_key(static_cast<uint8_t>(c));
    EXPECT_EQ(shown(game.name_buffer), shown(padded_name("ABCDEFGHIJKLMNOPQRSW")));
    EXPECT_EQ(game.name_cursor, 19);
}

class EditNameTest : public ScoresTest {
  protected:
    static constexpr int field_x = 20;
    static constexpr int field_y = 60;

    void SetUp() override
    {
        // The base class must run first, because it resets the game state and would wipe a field
        // position set before it.
        ScoresTest::SetUp();
        game.name_field_pos = pixel_index(field_x, field_y);
    }

    // Collects the colours of one ten by ten character cell; column 2 covers x 40 to 49.
    std::set<uint8_t> cell_colours(int column)
    {
        std::set<uint8_t> colours;
        for (int y = field_y; y < field_y + 10; ++y)
            for (int x = field_x + 10 * column; x < field_x + 10 * column + 10; ++x)
                colours.insert(screen[pixel_offset(x, y)]);
        return colours;
    }
};

TEST_F(EditNameTest, EditsUntilEnterAndShowsTheCursorOnGrey)
{
    game.name_cursor = 7; // the editor always starts at 0
    push_keys({'H', 'I', 0x4B00, 'O', 0x1C0D});

    edit_name();

    EXPECT_EQ(shown(game.name_buffer), shown(padded_name("HO")));
    EXPECT_EQ(game.name_cursor, 2);
    // The last drawing before Enter put the cursor on column 2.
    EXPECT_TRUE(cell_colours(2).contains(7));
    EXPECT_FALSE(cell_colours(2).contains(16));
    EXPECT_FALSE(cell_colours(3).contains(7));
    EXPECT_TRUE(cell_colours(3).contains(16));
    // After the return this entry must stand at 16, the colour seen in the cell without the
    // cursor, and not at the cursor's 7.
    EXPECT_EQ(game.glyph_colour_map[0], 16);
}

TEST_F(EditNameTest, SteeringAloneIsIgnored)
{
    // The Shift flags are set without a keystroke, and must neither end the entry nor change the
    // text.
    machine().shift_flags = 0x03;
    push_keys({'X', 0x1C0D});
    edit_name();
    EXPECT_EQ(shown(game.name_buffer), shown(padded_name("X")));
}

TEST_F(EditNameTest, AClickEndsTheEntryLikeEnter)
{
    push_keys({'Q'});
    machine().mouse_presses = 1;
    edit_name();
    EXPECT_EQ(shown(game.name_buffer), shown(padded_name("")));
    // A click acts as Enter and is taken before the key queue, so Q is neither typed nor lost.
    EXPECT_EQ(machine().keys.size(), 1u) << "the click came first; the keystroke waits";
}

TEST_F(EditNameTest, EscDoesNotLeaveTheEditor)
{
    // The E comes after Esc, so it would be missing if Esc had ended the entry, and would not be
    // in column 0 if Esc had typed something.
    push_keys({0x011B, 'E', 0x1C0D});
    edit_name();
    EXPECT_EQ(shown(game.name_buffer), shown(padded_name("E")));
}

} // namespace
