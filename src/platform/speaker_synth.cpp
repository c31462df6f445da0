// The PC speaker as clean audio: an additive, band-limited square wave with
// a smoothed gate, a DC-blocking high-pass and a gentle low-pass.
#include "platform/speaker_synth.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace {

constexpr double sample_seconds = 1.0 / speaker_sample_rate;
// Peak of the bare square, a quarter of full scale: moderate, and leaves
// room for the high-pass overshoot on very low tones.
constexpr double square_amplitude = 0.25 * 32767.0;
// Below this the harmonics are too many to sum at every sample; a PolyBLEP
// square is as clean there, its folded overtones being tiny.
constexpr double polyblep_below_hz = 750.0;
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

// The PolyBLEP correction of a unit step at phase 0, `step` being one
// sample's advance of the phase.
double polyblep(double phase, double step)
{
    if (phase < step) {
        const double t = phase / step;
        return t + t - t * t - 1.0;
    }
    if (phase > 1.0 - step) {
        const double t = (phase - 1.0) / step;
        return t * t + t + t + 1.0;
    }
    return 0.0;
}

double render_polyblep_square(double phase, double step)
{
    double wave = phase < 0.5 ? 1.0 : -1.0;
    wave += polyblep(phase, step);
    double falling = phase + 0.5;
    falling -= std::floor(falling);
    wave -= polyblep(falling, step);
    return wave;
}

} // namespace

SpeakerSynth::SpeakerSynth() = default;

void SpeakerSynth::set_state(const SpeakerState& state)
{
    state_ = state;
}

void SpeakerSynth::prepare_harmonics(double frequency)
{
    // Fourier series of a square wave: odd harmonics k at 4 / (pi k).
    harmonic_gains_.clear();
    for (int k = 1;; k += 2) {
        const double weight = harmonic_weight(k * frequency);
        if (weight == 0.0)
            break;
        harmonic_gains_.push_back(weight * 4.0 / (std::numbers::pi * k));
    }
    harmonics_frequency_ = frequency;
}

double SpeakerSynth::render_square() const
{
    // The odd harmonics by the Chebyshev recurrence, so one sine and one
    // cosine serve them all.
    const double x = 2.0 * std::numbers::pi * phase_;
    const double sin_x = std::sin(x);
    const double two_cos_2x = 2.0 * std::cos(2.0 * x);
    double sin_k = sin_x;     // sin(k x)
    double sin_prev = -sin_x; // sin((k - 2) x)
    double sum = 0.0;
    for (double gain : harmonic_gains_) {
        sum += gain * sin_k;
        const double next = two_cos_2x * sin_k - sin_prev;
        sin_prev = sin_k;
        sin_k = next;
    }
    return sum;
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
    const bool use_polyblep = frequency < polyblep_below_hz;
    if (!use_polyblep && frequency != harmonics_frequency_)
        prepare_harmonics(frequency);

    for (size_t i = 0; i < count; ++i) {
        gate_level_ = gate_target + (gate_level_ - gate_target) * gate_keep;
        double wave = 0.0;
        if (gate_level_ > 1e-6) {
            const double square = use_polyblep ? render_polyblep_square(phase_, phase_step) : render_square();
            wave = square * gate_level_ * square_amplitude;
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
