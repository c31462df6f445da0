// Picture codecs: run-length items, packed groups, both guards, and a bounded random fuzz of both decoders.
#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "screen/codecs.h"
#include "screen_test_support.h"

namespace {

// Checks two picture decoders, first with small hand-made streams and then with random ones.
// Destinations are filled with this value beforehand, so a byte that changed without being
// expected gives a stray write away. The case tests compare exact output. The fuzz tests cannot
// predict every byte, so they check bounds instead: the guard bands around the layer and the parts
// of the layer that must stay as filled.
constexpr uint8_t untouched = 0xAA;

struct RleCase {
    std::string name;
    std::vector<uint8_t> stream;
    // Index of the first byte to write. It may equal the layer's 64000 bytes, which leaves no room
    // at all.
    size_t offset;
    // Counts bytes produced, not bytes read from the stream.
    size_t count;
    std::vector<uint8_t> written; // the bytes from `offset` on; all others stay untouched
};

// GoogleTest prints a failing case through this operator.
std::ostream& operator<<(std::ostream& out, const RleCase& c)
{
    return out << c.name;
}

class RleItems : public ScreenTest, public ::testing::WithParamInterface<RleCase> {};

TEST_P(RleItems, WriteExactlyTheirBytes)
{
    const RleCase& c = GetParam();
    Layer destination;
    destination.fill(untouched);
    decode_rle(c.stream, destination, c.offset, c.count);

    Layer expected;
    expected.fill(untouched);
    // The expected bytes must fit behind the offset, as this copy has no bound of its own. At
    // offset 64000 the list is empty and nothing is copied.
    std::copy(c.written.begin(), c.written.end(), expected.begin() + static_cast<long>(c.offset));
    // The whole layer is compared, not just the written part. ASSERT stops at the first
    // difference, which could otherwise be reported thousands of times.
    for (size_t i = 0; i < destination.size(); ++i)
        ASSERT_EQ(destination[i], expected[i]) << "at byte " << i;
}

const std::vector<uint8_t> ten_ones(10, 1);

// A run is 0xFF, a length and a value; other bytes stand for themselves. So 05, FF 03 07, 09 gives
// 05 07 07 07 09. The count is tested between items: with a count of 4, a run of ten is still
// written whole and the 02 after it is not. The layer's end does cut a run, so ten bytes from
// offset 63998 leave two. A run whose value is missing writes nothing.
INSTANTIATE_TEST_SUITE_P(
    Codecs, RleItems,
    ::testing::Values(
        RleCase{"LiteralsAroundARun", {0x05, 0xFF, 0x03, 0x07, 0x09}, 0, 5, {0x05, 0x07, 0x07, 0x07, 0x09}},
        RleCase{"EmptyRunWritesNothing", {0xFF, 0x00, 0x33, 0x07, 0x08}, 0, 2, {0x07, 0x08}},
        RleCase{"RunCrossingTheCountIsWrittenWhole", {0xFF, 0x0A, 0x01, 0x02}, 0, 4, ten_ones},
        RleCase{"CountZeroReadsNothing", {0x05, 0x06}, 0, 0, {}},
        RleCase{"StopsWhenTheStreamIsUsedUp", {0x01, 0x02}, 0, 5, {0x01, 0x02}},
        RleCase{"RunCutShortByTheStreamWritesNothing", {0x01, 0xFF, 0x05}, 0, 5, {0x01}},
        RleCase{"MarkerValueOnlyThroughARun", {0xFF, 0x01, 0xFF, 0x04}, 0, 2, {0xFF, 0x04}},
        RleCase{"StopsAfterTheCount", {0x01, 0x02, 0x03}, 0, 2, {0x01, 0x02}},
        RleCase{"StartsAtTheOffset", {0x01, 0xFF, 0x02, 0x09}, 1000, 3, {0x01, 0x09, 0x09}},
        RleCase{"RunNotWrittenPastTheLayer", {0xFF, 0x0A, 0x07}, 63998, 10, {0x07, 0x07}},
        RleCase{"LiteralsNotWrittenPastTheLayer", {0x01, 0x02, 0x03}, 63999, 3, {0x01}},
        RleCase{"OffsetBeyondTheLayerWritesNothing", {0x01}, 64000, 1, {}}),
    [](const ::testing::TestParamInfo<RleCase>& param_info) { return param_info.param.name; });

struct PackedCase {
    std::string name;
    std::vector<uint8_t> group;
    std::vector<uint8_t> pixels;
};

std::ostream& operator<<(std::ostream& out, const PackedCase& c)
{
    return out << c.name;
}

class PackedGroups : public ScreenTest, public ::testing::WithParamInterface<PackedCase> {};

TEST_P(PackedGroups, GiveTheirFourPixels)
{
    const PackedCase& c = GetParam();
    Layer destination;
    destination.fill(untouched);
    unpack_packed_picture(c.group, destination);
    EXPECT_EQ(std::vector<uint8_t>(destination.begin(), destination.begin() + 4), c.pixels);
    // One group of three bytes gives four pixels, so the fifth must keep its filler.
    EXPECT_EQ(destination[4], untouched);
}

// The 24 bits split into four 6-bit fields, highest first, each added to 192, and the two fields
// of each pair change places. The bytes 04 20 C4 hold 1, 2, 3, 4 and come out as 194, 193, 196,
// 195. The results lie between 192 and 255.
INSTANTIATE_TEST_SUITE_P(
    Codecs, PackedGroups,
    ::testing::Values(PackedCase{"FieldsOfEachPairSwapped", {0x04, 0x20, 0xC4}, {194, 193, 196, 195}},
                      PackedCase{"AllOnesIsBlack", {0xFF, 0xFF, 0xFF}, {255, 255, 255, 255}},
                      PackedCase{"AllZerosIsTheBase", {0x00, 0x00, 0x00}, {192, 192, 192, 192}},
                      PackedCase{"EveryFieldDistinct", {0x10, 0x83, 0x0F}, {200, 196, 207, 204}}),
    [](const ::testing::TestParamInfo<PackedCase>& param_info) { return param_info.param.name; });

// The destination layer between two guard bands; nothing may reach them.
struct GuardedLayer {
    // Members are laid out in the order of declaration, so a write just before or just behind the
    // layer lands in one of the bands.
    std::array<uint8_t, 256> before;
    Layer layer;
    std::array<uint8_t, 256> after;
};

bool guards_intact(const GuardedLayer& guarded)
{
    auto intact = [](const std::array<uint8_t, 256>& band) {
        return std::all_of(band.begin(), band.end(), [](uint8_t b) { return b == untouched; });
    };
    return intact(guarded.before) && intact(guarded.after);
}

// A stream rich in run markers and long runs, so that runs cross the count
// and the end of the layer often.
std::vector<uint8_t> random_stream(std::mt19937& random, size_t length)
{
    std::vector<uint8_t> stream(length);
    for (uint8_t& b : stream)
        b = random() % 4 == 0 ? 0xFF : static_cast<uint8_t>(random());
    return stream;
}

TEST(CodecFuzz, DecodeRleNeverWritesOutsideTheDestination)
{
    // The fixed seed makes a failing round repeatable. The standard defines this generator's raw
    // output, and plain remainders keep the values independent of the library's distributions.
    std::mt19937 random(20240611);
    auto guarded = std::make_unique<GuardedLayer>();
    for (int round = 0; round < 3000; ++round) {
        guarded->before.fill(untouched);
        guarded->after.fill(untouched);
        guarded->layer.fill(untouched);
        const std::vector<uint8_t> stream = random_stream(random, random() % 2000);
        // Half the offsets lie in the last 600 positions, 63401 to 64000; the others may be
        // anywhere, the end included.
        const size_t offset = random() % 2 ? 64000 - random() % 600 : random() % 64001;
        // One count in three may reach 69999, more than the layer holds.
        const size_t count = random() % 3 ? random() % 2000 : random() % 70000;
        decode_rle(stream, guarded->layer, offset, count);

        ASSERT_TRUE(guards_intact(*guarded)) << "round " << round;
        ASSERT_TRUE(std::all_of(guarded->layer.begin(), guarded->layer.begin() + static_cast<long>(offset),
                                [](uint8_t b) { return b == untouched; }))
            << "round " << round << ": written before the offset";
    }
}

TEST(CodecFuzz, UnpackNeverWritesOutsideTheDestination)
{
    std::mt19937 random(7);
    auto guarded = std::make_unique<GuardedLayer>();
    for (int round = 0; round < 300; ++round) {
        guarded->before.fill(untouched);
        guarded->after.fill(untouched);
        guarded->layer.fill(untouched);
        // A full layer takes 48000 bytes, so the longer streams hold more groups than fit.
        const std::vector<uint8_t> stream = random_stream(random, random() % 60000);
        unpack_packed_picture(stream, guarded->layer);

        ASSERT_TRUE(guards_intact(*guarded)) << "round " << round;
        // The division comes first and drops an incomplete group: 10 bytes give 3 groups and 12
        // pixels.
        const size_t pixels = std::min<size_t>(stream.size() / 3 * 4, 64000);
        // Unpacked pixels are at least 192 and the filler is 170, so this also finds pixels that
        // were skipped.
        ASSERT_TRUE(std::all_of(guarded->layer.begin(), guarded->layer.begin() + static_cast<long>(pixels),
                                [](uint8_t b) { return b >= 192; }))
            << "round " << round;
        ASSERT_TRUE(std::all_of(guarded->layer.begin() + static_cast<long>(pixels), guarded->layer.end(),
                                [](uint8_t b) { return b == untouched; }))
            << "round " << round << ": written beyond the whole groups";
    }
}

} // namespace
