// Turns the speaker's on/off and divisor changes into clean 48 kHz audio.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "pc/machine.h"

inline constexpr int speaker_sample_rate = 48000;

// Renders a band-limited square wave of pit_hz / divisor while the gate is
// on, summed from its odd harmonics below 16 kHz at every pitch, so nothing
// folds back; then a DC-blocking high-pass (~100 Hz) and a gentle low-pass
// (~5 kHz), so gate changes never click. Not thread-safe: one owner.
class SpeakerSynth {
  public:
    SpeakerSynth();
    // The state to sound from now on (changes take effect at the next sample).
    void set_state(const SpeakerState& state);
    // Appends `count` samples.
    void render(int16_t* out, size_t count);

  private:
    void prepare_harmonics(double frequency);
    // One sample of the band-limited square at the current phase, about -1..1.
    double render_square() const;

    SpeakerState state_;
    double phase_ = 0.0;      // 0..1 through one period
    double gate_level_ = 0.0; // smoothed gate, 0..1
    double highpass_prev_in_ = 0.0;
    double highpass_prev_out_ = 0.0;
    double lowpass_state_ = 0.0;
    double harmonics_frequency_ = 0.0;
    std::vector<double> harmonic_gains_; // of the odd harmonics 1, 3, 5, ...
};
