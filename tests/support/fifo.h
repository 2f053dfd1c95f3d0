// A FIFO with no writer, where a reader that opens it the ordinary way would
// wait for ever. The guard opens it for writing after a while, so such a
// reader comes back and the test can fail instead of hanging; waited() tells
// whether it had to.
#pragma once
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <thread>

namespace testing_support {

class FifoGuard {
public:
    explicit FifoGuard(const std::filesystem::path& path) : path_(path) {
        std::filesystem::create_directories(path.parent_path());
        std::filesystem::remove(path);
        made_ = ::mkfifo(path.c_str(), 0644) == 0;
        rescuer_ = std::thread([this] {
            std::unique_lock<std::mutex> lock(mutex_);
            if (done_cv_.wait_for(lock, std::chrono::seconds(10), [this] { return done_; })) return;
            lock.unlock();
            // Non-blocking: succeeds only while a reader sits in open(), which it releases.
            while (!done_flag_) {
                const int fd = ::open(path_.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
                struct stat st {};
                // The program under test may have put a file in the FIFO's place by now.
                if (fd >= 0 && ::fstat(fd, &st) == 0 && S_ISFIFO(st.st_mode)) waited_ = true;
                if (fd >= 0) ::close(fd);
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
            }
        });
    }
    ~FifoGuard() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            done_ = true;
            done_flag_ = true;
        }
        done_cv_.notify_all();
        rescuer_.join();
    }
    FifoGuard(const FifoGuard&) = delete;
    FifoGuard& operator=(const FifoGuard&) = delete;

    bool made() const { return made_; }
    // True when a reader was found waiting on the FIFO after ten seconds.
    bool waited() const { return waited_; }

private:
    std::filesystem::path path_;
    bool made_ = false;
    std::atomic<bool> waited_{false}, done_flag_{false};
    std::mutex mutex_;
    std::condition_variable done_cv_;
    bool done_ = false;
    std::thread rescuer_;
};

}  // namespace testing_support
