// The speaker through SDL audio at 48 kHz, timed by the virtual machine clock.
#include "hosts/window/speaker_output.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

#include "os/os.h"
#include "pc/virtual_clock.h"

namespace {

// 256 samples (5.3 ms) a buffer keeps the latency well under 30 ms.
constexpr int audio_buffer_samples = 256;
constexpr double units_per_second = static_cast<double>(clock_units_per_tick) * pit_hz / 65536.0;
constexpr double units_per_sample = units_per_second / speaker_sample_rate;
// Off by more than this from where it should be, the speaker jumps there;
// less is pulled in gently, so tone lengths stay exact.
constexpr double jump_units = units_per_second * 0.040;
constexpr double pull_share = 1.0 / 16;
constexpr size_t changes_kept_while_opening = 4096;

// The sound library's own messages, each a line on the player's terminal
// while SDL tries its devices; a machine without a sound card gets eight.
// SDL's reason, one line of ours, says it instead.
extern "C" void drop_alsa_message(const char*, int, const char*, int, const char*, ...) {}

void quiet_alsa_messages()
{
    using Handler = void (*)(const char*, int, const char*, int, const char*, ...);
    using SetHandler = int (*)(Handler);
    // Only where SDL has it loaded already: nothing is loaded for this.
    if (auto set_handler = reinterpret_cast<SetHandler>(
            os::loaded_library_function("libasound.so.2", "snd_lib_error_set_handler")))
        set_handler(&drop_alsa_message);
}

} // namespace

SpeakerOutput::~SpeakerOutput()
{
    close();
}

void SpeakerOutput::open_in_background()
{
    if (device_state_.load() != Device::not_opened)
        return;
    device_state_ = Device::opening;
    opener_ = std::thread([this] {
        const bool opened = open();
        if (!opened) {
            std::fprintf(stderr, "korvantis: no sound: %s\n", SDL_GetError());
            std::lock_guard lock(mutex_);
            changes_.clear();
        }
        device_state_ = opened ? Device::open : Device::unavailable;
    });
}

bool SpeakerOutput::open()
{
    if (device_ != 0)
        return true;
    quiet_alsa_messages();
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0)
        return false;
    SDL_AudioSpec wanted{};
    wanted.freq = speaker_sample_rate;
    wanted.format = AUDIO_S16SYS;
    wanted.channels = 1;
    wanted.samples = audio_buffer_samples;
    wanted.callback = &SpeakerOutput::fill_audio;
    wanted.userdata = this;
    SDL_AudioSpec got{};
    device_ = SDL_OpenAudioDevice(nullptr, 0, &wanted, &got, 0);
    if (device_ == 0) {
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        return false;
    }
    SDL_PauseAudioDevice(device_, 0);
    return true;
}

void SpeakerOutput::finish_opening()
{
    if (opener_.joinable())
        opener_.join();
}

void SpeakerOutput::close()
{
    finish_opening();
    device_state_ = Device::not_opened;
    if (device_ == 0)
        return;
    SDL_CloseAudioDevice(device_);
    device_ = 0;
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

void SpeakerOutput::change(uint64_t at_units, const SpeakerState& state)
{
    if (!takes_changes())
        return;
    std::lock_guard lock(mutex_);
    // While the device opens nothing plays; the oldest changes are long superseded.
    if (changes_.size() >= changes_kept_while_opening && device_state_.load() == Device::opening)
        changes_.pop_front();
    changes_.push_back(Change{at_units, state});
    known_until_units_ = std::max(known_until_units_, at_units);
}

void SpeakerOutput::set_clock(uint64_t now_units, std::chrono::steady_clock::time_point anchor_real,
                              uint64_t anchor_units, bool running)
{
    if (!takes_changes())
        return;
    std::lock_guard lock(mutex_);
    known_until_units_ = std::max(known_until_units_, now_units);
    anchor_real_ = anchor_real;
    anchor_units_ = anchor_units;
    clock_running_ = running;
}

void SpeakerOutput::set_frozen(bool frozen)
{
    if (!takes_changes())
        return;
    std::lock_guard lock(mutex_);
    frozen_ = frozen;
}

void SpeakerOutput::set_volume(int percent)
{
    gain_ = std::clamp(percent, 0, 100) / static_cast<double>(volume_of_the_dos_speaker);
}

void SpeakerOutput::fill_audio(void* self, Uint8* stream, int length)
{
    auto* output = static_cast<SpeakerOutput*>(self);
    auto* samples = reinterpret_cast<int16_t*>(stream);
    const size_t count = static_cast<size_t>(length) / sizeof(int16_t);
    output->fill(samples, count);
    output->apply_volume(samples, count);
}

void SpeakerOutput::apply_volume(int16_t* samples, size_t count) const
{
    const double gain = gain_.load();
    // At the game's own level the samples stay exactly as the synth made them.
    if (gain == 1.0)
        return;
    for (size_t i = 0; i < count; ++i)
        samples[i] = static_cast<int16_t>(std::lround(std::clamp(samples[i] * gain, -32767.0, 32767.0)));
}

void SpeakerOutput::fill(int16_t* out, size_t count)
{
    std::unique_lock lock(mutex_);
    const uint64_t known = known_until_units_;
    if (!clock_running_ || frozen_) {
        // Before the clock runs in real time, and while it stands, time does not
        // move for the speaker; it plays what it has, silenced while frozen.
        while (!changes_.empty() && changes_.front().at_units <= known) {
            playing_ = changes_.front().state;
            changes_.pop_front();
        }
        if (!frozen_)
            cursor_units_ = static_cast<double>(known);
        cursor_set_ = !frozen_ && clock_running_;
        lock.unlock();
        synth_.set_state(frozen_ ? SpeakerState{false, playing_.divisor} : playing_);
        synth_.render(out, count);
        return;
    }

    const auto since_anchor = std::chrono::steady_clock::now() - anchor_real_;
    const double behind = units_per_second * std::chrono::duration<double>(play_behind).count();
    const double target = static_cast<double>(anchor_units_) +
                          units_per_second * std::chrono::duration<double>(since_anchor).count() - behind;
    const double start = cursor_units_;
    double end = start + units_per_sample * static_cast<double>(count);
    if (!cursor_set_ || std::abs(target - end) > jump_units)
        end = target;
    else
        end += (target - end) * pull_share;
    // Never past the last virtual time whose changes are all known, never back.
    end = std::min(end, static_cast<double>(known));
    if (cursor_set_)
        end = std::max(end, start);
    const double first = cursor_set_ ? start : end;
    cursor_units_ = end;
    cursor_set_ = true;

    // Play the stretch from `first` to `end`, each change at its own sample.
    std::vector<Change> due;
    while (!changes_.empty() && static_cast<double>(changes_.front().at_units) <= end) {
        due.push_back(changes_.front());
        changes_.pop_front();
    }
    lock.unlock();

    const double step = count > 0 ? (end - first) / static_cast<double>(count) : 0.0;
    size_t done = 0;
    for (const Change& change : due) {
        size_t at = 0;
        if (step > 0 && static_cast<double>(change.at_units) > first)
            at = std::min(count, static_cast<size_t>((static_cast<double>(change.at_units) - first) / step));
        if (at > done) {
            synth_.set_state(playing_);
            synth_.render(out + done, at - done);
            done = at;
        }
        playing_ = change.state;
    }
    synth_.set_state(playing_);
    synth_.render(out + done, count - done);
}
