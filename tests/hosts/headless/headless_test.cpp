// The headless back end: when script commands take effect, what the output commands write, the WAV.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "core/game_state.h"
#include "hosts/headless/headless_backend.h"
#include "pc/machine.h"
#include "pc/platform.h"
#include "port/png_file.h"
#include "temp_folder.h"

namespace {

// Drives the headless back end with short scripts on the virtual clock and checks what reaches the
// platform calls, the output files and the recorded WAV. Busy waits move the clock and run the
// output and quit commands that have come due; keys, mouse and shift input arrive only at an input
// poll. The fixture's quit handler throws this type, so a test sees the end of a script as an
// exception out of the platform call that reached it.
struct QuitAnswered {};

// Throwing unwinds straight out of wait_until_ms or a poll, so a test does not go on waiting after
// the quit.
void throw_quit()
{
    throw QuitAnswered{};
}

// Goes through whole nanoseconds: 1.5 ms becomes 1500000 ns before the conversion to clock units.
uint64_t units_at_ms(double ms)
{
    return ns_to_clock_units(static_cast<uint64_t>(ms * 1e6));
}

class HeadlessTest : public ::testing::Test {
  protected:
    void SetUp() override
    {
        reset_game_state();
        use_headless_machine();
        ASSERT_TRUE(folder_.ok());
        platform_set_quit_handler(throw_quit);
    }
    // Takes back the formatter that a test may have registered and puts a plain headless machine
    // in place of its script. The next test would otherwise inherit both. This runs before folder_
    // is destroyed.
    void TearDown() override
    {
        platform_set_state_formatter(nullptr);
        use_headless_machine();
    }

    // Replaces the machine's back end with one that plays `text`. A non-empty audio_path also
    // records the speaker to that file. The script must parse, and SetUp must have run first.
    void run_script(const std::string& text, const std::string& audio_path = "")
    {
        ParsedScript parsed = parse_script(text);
        ASSERT_FALSE(parsed.error) << *parsed.error;
        std::unique_ptr<Backend> backend =
            create_headless_script_backend(std::move(parsed.commands), audio_path);
        ASSERT_NE(backend, nullptr);
        install_backend(std::move(backend));
        platform_set_quit_handler(throw_quit);
    }

    // Busy-waits until the clock has passed `ms`.
    static void wait_until_ms(double ms)
    {
        const uint64_t target = units_at_ms(ms);
        // The clock moves in steps, so the wait may end slightly past the target. A target already
        // reached causes no wait at all.
        while (machine().now_units < target)
            platform_busy_wait(100);
    }

