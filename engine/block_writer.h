// Writes the mixed buffers of a mix in order, on a thread of its own while the next buffers are
// read and mixed, or at once. The thread is made on first use and kept for the next mixes, so a
// batch makes it once per workspace.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>

#include "engine/byte_file.h"

namespace tessaloom {

class BlockWriter {
  public:
    static constexpr int kSlots = 3;

    // Makes the slots of `slotBytes` each; throws std::bad_alloc when they cannot be made.
    explicit BlockWriter(std::size_t slotBytes);
    ~BlockWriter();
    BlockWriter(const BlockWriter&) = delete;
    BlockWriter& operator=(const BlockWriter&) = delete;

    // Starts writing to `output`: on the thread when `threaded` (and a thread can be made), at
    // once otherwise. Every slot is free.
    void begin(ReplacingOutput& output, bool threaded);
    // The next slot to fill, once the writer has written what it held.
    std::int16_t* slot();
    // Hands the slot from slot() over, holding `bytes` bytes to write.
    void submit(std::size_t bytes);
    // The first write that failed so far (the slots after it are not written).
    std::error_code error();
    // Waits until every submitted slot is written (or dropped after a failure); the first
    // write that failed.
    std::error_code finish();

  private:
    void run();

    std::size_t slotBytes_;
    std::unique_ptr<std::int16_t[]> slots_[kSlots];
    std::size_t lengths_[kSlots] = {};
    bool full_[kSlots] = {};
    int fillNext_ = 0;   // the slot slot() hands out next
    int writeNext_ = 0;  // the slot the writer writes next
    ReplacingOutput* output_ = nullptr;
    bool threaded_ = false;
    std::error_code error_;
    bool quit_ = false;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::thread thread_;
};

}  // namespace tessaloom
