// Fuzzing entry points: the script parser, the picture codecs, the score file, level sets and links.
#include "fuzz_entries.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <span>
#include <string_view>
#include <vector>

#include "core/game_state.h"
#include "hosts/headless/script.h"
#include "level/level_file.h"
#include "level/level_link.h"
#include "scores/high_score_file.h"
#include "screen/codecs.h"
#include "screen/layers.h"
#include "screen/pictures.h"

namespace {

// Feeds arbitrary bytes to the parsers and decoders and checks rules that must hold for whatever
// comes out. An entry returns at the first rule broken, with a text that names it, and an empty
// string means nothing was found. The picture entries decode into static buffers between guard
// bytes, and the score entries work on the global game table, so both set that state up again on
// each call and must not run in two threads at once. Where a writer exists, the result is also
// encoded again and compared.
constexpr size_t entry_bytes = 24;
// A run may carry the decoder past its count by a whole run less one byte.
constexpr size_t longest_run = 255;
// Stands for "not written". A decoder may also produce this value, so a different byte proves a
// write, while an equal one proves nothing.
constexpr uint8_t untouched = 0xA5;

std::string described(std::string_view what, size_t value)
{
    return std::string(what) + " " + std::to_string(value);
}

// A layer with guard bytes on both sides, to see writes beyond its ends.
struct GuardedLayer {
    // The members lie in memory in this order, so a write up to 64 bytes off either end of the
    // layer lands in a guard.
    std::array<uint8_t, 64> before;
    Layer layer;
    std::array<uint8_t, 64> after;
};

bool guards_intact(const GuardedLayer& guarded)
{
    auto intact = [](uint8_t b) { return b == untouched; };
    return std::all_of(guarded.before.begin(), guarded.before.end(), intact) &&
           std::all_of(guarded.after.begin(), guarded.after.end(), intact);
}

uint16_t read_u16(const uint8_t* data)
{
    // Low byte first: the bytes 34 12 (hex) give 0x1234, whatever the byte order of the host.
    return static_cast<uint16_t>(data[0] | data[1] << 8);
}

// The table as decoded must give back the bytes it came from, and blank entries where none came.
std::string check_table_against(const uint8_t* data, size_t size)
{
    // Only whole entries count: 50 bytes, if under the cap, give 50 / 24 = 2 entries, and the last
    // 2 bytes are not compared.
    const size_t whole = std::min(size, high_score_file_bytes) / entry_bytes;
    const auto encoded = encode_high_scores();
    if (!std::equal(encoded.begin(), encoded.begin() + static_cast<long>(whole * entry_bytes), data))
        return "the decoded entries do not encode back to the bytes they came from";
    for (size_t k = whole; k < high_score_count; ++k) {
        const HighScoreEntry& entry = game.high_scores[k];
        const bool blank = entry.score == 0 && std::all_of(entry.name.begin(), entry.name.end(),
                                                           [](uint8_t c) { return c == ' '; });
        if (!blank)
            return described("an entry the file did not supply is not blank:", k);
    }
    return {};
}

} // namespace

// A failed parse has only its error checked; the commands are looked at only when there is none,
// each against the one before it.
std::string fuzz_script_parser(const uint8_t* data, size_t size)
{
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const ParsedScript parsed = parse_script(text);
    // One more than the newlines, so "a\nb" and "a\n" both have 2 lines and empty text has 1.
    const size_t lines = static_cast<size_t>(std::count(text.begin(), text.end(), '\n')) + 1;
    if (parsed.error) {
        const ScriptError& error = *parsed.error;
        // The test against 1 comes first, so a negative line never reaches the cast, where it
        // would turn into a huge number.
        if (error.line < 1 || static_cast<size_t>(error.line) > lines)
            return described("an error on a line that is not there:", static_cast<size_t>(error.line));
        if (error.message.empty())
            return "an error without a message";
        const std::string shown = format_script_error(error);
        if (shown.rfind("script:" + std::to_string(error.line) + ": ", 0) != 0)
            return "the error does not read script:LINE: " + shown;
        return {};
    }
    uint64_t last_time = 0;
    int last_line = 0;
    for (const ScriptCommand& command : parsed.commands) {
        // Equal times pass; only a step back in time is an error.
        if (command.time_us < last_time)
            return described("a command runs before the one above it, on line",
                             static_cast<size_t>(command.line));
        // Equal line numbers pass too, so one line may give several commands.
        if (command.line < last_line || command.line < 1 || static_cast<size_t>(command.line) > lines)
            return described("a command carries a wrong line number:", static_cast<size_t>(command.line));
        const bool writes_file = command.action == ScriptAction::screenshot ||
                                 command.action == ScriptAction::dump ||
                                 command.action == ScriptAction::state;
        if (writes_file && command.path.empty())
            return described("an output command without a file, line", static_cast<size_t>(command.line));
        if (command.action == ScriptAction::text &&
            (command.text.empty() || std::any_of(command.text.begin(), command.text.end(), [](char c) {
                 return keystroke_for_text_character(c) == 0;
             })))
            return described("a text with a character no key types, line", static_cast<size_t>(command.line));
        if (command.action == ScriptAction::shift && (command.value < 0 || command.value > 3))
            return described("shift flags out of range on line", static_cast<size_t>(command.line));
        last_time = command.time_us;
        last_line = command.line;
    }
    return {};
}