    TempFolder folder_;
};

TEST_F(HeadlessTest, InputWaitsForAPollAtOrAfterItsTime)
{
    // All four inputs are due at 10 ms, but the clock gets to 10.5 ms by busy waits alone. The
    // single poll that follows must then deliver all of them.
    run_script("10 key esc\n10 mouse -20\n10 shift left\n10 click\n20 quit\n");
    wait_until_ms(10.5);
    EXPECT_FALSE(platform_key_waiting()) << "busy waits deliver no input";
    EXPECT_EQ(machine().shift_flags, 0);
    platform_input_poll();
    EXPECT_EQ(platform_read_key(), 0x011B);
    EXPECT_EQ(platform_mouse_motion_x(), -20);
    EXPECT_EQ(platform_mouse_left_presses(), 1);
    EXPECT_EQ(platform_shift_flags(), 0x02);
}

TEST_F(HeadlessTest, InputIsNotDeliveredBeforeItsTime)
{
    run_script("1.5 key a\n100 quit\n");
    // The loop stops as soon as one more poll would carry the clock to 1.5 ms, so each poll inside
    // it ends too early for the key.
    while (machine().now_units + input_poll_units < units_at_ms(1.5)) {
        platform_input_poll();
        ASSERT_FALSE(platform_key_waiting()) << machine().now_units;
    }
    // The first poll brings the clock to the due time, and the second starts after it, so the key
    // must have arrived by then.
    platform_input_poll();
    platform_input_poll();
    EXPECT_TRUE(platform_key_waiting());
}

TEST_F(HeadlessTest, KeysBeyondTheBufferAreDropped)
{
    std::string script;
    // Twenty keys are due at once and the buffer takes 15, so the last five, p to t, are lost.
    for (const char c : std::string("abcdefghijklmnopqrst"))
        script += std::string("0 key ") + c + "\n";
    run_script(script + "100 quit\n");
    platform_input_poll();
    int waiting = 0;
    while (platform_key_waiting()) {
        platform_read_key();
        ++waiting;
    }
    EXPECT_EQ(waiting, 15);
    platform_input_poll();
    EXPECT_FALSE(platform_key_waiting()) << "the keys that found the buffer full are gone";
}

// A text longer than the 15-key buffer reaches the game whole, and what
// follows it in the script comes after its last character.
TEST_F(HeadlessTest, LongTextIsHandedOverAsTheGameReadsIt)
{
    const std::string typed = "The quick brown fox jumps over the lazy dog";
    run_script("0 text " + typed + "\n0 key enter\n0 click\n100 quit\n");
    std::string received;
    bool enter_seen = false;
    for (int poll = 0; poll < 100 && !enter_seen; ++poll) {
        platform_input_poll();
        ASSERT_LE(machine().keys.size(), Machine::key_buffer_size);
        if (machine().mouse_presses > 0) {
            // The text has 43 characters, so with Enter at least 44 keys must have been read or be
            // waiting when the click shows.
            EXPECT_GE(received.size() + machine().keys.size(), typed.size() + 1)
                << "the click came before the text and the Enter after it were handed over";
        }
        // The game takes a few keys at each poll.
        for (int taken = 0; taken < 4 && platform_key_waiting(); ++taken) {
            // The high byte is the scan code and the low byte the character; Enter is compared as
            // a whole code and kept out of the text.
            const uint16_t key = platform_read_key();
            if (key == 0x1C0D)
                enter_seen = true;
            else
                received.push_back(static_cast<char>(key & 0xFF));
        }
    }
    EXPECT_EQ(received, typed);
    EXPECT_TRUE(enter_seen);
    platform_input_poll();
    EXPECT_EQ(platform_mouse_left_presses(), 1);
}

TEST_F(HeadlessTest, OutputRunsAtABusyWait)
{
    run_script("5 dump screen.bin\n50 quit\n");
    ASSERT_TRUE(platform_set_video_mode(0x13));
    platform_frame_buffer()[0] = 7;
    platform_frame_buffer()[63999] = 9;
    const std::array<uint8_t, 3> rgb = {1, 2, 63};
    platform_set_palette(255, 1, rgb.data());
    wait_until_ms(4.9);
    EXPECT_TRUE(TempFolder::read_file("screen.bin").empty());
    wait_until_ms(5.0);
    const std::string dump = TempFolder::read_file("screen.bin");
    // The dump is the 64000 screen bytes followed by 256 palette entries of three bytes. Entry 255
    // therefore starts at 64000 + 765.
    ASSERT_EQ(dump.size(), 64000u + 768u);
    EXPECT_EQ(dump[0], 7);
    EXPECT_EQ(dump[63999], 9);
    EXPECT_EQ(dump.substr(64000 + 765), std::string("\x01\x02\x3f", 3));
}

TEST_F(HeadlessTest, ScreenshotShowsTheScreenThroughTheCurrentPalette)
{
    run_script("1 screenshot shot.png\n50 quit\n");
    ASSERT_TRUE(platform_set_video_mode(0x13));
    // A period of 251 does not divide the 320-pixel row: each row starts 69 values further on than
    // the one above, so misplaced rows show.
    for (size_t i = 0; i < 64000; ++i)
        platform_frame_buffer()[i] = static_cast<uint8_t>(i % 251);
    const std::array<uint8_t, 6> rgb = {63, 0, 31, 1, 32, 62};
    // Entries 3 and 4 are set, which are bytes 9 to 14 of the image's palette.
    platform_set_palette(3, 2, rgb.data());
    wait_until_ms(2);
    IndexedImage image;
    std::string error;
    ASSERT_TRUE(read_indexed_png("shot.png", image, error)) << error;
    EXPECT_EQ(image.width, 320);
    EXPECT_EQ(image.height, 200);
    EXPECT_TRUE(std::equal(image.pixels.begin(), image.pixels.end(), platform_frame_buffer().begin()));
    // (c * 255 + 31) / 63 for each 6-bit component.
    EXPECT_EQ(image.palette_rgb8[9], 255);
    EXPECT_EQ(image.palette_rgb8[10], 0);
    // The division drops the remainder: 31 gives 7936 / 63 = 125, and 32 gives 8191 / 63 = 130.
    EXPECT_EQ(image.palette_rgb8[11], 125);
    EXPECT_EQ(image.palette_rgb8[12], 4);
    EXPECT_EQ(image.palette_rgb8[13], 130);
    EXPECT_EQ(image.palette_rgb8[14], 251);
}

int state_calls_seen = 0;

std::string note_state_call()
{
    ++state_calls_seen;
    return "{}";
}

TEST_F(HeadlessTest, StateWritesWhatTheRegisteredFormatterMakes)
{
    // The counter is a global that outlives the fixture, so the test clears it before counting.
    state_calls_seen = 0;
    platform_set_state_formatter(note_state_call);
    run_script("2 state out.json\n50 quit\n");
    wait_until_ms(2);
    EXPECT_EQ(state_calls_seen, 1);
    EXPECT_EQ(TempFolder::read_file("out.json"), "{}");
}

TEST_F(HeadlessTest, StateWithoutAWriterSaysSoAndGoesOn)
{
    run_script("2 state out.json\n50 quit\n");
    // With no formatter registered, the command must name its file on stderr, and the wait must
    // still return normally.
    testing::internal::CaptureStderr();
    wait_until_ms(2);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("out.json"), std::string::npos);
}

