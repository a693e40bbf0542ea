/*
 * Runs one job at a time on one worker thread. start hands over the job and sets busy_; run clears
 * busy_ when the job returns, and wait sleeps until then. The destructor sets quit_ and joins. All
 * three fields live under one mutex and one condition variable.
 */
#include "engine/helper_thread.h"

#include <system_error>
#include <utility>

namespace tessaloom {

HelperThread::~HelperThread() {
    if (thread_.joinable()) {
        {
            std::lock_guard lock(mutex_);
            quit_ = true;
        }
        changed_.notify_all();
        thread_.join();
    }
}

bool HelperThread::start(std::function<void()> job) {
    {
        std::lock_guard lock(mutex_);
        if (!thread_.joinable()) {
            try {
                thread_ = std::thread([this] { run(); });
            } catch (const std::system_error&) {
                // A failed thread leaves job_ and busy_ untouched, so a later wait returns at
                // once.
                return false;
            }
        }
        job_ = std::move(job);
        busy_ = true;
    }
    changed_.notify_all();
    return true;
}

void HelperThread::wait() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return !busy_; });
}

void HelperThread::run() {
    std::unique_lock lock(mutex_);
    for (;;) {
        changed_.wait(lock, [&] { return quit_ || busy_; });
        if (!busy_) {
            return;  // quit_, with no job waiting
        }
        std::function<void()> job = std::move(job_);
        // The job runs with the mutex released, so start, wait and the destructor can take the
        // lock meanwhile; busy_ stays true until it returns.
        lock.unlock();
        job();
        lock.lock();
        busy_ = false;
        changed_.notify_all();
    }
}

}  // namespace tessaloom