std::string fuzz_decode_rle(const uint8_t* data, size_t size)
{
    // Four bytes are the offset and count; an input of exactly four still runs the decoder, on an
    // empty stream.
    if (size < 4)
        return {};
    // Offsets and counts reach a little beyond the layer, where the decoder must stop.
    const size_t offset = read_u16(data) % 66000u;
    // The doubling comes before the remainder, so counts are even: 40000 read gives 80000 % 70000
    // = 10000.
    const size_t count = read_u16(data + 2) * 2u % 70000;
    // Static, so it still holds the bytes of the last call; without the three fills below, old
    // output would be taken for new writes.
    static GuardedLayer guarded;
    guarded.before.fill(untouched);
    guarded.after.fill(untouched);
    guarded.layer.fill(untouched);
    decode_rle(std::span<const uint8_t>(data + 4, size - 4), guarded.layer, offset, count);
    if (!guards_intact(guarded))
        return "the decoder wrote outside the layer";
    const Layer& layer = guarded.layer;
    const size_t first_changed = static_cast<size_t>(
        std::find_if(layer.begin(), layer.end(), [](uint8_t b) { return b != untouched; }) - layer.begin());
    // A layer with no change gives layer.size() above, which is never below this minimum, so
    // writing nothing passes even when the offset lies past the end.
    if (first_changed < std::min(offset, layer.size()))
        return described("the decoder wrote before its offset, at", first_changed);
    // With offset 100 and count 10, bytes from index 365 on must be untouched. When the sum
    // reaches the layer's end the loop has nothing to check, and the guards alone watch for an
    // overrun.
    const size_t end_allowed = offset + count + longest_run;
    for (size_t i = end_allowed; i < layer.size(); ++i) {
        if (layer[i] != untouched)
            return described("the decoder wrote far beyond its count, at", i);
    }
    return {};
}

std::string fuzz_unpack_picture(const uint8_t* data, size_t size)
{
    static GuardedLayer guarded;
    guarded.before.fill(untouched);
    guarded.after.fill(untouched);
    // Zero rather than the guard value: it lies below 192, so a pixel that was skipped cannot pass
    // for a ramp colour.
    guarded.layer.fill(0);
    unpack_packed_picture(std::span<const uint8_t>(data, size), guarded.layer);
    if (!guards_intact(guarded))
        return "the unpacker wrote outside the layer";
    // Three bytes make four pixels: 10 bytes hold 3 whole groups, so 12 pixels, and the odd byte
    // must produce none. The layer's own size caps the groups.
    const size_t pixels = std::min(size / 3, guarded.layer.size() / 4) * 4;
    for (size_t i = 0; i < guarded.layer.size(); ++i) {
        const uint8_t pixel = guarded.layer[i];
        if (i < pixels && pixel < 192)
            return described("an unpacked pixel outside the ramp colours 192-255, at", i);
        if (i >= pixels && pixel != 0)
            return described("the unpacker wrote beyond its whole groups, at", i);
    }
    if (size > 0) {
        // Maps any first byte to a backdrop from 1 to 4; a byte of 6 picks 3.
        const int number = data[0] % 4 + 1;
        unpack_backdrop(number);
        // Only x from 10 to 189 and y from 10 to 199 are held to the ramp colours; pixels outside
        // that area are not looked at.
        for (int y = 10; y < 200; ++y) {
            for (int x = 10; x < 190; ++x) {
                if (backdrop_buffer[pixel_offset(x, y)] < 192)
                    return described("a backdrop pixel outside the ramp colours, backdrop",
                                     static_cast<size_t>(number));
            }
        }
    }
    return {};
}

std::string fuzz_decode_high_scores(const uint8_t* data, size_t size)
{
    // Replaces what the last run left in the table, since the check also reads the entries a short
    // input does not fill.
    game.high_scores = load_values().high_scores;
    decode_high_scores(data, size);
    return check_table_against(data, size);
}

