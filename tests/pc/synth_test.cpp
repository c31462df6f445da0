// The speaker synthesis: the pitch of the PIT, silence, level, clicks, aliasing and the
// energy that lies off the square wave's own harmonics.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <complex>
#include <cstdlib>
#include <numbers>
#include <ostream>
#include <string>
#include <vector>

#include "pc/speaker_synth.h"
#include "sound/speaker.h"

namespace {

constexpr size_t one_second = speaker_sample_rate;

std::vector<int16_t> render(SpeakerSynth& synth, size_t count)
{
    std::vector<int16_t> samples(count);
    synth.render(samples.data(), samples.size());
    return samples;
}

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
    int periods = -1;
    for (size_t i = 1; i < samples.size(); ++i) {
        if (samples[i - 1] < 0 && samples[i] >= 0) {
            const double fraction = -samples[i - 1] / static_cast<double>(samples[i] - samples[i - 1]);
            last = static_cast<double>(i - 1) + fraction;
            if (first < 0)
                first = last;
            ++periods;
        }
    }
    if (periods <= 0)
        return 0.0;
    return periods * speaker_sample_rate / (last - first);
}

double power_at(const std::vector<int16_t>& samples, double hz)
{
    std::complex<double> sum = 0.0;
    for (size_t i = 0; i < samples.size(); ++i)
        sum += std::polar(static_cast<double>(samples[i]),
                          -2.0 * std::numbers::pi * hz * static_cast<double>(i) / speaker_sample_rate);
    const auto count = static_cast<double>(samples.size());
    return 2.0 * std::norm(sum) / (count * count);
}

// In-place radix-2 transform; the size is a power of two.
void fft(std::vector<std::complex<double>>& data)
{
    const size_t size = data.size();
    for (size_t i = 1, j = 0; i < size; ++i) {
        size_t bit = size >> 1;
        for (; j & bit; bit >>= 1)
            j ^= bit;
        j ^= bit;
        if (i < j)
            std::swap(data[i], data[j]);
    }
    for (size_t length = 2; length <= size; length <<= 1) {
        const std::complex<double> turn =
            std::polar(1.0, -2.0 * std::numbers::pi / static_cast<double>(length));
        for (size_t start = 0; start < size; start += length) {
            std::complex<double> w = 1.0;
            for (size_t k = 0; k < length / 2; ++k) {
                const std::complex<double> even = data[start + k];
                const std::complex<double> odd = data[start + k + length / 2] * w;
                data[start + k] = even + odd;
                data[start + k + length / 2] = even - odd;
                w *= turn;
            }
        }
    }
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
    render(synth, one_second / 50); // 20 ms
    EXPECT_LE(peak_of(render(synth, one_second / 10)), 8);
}

TEST(SpeakerSilence, ToneAboveHearingIsSilent)
{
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
    // samples, at the pitches of the brick and bounce tones and one in between.
    // A click would step further than either end of the glide does alone.
    constexpr uint32_t glide_frames = 20;
    for (uint32_t start : {1000u, 1585u, 4990u}) {
        SCOPED_TRACE(testing::Message() << "glide from divisor " << start);
        const int steady = std::max(largest_step_of(render_tone(start, one_second / 10)),
                                    largest_step_of(render_tone(start + glide_frames, one_second / 10)));
        SpeakerSynth synth;
        synth.set_state(SpeakerState{true, start});
        render(synth, one_second / 10);
        int glide = 0;
        for (uint32_t divisor = start + 1; divisor <= start + glide_frames; ++divisor) {
            synth.set_state(SpeakerState{true, divisor});
            glide = std::max(glide, largest_step_of(render(synth, 181)));
        }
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
        EXPECT_GT(power_at(samples, fundamental), 0.98 * mean_power(samples));
    }
}

