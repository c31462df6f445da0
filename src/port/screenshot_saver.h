// F12 screenshots, written on a thread of their own so the game never waits for the PNG.
#pragma once

#include <array>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "pc/platform.h"

struct ScreenshotResult {
    bool saved = false;
    std::string path;  // when saved
    std::string error; // when not
};

// What the window's title says of the screenshots of the last moments. The
// presses are counted together until the title has shown its message out, so
// a burst of them is said in full: how many were saved, failed and dropped.
class ScreenshotTally {
  public:
    enum class Outcome : uint8_t { saved, failed, dropped };
    using Clock = std::chrono::steady_clock;

    explicit ScreenshotTally(std::chrono::milliseconds shown_for) : shown_for_(shown_for) {}
    // Counts one press's outcome (from any thread) and returns the title to show now.
    std::string count(Outcome outcome, Clock::time_point now);

  private:
    std::chrono::milliseconds shown_for_;
    std::mutex mutex_;
    std::array<int, 3> counts_{};
    Clock::time_point last_{};
};

// The title for these counts of saved, failed and dropped pictures.
std::string screenshot_title(int saved, int failed, int dropped);

class ScreenshotSaver {
  public:
    using Done = std::function<void(const ScreenshotResult&)>;

    explicit ScreenshotSaver(int capture_scale) : capture_scale_(capture_scale) {}
    ScreenshotSaver(const ScreenshotSaver&) = delete;
    ScreenshotSaver& operator=(const ScreenshotSaver&) = delete;
    ~ScreenshotSaver() { finish(); }

    // Copies the picture and saves it into the screenshot folder under a name
    // from the time now; `done` is called on the saver's thread afterwards.
    // False, with nothing saved and `done` never called, when the picture is
    // dropped: too many are still waiting to be written.
    bool save(const Layer& frame, const std::array<uint8_t, 768>& palette, Done done);
    // Writes what was handed over, then stops the thread.
    void finish();

  private:
    struct Job {
        std::unique_ptr<Layer> frame;
        std::array<uint8_t, 768> palette{};
        std::time_t when = 0;
        Done done;
    };
    void run();
    ScreenshotResult write(const Job& job) const;

    int capture_scale_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<Job> jobs_;
    bool stopping_ = false;
    std::thread thread_;
};
