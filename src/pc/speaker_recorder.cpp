// The speaker on the virtual clock, written as a 48 kHz mono 16-bit WAV.
#include "pc/speaker_recorder.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <utility>

#include "os/os.h"
#include "pc/platform_internal.h"
#include "pc/virtual_clock.h"

namespace {

constexpr size_t wav_header_bytes = 44;
// A WAV holds at most 2^31 samples' worth of 16-bit data: over 12 hours.
constexpr uint64_t max_samples = 0x7FFFFFFFull / 2 - wav_header_bytes;

void put_le(std::string& out, uint32_t value, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
}

// The sizes of a WAV whose end is not known when its header is written.
constexpr uint32_t unknown_size = 0xFFFFFFFF;

std::string wav_header(uint32_t sample_count, bool stream)
{
    const uint32_t data_bytes = stream ? unknown_size : sample_count * 2;
    std::string header;
    header += "RIFF";
    put_le(header, stream ? unknown_size : 36 + data_bytes, 4);
    header += "WAVEfmt ";
    put_le(header, 16, 4);
    put_le(header, 1, 2); // PCM
    put_le(header, 1, 2); // mono
    put_le(header, speaker_sample_rate, 4);
    put_le(header, speaker_sample_rate * 2, 4);
    put_le(header, 2, 2);
    put_le(header, 16, 2);
    header += "data";
    put_le(header, data_bytes, 4);
    return header;
}

} // namespace

std::unique_ptr<SpeakerRecorder> SpeakerRecorder::open(const std::string& path)
{
    bool stream = false;
    std::string error;
    std::FILE* file = os::open_output(path, fifo_reader_patience, stream, error);
    if (!file) {
        std::fprintf(stderr, "korvantis: cannot write %s: %s\n", path.c_str(), error.c_str());
        return nullptr;
    }
    // The header goes out at once: a file that cannot take even that says so now.
    const std::string header = wav_header(0, stream);
    if (std::fwrite(header.data(), 1, header.size(), file) != header.size() || std::fflush(file) != 0) {
        std::fprintf(stderr, "korvantis: cannot write %s: %s\n", path.c_str(), std::strerror(errno));
        std::fclose(file);
        return nullptr;
    }
    return std::unique_ptr<SpeakerRecorder>(new SpeakerRecorder(path, file, stream));
}

SpeakerRecorder::SpeakerRecorder(std::string path, std::FILE* file, bool stream)
    : path_(std::move(path)), file_(file), stream_(stream)
{
}

void SpeakerRecorder::change(uint64_t at_units, const SpeakerState& state)
{
    render_until(at_units);
    synth_.set_state(state);
}

void SpeakerRecorder::finish(uint64_t at_units)
{
    if (!file_)
        return;
    render_until(at_units);
    bool ok = !write_failed_;
    int error = 0;
    if (ok && stream_) {
        // A pipe's reader has had the header; it reads on to the end.
        ok = std::fflush(file_) == 0;
        error = errno;
    } else if (ok) {
        const std::string header = wav_header(static_cast<uint32_t>(samples_written_), false);
        ok = std::fseek(file_, 0, SEEK_SET) == 0 &&
             std::fwrite(header.data(), 1, header.size(), file_) == header.size() && std::fflush(file_) == 0;
        error = errno;
    }
    if (std::fclose(file_) != 0 && ok) {
        ok = false;
        error = errno;
    }
    file_ = nullptr;
    if (!ok && !write_failed_)
        report_output_failure(path_, std::strerror(error));
}

void SpeakerRecorder::render_until(uint64_t at_units)
{
    if (!file_ || write_failed_)
        return;
    const uint64_t target = speaker_sample_at(at_units);
    while (samples_written_ < target && samples_written_ < max_samples) {
        const size_t count = static_cast<size_t>(
            std::min<uint64_t>({target - samples_written_, chunk_samples, max_samples - samples_written_}));
        synth_.render(chunk_.data(), count);
        if (std::fwrite(chunk_.data(), sizeof(int16_t), count, file_) != count) {
            // Said once, when it happens; nothing more is written to the file.
            report_output_failure(path_, std::strerror(errno));
            write_failed_ = true;
            return;
        }
        samples_written_ += count;
    }
}

uint64_t speaker_sample_at(uint64_t units)
{
    // units / (units per second) * 48000, rounded up to the next whole sample.
    const auto numerator = static_cast<unsigned __int128>(units) * speaker_sample_rate * 65536u;
    const auto denominator = static_cast<unsigned __int128>(clock_units_per_tick) * pit_hz;
    return static_cast<uint64_t>((numerator + denominator - 1) / denominator);
}