// The share of a steady tone's power that lies off the multiples of its fundamental, in dB.
// A 7-term Blackman-Harris window keeps each harmonic's leakage below -170 dB, so what is
// left between the harmonics is the synthesis's own folding and the 16-bit rounding.
double inharmonic_db(const std::vector<int16_t>& samples, double fundamental)
{
    constexpr std::array<double, 7> window_terms{0.27105140069342,  -0.43329793923448, 0.21812299954311,
                                                 -0.06592544638803, 0.01081174209837,  -0.00077658482522,
                                                 0.00001388721735};
    size_t size = 1;
    while (size < samples.size())
        size *= 2;
    std::vector<std::complex<double>> spectrum(size);
    const double n = static_cast<double>(samples.size());
    for (size_t i = 0; i < samples.size(); ++i) {
        double window = 0.0;
        for (size_t term = 0; term < window_terms.size(); ++term)
            window +=
                window_terms[term] * std::cos(2.0 * std::numbers::pi * static_cast<double>(term * i) / n);
        spectrum[i] = window * samples[i];
    }
    fft(spectrum);

    // The main lobe of the window is 7 bins of the unpadded length wide on either side.
    const double bin_hz = static_cast<double>(speaker_sample_rate) / static_cast<double>(size);
    const double lobe_hz = 8.0 * static_cast<double>(speaker_sample_rate) / n;
    double harmonic = 0.0;
    double inharmonic = 0.0;
    for (size_t bin = 0; bin <= size / 2; ++bin) {
        const double hz = static_cast<double>(bin) * bin_hz;
        const double nearest = std::round(hz / fundamental) * fundamental;
        const double power = std::norm(spectrum[bin]);
        (std::fabs(hz - nearest) <= lobe_hz ? harmonic : inharmonic) += power;
    }
    return 10.0 * std::log10(inharmonic / (harmonic + inharmonic));
}

struct PresetCase {
    const char* name;
    TonePreset preset;
};

void PrintTo(const PresetCase& c, std::ostream* out)
{
    *out << c.name << " (" << c.preset.divisor << ", " << c.preset.slide << ")";
}

// clang-format off
constexpr std::array<PresetCase, 10> preset_cases{{
    {"Bounce",    tone_bounce},
    {"Brick",     tone_brick},
    {"Bonus",     tone_bonus},
    {"Invert",    tone_invert},
    {"ExtraBall", tone_extra_ball},
    {"Slow",      tone_slow},
    {"Fast",      tone_fast},
    {"Deflector", tone_deflector},
    {"Autopilot", tone_autopilot},
    {"Block",     tone_block},
}};
// clang-format on

class PresetPurity : public testing::TestWithParam<PresetCase> {};

TEST_P(PresetPurity, FirstPitchHasNoEnergyOffItsHarmonics)
{
    // The slide comes before the first output, so the first pitch is divisor + slide.
    const TonePreset& preset = GetParam().preset;
    const auto divisor = static_cast<uint16_t>(preset.divisor + preset.slide);
    const double fundamental = static_cast<double>(pit_hz) / (divisor == 0 ? 65536 : divisor);
    const double measured = inharmonic_db(render_tone(divisor, one_second), fundamental);
    RecordProperty("inharmonic_db", std::to_string(measured));
    EXPECT_LT(measured, -80.0) << "divisor " << divisor << ", " << fundamental << " Hz";
}

INSTANTIATE_TEST_SUITE_P(Presets, PresetPurity, testing::ValuesIn(preset_cases),
                         [](const testing::TestParamInfo<PresetCase>& param_info) {
                             return param_info.param.name;
                         });

class PitchPurity : public testing::TestWithParam<uint32_t> {};

TEST_P(PitchPurity, HasNoEnergyOffItsHarmonics)
{
    // Glides reach far from their first pitch: the extra ball's low half wraps down to the
    // lowest pitch the PIT makes, a written 0 counting as 65536.
    const uint32_t divisor = GetParam();
    const double fundamental = static_cast<double>(pit_hz) / (divisor == 0 ? 65536 : divisor);
    EXPECT_LT(inharmonic_db(render_tone(divisor, one_second), fundamental), -80.0);
}

INSTANTIATE_TEST_SUITE_P(AcrossTheRange, PitchPurity, testing::Values(0u, 33244u, 12000u, 1600u, 150u),
                         [](const testing::TestParamInfo<uint32_t>& param_info) {
                             return "Divisor" + std::to_string(param_info.param);
                         });

} // namespace
