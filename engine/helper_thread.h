// A second thread for a mix: runs one job at a time. The thread is made on first use and kept
// for the next jobs, so a batch makes it once per workspace.
#pragma once

#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

namespace tessaloom {

class HelperThread {
  public:
    HelperThread() = default;
    ~HelperThread();
    HelperThread(const HelperThread&) = delete;
    HelperThread& operator=(const HelperThread&) = delete;

    // Starts `job` on the thread; false (and nothing runs) when no thread can be made. The
    // job started before must have been waited for.
    bool start(std::function<void()> job);
    // Waits until the job started last has returned.
    void wait();

  private:
    void run();

    std::function<void()> job_;
    bool busy_ = false;
    bool quit_ = false;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::thread thread_;
};

}  // namespace tessaloom
