// DOS console services: the message on standard output and the key wait without echo.
#include <array>
#include <string>

#include "os/os.h"
#include "pc/code_page_437.h"
#include "pc/platform.h"
#include "pc/platform_internal.h"

namespace {

// Extended codes DOS delivers after the 0 of a cursor or function key.
namespace extended {
constexpr uint8_t f1 = 0x3B;
constexpr uint8_t f6 = 0x40;
constexpr uint8_t f11 = 0x85;
constexpr uint8_t f12 = 0x86;
constexpr uint8_t home = 0x47;
constexpr uint8_t up = 0x48;
constexpr uint8_t page_up = 0x49;
constexpr uint8_t left = 0x4B;
constexpr uint8_t right = 0x4D;
constexpr uint8_t end = 0x4F;
constexpr uint8_t down = 0x50;
constexpr uint8_t page_down = 0x51;
constexpr uint8_t insert = 0x52;
constexpr uint8_t del = 0x53;
} // namespace extended

constexpr uint8_t escape = 0x1B;
// A sequence's later bytes follow the ESC within this time, or it was Esc alone.
constexpr int sequence_gap_ms = 50;
// What the key wait gives at the end of input: as if Enter were pressed.
constexpr uint8_t end_of_input_key = 0x0D;

struct LetterKey {
    char letter;
    uint8_t code;
};

// The last letter of ESC [ ... or ESC O ... sequences.
constexpr std::array<LetterKey, 10> final_letter_keys = {{
    {'A', extended::up},
    {'B', extended::down},
    {'C', extended::right},
    {'D', extended::left},
    {'H', extended::home},
    {'F', extended::end},
    {'P', extended::f1},
    {'Q', extended::f1 + 1},
    {'R', extended::f1 + 2},
    {'S', extended::f1 + 3},
}};

struct NumberKey {
    int number;
    uint8_t code;
};

// ESC [ n ~ as VT220-style terminals send it.
constexpr std::array<NumberKey, 20> tilde_number_keys = {{
    {1, extended::home},    {2, extended::insert},    {3, extended::del},     {4, extended::end},
    {5, extended::page_up}, {6, extended::page_down}, {7, extended::home},    {8, extended::end},
    {11, extended::f1},     {12, extended::f1 + 1},   {13, extended::f1 + 2}, {14, extended::f1 + 3},
    {15, extended::f1 + 4}, {17, extended::f6},       {18, extended::f6 + 1}, {19, extended::f6 + 2},
    {20, extended::f6 + 3}, {21, extended::f6 + 4},   {23, extended::f11},    {24, extended::f12},
}};

uint8_t code_for_final_letter(char letter)
{
    for (const LetterKey& key : final_letter_keys) {
        if (key.letter == letter)
            return key.code;
    }
    return 0;
}

uint8_t code_for_tilde_number(int number)
{
    for (const NumberKey& key : tilde_number_keys) {
        if (key.number == number)
            return key.code;
    }
    return 0;
}

// The terminal in raw mode for one key wait, put back after it.
class RawTerminal {
  public:
    RawTerminal() { os::begin_raw_input(); }
    ~RawTerminal() { restore(); }
    void restore()
    {
        if (active_)
            os::end_raw_input();
        active_ = false;
    }
    RawTerminal(const RawTerminal&) = delete;
    RawTerminal& operator=(const RawTerminal&) = delete;

  private:
    bool active_ = true;
};

// Bytes read ahead of a sequence that turned out not to be one, and the
// second half of an extended key still to be delivered.
std::string unread_bytes;

// One byte from standard input: false at the end of input or on an error.
// A quit signal during the wait is answered at once.
bool read_byte(uint8_t& byte, RawTerminal* terminal)
{
    for (;;) {
        const os::ConsoleRead got = os::read_console_byte(byte);
        if (got == os::ConsoleRead::byte)
            return true;
        if (got == os::ConsoleRead::interrupted) {
            if (platform_quit_pending()) {
                if (terminal)
                    terminal->restore();
                platform_answer_quit_request();
            }
            continue;
        }
        return false;
    }
}

bool byte_follows_soon()
{
    return os::console_byte_within(sequence_gap_ms);
}

uint8_t read_terminal_key()
{
    RawTerminal terminal;
    uint8_t byte = 0;
    if (!read_byte(byte, &terminal))
        return end_of_input_key;
    if (byte != escape)
        return byte;
    std::string sequence(1, static_cast<char>(escape));
    for (;;) {
        const TerminalKey key = decode_terminal_key(sequence);
        if (key.status == SequenceStatus::complete) {
            unread_bytes.push_back(static_cast<char>(key.code));
            return 0;
        }
        if (key.status == SequenceStatus::none || !byte_follows_soon() || !read_byte(byte, &terminal))
            break;
        sequence.push_back(static_cast<char>(byte));
    }
    // Esc on its own: whatever came after it is the next key.
    unread_bytes.append(sequence, 1);
    return escape;
}

} // namespace

