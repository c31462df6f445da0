// The speaker through SDL audio at 48 kHz, timed by the virtual machine clock.
#pragma once

#include <SDL.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <mutex>
#include <thread>

#include "pc/machine.h"
#include "pc/speaker_synth.h"

// The audio thread plays the speaker a little behind the virtual time that
// belongs to the real time now, so every change is known before it sounds and
// lands at its own virtual time: a tone of L frames lasts (L - 1) frame delays.
class SpeakerOutput {
  public:
    SpeakerOutput() = default;
    SpeakerOutput(const SpeakerOutput&) = delete;
    SpeakerOutput& operator=(const SpeakerOutput&) = delete;
    ~SpeakerOutput();

    // Opens the audio device on a thread of its own, so that a slow audio
    // set-up (a sound server that is not there, say) holds nothing up. Until
    // it is open the speaker's changes are kept, and the speaker then sounds
    // from where the virtual clock stands; without a device it stays silent.
    void open_in_background();
    // Waits until the device is open or known to be missing. SDL keeps
    // counts of its subsystems that two threads must not change at once, so
    // the window closes only after this.
    void finish_opening();
    void close();

    // ---- From the game thread ----
    void change(uint64_t at_units, const SpeakerState& state);
    // The clock has reached `now_units`; `anchor_*` map real to virtual time.
    void set_clock(uint64_t now_units, std::chrono::steady_clock::time_point anchor_real,
                   uint64_t anchor_units, bool running);
    // The machine stands still (pause, minimised): the speaker falls silent.
    void set_frozen(bool frozen);
    // Loudness from 0 to 100. At 50 the speaker sounds as it always did;
    // 100 is twice that (6 dB louder), still well clear of clipping.
    void set_volume(int percent);
    static constexpr int volume_of_the_dos_speaker = 50;

    // How far behind the clock the speaker plays.
    static constexpr std::chrono::milliseconds play_behind{8};

  private:
    enum class Device : uint8_t { not_opened, opening, open, unavailable };

    // False when there is no audio device.
    bool open();
    // Changes are kept while the device is open or on its way.
    bool takes_changes() const
    {
        const Device device = device_state_.load(std::memory_order_acquire);
        return device == Device::opening || device == Device::open;
    }

    struct Change {
        uint64_t at_units;
        SpeakerState state;
    };
    static void fill_audio(void* self, Uint8* stream, int length);
    void fill(int16_t* out, size_t count);
    void apply_volume(int16_t* samples, size_t count) const;

    SDL_AudioDeviceID device_ = 0;
    std::atomic<Device> device_state_{Device::not_opened};
    std::thread opener_;
    std::atomic<double> gain_{1.0};
    std::mutex mutex_;
    std::deque<Change> changes_;
    uint64_t known_until_units_ = 0;
    std::chrono::steady_clock::time_point anchor_real_{};
    uint64_t anchor_units_ = 0;
    bool clock_running_ = false;
    bool frozen_ = false;
    // Audio-thread state.
    SpeakerSynth synth_;
    SpeakerState playing_;
    double cursor_units_ = 0.0;
    bool cursor_set_ = false;
};
