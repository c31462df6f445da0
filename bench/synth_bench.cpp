// What the speaker synthesis costs the audio callback, per second of audio, at the game's pitches.
#include <array>
#include <cstdint>
#include <vector>

#include "benches.h"
#include "pc/speaker_synth.h"

namespace {

// One tone as the speaker is set to it. A larger divisor means a lower pitch: the PC timer's
// 1,193,182 Hz over 4999 is about 239 Hz.
struct SynthCase {
    const char* name;
    bool gate_on;
    // Wider than 16 bits because the lowest pitch uses 65536.
    uint32_t divisor;
};

// clang-format off
constexpr std::array<SynthCase, 5> synth_cases{{
    {"synth, bounce tone (239 Hz)",          true,  4999},
    {"synth, brick tone (1192 Hz)",          true,  1001},
    {"synth, extra ball's low half (36 Hz)", true,  33260},
    {"synth, lowest pitch (18 Hz)",          true,  65536},
    {"synth, silence (gate shut)",           false, 1000},
}};
// clang-format on

} // namespace

void bench_speaker_synth(FigureTable& table)
{
    constexpr size_t callback_samples = 512; // one SDL audio buffer
    constexpr int audio_seconds = 20;
    std::vector<int16_t> buffer(callback_samples);
    for (const SynthCase& c : synth_cases) {
        // A fresh synth for every case, so no state carries over from the tone before.
        SpeakerSynth synth;
        synth.set_state(SpeakerState{c.gate_on, c.divisor});
        // Whole callbacks only, the remainder dropped, which is why the audio length is worked out
        // again below from the callbacks made.
        const size_t callbacks = speaker_sample_rate * audio_seconds / callback_samples;
        // CPU time of this thread, so time spent waiting while others run is not charged to the
        // synth.
        const double start = thread_cpu_seconds();
        for (size_t i = 0; i < callbacks; ++i)
            synth.render(buffer.data(), buffer.size());
        const double cpu = thread_cpu_seconds() - start;
        const double audio = static_cast<double>(callbacks * callback_samples) / speaker_sample_rate;
        table.add(c.name, format("%.2f ms per s of audio", 1000.0 * cpu / audio),
                  format("%.1f us per %zu-sample callback", 1e6 * cpu / static_cast<double>(callbacks),
                         callback_samples));
    }
}
