// Bounded fuzzing in the ordinary suite: the libFuzzer entry points fed random and mutated inputs for a few
// seconds.
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <iostream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "core/game_state.h"
#include "fuzz_entries.h"
#include "hosts/headless/headless_backend.h"
#include "pc/machine.h"
#include "program_run.h"
#include "screen/stored_assets.h"
#include "temp_folder.h"

namespace {

using Bytes = std::vector<uint8_t>;
using Entry = std::string (*)(const uint8_t*, size_t);

// A fixed seed makes each case draw the same random numbers on every run. The inputs repeat too as
// long as the seeds load in the same order, which a directory listing doesn't promise. How many
// are tried depends on the machine's speed.
constexpr uint64_t fuzz_seed = 0x46555A5A;
constexpr size_t largest_input = 70'000;

// The time is for each case, so the seven cases at 2.0 take about 14 seconds together. Text that
// is no number reads as 0 and is raised to 0.1.
double fuzz_seconds()
{
    if (const char* text = std::getenv("KORVANTIS_FUZZ_SECONDS"))
        return std::max(0.1, std::atof(text));
    return 2.0;
}

struct FuzzCase {
    std::string name;
    // Returns an empty string when the input kept every check, or else what broke.
    Entry entry;
    std::string seed_folder; // under fuzz/seeds
};

// GoogleTest prints the parameter through this, so a failure names the case and not its raw bytes.
std::ostream& operator<<(std::ostream& out, const FuzzCase& fuzz)
{
    return out << fuzz.name;
}

// The committed seeds, and the stored pictures as streams the decoders really meet.
std::vector<Bytes> load_seeds(const FuzzCase& fuzz)
{
    std::vector<Bytes> seeds;
    const reliability::fs::path folder = reliability::fs::path(KORVANTIS_FUZZ_SEEDS) / fuzz.seed_folder;
    // With an error code, a folder that can't be opened gives an empty listing and no exception; a
    // case without stored pictures then fails the test's seed count check.
    std::error_code ignored;
    for (const auto& file : reliability::fs::directory_iterator(folder, ignored))
        seeds.push_back(reliability::read_bytes(file.path()));
    if (fuzz.seed_folder == "decode_rle") {
        for (const auto& picture : {title_picture, side_panel_picture, high_score_header}) {
            Bytes seed{0x00, 0x00, 0x00, 0x7D}; // offset 0, count 64000
            seed.insert(seed.end(), picture.begin(), picture.end());
            seeds.push_back(seed);
        }
    }
    if (fuzz.seed_folder == "unpack_picture")
        seeds.emplace_back(backdrop_pictures[1].begin(), backdrop_pictures[1].end());
    // The empty input is a seed of every case, so the list is never empty and the test asks for
    // more than one.
    seeds.emplace_back();
    return seeds;
}

// One new input: random bytes, or a seed with a few bytes flipped, inserted, cut or repeated.
class Mutator {
  public:
    explicit Mutator(uint64_t seed) : random_(seed) {}

    // One input in eight is 0 to 599 random bytes; the others are a copy of one seed after one to
    // eight edits, so the seeds themselves never change.
    Bytes next(const std::vector<Bytes>& seeds)
    {
        if (pick(8) == 0) {
            Bytes bytes(pick(600));
            for (uint8_t& b : bytes)
                b = static_cast<uint8_t>(random_());
            return bytes;
        }
        Bytes bytes = seeds[pick(seeds.size())];
        const size_t edits = 1 + pick(8);
        for (size_t i = 0; i < edits; ++i)
            edit(bytes);
        // Repeats and insertions can push a long seed past the limit, so the cut comes after the
        // last edit.
        if (bytes.size() > largest_input)
            bytes.resize(largest_input);
        return bytes;
    }

  private:
    uint64_t pick(uint64_t count) { return count == 0 ? 0 : random_() % count; }