TEST_F(HeadlessTest, QuitCommandIsAnsweredAtItsTime)
{
    run_script("3 quit\n");
    EXPECT_NO_THROW(wait_until_ms(2.9));
    EXPECT_THROW(wait_until_ms(3.1), QuitAnswered);
}

TEST_F(HeadlessTest, EndOfScriptWaitsUntilTheGameTookTheLastInput)
{
    // The script has no quit of its own: running out of commands raises it, but not while a
    // delivered key is still unread.
    run_script("1 key a\n1 key b\n");
    wait_until_ms(1.1);
    platform_input_poll(); // delivers both keys
    EXPECT_NO_THROW(platform_input_poll());
    platform_read_key();
    EXPECT_NO_THROW(platform_input_poll()) << "one key still waits";
    platform_read_key();
    EXPECT_THROW(platform_input_poll(), QuitAnswered);
}

TEST_F(HeadlessTest, EmptyScriptEndsAtOnce)
{
    run_script("# nothing to do\n");
    EXPECT_THROW(
        {
            platform_input_poll();
            platform_input_poll();
        },
        QuitAnswered);
}

TEST_F(HeadlessTest, WithoutAScriptTheRunNeverEnds)
{
    // The machine from SetUp has no script at all, unlike the empty script above, so even a long
    // run must not ask to quit.
    for (int i = 0; i < 1000; ++i)
        platform_busy_wait(65535);
    EXPECT_FALSE(machine().quit_requested);
}

struct Wav {
    uint32_t sample_rate = 0;
    uint16_t channels = 0;
    uint16_t bits = 0;
    std::vector<int16_t> samples;
};

