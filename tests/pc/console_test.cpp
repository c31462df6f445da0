// DOS console services: code page 437 on a terminal, raw bytes when redirected, the key wait.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <set>
#include <string>
#include <vector>

#include "core/game_state.h"
#include "pc/machine.h"
#include "pc/platform.h"
#include "pc/platform_internal.h"

namespace {

std::string utf8_of(std::initializer_list<uint8_t> bytes)
{
    const std::vector<uint8_t> v(bytes);
    return cp437_to_utf8(v.data(), v.size());
}

struct CharacterCase {
    const char* name;
    uint8_t byte;
    const char* utf8;
};

void PrintTo(const CharacterCase& c, std::ostream* out)
{
    *out << c.name;
}

class Cp437Test : public ::testing::TestWithParam<CharacterCase> {};

TEST_P(Cp437Test, ShowsTheCharacterAsUtf8)
{
    EXPECT_EQ(utf8_of({GetParam().byte}), GetParam().utf8);
}

// The expected strings are UTF-8 bytes: 0x81 is U+00FC, so C3 BC. Line feed and carriage return
// must stay control codes, although code page 437 also has pictures for those two bytes.
const CharacterCase character_cases[] = {
    {"Letter", 'A', "A"},
    {"LineFeedStaysControl", 0x0A, "\n"},
    {"CarriageReturnStaysControl", 0x0D, "\r"},
    {"UUmlaut", 0x81, "\xC3\xBC"},
    {"OUmlaut", 0x94, "\xC3\xB6"},
    {"CapitalAUmlaut", 0x8E, "\xC3\x84"},
    {"SharpS", 0xE1, "\xC3\x9F"},
    {"CedillaFirstOfTheUpperHalf", 0x80, "\xC3\x87"},
    {"LightShade", 0xB0, "\xE2\x96\x91"},
    {"DoubleBoxCorner", 0xC9, "\xE2\x95\x94"},
    {"Pesetas", 0x9E, "\xE2\x82\xA7"},
    {"NoBreakSpaceLast", 0xFF, "\xC2\xA0"},
};

INSTANTIATE_TEST_SUITE_P(Characters, Cp437Test, ::testing::ValuesIn(character_cases),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

TEST(Cp437, EveryUpperByteBecomesOneDistinctCharacter)
{
    std::set<std::string> seen;
    // The counter is an int because a uint8_t would wrap from 0xFF to 0 and the loop would not
    // end.
    for (int byte = 0x80; byte <= 0xFF; ++byte) {
        const std::string text = utf8_of({static_cast<uint8_t>(byte)});
        // Two bytes or more in UTF-8 means a character outside ASCII, so no upper byte may fall
        // back to a plain letter or '?'.
        EXPECT_GE(text.size(), 2u) << byte;
        EXPECT_TRUE(seen.insert(text).second) << "byte " << byte << " repeats a character";
    }
}

TEST(Cp437, GermanMessageReadsRight)
{
    // The literal is split after \x81 because a hex escape takes every hex digit that follows:
    // joined to "cken", the c would become part of the number. After \x94 comes a t, which is no
    // hex digit, so no split is needed.
    const std::string bytes =
        "Es wird eine VGA oder eine MCGA Grafikkarte ben\x94tigt. Bitte eine Taste dr\x81"
        "cken.";
    EXPECT_EQ(cp437_to_utf8(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()),
              "Es wird eine VGA oder eine MCGA Grafikkarte benötigt. Bitte eine Taste drücken.");
}

// The length counts the bytes of the sequence, the escape included. Length and code are compared
// for complete sequences only, so the zeros in the other rows are not expectations.
struct SequenceCase {
    const char* name;
    const char* bytes;
    SequenceStatus status;
    size_t length;
    uint8_t code;
};

void PrintTo(const SequenceCase& c, std::ostream* out)
{
    *out << c.name;
}

class TerminalKeyTest : public ::testing::TestWithParam<SequenceCase> {};

TEST_P(TerminalKeyTest, DecodesOneExtendedKey)
{
    const SequenceCase& c = GetParam();
    const TerminalKey key = decode_terminal_key(c.bytes);
    EXPECT_EQ(key.status, c.status);
    if (c.status == SequenceStatus::complete) {
        EXPECT_EQ(key.length, c.length);
        EXPECT_EQ(key.code, c.code);
    }
}

// Up is ESC [ A, three bytes, and gives 0x48; F5 is ESC [ 1 5 ~, five bytes, and gives 0x3F. An
// unknown but finished sequence is complete with code 0, so its bytes can be dropped together and
// its tail is not taken for typed keys. Incomplete means that further bytes could still finish the
// sequence, none that the bytes do not begin one.
const SequenceCase sequence_cases[] = {
    {"LoneEscapeMayGoOn", "\x1b", SequenceStatus::incomplete, 0, 0},
    {"Up", "\x1b[A", SequenceStatus::complete, 3, 0x48},
    {"Down", "\x1b[B", SequenceStatus::complete, 3, 0x50},
    {"Right", "\x1b[C", SequenceStatus::complete, 3, 0x4D},
    {"Left", "\x1b[D", SequenceStatus::complete, 3, 0x4B},
    {"HomeAsLetter", "\x1b[H", SequenceStatus::complete, 3, 0x47},
    {"EndInApplicationMode", "\x1bOF", SequenceStatus::complete, 3, 0x4F},
    {"UpInApplicationMode", "\x1bOA", SequenceStatus::complete, 3, 0x48},
    {"F1", "\x1bOP", SequenceStatus::complete, 3, 0x3B},
    {"F4", "\x1bOS", SequenceStatus::complete, 3, 0x3E},
    {"F5", "\x1b[15~", SequenceStatus::complete, 5, 0x3F},
    {"F6", "\x1b[17~", SequenceStatus::complete, 5, 0x40},
    {"F10", "\x1b[21~", SequenceStatus::complete, 5, 0x44},
    {"F12", "\x1b[24~", SequenceStatus::complete, 5, 0x86},
    {"LinuxConsoleF1", "\x1b[[A", SequenceStatus::complete, 4, 0x3B},
    {"Insert", "\x1b[2~", SequenceStatus::complete, 4, 0x52},
    {"Delete", "\x1b[3~", SequenceStatus::complete, 4, 0x53},
    {"PageDown", "\x1b[6~", SequenceStatus::complete, 4, 0x51},
    {"ShiftedRightIsStillRight", "\x1b[1;2C", SequenceStatus::complete, 6, 0x4D},
    {"UnknownIsConsumedWhole", "\x1b[99~", SequenceStatus::complete, 5, 0},
    {"PartialCsi", "\x1b[1;5", SequenceStatus::incomplete, 0, 0},
    {"PartialSs3", "\x1bO", SequenceStatus::incomplete, 0, 0},
    {"AltLetterIsNoSequence", "\x1bx", SequenceStatus::none, 0, 0},
};

INSTANTIATE_TEST_SUITE_P(Sequences, TerminalKeyTest, ::testing::ValuesIn(sequence_cases),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

// Standard input or output swapped for a pipe for the length of a test.
class RedirectedStream {
  public:
    // Flushing first sends text already buffered in stdout to the old target and not into the
    // pipe. Standard input gets the pipe's read end, another descriptor the write end; the test
    // works on the opposite end.
    explicit RedirectedStream(int fd) : fd_(fd)
    {
        std::fflush(stdout);
        saved_ = dup(fd_);
        if (pipe(pipe_) != 0)
            ADD_FAILURE() << "no pipe";
        dup2(fd == STDIN_FILENO ? pipe_[0] : pipe_[1], fd_);
    }
    // Putting the saved descriptor back also closes the copy of the pipe end that stood in its
    // place.
    ~RedirectedStream()
    {
        dup2(saved_, fd_);
        close(saved_);
        close_write_end();
        close(pipe_[0]);
    }
    void write_text(const std::string& text)
    {
        ASSERT_EQ(write(pipe_[1], text.data(), text.size()), ssize_t(text.size()));
    }
    // A reader meets the end of input only when no write end is open. The -1 keeps the destructor
    // from closing the same number again, when it might already belong to another file.
    void close_write_end()
    {
        if (pipe_[1] >= 0)
            close(pipe_[1]);
        pipe_[1] = -1;
    }
    std::string read_available()
    {
        // The write end is still open when a test reads back, so a blocking read would wait for
        // ever once the pipe is empty. Now it returns -1 and the loop ends.
        fcntl(pipe_[0], F_SETFL, O_NONBLOCK);
        std::string text;
        char buffer[512];
        ssize_t got;
        while ((got = read(pipe_[0], buffer, sizeof buffer)) > 0)
            text.append(buffer, static_cast<size_t>(got));
        return text;
    }

  private:
    int fd_;
    int saved_ = -1;
    int pipe_[2] = {-1, -1};
};

TEST(Console, RedirectedOutputGetsTheBytesAsTheyStand)
{
    RedirectedStream out(STDOUT_FILENO);
    // The text holds 0x81 and a line feed before a carriage return, so a conversion to UTF-8 or a
    // change of line ends would show.
    const std::string bytes = "dr\x81"
                              "cken\n\r";
    platform_console_write(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
    EXPECT_EQ(out.read_available(), bytes);
}

TEST(Console, RedirectedKeyWaitReadsOneByteAndReturnsAtTheEndOfInput)
{
    RedirectedStream in(STDIN_FILENO);
    // Not a terminal: an escape sequence is three plain bytes.
    in.write_text("a\x1b[A");
    // With the write end open, the fifth read would wait for more instead of meeting the end of
    // input.
    in.close_write_end();
    EXPECT_EQ(platform_console_read_key(), 'a');
    EXPECT_EQ(platform_console_read_key(), 0x1B);
    EXPECT_EQ(platform_console_read_key(), '[');
    EXPECT_EQ(platform_console_read_key(), 'A');
    // The end of input reads as Enter, at once and again.
    EXPECT_EQ(platform_console_read_key(), 0x0D);
    EXPECT_EQ(platform_console_read_key(), 0x0D);
}

// Standard input on a pseudo-terminal, as when the game runs in a terminal window.
class TerminalInput {
  public:
    // If openpty fails, saved_ stays -1, which ok() reports and the destructor takes as nothing to
    // restore.
    TerminalInput()
    {
        if (openpty(&master_, &slave_, nullptr, nullptr, nullptr) != 0)
            return;
        saved_ = dup(STDIN_FILENO);
        dup2(slave_, STDIN_FILENO);
    }
    ~TerminalInput()
    {
        if (saved_ >= 0) {
            dup2(saved_, STDIN_FILENO);
            close(saved_);
        }
        close(slave_);
        close(master_);
    }
    bool ok() const { return saved_ >= 0; }
    void type(const std::string& bytes)
    {
        ASSERT_EQ(write(master_, bytes.data(), bytes.size()), ssize_t(bytes.size()));
    }
    // Standard input is the same terminal as slave_, so what the key wait changes through one is
    // seen through the other.
    termios settings() const
    {
        termios t{};
        tcgetattr(slave_, &t);
        return t;
    }

  private:
    int master_ = -1;
    int slave_ = -1;
    int saved_ = -1;
};

TEST(Console, TerminalKeyWaitTakesACursorKeyWholeAndRestoresTheTerminal)
{
    TerminalInput terminal;
    ASSERT_TRUE(terminal.ok());
    const termios before = terminal.settings();
    // The check that line mode comes back means something only if it was on at the start.
    ASSERT_TRUE(before.c_lflag & ICANON);
    terminal.type("\x1b[Ax");
    // An extended key takes two reads, as on DOS: first 0, then its code. The first call therefore
    // has to leave the code for the second.
    EXPECT_EQ(platform_console_read_key(), 0);
    EXPECT_EQ(platform_console_read_key(), 0x48);
    EXPECT_EQ(platform_console_read_key(), 'x') << "the byte after the sequence is the next key";
    const termios after = terminal.settings();
    EXPECT_EQ(after.c_lflag, before.c_lflag) << "line editing and echo are back";
}

TEST(Console, TerminalKeyWaitReadsAKeyWithoutWaitingForEnter)
{
    TerminalInput terminal;
    ASSERT_TRUE(terminal.ok());
    // No line end is typed, so a read in line mode would not return.
    terminal.type("q");
    EXPECT_EQ(platform_console_read_key(), 'q');
    // Esc alone, with nothing after it, is Esc.
    terminal.type("\x1b");
    // A lone escape could still begin a sequence, so the wait has to give up on further bytes at
    // some point and hand out the escape itself.
    EXPECT_EQ(platform_console_read_key(), 0x1B);
    // Function key F5 as xterm sends it.
    terminal.type("\x1b[15~");
    EXPECT_EQ(platform_console_read_key(), 0);
    EXPECT_EQ(platform_console_read_key(), 0x3F);
}

} // namespace