std::string fuzz_load_high_scores(const uint8_t* data, size_t size)
{
    // A table left from before must not show through what the file gives.
    for (HighScoreEntry& entry : game.high_scores) {
        // Neither this name nor the score below counts as blank, so an entry the loader leaves
        // alone is reported.
        entry.name.fill('x');
        entry.score = 12345;
    }
    // A plain write: the loader is under test here, not the atomic save.
    std::FILE* file = std::fopen(high_score_file, "wb");
    if (!file)
        return "the score file could not be written for the loader";
    // An empty input skips fwrite and leaves an empty file, which is a case the loader must handle
    // as well.
    const bool written = size == 0 || std::fwrite(data, 1, size, file) == size;
    // fclose stands first so that the file is closed even after a short write, and so that
    // buffered bytes are out before load_high_scores reads them.
    if (std::fclose(file) != 0 || !written)
        return "the score file could not be written for the loader";
    load_high_scores();
    return check_table_against(data, size);
}

std::string fuzz_level_set(const uint8_t* data, size_t size)
{
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const LevelSetReading reading = read_level_set(text);
    const size_t lines = static_cast<size_t>(std::count(text.begin(), text.end(), '\n')) + 1;
    for (const LevelFileProblem& problem : reading.problems) {
        // A problem may stand one line past the last, but no further; columns have only a lower
        // limit.
        if (problem.line < 1 || static_cast<size_t>(problem.line) > lines + 1 || problem.column < 1 ||
            problem.message.empty())
            return "a problem stands outside the text: line " + std::to_string(problem.line) + ", column " +
                   std::to_string(problem.column);
    }
    // Runs on the levels of refused sets too. Nothing it returns is used: it only has to get
    // through whatever cells the reader produced.
    for (const Level& level : reading.set.levels)
        check_level(level.cells);
    if (!reading.problems.empty())
        return {};
    // A set the game would play: 1 to 163 levels, each keeping every rule, and the same after a write.
    const size_t count = reading.set.levels.size();
    if (count < 1 || count > static_cast<size_t>(most_levels_in_a_set))
        return described("a set of this many levels was taken:", count);
    // Each level takes level_cells bytes and one end mark closes the set, so 2 levels need 2 *
    // level_cells + 1.
    if (level_set_records(reading.set).size() != count * level_cells + 1)
        return "the records are not the levels and the end mark";
    const LevelSetReading again = read_level_set(write_level_set(reading.set));
    // The counts are compared here, before the loop below indexes both sets with the same k.
    if (!again.problems.empty() || again.set.levels.size() != count || again.set.title != reading.set.title)
        return "the written set does not read back as the same set";
    for (size_t k = 0; k < count; ++k)
        if (again.set.levels[k].cells != reading.set.levels[k].cells)
            return described("level", k + 1) + " is not the same once written and read back";
    return {};
}

std::string fuzz_level_link(const uint8_t* data, size_t size)
{
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const LevelLinkReading reading = read_level_link(text);
    if (reading.link) {
        // Holds for the text after inflating, so a short link cannot grow into a set of any size.
        if (reading.link->text.size() > largest_level_set_file_bytes)
            return described("a link inflated past the largest set, to", reading.link->text.size());
        const LevelLinkReading again =
            read_level_link(make_level_link(reading.link->name, reading.link->text));
        // The missing link is tested first, as the comparisons after it dereference again.link.
        if (!again.link || again.link->text != reading.link->text || again.link->name != reading.link->name)
            return "a link made of what a link carried does not carry the same";
    } else if (reading.error.empty()) {
        return "a link was refused without a reason";
    }
    // The bytes as DEFLATE itself, with a small bound: never a byte past it, and what comes
    // out goes through our own writer and back unchanged.
    constexpr size_t bound = 4096;
    std::vector<uint8_t> output;
    std::string error;
    const bool inflated = inflate_raw(std::span<const uint8_t>(data, size), bound, output, error);
    // Checked whether or not the inflate succeeded, so partial output has to keep to the bound as
    // well.
    if (output.size() > bound)
        return described("inflated past its bound, to", output.size());
    if (!inflated && error.empty())
        return "a failed inflate gave no reason";
    if (inflated) {
        std::vector<uint8_t> back;
        // The same bound is enough for the way back, since output has just been shown to fit in
        // it. back is compared only after a successful inflate.
        if (!inflate_raw(deflate_raw(output), bound, back, error) || back != output)
            return "our DEFLATE of an inflated stream does not inflate back to it";
    }
    return {};
}