// Reads the plain 44-byte header by fixed offsets, with the data size at byte 40. The copies take
// the file's little-endian numbers as they are, so the host must be little-endian too. A wrong
// signature leaves all fields zero.
Wav read_wav(const std::string& text)
{
    Wav wav;
    if (text.size() < 44 || text.compare(0, 4, "RIFF") != 0 || text.compare(8, 8, "WAVEfmt ") != 0)
        return wav;
    std::memcpy(&wav.channels, text.data() + 22, 2);
    std::memcpy(&wav.sample_rate, text.data() + 24, 4);
    std::memcpy(&wav.bits, text.data() + 34, 2);
    uint32_t data_bytes = 0;
    std::memcpy(&data_bytes, text.data() + 40, 4);
    // The size in the header must account for the whole file; otherwise samples stays empty and
    // the caller's length check fails.
    if (text.size() != 44 + data_bytes)
        return wav;
    wav.samples.resize(data_bytes / 2);
    std::memcpy(wav.samples.data(), text.data() + 44, data_bytes);
    return wav;
}

// Covers samples from `from` up to but not including `to`, which must be larger, since the sum is
// divided by their distance.
double rms(const std::vector<int16_t>& samples, size_t from, size_t to)
{
    double sum = 0;
    for (size_t i = from; i < to; ++i)
        sum += static_cast<double>(samples[i]) * samples[i];
    return std::sqrt(sum / static_cast<double>(to - from));
}

TEST_F(HeadlessTest, AudioRecordsTheSpeakerOnTheVirtualClock)
{
    run_script("1000 quit\n", "speaker.wav");
    wait_until_ms(200);
    // The control word goes first: it makes the timer expect the divisor as low byte, then high
    // byte, here 0x04A9 = 1193.
    platform_port_out(0x43, 0xB6);
    platform_port_out(0x42, 0xA9); // 1193: about 1000 Hz
    platform_port_out(0x42, 0x04);
    // Sets the two speaker bits and keeps the port's other bits; the later write clears the same
    // two.
    platform_port_out(0x61, platform_port_in(0x61) | 0x03);
    wait_until_ms(700);
    platform_port_out(0x61, static_cast<uint8_t>(platform_port_in(0x61) & ~0x03));
    EXPECT_THROW(wait_until_ms(1001), QuitAnswered);
    const uint64_t end_units = machine().now_units;
    // The file is read only after the shutdown, when the recording has been finished; the end time
    // is taken before it.
    platform_shutdown();

    const Wav wav = read_wav(TempFolder::read_file("speaker.wav"));
    EXPECT_EQ(wav.sample_rate, 48000u);
    EXPECT_EQ(wav.channels, 1);
    EXPECT_EQ(wav.bits, 16);
    ASSERT_EQ(wav.samples.size(), speaker_sample_at(end_units));
    EXPECT_NEAR(static_cast<double>(wav.samples.size()), 48000.0, 48.0);
    // The tone lasts from 200 to 700 ms, samples 9600 to 33600. The three windows stay clear of
    // both edges, and the last starts at 875 ms to let the sound die away.
    EXPECT_LT(rms(wav.samples, 0, 9000), 1.0) << "silence before the tone";
    EXPECT_GT(rms(wav.samples, 12000, 33000), 1000.0) << "the tone";
    EXPECT_LT(rms(wav.samples, 42000, wav.samples.size()), 50.0) << "silence after the tone";
}

TEST_F(HeadlessTest, AudioFileThatCannotBeCreatedIsReported)
{
    testing::internal::CaptureStderr();
    const std::unique_ptr<Backend> backend = create_headless_script_backend({}, "no/such/folder/out.wav");
    const std::string message = testing::internal::GetCapturedStderr();
    EXPECT_EQ(backend, nullptr);
    EXPECT_NE(message.find("no/such/folder/out.wav"), std::string::npos);
}

TEST(SpeakerSamples, FollowTheVirtualClockAtFortyEightKilohertz)
{
    EXPECT_EQ(speaker_sample_at(0), 0u);
    // One BIOS tick is 65536 / 1193182 s: 2636.4 samples, rounded up.
    EXPECT_EQ(speaker_sample_at(clock_units_per_tick), 2637u);
    EXPECT_EQ(speaker_sample_at(ns_to_clock_units(1000000000ull)), 48000u);
}

} // namespace
