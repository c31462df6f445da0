// Level sets in links: base64url and raw DEFLATE, both ways, with every read bounded.
#include "level/level_link.h"

#include <algorithm>
#include <array>
#include <initializer_list>

namespace {

// ---- DEFLATE's constant tables (RFC 1951, 3.2.5 and 3.2.7) ----

constexpr int end_of_block = 256;
// Entry i belongs to symbol 257 + i: the shortest length it stands for, to which the value of its
// length_extra bits is added. Length 20 is entry 12, base 19: symbol 269 and two extra bits
// holding 1.
constexpr std::array<uint16_t, 29> length_base = {3,  4,  5,  6,   7,   8,   9,   10,  11, 13,
                                                  15, 17, 19, 23,  27,  31,  35,  43,  51, 59,
                                                  67, 83, 99, 115, 131, 163, 195, 227, 258};
constexpr std::array<uint8_t, 29> length_extra = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                                  2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
// Read the same way by distance symbol. A distance of 21, one row of 20 codes and its line feed,
// is entry 8: base 17 and three extra bits holding 4.
constexpr std::array<uint16_t, 30> distance_base = {
    1,   2,   3,   4,   5,   7,    9,    13,   17,   25,   33,   49,   65,    97,    129,
    193, 257, 385, 513, 769, 1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
constexpr std::array<uint8_t, 30> distance_extra = {0, 0, 0, 0, 1, 1, 2, 2,  3,  3,  4,  4,  5,  5,  6,
                                                    6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};
// The order in which a dynamic block gives the lengths of its code-length code.
constexpr std::array<uint8_t, 19> code_length_order = {16, 17, 18, 0, 8,  7, 9,  6, 10, 5,
                                                       11, 4,  12, 3, 13, 2, 14, 1, 15};
constexpr int longest_code = 15;
constexpr size_t window_size = 32768;
constexpr size_t shortest_match = 3;
constexpr size_t longest_match = 258;

constexpr std::string_view base64url_alphabet =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";

// Pieces of a message or a link end to end (GCC 12 warns wrongly about `"literal" + string` chains).
std::string joined(std::initializer_list<std::string_view> pieces)
{
    std::string text;
    for (const std::string_view piece : pieces)
        text.append(piece);
    return text;
}

// Bits of a DEFLATE stream, least significant first; running out is an error, never a read past the end.
class BitReader {
  public:
    explicit BitReader(std::span<const uint8_t> input) : input_(input) {}

    // Takes in bytes until `count` bits are held, each new byte above those already there. Fewer
    // than 8 bits are left after a read, so with counts up to 13, as used here, 32 bits are ample.
    // A count of 0 gives 0 without input, which symbols without extra bits rely on.
    bool read(int count, uint32_t& value)
    {
        while (held_ < count) {
            if (next_ == input_.size())
                return false;
            bits_ |= static_cast<uint32_t>(input_[next_++]) << held_;
            held_ += 8;
        }
        value = bits_ & ((1u << count) - 1);
        bits_ >>= count;
        held_ -= count;
        return true;
    }
    // To the next byte boundary, for a stored block.
    void skip_to_byte() { bits_ = 0, held_ = 0; }
    bool read_byte(uint8_t& byte)
    {
        if (next_ == input_.size())
            return false;
        byte = input_[next_++];
        return true;
    }

  private:
    std::span<const uint8_t> input_;
    size_t next_ = 0;
    uint32_t bits_ = 0;
    int held_ = 0;
};

// A canonical Huffman code: how many codes of each length, and the symbols in code order.
struct HuffmanCode {
    std::array<uint16_t, longest_code + 1> count{};
    std::array<uint16_t, 288> symbol{};
};

// False for lengths that ask for more codes than the bits can give.
bool build_code(HuffmanCode& code, const uint8_t* lengths, int symbols)
{
    code.count.fill(0);
    for (int s = 0; s < symbols; ++s)
        ++code.count[lengths[s]];
    // `left` is the number of bit patterns still free at each length: it doubles with every bit
    // and loses the codes given out. Three codes of length 1 make it 2 - 3 = -1, and the code is
    // refused. Patterns left over at the end are accepted; decode_symbol answers -1 for them.
    int left = 1;
    for (int length = 1; length <= longest_code; ++length) {
        left = left * 2 - code.count[static_cast<size_t>(length)];
        if (left < 0)
            return false;
    }
    // Where each length's symbols begin in `symbol`. For lengths 2, 1, 2 of symbols 0, 1, 2 the
    // offsets of lengths 1 and 2 are 0 and 1, and `symbol` becomes 1, 0, 2. The array has an entry
    // beyond length 15, since the loop writes at length + 1.
    std::array<uint16_t, longest_code + 2> offset{};
    for (int length = 1; length <= longest_code; ++length)
        offset[static_cast<size_t>(length + 1)] = static_cast<uint16_t>(
            offset[static_cast<size_t>(length)] + code.count[static_cast<size_t>(length)]);
    for (int s = 0; s < symbols; ++s)
        if (lengths[s] != 0)
            code.symbol[offset[lengths[s]]++] = static_cast<uint16_t>(s);
    return true;
}

// The next symbol, or -1 for the end of input or a code that no symbol has.
int decode_symbol(BitReader& bits, const HuffmanCode& code)
{
    // `first` is the first code of the current length and `index` the place of its symbol. With
    // lengths 2, 1, 2 and the bits 1 0: value 1 is not below 0 + 1, so index becomes 1 and first
    // 2; then value 2 is the first code of length 2, and symbol[1] is 0.
    int value = 0;
    int first = 0;
    int index = 0;
    for (int length = 1; length <= longest_code; ++length) {
        uint32_t bit = 0;
        if (!bits.read(1, bit))
            return -1;
        value |= static_cast<int>(bit);
        const int count = code.count[static_cast<size_t>(length)];
        if (value - first < count)
            return code.symbol[static_cast<size_t>(index + value - first)];
        index += count;
        first = (first + count) << 1;
        value <<= 1;
    }
    return -1;
}

// The block methods share the reader, so each starts where the last one stopped, and append to the
// same output, which also serves as the window that matches copy from. A method that returns false
// has set `error`, and the decoding is over.
struct Inflater {
    BitReader bits;
    size_t most;
    std::vector<uint8_t>& output;
    std::string& error;

    bool fail(std::string message)
    {
        error = std::move(message);
        return false;
    }
    bool too_large()
    {
        return fail(joined(
            {"inflates to more than ", std::to_string(most), " bytes, more than any level set can be"}));
    }

    bool stored_block()
    {
        // The reader holds less than a whole byte between reads, so dropping what it holds loses
        // just the padding. It must happen before read_byte, which passes over held bits.
        bits.skip_to_byte();
        std::array<uint8_t, 4> header{};
        for (uint8_t& byte : header)
            if (!bits.read_byte(byte))
                return fail("ends inside a stored block's header");
        // Both numbers come low byte first: 05 00 FA FF is length 5 with its complement 0xFFFA.
        const unsigned length = static_cast<unsigned>(header[0] | header[1] << 8);
        const unsigned complement = static_cast<unsigned>(header[2] | header[3] << 8);
        if ((length ^ 0xFFFFu) != complement)
            return fail("has a stored block whose length does not match its complement");
        if (output.size() + length > most)
            return too_large();
        for (unsigned i = 0; i < length; ++i) {
            uint8_t byte = 0;
            if (!bits.read_byte(byte))
                return fail("ends inside a stored block");
            output.push_back(byte);
        }
        return true;
    }

    bool coded_block(const HuffmanCode& literals, const HuffmanCode& distances)
    {
        for (;;) {
            const int symbol = decode_symbol(bits, literals);
            if (symbol < 0)
                return fail("has a code that stands for nothing, or ends inside a block");
            if (symbol < end_of_block) {
                if (output.size() == most)
                    return too_large();
                output.push_back(static_cast<uint8_t>(symbol));
                continue;
            }
            if (symbol == end_of_block)
                return true;
            const size_t length_code = static_cast<size_t>(symbol - 257);
            // The fixed code also has patterns for symbols 286 and 287, which stand for no length;
            // they come out as 29 and 30 here.
            if (length_code >= length_base.size())
                return fail("has a length code beyond the table");
            uint32_t extra = 0;
            if (!bits.read(length_extra[length_code], extra))
                return fail("ends inside a length");
            const size_t length = length_base[length_code] + extra;
            const int distance_code = decode_symbol(bits, distances);
            if (distance_code < 0 || static_cast<size_t>(distance_code) >= distance_base.size())
                return fail("has a distance code that stands for nothing");
            if (!bits.read(distance_extra[static_cast<size_t>(distance_code)], extra))
                return fail("ends inside a distance");
            const size_t distance = distance_base[static_cast<size_t>(distance_code)] + extra;
            // The output so far is all there is to copy from; a larger distance would index before
            // its first byte.
            if (distance > output.size())
                return fail("refers back before its start");
            if (output.size() + length > most)
                return too_large();
            // One byte at a time, because a match may reach into what it is writing: after "a",
            // distance 1 and length 4 add "aaaa". The size grows with each push, so the same
            // distance moves forward by itself.
            for (size_t i = 0; i < length; ++i)
                output.push_back(output[output.size() - distance]);
        }
    }

    bool fixed_block()
    {
        // write_fixed_symbol holds the codes that follow from these lengths, so the two must
        // agree. Symbols 286 and 287 have to be counted although coded_block refuses them: without
        // them the 9-bit codes would begin at 0x18C instead of 0x190.
        std::array<uint8_t, 288> lengths{};
        std::fill(lengths.begin(), lengths.begin() + 144, 8);
        std::fill(lengths.begin() + 144, lengths.begin() + 256, 9);
        std::fill(lengths.begin() + 256, lengths.begin() + 280, 7);
        std::fill(lengths.begin() + 280, lengths.end(), 8);
        HuffmanCode literals;
        build_code(literals, lengths.data(), 288);
        std::array<uint8_t, 30> distance_lengths{};
        distance_lengths.fill(5);
        HuffmanCode distances;
        build_code(distances, distance_lengths.data(), 30);
        return coded_block(literals, distances);
    }

    bool dynamic_block()
    {
        uint32_t literal_count = 0;
        uint32_t distance_count = 0;
        uint32_t length_count = 0;
        if (!bits.read(5, literal_count) || !bits.read(5, distance_count) || !bits.read(4, length_count))
            return fail("ends inside a block's header");
        // The header stores each count less its minimum. Five bits reach 257 + 31 = 288 literals
        // and 1 + 31 = 32 distances, hence the test below, which keeps the counts inside
        // `lengths`.
        literal_count += 257;
        distance_count += 1;
        length_count += 4;
        if (literal_count > 286 || distance_count > 30)
            return fail("has a block with more codes than there are symbols");
        std::array<uint8_t, 19> code_lengths{};
        for (uint32_t i = 0; i < length_count; ++i) {
            uint32_t value = 0;
            if (!bits.read(3, value))
                return fail("ends inside a block's header");
            code_lengths[code_length_order[i]] = static_cast<uint8_t>(value);
        }
        HuffmanCode length_code;
        if (!build_code(length_code, code_lengths.data(), 19))
            return fail("has a code-length code with too many codes");

        // Literal and distance lengths share one array because a repeat may run from the first set
        // into the second.
        std::array<uint8_t, 286 + 30> lengths{};
        const uint32_t total = literal_count + distance_count;
        for (uint32_t i = 0; i < total;) {
            const int symbol = decode_symbol(bits, length_code);
            if (symbol < 0)
                return fail("has a code length that stands for nothing");
            if (symbol < 16) {
                lengths[i++] = static_cast<uint8_t>(symbol);
                continue;
            }
            // Symbol 16 repeats the previous length 3-6 times, 17 gives 3-10 zeros and 18 gives
            // 11-138; `repeated` stays 0 for the latter two.
            uint8_t repeated = 0;
            uint32_t times = 0;
            if (symbol == 16) {
                if (i == 0)
                    return fail("repeats a code length before the first");
                repeated = lengths[i - 1];
                if (!bits.read(2, times))
                    return fail("ends inside a block's header");
                times += 3;
            } else if (!bits.read(symbol == 17 ? 3 : 7, times)) {
                return fail("ends inside a block's header");
            } else {
                times += symbol == 17 ? 3 : 11;
            }
            if (i + times > total)
                return fail("repeats code lengths past their end");
            std::fill_n(lengths.begin() + i, times, repeated);
            i += times;
        }
        // Without a code for the end mark coded_block could stop only by an error, so the block is
        // refused before it starts.
        if (lengths[end_of_block] == 0)
            return fail("has a block that cannot end");
        HuffmanCode literals;
        HuffmanCode distances;
        if (!build_code(literals, lengths.data(), static_cast<int>(literal_count)) ||
            !build_code(distances, lengths.data() + literal_count, static_cast<int>(distance_count)))
            return fail("has a code with too many codes");
        return coded_block(literals, distances);
    }
};

// Bits out, least significant first; Huffman codes go most significant first, so they are turned.
class BitWriter {
  public:
    // `value` must have no bits above `count`, since nothing masks them. Between calls fewer than
    // 8 bits are held, so the longest value written here, 13 bits, fits.
    void write(uint32_t value, int count)
    {
        bits_ |= value << held_;
        held_ += count;
        while (held_ >= 8) {
            bytes_.push_back(static_cast<uint8_t>(bits_));
            bits_ >>= 8;
            held_ -= 8;
        }
    }
    // Turns the code end for end so that write, which sends the lowest bit first, sends the code's
    // highest bit first: 110 goes in as 011.
    void write_code(uint32_t code, int length)
    {
        uint32_t turned = 0;
        for (int i = 0; i < length; ++i)
            turned |= ((code >> i) & 1u) << (length - 1 - i);
        write(turned, length);
    }
    std::vector<uint8_t> finish()
    {
        if (held_ > 0)
            bytes_.push_back(static_cast<uint8_t>(bits_));
        return std::move(bytes_);
    }

  private:
    std::vector<uint8_t> bytes_;
    uint32_t bits_ = 0;
    int held_ = 0;
};

// The fixed code of a literal or length symbol.
void write_fixed_symbol(BitWriter& out, int symbol)
{
    if (symbol < 144)
        out.write_code(static_cast<uint32_t>(0x30 + symbol), 8);
    else if (symbol < 256)
        out.write_code(static_cast<uint32_t>(0x190 + symbol - 144), 9);
    else if (symbol < 280)
        out.write_code(static_cast<uint32_t>(symbol - 256), 7);
    else
        out.write_code(static_cast<uint32_t>(0xC0 + symbol - 280), 8);
}

// The last entry of `bases` that is not above `value`.
template <size_t N> size_t table_index(const std::array<uint16_t, N>& bases, size_t value)
{
    // Needs a value no smaller than bases[0]. Length 20 stops at 19, entry 12, as 23 is already
    // above it; 258 gets the last entry.
    size_t index = 0;
    while (index + 1 < N && bases[index + 1] <= value)
        ++index;
    return index;
}

// Leaves out ':' so that the first one in a link ends the name, and both slashes so that a name
// cannot lead into a folder.
bool is_name_character(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
           c == '-' || c == '_';
}

} // namespace

std::vector<uint8_t> deflate_raw(std::span<const uint8_t> input)
{
    // One block of the fixed code, with matches found through the last few places each
    // three bytes were seen: a level set repeats itself row after row, which is all this needs.
    constexpr size_t hash_size = 4096;
    // The most places compared for one position; without a limit, long runs of one code would make
    // position after position walk a long chain.
    constexpr int tries = 16;
    // `head` has the latest place for each hash and `previous` the one before each place, with -1
    // at the end. Following them goes from the nearest place backwards.
    std::vector<int> head(hash_size, -1);
    std::vector<int> previous(input.size(), -1);
    // Needs three bytes from `at` on, which both callers check. Different bytes may share a hash;
    // that costs a try and no more, as the search compares the bytes themselves.
    const auto hash_at = [&input](size_t at) {
        return (static_cast<size_t>(input[at]) * 0x9E37u ^ static_cast<size_t>(input[at + 1]) * 0x1F3Du ^
                input[at + 2]) %
               hash_size;
    };
    const auto remember = [&](size_t at) {
        if (at + shortest_match > input.size())
            return;
        const size_t hash = hash_at(at);
        previous[at] = head[hash];
        head[hash] = static_cast<int>(at);
    };

    BitWriter out;
    out.write(1, 1); // the final block
    out.write(1, 2); // of the fixed code
    size_t at = 0;
    while (at < input.size()) {
        size_t best_length = 0;
        size_t best_distance = 0;
        if (at + shortest_match <= input.size()) {
            int candidate = head[hash_at(at)];
            for (int t = 0; t < tries && candidate >= 0 && at - static_cast<size_t>(candidate) <= window_size;
                 ++t) {
                const size_t from = static_cast<size_t>(candidate);
                size_t length = 0;
                // `from + length` may pass `at`: the match then overlaps the bytes it produces,
                // which the bytewise copy in coded_block reproduces.
                while (length < longest_match && at + length < input.size() &&
                       input[from + length] == input[at + length])
                    ++length;
                // Strictly longer, so of equal matches the nearest wins, and a near distance takes
                // no more extra bits than a far one.
                if (length > best_length) {
                    best_length = length;
                    best_distance = at - from;
                }
                candidate = previous[from];
            }
        }
        if (best_length >= shortest_match) {
            const size_t length_code = table_index(length_base, best_length);
            write_fixed_symbol(out, static_cast<int>(257 + length_code));
            out.write(static_cast<uint32_t>(best_length - length_base[length_code]),
                      length_extra[length_code]);
            const size_t distance_code = table_index(distance_base, best_distance);
            out.write_code(static_cast<uint32_t>(distance_code), 5);
            out.write(static_cast<uint32_t>(best_distance - distance_base[distance_code]),
                      distance_extra[distance_code]);
            for (size_t k = 0; k < best_length; ++k)
                remember(at + k);
            at += best_length;
        } else {
            write_fixed_symbol(out, input[at]);
            // Comes after the search, so that a place is not found as its own match at distance 0.
            remember(at);
            ++at;
        }
    }
    // Written for empty input too, which becomes the two bytes 03 00.
    write_fixed_symbol(out, end_of_block);
    return out.finish();
}

bool inflate_raw(std::span<const uint8_t> input, size_t most, std::vector<uint8_t>& output,
                 std::string& error)
{
    output.clear();
    Inflater inflater{BitReader(input), most, output, error};
    // Blocks follow one another in the same bits, so the next header is read right behind the last
    // block. Each round uses at least three bits, so the loop ends with the input at the latest.
    for (;;) {
        uint32_t final = 0;
        uint32_t type = 0;
        if (!inflater.bits.read(1, final) || !inflater.bits.read(2, type))
            return inflater.fail("ends before its last block");
        bool ok = false;
        if (type == 0)
            ok = inflater.stored_block();
        else if (type == 1)
            ok = inflater.fixed_block();
        else if (type == 2)
            ok = inflater.dynamic_block();
        else
            return inflater.fail("has a block of a kind DEFLATE does not have");
        if (!ok)
            return false;
        if (final)
            return true;
    }
}

std::string encode_base64url(std::span<const uint8_t> bytes)
{
    std::string text;
    text.reserve((bytes.size() + 2) / 3 * 4);
    // Three bytes make a 24-bit group, written as four characters. A short last group gives one
    // character more than it has bytes, and no '=' is added: the byte FF becomes "_w".
    for (size_t i = 0; i < bytes.size(); i += 3) {
        const size_t count = std::min<size_t>(3, bytes.size() - i);
        uint32_t group = static_cast<uint32_t>(bytes[i]) << 16;
        if (count > 1)
            group |= static_cast<uint32_t>(bytes[i + 1]) << 8;
        if (count > 2)
            group |= bytes[i + 2];
        for (size_t k = 0; k <= count; ++k)
            text += base64url_alphabet[(group >> (18 - 6 * k)) & 0x3F];
    }
    return text;
}

bool decode_base64url(std::string_view text, std::vector<uint8_t>& bytes)
{
    bytes.clear();
    // One character over a multiple of four carries 6 bits, too few for a byte, so no encoding has
    // that length.
    if (text.size() % 4 == 1)
        return false;
    uint32_t group = 0;
    int held = 0;
    for (const char c : text) {
        const size_t value = base64url_alphabet.find(c);
        if (value == std::string_view::npos)
            return false;
        group = group << 6 | static_cast<uint32_t>(value);
        held += 6;
        if (held >= 8) {
            held -= 8;
            bytes.push_back(static_cast<uint8_t>(group >> held));
            // Keeps just the bits not yet used, so `group` stays small however long the text is.
            // For "_w", 12 bits give the byte FF and leave 4.
            group &= (1u << held) - 1;
        }
    }
    return true;
}

LevelLinkReading read_level_link(std::string_view fragment)
{
    LevelLinkReading reading;
    if (fragment.starts_with('#'))
        fragment.remove_prefix(1);
    if (fragment.size() + 1 > longest_level_link) {
        reading.error = joined({"the link is ", std::to_string(fragment.size() + 1),
                                " characters long, longer than any level set's link can be (",
                                std::to_string(longest_level_link), ")"});
        return reading;
    }
    if (!fragment.starts_with(level_link_key)) {
        reading.error =
            joined({"the link holds no level set (it does not begin with #", level_link_key, ")"});
        return reading;
    }
    fragment.remove_prefix(level_link_key.size());
    const size_t colon = fragment.find(':');
    const std::string_view name = fragment.substr(0, colon);
    // The order matters: name.front() may be asked only once the name is known not to be empty. A
    // missing ':' makes `name` the whole rest, which the first test refuses.
    const bool name_ok = colon != std::string_view::npos && !name.empty() &&
                         name.size() <= longest_level_link_name && name.front() != '.' &&
                         std::all_of(name.begin(), name.end(), is_name_character);
    if (!name_ok) {
        reading.error =
            joined({"the link's set has no plain file name before its ':' (letters, digits, '.', '-' "
                    "and '_', at most ",
                    std::to_string(longest_level_link_name), ")"});
        return reading;
    }
    std::vector<uint8_t> compressed;
    if (!decode_base64url(fragment.substr(colon + 1), compressed)) {
        reading.error = "the link's set is not in base64url";
        return reading;
    }
    std::vector<uint8_t> text;
    std::string error;
    // The same limit as in read_level_set, so a text that passes here is not refused there for its
    // size. Its rows and cells are not looked at yet.
    if (!inflate_raw(compressed, largest_level_set_file_bytes, text, error)) {
        reading.error = joined({"the link's set ", error});
        return reading;
    }
    reading.link = LevelLink{std::string(name), std::string(text.begin(), text.end())};
    return reading;
}

// Neither the name nor the length of the result is checked here; for read_level_link to accept the
// link, the caller has to keep within its limits.
std::string make_level_link(std::string_view name, std::string_view text)
{
    const std::vector<uint8_t> compressed =
        deflate_raw(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
    return joined({"#", level_link_key, name, ":", encode_base64url(compressed)});
}
