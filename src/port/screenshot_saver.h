// F12 screenshots, written on a thread of their own so the game never waits for the PNG.
#pragma once

#include <array>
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

class ScreenshotSaver {
  public:
    using Done = std::function<void(const ScreenshotResult&)>;

    explicit ScreenshotSaver(int capture_scale) : capture_scale_(capture_scale) {}
    ScreenshotSaver(const ScreenshotSaver&) = delete;
    ScreenshotSaver& operator=(const ScreenshotSaver&) = delete;
    ~ScreenshotSaver() { finish(); }

    // Copies the picture and saves it into the screenshot folder under a name
    // from the time now; `done` is called on the saver's thread afterwards.
    void save(const Layer& frame, const std::array<uint8_t, 768>& palette, Done done);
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