std::string cp437_to_utf8(const uint8_t* bytes, size_t count)
{
    std::string text;
    text.reserve(count * 2);
    for (size_t i = 0; i < count; ++i) {
        const uint8_t byte = bytes[i];
        if (byte < 0x80) {
            text.push_back(static_cast<char>(byte));
            continue;
        }
        const char16_t unicode = cp437_upper_half[byte - 0x80];
        if (unicode < 0x800) {
            text.push_back(static_cast<char>(0xC0 | (unicode >> 6)));
            text.push_back(static_cast<char>(0x80 | (unicode & 0x3F)));
        } else {
            text.push_back(static_cast<char>(0xE0 | (unicode >> 12)));
            text.push_back(static_cast<char>(0x80 | ((unicode >> 6) & 0x3F)));
            text.push_back(static_cast<char>(0x80 | (unicode & 0x3F)));
        }
    }
    return text;
}

TerminalKey decode_terminal_key(std::string_view bytes)
{
    TerminalKey key;
    if (bytes.empty() || static_cast<uint8_t>(bytes[0]) != escape)
        return key;
    if (bytes.size() == 1) {
        key.status = SequenceStatus::incomplete;
        return key;
    }
    const char introducer = bytes[1];
    if (introducer == 'O') {
        // SS3: ESC O and one letter.
        if (bytes.size() == 2) {
            key.status = SequenceStatus::incomplete;
            return key;
        }
        key.status = SequenceStatus::complete;
        key.length = 3;
        key.code = code_for_final_letter(bytes[2]);
        return key;
    }
    if (introducer != '[')
        return key;
    // The Linux console sends F1-F5 as ESC [ [ A to E.
    if (bytes.size() >= 3 && bytes[2] == '[') {
        if (bytes.size() == 3) {
            key.status = SequenceStatus::incomplete;
            return key;
        }
        key.status = SequenceStatus::complete;
        key.length = 4;
        if (bytes[3] >= 'A' && bytes[3] <= 'E')
            key.code = static_cast<uint8_t>(extended::f1 + (bytes[3] - 'A'));
        return key;
    }
    // CSI: parameter bytes, intermediate bytes, one final byte.
    int first_number = -1;
    bool in_first_number = true;
    for (size_t i = 2; i < bytes.size(); ++i) {
        const auto c = static_cast<uint8_t>(bytes[i]);
        if (c >= 0x30 && c <= 0x3F) {
            if (c >= '0' && c <= '9' && in_first_number)
                first_number = (first_number < 0 ? 0 : first_number) * 10 + (c - '0');
            else
                in_first_number = false;
            if (first_number > 999)
                first_number = 999;
            continue;
        }
        if (c >= 0x20 && c <= 0x2F) {
            in_first_number = false;
            continue;
        }
        key.status = SequenceStatus::complete;
        key.length = i + 1;
        if (c == '~')
            key.code = code_for_tilde_number(first_number);
        else
            key.code = code_for_final_letter(static_cast<char>(c));
        return key;
    }
    key.status = SequenceStatus::incomplete;
    return key;
}

void platform_console_write(const uint8_t* bytes, size_t count)
{
    // Redirected output gets the bytes as they stand; a terminal gets them readable.
    std::string translated;
    const char* data = reinterpret_cast<const char*>(bytes);
    size_t size = count;
    if (os::output_is_terminal()) {
        translated = cp437_to_utf8(bytes, count);
        data = translated.data();
        size = translated.size();
    }
    os::write_console(data, size);
}

uint8_t platform_console_read_key()
{
    if (!unread_bytes.empty()) {
        const auto byte = static_cast<uint8_t>(unread_bytes.front());
        unread_bytes.erase(0, 1);
        return byte;
    }
    if (os::input_is_terminal())
        return read_terminal_key();
    uint8_t byte = 0;
    if (!read_byte(byte, nullptr))
        return end_of_input_key;
    return byte;
}
