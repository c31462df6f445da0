// The speaker synthesis: the pitch of the PIT, silence, level, clicks and aliasing.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdlib>
#include <numbers>
#include <vector>

#include "platform/speaker_synth.h"

namespace {

// Drives SpeakerSynth directly, with no sound device: a test sets a gate and divisor, renders a
// block of samples and measures it. The synth keeps its state between calls, so the order of
// set_state and render is part of each test, and many blocks are rendered only to let a tone
// settle or fade. Small helpers reduce a block to a peak, a largest step, a frequency or a power.
// Limits are mostly relative to the tone's own steady behaviour or to full scale, not exact sample
// values.
constexpr size_t one_second = speaker_sample_rate;

std::vector<int16_t> render(SpeakerSynth& synth, size_t count)
{
    std::vector<int16_t> samples(count);
    synth.render(samples.data(), samples.size());
    return samples;
}

// The first `settle` samples are rendered and thrown away, so the returned block shows the steady
// tone without its onset.
std::vector<int16_t> render_tone(uint32_t divisor, size_t count, size_t settle = one_second / 10)
{
    SpeakerSynth synth;
    synth.set_state(SpeakerState{true, divisor});
    render(synth, settle);
    return render(synth, count);
}

int peak_of(const std::vector<int16_t>& samples)
{
    int peak = 0;
    // Widened to int before abs, so that -32768 gives 32768, which an int16_t could not hold.
    for (int16_t s : samples)
        peak = std::max(peak, std::abs(static_cast<int>(s)));
    return peak;
}

int largest_step_of(const std::vector<int16_t>& samples)
{
    int step = 0;
    for (size_t i = 1; i < samples.size(); ++i)
        step = std::max(step, std::abs(samples[i] - samples[i - 1]));
    return step;
}

// The fundamental from the spacing of upward zero crossings, each placed
// between its two samples by linear interpolation.
double measure_frequency(const std::vector<int16_t>& samples)
{
    double first = -1.0;
    double last = -1.0;
    // Starts at -1 because n crossings enclose n - 1 periods: the first crossing only brings the
    // count to 0.
    int periods = -1;
    for (size_t i = 1; i < samples.size(); ++i) {
        if (samples[i - 1] < 0 && samples[i] >= 0) {
            // For samples -10 and 30 the fraction is 10 / 40, so the crossing lies a quarter of
            // the way from the first to the second.
            const double fraction = -samples[i - 1] / static_cast<double>(samples[i] - samples[i - 1]);
            last = static_cast<double>(i - 1) + fraction;
            if (first < 0)
                first = last;
            ++periods;
        }
    }
    // Fewer than two crossings span no period; returning 0 also avoids dividing by a zero
    // distance.
    if (periods <= 0)
        return 0.0;
    return periods * speaker_sample_rate / (last - first);
}

// Correlates the samples with one complex tone, a single bin of a Fourier transform. A sine of
// amplitude A over N samples sums to a magnitude of about A * N / 2, so the scaling below gives A
// * A / 2, the same figure mean_power gives for that sine, and the two can be compared.
double power_at(const std::vector<int16_t>& samples, double hz)
{
    std::complex<double> sum = 0.0;
    for (size_t i = 0; i < samples.size(); ++i)
        sum += std::polar(static_cast<double>(samples[i]),
                          -2.0 * std::numbers::pi * hz * static_cast<double>(i) / speaker_sample_rate);
    const auto count = static_cast<double>(samples.size());
    return 2.0 * std::norm(sum) / (count * count);
}

double mean_power(const std::vector<int16_t>& samples)
{
    double sum = 0.0;
    for (int16_t s : samples)
        sum += static_cast<double>(s) * s;
    return sum / static_cast<double>(samples.size());
}

class ToneFundamental : public testing::TestWithParam<uint32_t> {};

TEST_P(ToneFundamental, LiesWithinHalfAPercentOfThePitClock)
{
    const uint32_t divisor = GetParam();
    const double expected = static_cast<double>(pit_hz) / divisor;
    const double measured = measure_frequency(render_tone(divisor, one_second));
    EXPECT_NEAR(measured, expected, expected * 0.005) << "divisor " << divisor;
}

INSTANTIATE_TEST_SUITE_P(Divisors, ToneFundamental, testing::Values(500u, 1000u, 5000u),
                         [](const testing::TestParamInfo<uint32_t>& param_info) {
                             // GoogleTest allows no punctuation or spaces in a parameter's name,
                             // hence Divisor500 and the like.
                             return "Divisor" + std::to_string(param_info.param);
                         });

TEST(SpeakerSilence, GateOffIsExactSilence)
{
    SpeakerSynth synth;
    synth.set_state(SpeakerState{false, 1000});
    const std::vector<int16_t> samples = render(synth, one_second);
    EXPECT_EQ(peak_of(samples), 0);
}

TEST(SpeakerSilence, GateOffFadesOutQuickly)
{
    SpeakerSynth synth;
    synth.set_state(SpeakerState{true, 1000});
    render(synth, one_second / 10);
    synth.set_state(SpeakerState{false, 1000});
    // This block is the time allowed for the fade and is not checked; the next may still hold a
    // residue of up to 8 steps out of 32767.
    render(synth, one_second / 50); // 20 ms
    EXPECT_LE(peak_of(render(synth, one_second / 10)), 8);
}

TEST(SpeakerSilence, ToneAboveHearingIsSilent)
{
    // The highest divisor here, 74, is a tone of about 16.1 kHz; lower ones lie higher still.
    for (uint32_t divisor : {1u, 2u, 40u, 60u, 74u}) {
        SCOPED_TRACE(testing::Message() << "divisor " << divisor);
        EXPECT_EQ(peak_of(render_tone(divisor, one_second / 10)), 0);
    }
}

TEST(SpeakerLevel, ModerateAndNeverClipping)
{
    // The lowest tones overshoot most through the high-pass; a written 0 counts as 65536.
    for (uint32_t divisor : {0u, 65535u, 33260u, 5000u, 1000u, 500u, 150u, 80u}) {
        SCOPED_TRACE(testing::Message() << "divisor " << divisor);
        SpeakerSynth synth;
        synth.set_state(SpeakerState{true, divisor});
        // No settling here: the onset, overshoot included, has to stay under the ceiling of 19660.
        // The floor, 2047, is tested from divisor 150 up, and the raw 0 falls outside that check.
        const int peak = peak_of(render(synth, one_second / 2));
        EXPECT_LT(peak, 32767 * 6 / 10);
        if (divisor >= 150) {
            EXPECT_GT(peak, 32767 / 16);
        }
    }
}

TEST(SpeakerClicks, GateChangesStepNoMoreThanTheToneItself)
{
    for (uint32_t divisor : {500u, 1000u, 5000u}) {
        SCOPED_TRACE(testing::Message() << "divisor " << divisor);
        // The steady tone's own largest step is the yardstick, since a band-limited square wave
        // already has steep edges.
        const int steady = largest_step_of(render_tone(divisor, one_second / 10));

        SpeakerSynth synth;
        synth.set_state(SpeakerState{true, divisor});
        const int onset = largest_step_of(render(synth, one_second / 50));
        render(synth, 777); // stop somewhere inside a period
        synth.set_state(SpeakerState{false, divisor});
        const int release = largest_step_of(render(synth, one_second / 50));
        EXPECT_LE(onset, steady);
        EXPECT_LE(release, steady);
    }
}

TEST(SpeakerClicks, DivisorChangesKeepThePhase)
{
    // Glides as update_tone plays them, a new divisor every frame of 181
    // samples; the one from 1585 crosses from summed harmonics to PolyBLEP.
    // A click would step further than either end of the glide does alone.
    constexpr uint32_t glide_frames = 20;
    for (uint32_t start : {1000u, 1585u, 4990u}) {
        SCOPED_TRACE(testing::Message() << "glide from divisor " << start);
        const int steady = std::max(largest_step_of(render_tone(start, one_second / 10)),
                                    largest_step_of(render_tone(start + glide_frames, one_second / 10)));
        // One synth plays the whole glide, so its phase carries over from each divisor to the
        // next; a fresh one per divisor would test only onsets.
        SpeakerSynth synth;
        synth.set_state(SpeakerState{true, start});
        render(synth, one_second / 10);
        int glide = 0;
        for (uint32_t divisor = start + 1; divisor <= start + glide_frames; ++divisor) {
            synth.set_state(SpeakerState{true, divisor});
            glide = std::max(glide, largest_step_of(render(synth, 181)));
        }
        // Five percent of slack: a steady step of 1000 allows 1050.
        EXPECT_LE(glide, steady * 105 / 100);
    }
}

TEST(SpeakerAliasing, HighToneIsAPureSine)
{
    // 7954 Hz: every overtone lies above the band, so all power sits at the fundamental.
    for (uint32_t divisor : {150u, 100u}) {
        SCOPED_TRACE(testing::Message() << "divisor " << divisor);
        const std::vector<int16_t> samples = render_tone(divisor, one_second / 4);
        const double fundamental = static_cast<double>(pit_hz) / divisor;
        // At most about 2% of the power may lie elsewhere, which is where folded overtones would
        // show up.
        EXPECT_GT(power_at(samples, fundamental), 0.98 * mean_power(samples));
    }
}

} // namespace