    void edit(Bytes& bytes)
    {
        // Bytes that mean something to the decoders come more often than others.
        static constexpr std::array<uint8_t, 10> telling{0x00, 0xFF, '\n', '\r', ' ',
                                                         '.',  '0',  '9',  '#',  0x80};
        // The position may be one past the last byte, which lets an insertion append. The other
        // edits then do nothing, so an empty input can only grow by an insertion.
        const size_t at = pick(bytes.size() + 1);
        switch (pick(5)) {
        case 0:
            if (at < bytes.size())
                bytes[at] = static_cast<uint8_t>(random_());
            break;
        case 1:
            bytes.insert(bytes.begin() + static_cast<long>(at), telling[pick(telling.size())]);
            break;
        case 2:
            // Cuts 1 to 16 bytes, stopping at the end: at position 10 of 12 bytes, a pick of 5
            // would reach 16, so only the last 2 go.
            if (at < bytes.size())
                bytes.erase(bytes.begin() + static_cast<long>(at),
                            bytes.begin() + static_cast<long>(std::min(bytes.size(), at + 1 + pick(16))));
            break;
        case 3:
            if (at < bytes.size())
                bytes.resize(at);
            break;
        default:
            if (at < bytes.size()) {
                // The piece is copied out first, because a vector can't insert a range of its own
                // elements.
                const Bytes piece(bytes.begin() + static_cast<long>(at),
                                  bytes.begin() +
                                      static_cast<long>(std::min(bytes.size(), at + 1 + pick(64))));
                bytes.insert(bytes.begin() + static_cast<long>(pick(bytes.size() + 1)), piece.begin(),
                             piece.end());
            }
            break;
        }
    }

    std::mt19937_64 random_;
};

std::string shown_input(const Bytes& bytes)
{
    std::ostringstream text;
    // The size goes out before the switch to hex, which stays in force for the bytes after it.
    // They have no leading zero: a newline shows as "a".
    text << bytes.size() << " bytes:";
    for (size_t i = 0; i < std::min<size_t>(bytes.size(), 256); ++i)
        text << ' ' << std::hex << static_cast<int>(bytes[i]);
    if (bytes.size() > 256)
        text << " ...";
    return text.str();
}

class BoundedFuzzTest : public ::testing::TestWithParam<FuzzCase> {
  protected:
    // Runs once per case and not per input, so whatever state an entry leaves behind is there for
    // the next input.
    void SetUp() override
    {
        reset_game_state();
        use_headless_machine();
        ASSERT_TRUE(folder_.ok());
    }

    TempFolder folder_; // the game's files land here, never beside the test
};

TEST_P(BoundedFuzzTest, EveryInputKeepsTheDecodersChecks)
{
    const FuzzCase& fuzz = GetParam();
    const std::vector<Bytes> seeds = load_seeds(fuzz);
    ASSERT_GT(seeds.size(), 1u) << "no seeds found for " << fuzz.name;
    // Unchanged seeds go first, so a failure further down comes from a generated input.
    for (const Bytes& seed : seeds) {
        const std::string broken = fuzz.entry(seed.data(), seed.size());
        ASSERT_EQ(broken, "") << "a seed already breaks it: " << shown_input(seed);
    }

    Mutator mutator(fuzz_seed);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(fuzz_seconds());
    uint64_t inputs = 0;
    while (std::chrono::steady_clock::now() < deadline) {
        // The clock is read once per 16 inputs, so a case may run past its deadline by the rest of
        // a batch.
        for (int i = 0; i < 16; ++i, ++inputs) {
            const Bytes input = mutator.next(seeds);
            const std::string broken = fuzz.entry(input.data(), input.size());
            ASSERT_EQ(broken, "") << "input " << inputs << " of seed " << fuzz_seed << ", "
                                  << shown_input(input);
        }
    }
    std::cout << fuzz.name << ": " << inputs << " inputs in " << fuzz_seconds() << " s\n";
}

INSTANTIATE_TEST_SUITE_P(
    Decoders, BoundedFuzzTest,
    ::testing::Values(FuzzCase{"script_parser", fuzz_script_parser, "script_parser"},
                      FuzzCase{"decode_rle", fuzz_decode_rle, "decode_rle"},
                      FuzzCase{"unpack_picture", fuzz_unpack_picture, "unpack_picture"},
                      FuzzCase{"decode_high_scores", fuzz_decode_high_scores, "decode_high_scores"},
                      FuzzCase{"load_high_scores", fuzz_load_high_scores, "load_high_scores"},
                      FuzzCase{"level_set", fuzz_level_set, "level_set"},
                      FuzzCase{"level_link", fuzz_level_link, "level_link"}),
    [](const ::testing::TestParamInfo<FuzzCase>& param_info) { return param_info.param.name; });

} // namespace
