// Speaker tones: preset divisor sequences and how long a tone sounds.
#include <gtest/gtest.h>

#include <vector>

#include "core/game_state.h"
#include "hosts/headless/headless_backend.h"
#include "pc/machine.h"
#include "sound/speaker.h"

namespace {

// Checks the tone player against the emulated machine's speaker: start_tone picks a preset, and
// each update_tone stands for one frame that may program the divisor or switch the gate. The game
// state and the machine are global, so both are reset before each test.
class SpeakerTest : public ::testing::Test {
  protected:
    void SetUp() override
    {
        reset_game_state();
        use_headless_machine();
    }

    bool gate_on() const { return machine().speaker.gate_on; }
    uint32_t divisor() const { return machine().speaker.divisor; }

    // The divisors programmed by the next `frames` updates.
    std::vector<uint32_t> programmed_divisors(int frames)
    {
        std::vector<uint32_t> divisors;
        for (int i = 0; i < frames; ++i) {
            update_tone();
            // Records the divisor in force after the update, whether or not that update changed
            // it.
            divisors.push_back(divisor());
        }
        return divisors;
    }
};

TEST_F(SpeakerTest, BounceGlidesUpOneStepPerFrame)
{
    start_tone(tone_bounce);
    EXPECT_EQ(programmed_divisors(4), (std::vector<uint32_t>{4999, 4998, 4997, 4996}));
}

TEST_F(SpeakerTest, BrickGlidesDownOneStepPerFrame)
{
    start_tone(tone_brick);
    EXPECT_EQ(programmed_divisors(3), (std::vector<uint32_t>{1001, 1002, 1003}));
}

TEST_F(SpeakerTest, ExtraBallAlternatesAndWrapsAtSixteenBits)
{
    start_tone(tone_extra_ball);
    // Odd entries hold the smaller divisor of each pair; 64 updates are just enough to reach index
    // 63, the first value past the wrap.
    const std::vector<uint32_t> divisors = programmed_divisors(64);
    EXPECT_EQ(std::vector<uint32_t>(divisors.begin(), divisors.begin() + 6),
              (std::vector<uint32_t>{33260, 484, 33244, 468, 33228, 452}));
    // The smaller of the pair drifts down by 16 and wraps after its 31st value.
    EXPECT_EQ(divisors[2 * 30 + 1], 4u);
    // 484 - 30 * 16 is 4; the next step gives -12, which is 65524 in sixteen bits.
    EXPECT_EQ(divisors[2 * 31 + 1], 65524u);
}

TEST_F(SpeakerTest, StartingAToneTouchesNoPort)
{
    start_tone(tone_brick);
    EXPECT_FALSE(gate_on());
    EXPECT_EQ(game.tone_frame, 0);
}

TEST_F(SpeakerTest, AToneOfLFramesSoundsForLMinusOne)
{
    for (const TonePreset& preset : {tone_bounce, tone_deflector, tone_block}) {
        SCOPED_TRACE(preset.length);
        start_tone(preset);
        int sounding_frames = 0;
        // Runs five frames past the end to show that the gate stays off and tone_frame stops at
        // the length instead of counting on.
        for (int frame = 0; frame < preset.length + 5; ++frame) {
            update_tone();
            if (gate_on())
                ++sounding_frames;
        }
        EXPECT_EQ(sounding_frames, preset.length - 1);
        EXPECT_EQ(game.tone_frame, preset.length);
    }
}

TEST_F(SpeakerTest, ANewToneReplacesTheOldWithoutASilentFrame)
{
    start_tone(tone_bounce);
    programmed_divisors(5);
    // No update comes between the two starts, so the single update below must already play the new
    // tone's first divisor.
    start_tone(tone_brick);
    update_tone();
    EXPECT_TRUE(gate_on());
    EXPECT_EQ(divisor(), 1001u);
}

TEST_F(SpeakerTest, SpeakerOffSilencesAtOnceAndTheRestStaysSilent)
{
    start_tone(tone_block);
    programmed_divisors(3);
    ASSERT_TRUE(gate_on());
    speaker_off();
    EXPECT_FALSE(gate_on());
    // The speaker is only switched on at a tone's first update.
    programmed_divisors(10);
    EXPECT_FALSE(gate_on());
    start_tone(tone_brick);
    update_tone();
    EXPECT_TRUE(gate_on());
}

TEST_F(SpeakerTest, GateBitsLeaveTheOtherBitsOfPort61Alone)
{
    // The upper bits are set beforehand so that a plain overwrite of the port would show; only the
    // low two bits may change, 0xF0 to 0xF3 and back.
    machine().port_61 = 0xF0;
    speaker_on();
    EXPECT_EQ(machine().port_61, 0xF3);
    speaker_off();
    EXPECT_EQ(machine().port_61, 0xF0);
}

} // namespace
