// F12 screenshots: into the desktop's pictures folder, one PNG a press, reported on standard error.
#include "port/screenshot_saver.h"

#include <cstdio>
#include <ctime>
#include <utility>

#include "os/os.h"
#include "port/screenshot.h"

namespace {

// Presses beyond this many waiting pictures are a key held down, not a player.
constexpr size_t most_waiting_pictures = 8;

} // namespace

// One outcome gets a sentence of its own, several get a list without the zero counts: 2, 0 and 1
// give "KORVANTIS: 3 screenshots: 2 saved, 1 dropped (pressed faster than they are written)".
std::string screenshot_title(int saved, int failed, int dropped)
{
    constexpr const char* dropped_why = " (pressed faster than they are written)";
    const int total = saved + failed + dropped;
    if (total == 1) {
        return saved    ? "KORVANTIS: screenshot saved"
               : failed ? "KORVANTIS: screenshot failed"
                        : std::string("KORVANTIS: screenshot dropped") + dropped_why;
    }
    std::string title = "KORVANTIS: " + std::to_string(total) + " screenshots:";
    const char* comma = "";
    for (const auto& [number, what] :
         {std::pair{saved, " saved"}, {failed, " failed"}, {dropped, " dropped"}}) {
        if (number == 0)
            continue;
        title += comma;
        title += ' ';
        title += std::to_string(number);
        title += what;
        comma = ",";
    }
    return dropped ? title + dropped_why : title;
}

std::string ScreenshotTally::count(Outcome outcome, Clock::time_point now)
{
    std::lock_guard lock(mutex_);
    // The title went back to its name: a new press starts a new count.
    if (now - last_ > shown_for_)
        counts_ = {};
    // Moved on at each outcome, so the time is measured from the previous one and not from the
    // start of the burst.
    last_ = now;
    ++counts_[static_cast<size_t>(outcome)];
    // The argument order relies on the order of the Outcome values, which index `counts_`.
    return screenshot_title(counts_[0], counts_[1], counts_[2]);
}

bool ScreenshotSaver::save(const Layer& frame, const std::array<uint8_t, 768>& palette, Done done)
{
    Job job;
    // The copy lets the caller change its frame as soon as this returns. The time is also taken
    // here, so the file is named after the press and not after the write.
    job.frame = std::make_unique<Layer>(frame);
    job.palette = palette;
    job.when = std::time(nullptr);
    job.done = std::move(done);
    std::lock_guard lock(mutex_);
    // The picture being written has already left the queue, so eight can wait behind it.
    if (stopping_ || jobs_.size() >= most_waiting_pictures) {
        std::fprintf(stderr, "korvantis: screenshot dropped: %zu are still being written\n", jobs_.size());
        return false;
    }
    jobs_.push_back(std::move(job));
    // The thread starts with the first accepted picture. Once finish() has set `stopping_`, the
    // test above refuses new ones, so no second thread is started.
    if (!thread_.joinable())
        thread_ = std::thread(&ScreenshotSaver::run, this);
    wake_.notify_one();
    return true;
}

// Must not be called from `done`, which runs on the thread that is joined here. A second call
// finds nothing to join, so the destructor can follow an explicit finish().
void ScreenshotSaver::finish()
{
    {
        std::lock_guard lock(mutex_);
        // Set under the lock, so run() cannot miss the wake-up between testing its condition and
        // going to sleep.
        stopping_ = true;
        wake_.notify_one();
    }
    if (thread_.joinable())
        thread_.join();
}

void ScreenshotSaver::run()
{
    for (;;) {
        Job job;
        {
            std::unique_lock lock(mutex_);
            wake_.wait(lock, [&] { return stopping_ || !jobs_.empty(); });
            // Tests the queue and not `stopping_`, so pictures still waiting at the stop are
            // written before the thread ends.
            if (jobs_.empty())
                return;
            job = std::move(jobs_.front());
            jobs_.pop_front();
        }
        // The lock is released by now, so save() does not wait for the disk and `done` may call
        // it.
        const ScreenshotResult result = write(job);
        if (result.saved)
            std::fprintf(stderr, "korvantis: screenshot saved as %s\n", result.path.c_str());
        else
            std::fprintf(stderr, "korvantis: cannot save a screenshot: %s\n", result.error.c_str());
        if (job.done)
            job.done(result);
    }
}

ScreenshotResult ScreenshotSaver::write(const Job& job) const
{
    ScreenshotResult result;
    std::string why_not;
    const std::optional<std::string> folder = os::screenshot_folder_path(why_not);
    if (!folder) {
        result.error = "there is no pictures folder: " + why_not;
        return result;
    }
    if (const std::optional<std::string> path =
            save_screenshot_in(*folder, job.when, *job.frame, job.palette, capture_scale_, result.error)) {
        result.saved = true;
        result.path = *path;
    }
    return result;
}
