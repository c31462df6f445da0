// DOS file services: whole files in the current directory, replaced so that nothing is ever lost.
//
// Saves run on a thread of their own, one after the other. The game waits for
// a save only while nothing holds it up: when another program holds the
// folder's lock, the call returns and the save completes in the background,
// so the game never stands frozen. The program's end waits for it.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "os/os.h"
#include "pc/machine.h"
#include "pc/platform.h"
#include "pc/platform_internal.h"

namespace {

using Clock = std::chrono::steady_clock;

// The end of the program says what it waits for once it has waited this long.
constexpr auto quiet_wait = std::chrono::seconds(1);
// How often the end's wait looks whether the player asked again to end, and a
// long save lets the host answer.
constexpr auto give_up_look_interval = std::chrono::milliseconds(20);
// Past the lock's patience a save goes on unlocked; this is room for its write.
constexpr auto write_allowance = std::chrono::seconds(2);

void answer_the_host()
{
    if (Backend* backend = machine().backend)
        backend->answer_while_held();
}

struct Save {
    std::string name;
    size_t read_capacity = 0;
    os::Rewrite rewrite;
    std::string what; // code page 437
    uint64_t number = 0;
};

class Saver {
  public:
    // Queues the save and waits until it is done, or until it (or a save
    // queued before it) waits for another program's lock. True when saved or
    // still to be saved; false when it failed.
    bool save(Save save)
    {
        std::unique_lock lock(mutex_);
        save.number = ++queued_;
        const uint64_t number = save.number;
        saves_.push_back(std::move(save));
        if (!running_) {
            running_ = true;
            // Detached: a save cut off by the end of the process leaves the
            // old file or the new one, never a part.
            std::thread(&Saver::run, this).detach();
        }
        // A save that takes long (a slow disk) leaves the host answering meanwhile.
        while (!changed_.wait_for(lock, give_up_look_interval,
                                  [&] { return (finished_ >= number && !running_) || lock_busy_; })) {
            lock.unlock();
            answer_the_host();
            lock.lock();
        }
        return failed_.erase(number) == 0;
    }

    // Waits for every queued save, at most the lock's patience; the player
    // may give up the wait by asking again to end. True when all were saved.
    bool finish(bool (*give_up)())
    {
        std::unique_lock lock(mutex_);
        const Clock::time_point start = Clock::now();
        const Clock::time_point last = start + os::lock_patience + write_allowance;
        bool said = false;
        while (!saves_.empty()) {
            const Clock::time_point now = Clock::now();
            if ((give_up && give_up()) || now >= last) {
                give_up_ = true;
                // The save waiting for the lock sees it within a retry and
                // names what it leaves unsaved.
                changed_.wait_for(lock, std::chrono::seconds(1), [&] { return saves_.empty(); });
                break;
            }
            if (!said && now - start >= quiet_wait) {
                const Save& first = saves_.front();
                std::fprintf(
                    stderr,
                    "korvantis: waiting to save %s in %s: another program holds the lock on its "
                    "folder (at most %lld s more; end the program again to give up)\n",
                    cp437_to_utf8(reinterpret_cast<const uint8_t*>(first.what.data()), first.what.size())
                        .c_str(),
                    first.name.c_str(),
                    static_cast<long long>(
                        std::chrono::duration_cast<std::chrono::seconds>(last - now).count()));
                said = true;
            }
            changed_.wait_for(lock, give_up_look_interval);
        }
        const bool all_saved = all_saved_ && saves_.empty();
        all_saved_ = true;
        return all_saved;
    }

  private:
    void run()
    {
        std::unique_lock lock(mutex_);
        while (!saves_.empty()) {
            const Save& save = saves_.front();
            std::string reason;
            bool saved = false;
            if (give_up_.load()) {
                reason = "given up at the end of the program";
            } else {
                lock.unlock();
                os::SaveControl control;
                control.lock_busy = [this] {
                    std::lock_guard busy(mutex_);
                    lock_busy_ = true;
                    changed_.notify_all();
                };
                control.give_up = &give_up_;
                saved = os::save_file(save.name, save.read_capacity, save.rewrite, reason, control);
                lock.lock();
            }
            if (!saved) {
                std::string line = "korvantis: cannot save " + save.name + ": " + reason;
                if (give_up_.load())
                    line +=
                        "; " +
                        cp437_to_utf8(reinterpret_cast<const uint8_t*>(save.what.data()), save.what.size()) +
                        " was not saved";
                std::fprintf(stderr, "%s\n", line.c_str());
                all_saved_ = false;
            }
            if (!saved)
                failed_.insert(save.number);
            finished_ = save.number;
            lock_busy_ = false;
            saves_.pop_front();
            // Idle before anyone hears of it, so that a process forked after a
            // save never takes over a saver that is not there.
            running_ = !saves_.empty();
            changed_.notify_all();
        }
    }

    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<Save> saves_; // the first one is being saved
    uint64_t queued_ = 0;
    uint64_t finished_ = 0;
    std::set<uint64_t> failed_; // saves that failed, until their caller has looked
    bool lock_busy_ = false;    // the save being made waits for another program
    bool running_ = false;
    bool all_saved_ = true;
    std::atomic<bool> give_up_{false};
};

// Never destroyed: a save may still run while the process ends.
Saver& saver()
{
    static Saver* const the_saver = new Saver;
    return *the_saver;
}

} // namespace

long platform_file_read(const char* name, uint8_t* buffer, size_t capacity)
{
    const os::FileRead file = os::read_regular_file(name, capacity);
    if (file.status != os::FileRead::Status::read)
        return -1;
    std::memcpy(buffer, file.bytes.data(), file.bytes.size());
    return static_cast<long>(file.bytes.size());
}

bool platform_file_write(const char* name, const uint8_t* bytes, size_t count, const char* what)
{
    Save save;
    save.name = name;
    save.rewrite = [contents = std::vector<uint8_t>(bytes, bytes + count)](const uint8_t*, long) {
        return contents;
    };
    save.what = what;
    return saver().save(std::move(save));
}

bool platform_file_rewrite(const char* name, size_t capacity, FileRewrite rewrite, const void* request,
                           size_t request_size, const char* what)
{
    const auto* request_bytes = static_cast<const uint8_t*>(request);
    Save save;
    save.name = name;
    save.read_capacity = capacity;
    save.rewrite = [capacity, rewrite,
                    copy = std::vector<uint8_t>(request_bytes, request_bytes + request_size)](
                       const uint8_t* current, long count) {
        std::vector<uint8_t> bytes(capacity);
        bytes.resize(rewrite(copy.data(), current, count, bytes.data(), bytes.size()));
        return bytes;
    };
    save.what = what;
    return saver().save(std::move(save));
}

bool finish_file_saves(bool (*give_up)())
{
    return saver().finish(give_up);
}
