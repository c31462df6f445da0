// The PC speaker as clean audio: an additive, band-limited square wave with
// a smoothed gate, a DC-blocking high-pass and a gentle low-pass.
#include "pc/speaker_synth.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>

namespace {

constexpr double sample_seconds = 1.0 / speaker_sample_rate;
// Peak of the bare square, a quarter of full scale: moderate, and leaves
// room for the high-pass overshoot on very low tones.
constexpr double square_amplitude = 0.25 * 32767.0;
// Harmonics fade out between these two frequencies, well below the
// 24 kHz Nyquist limit, so nothing folds back and a glide never makes a
// harmonic pop in or out. A fundamental above the top is inaudible: silence.
constexpr double harmonic_fade_start_hz = 12000.0;
constexpr double harmonic_top_hz = 16000.0;
constexpr double highpass_hz = 100.0;
constexpr double lowpass_hz = 5000.0;
// The gate opens and closes over a few milliseconds instead of a step.
constexpr double gate_time_constant_s = 0.002;

double one_pole_coefficient(double seconds)
{
    return std::exp(-sample_seconds / seconds);
}

double harmonic_weight(double hz)
{
    if (hz <= harmonic_fade_start_hz)
        return 1.0;
    if (hz >= harmonic_top_hz)
        return 0.0;
    const double t = (hz - harmonic_fade_start_hz) / (harmonic_top_hz - harmonic_fade_start_hz);
    const double c = std::cos(t * std::numbers::pi / 2);
    return c * c;
}

} // namespace

SpeakerSynth::SpeakerSynth() = default;

void SpeakerSynth::set_state(const SpeakerState& state)
{
    state_ = state;
}

void SpeakerSynth::prepare_harmonics(double frequency)
{
    // Fourier series of a square wave: odd harmonics k at 4 / (pi k). The list is padded
    // with silent harmonics to whole groups of four, one for each chain of render_square.
    harmonic_gains_.clear();
    for (int k = 1;; k += 2) {
        const double weight = harmonic_weight(k * frequency);
        if (weight == 0.0)
            break;
        harmonic_gains_.push_back(weight * 4.0 / (std::numbers::pi * k));
    }
    while (harmonic_gains_.size() % 4 != 0)
        harmonic_gains_.push_back(0.0);
    harmonics_frequency_ = frequency;
}

double SpeakerSynth::render_square() const
{
    // The odd harmonics by the Chebyshev recurrence sin((k + 8) x) = 2 cos(8 x) sin(k x) -
    // sin((k - 8) x), in four chains (k = 1, 3, 5, 7 modulo 8) that do not wait on each other,
    // so one sine per sample serves them all, even the 440 harmonics of the lowest pitch.
    const double x = 2.0 * std::numbers::pi * phase_;
    const double sin_1 = std::sin(x);
    const double cos_2 = 1.0 - 2.0 * sin_1 * sin_1;
    const double two_cos_2 = 2.0 * cos_2;
    const double sin_3 = two_cos_2 * sin_1 + sin_1;
    const double sin_5 = two_cos_2 * sin_3 - sin_1;
    const double sin_7 = two_cos_2 * sin_5 - sin_3;
    const double cos_4 = 2.0 * cos_2 * cos_2 - 1.0;
    const double two_cos_8 = 2.0 * (2.0 * cos_4 * cos_4 - 1.0);
    std::array<double, 4> current{sin_1, sin_3, sin_5, sin_7};
    std::array<double, 4> previous{-sin_7, -sin_5, -sin_3, -sin_1};
    std::array<double, 4> sums{};
    for (size_t group = 0; group < harmonic_gains_.size(); group += 4)
        for (size_t chain = 0; chain < 4; ++chain) {
            sums[chain] += harmonic_gains_[group + chain] * current[chain];
            const double next = two_cos_8 * current[chain] - previous[chain];
            previous[chain] = current[chain];
            current[chain] = next;
        }
    return (sums[0] + sums[1]) + (sums[2] + sums[3]);
}

void SpeakerSynth::render(int16_t* out, size_t count)
{
    const uint32_t divisor = state_.divisor == 0 ? 65536 : state_.divisor;
    const double frequency = static_cast<double>(pit_hz) / divisor;
    const bool audible = state_.gate_on && frequency < harmonic_top_hz;
    const double gate_target = audible ? 1.0 : 0.0;
    const double gate_keep = one_pole_coefficient(gate_time_constant_s);
    const double highpass_keep = 1.0 / (1.0 + 2.0 * std::numbers::pi * highpass_hz * sample_seconds);
    const double lowpass_keep = std::exp(-2.0 * std::numbers::pi * lowpass_hz * sample_seconds);
    const double phase_step = frequency * sample_seconds;
    if (frequency != harmonics_frequency_)
        prepare_harmonics(frequency);

    for (size_t i = 0; i < count; ++i) {
        gate_level_ = gate_target + (gate_level_ - gate_target) * gate_keep;
        double wave = 0.0;
        if (gate_level_ > 1e-6) {
            wave = render_square() * gate_level_ * square_amplitude;
        }
        // The PIT keeps counting while the gate is shut, so the phase runs on.
        phase_ += phase_step;
        phase_ -= std::floor(phase_);

        const double highpassed = highpass_keep * (highpass_prev_out_ + wave - highpass_prev_in_);
        highpass_prev_in_ = wave;
        highpass_prev_out_ = highpassed;
        lowpass_state_ = highpassed + (lowpass_state_ - highpassed) * lowpass_keep;

        out[i] = static_cast<int16_t>(std::lround(std::clamp(lowpass_state_, -32767.0, 32767.0)));
    }
}
