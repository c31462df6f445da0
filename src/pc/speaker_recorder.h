// The speaker on the virtual clock as a 48 kHz mono 16-bit WAV (--audio), in the window or headless.
#pragma once

#include <array>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

#include "pc/machine.h"
#include "pc/speaker_synth.h"

class SpeakerRecorder {
  public:
    // Creates the file and writes its header; null with one line on standard
    // error when that fails, so that a bad path stops the run before it starts.
    // Into a pipe the WAV goes as a stream, its sizes 0xFFFFFFFF.
    static std::unique_ptr<SpeakerRecorder> open(const std::string& path);

    SpeakerRecorder(const SpeakerRecorder&) = delete;
    SpeakerRecorder& operator=(const SpeakerRecorder&) = delete;
    ~SpeakerRecorder() { finish(0); }

    // Sounds the old state up to `at_units`, then the new one from there on.
    void change(uint64_t at_units, const SpeakerState& state);
    // Sounds the last state up to `at_units`, completes the header and closes
    // the file. A write that failed on the way is reported once, here.
    void finish(uint64_t at_units);

  private:
    static constexpr size_t chunk_samples = 4096;

    SpeakerRecorder(std::string path, std::FILE* file, bool stream);
    void render_until(uint64_t at_units);

    std::string path_;
    std::FILE* file_ = nullptr;
    SpeakerSynth synth_;
    std::array<int16_t, chunk_samples> chunk_{};
    uint64_t samples_written_ = 0;
    bool write_failed_ = false;
    bool stream_ = false; // a pipe: its header has the sizes of a WAV of unknown length
};

// The first audio sample at or after a virtual time, at 48 kHz.
uint64_t speaker_sample_at(uint64_t units);
