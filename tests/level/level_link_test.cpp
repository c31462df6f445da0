// Level sets in links: DEFLATE both ways against zlib's, base64url, and links that are refused, bombs among
// them.
#include <gtest/gtest.h>
#include <zlib.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "level/level_link.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Read in binary, so that the text taken from a link can be compared with it byte for byte.
std::string builtin_text()
{
    std::ifstream in(std::string(KORVANTIS_ASSETS_DIR) + "/levels.txt", std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

Bytes bytes_of(std::string_view text)
{
    return Bytes(text.begin(), text.end());
}

// zlib's raw DEFLATE of the bytes, with one of its strategies: the reference our inflater must read.
Bytes zlib_deflate(const Bytes& input, int level, int strategy)
{
    // Negative window bits make zlib write raw DEFLATE, with no header or checksum around it, and
    // a window of 32 KB. That is the form inflate_raw reads.
    z_stream stream{};
    EXPECT_EQ(deflateInit2(&stream, level, Z_DEFLATED, -15, 9, strategy), Z_OK);
    // deflateBound gives the most the output can take, so one call with Z_FINISH reaches the end
    // of the stream and no loop is needed.
    Bytes output(deflateBound(&stream, static_cast<uLong>(input.size())) + 16);
    stream.next_in = const_cast<Bytef*>(input.data());
    stream.avail_in = static_cast<uInt>(input.size());
    stream.next_out = output.data();
    stream.avail_out = static_cast<uInt>(output.size());
    EXPECT_EQ(deflate(&stream, Z_FINISH), Z_STREAM_END);
    output.resize(stream.total_out);
    deflateEnd(&stream);
    return output;
}

Bytes zlib_inflate(const Bytes& input, size_t expected_size)
{
    z_stream stream{};
    EXPECT_EQ(inflateInit2(&stream, -15), Z_OK);
    // The spare byte gives the empty sample a buffer to point to, as zlib refuses a null one. It
    // also makes a stream that is one byte too long show up in the size.
    Bytes output(expected_size + 1);
    stream.next_in = const_cast<Bytef*>(input.data());
    stream.avail_in = static_cast<uInt>(input.size());
    stream.next_out = output.data();
    stream.avail_out = static_cast<uInt>(output.size());
    EXPECT_EQ(inflate(&stream, Z_FINISH), Z_STREAM_END);
    output.resize(stream.total_out);
    inflateEnd(&stream);
    return output;
}

struct Sample {
    std::string name;
    Bytes bytes;
};

std::vector<Sample> samples()
{
    // The fixed seed gives the same noise in every run, so a failure can be repeated.
    std::mt19937 random(7);
    // More than the 65,535 bytes a stored block can hold, so storing it takes several blocks.
    Bytes noise(70000);
    for (uint8_t& b : noise)
        b = static_cast<uint8_t>(random());
    Bytes runs;
    // Runs of 1 to 300 bytes, some of them longer than the 258 bytes of DEFLATE's longest match.
    // Together they make 451,500 bytes, below the bound of 1 << 20 used for inflating.
    for (int k = 0; k < 3000; ++k)
        runs.insert(runs.end(), static_cast<size_t>(k % 300 + 1), static_cast<uint8_t>(k));
    return {{"Empty", {}}, {"BuiltInSet", bytes_of(builtin_text())}, {"Noise", noise}, {"LongRuns", runs}};
}

TEST(Deflate, ReadsWhatZlibWritesInEveryStrategyAndZlibReadsWhatWeWrite)
{
    for (const Sample& sample : samples()) {
        SCOPED_TRACE(sample.name);
        // Level 0 stores the bytes unpacked, Z_FIXED keeps to the fixed codes, Z_HUFFMAN_ONLY uses
        // no matches and Z_RLE only matches at distance 1. Between them the reader meets the
        // different kinds of block.
        for (const auto& [level, strategy] :
             {std::pair{0, Z_DEFAULT_STRATEGY}, std::pair{1, Z_DEFAULT_STRATEGY},
              std::pair{9, Z_DEFAULT_STRATEGY}, std::pair{6, Z_FIXED}, std::pair{6, Z_HUFFMAN_ONLY},
              std::pair{6, Z_RLE}}) {
            SCOPED_TRACE("zlib level " + std::to_string(level) + ", strategy " + std::to_string(strategy));
            Bytes out;
            std::string error;
            ASSERT_TRUE(inflate_raw(zlib_deflate(sample.bytes, level, strategy), 1 << 20, out, error))
                << error;
            EXPECT_EQ(out, sample.bytes);
        }
        const Bytes ours = deflate_raw(sample.bytes);
        // zlib reads our output first: a mistake shared by our writer and reader would cancel out
        // in the round trip below.
        EXPECT_EQ(zlib_inflate(ours, sample.bytes.size()), sample.bytes);
        Bytes back;
        std::string error;
        ASSERT_TRUE(inflate_raw(ours, 1 << 20, back, error)) << error;
        EXPECT_EQ(back, sample.bytes);
    }
}

TEST(LevelLink, CarriesASetAndItsNameAndIsShortForOne)
{
    const std::string text = builtin_text();
    const std::string link = make_level_link("korvantis.txt", text);
    // The link is the key, the name, a colon and the packed text, in that order. good_data()
    // relies on this form too.
    ASSERT_EQ(link.rfind("#levels=korvantis.txt:", 0), 0u);
    const LevelLinkReading reading = read_level_link(link);
    ASSERT_TRUE(reading.link) << reading.error;
    EXPECT_EQ(reading.link->name, "korvantis.txt");
    EXPECT_EQ(reading.link->text, text);
    EXPECT_TRUE(read_level_link(link.substr(1)).link) << "the '#' may be left off";
    // 22 levels of 9 KB travel in a link of a few KB.
    EXPECT_LT(link.size(), text.size() / 2);
    std::printf("the built-in set: %zu bytes of text, a link of %zu characters\n", text.size(), link.size());
}

TEST(LevelLink, TheLargestSetStillFits)
{
    std::mt19937 random(11);
    std::string text;
    // Random characters from '#' to '|' hardly repeat, and a text of this size is the largest a
    // set may have. It breaks the rules for levels, but a link only carries the text and doesn't
    // check it as a set.
    while (text.size() < largest_level_set_file_bytes)
        text += static_cast<char>('#' + random() % 90);
    text.resize(largest_level_set_file_bytes);
    // Stored blocks are the most a DEFLATE writer ever makes of it.
    const Bytes stored = zlib_deflate(bytes_of(text), 0, Z_DEFAULT_STRATEGY);
    // base64url makes four characters of every three bytes, so the link is about a third longer
    // than the stored data.
    const std::string link = "#levels=big.txt:" + encode_base64url(stored);
    EXPECT_LE(link.size(), longest_level_link);
    const LevelLinkReading reading = read_level_link(link);
    ASSERT_TRUE(reading.link) << reading.error;
    EXPECT_EQ(reading.link->text, text);
}

TEST(LevelLink, ABombIsRefusedFastAndNeverInflatedPastTheLargestSet)
{
    // 16 MiB of spaces deflate to some 16 KB: the link a crafted page might carry.
    const Bytes spaces(16u << 20, ' ');
    const std::string link =
        "#levels=bomb.txt:" + encode_base64url(zlib_deflate(spaces, 9, Z_DEFAULT_STRATEGY));
    // The link has to be within the allowed length, or it would be refused for that and never get
    // as far as inflating.
    ASSERT_LE(link.size(), longest_level_link);
    const auto start = std::chrono::steady_clock::now();
    const LevelLinkReading reading = read_level_link(link);
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_FALSE(reading.link);
    EXPECT_EQ(reading.error, "the link's set inflates to more than " +
                                 std::to_string(largest_level_set_file_bytes) +
                                 " bytes, more than any level set can be");
    EXPECT_LT(took, std::chrono::milliseconds(500));

    Bytes out;
    std::string error;
    // The same data with a bound of 1000 bytes, given to the inflater directly: it must fail, and
    // the output must not have grown past the bound by then.
    EXPECT_FALSE(inflate_raw(zlib_deflate(spaces, 9, Z_DEFAULT_STRATEGY), 1000, out, error));
    EXPECT_LE(out.size(), 1000u) << "not a byte past the bound";
}

// A link and a piece of the message it must be refused with. Matching a piece leaves the rest of
// the wording free to change.
struct BadLink {
    std::string name;
    std::string link;
    std::string error_part;
};

std::ostream& operator<<(std::ostream& out, const BadLink& c)
{
    return out << c.name;
}

class BadLinks : public ::testing::TestWithParam<BadLink> {};

TEST_P(BadLinks, AreRefusedWithTheirReason)
{
    const LevelLinkReading reading = read_level_link(GetParam().link);
    EXPECT_FALSE(reading.link);
    EXPECT_NE(reading.error.find(GetParam().error_part), std::string::npos) << reading.error;
}

std::string good_data()
{
    // Cuts the 14 characters of "#levels=a.txt:" off a good link. Cases with a bad name use this
    // data, so that the name is the only thing wrong with them.
    return make_level_link("a.txt", "abc").substr(std::string("#levels=a.txt:").size());
}

// Some of the data worked out: "AAAAA" leaves one character over, 6 bits, too few for a byte. In
// 0x07 the lowest bit marks the last block and the next two give type 3, which is reserved. The
// stored block claims length 5, but its complement would be 0xFFFA, not 5. The bytes 0x03 0x02
// 0x00 begin a fixed-code block with a match of length 3 at distance 1, before any byte was
// written.
INSTANTIATE_TEST_SUITE_P(
    Links, BadLinks,
    ::testing::Values(
        BadLink{"TooLong", "#levels=a.txt:" + std::string(longest_level_link, 'A'),
                "longer than any level set's"},
        BadLink{"NoKey", "#scores=a.txt:" + good_data(), "holds no level set"},
        BadLink{"NoName", "#levels=:" + good_data(), "no plain file name"},
        BadLink{"NoColon", "#levels=" + good_data(), "no plain file name"},
        BadLink{"NameWithAFolder", "#levels=../vostrum.dat:" + good_data(), "no plain file name"},
        BadLink{"NameWithASlash", "#levels=x/y.txt:" + good_data(), "no plain file name"},
        BadLink{"HiddenName", "#levels=.profile:" + good_data(), "no plain file name"},
        BadLink{"NameTooLong", "#levels=" + std::string(65, 'n') + ":" + good_data(), "no plain file name"},
        BadLink{"PlainBase64", "#levels=a.txt:ab+/", "not in base64url"},
        BadLink{"Padding", "#levels=a.txt:" + good_data() + "==", "not in base64url"},
        BadLink{"LengthNoEncodingHas", "#levels=a.txt:AAAAA", "not in base64url"},
        BadLink{"Truncated", "#levels=a.txt:" + good_data().substr(0, 2), "ends inside a block"},
        BadLink{"ReservedBlockType", "#levels=a.txt:" + encode_base64url(Bytes{0x07}),
                "a kind DEFLATE does not have"},
        BadLink{"StoredLengthWithoutItsComplement",
                "#levels=a.txt:" + encode_base64url(Bytes{0x01, 5, 0, 5, 0}),
                "does not match its complement"},
        BadLink{"DistanceBeforeTheStart", "#levels=a.txt:" + encode_base64url(Bytes{0x03, 0x02, 0x00}),
                "refers back before its start"}),
    [](const ::testing::TestParamInfo<BadLink>& param_info) { return param_info.param.name; });

TEST(Base64url, EncodesAndDecodesEveryLength)
{
    Bytes bytes;
    // Lengths 0 to 9 go through each remainder by three several times, and so each way the text
    // can end.
    for (int n = 0; n < 10; ++n) {
        const std::string text = encode_base64url(bytes);
        // This is 4n / 3 rounded up: 1 byte gives 2 characters, 2 give 3, 3 give 4.
        EXPECT_EQ(text.size(), (bytes.size() * 4 + 2) / 3) << "no padding";
        Bytes back;
        ASSERT_TRUE(decode_base64url(text, back)) << text;
        EXPECT_EQ(back, bytes);
        bytes.push_back(static_cast<uint8_t>(0xF0 + n));
    }
    // The bits split into 62, 63 and 60. The first two are where base64url differs from plain
    // base64, with '-' and '_' for '+' and '/'.
    EXPECT_EQ(encode_base64url(bytes_of("\xfb\xff")), "-_8");
}

} // namespace
