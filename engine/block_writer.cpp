/*
 * Passes three buffers round a ring: the mixer fills the slot from slot(), and submit() either
 * writes it at once or marks it full for run() on the writer thread, which writes slots in order
 * and frees them. One mutex guards the shared state, and changed_ wakes both sides. The first
 * write error is kept, and later slots go unwritten.
 */
#include "engine/block_writer.h"

#include <span>
#include <system_error>

namespace tessaloom {

BlockWriter::BlockWriter(std::size_t slotBytes) : slotBytes_(slotBytes) {
    for (auto& slot : slots_) {
        // Each slot holds slotBytes / 2 samples of 16 bits, so an odd slotBytes loses its last
        // byte.
        slot = std::make_unique_for_overwrite<std::int16_t[]>(slotBytes / 2);
    }
}

BlockWriter::~BlockWriter() {
    if (thread_.joinable()) {
        {
            std::lock_guard lock(mutex_);
            quit_ = true;
        }
        changed_.notify_all();
        thread_.join();
    }
}

void BlockWriter::begin(ReplacingOutput& output, bool threaded) {
    std::lock_guard lock(mutex_);
    output_ = &output;
    error_.clear();
    // Every slot is free here, so the fill position resumes at the slot the writer will look at
    // next.
    fillNext_ = writeNext_;
    threaded_ = threaded;
    if (threaded_ && !thread_.joinable()) {
        try {
            thread_ = std::thread([this] { run(); });
        } catch (const std::system_error&) {
            // Without a thread, submit() writes each slot at once.
            threaded_ = false;
        }
    }
}

std::int16_t* BlockWriter::slot() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return !full_[fillNext_]; });
    return slots_[fillNext_].get();
}

void BlockWriter::submit(std::size_t bytes) {
    if (!threaded_) {
        if (!error()) {
            auto failed = output_->write(
                std::as_bytes(std::span(slots_[fillNext_].get(), slotBytes_ / 2)).first(bytes));
            std::lock_guard lock(mutex_);
            error_ = failed;
        }
        return;
    }
    {
        std::lock_guard lock(mutex_);
        lengths_[fillNext_] = bytes;
        full_[fillNext_] = true;
        fillNext_ = (fillNext_ + 1) % kSlots;
    }
    changed_.notify_all();
}

std::error_code BlockWriter::error() {
    std::lock_guard lock(mutex_);
    return error_;
}

std::error_code BlockWriter::finish() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] {
        for (bool full : full_) {
            if (full) {
                return false;
            }
        }
        return true;
    });
    output_ = nullptr;
    return error_;
}

void BlockWriter::run() {
    std::unique_lock lock(mutex_);
    for (;;) {
        changed_.wait(lock, [&] { return quit_ || full_[writeNext_]; });
        if (!full_[writeNext_]) {
            return;  // quit_, with nothing left to write
        }
        const int slot = writeNext_;
        const std::size_t bytes = lengths_[slot];
        // Once a write has failed, later slots are only marked free, so finish() still sees every
        // slot emptied.
        const bool skip = static_cast<bool>(error_);
        ReplacingOutput* output = output_;
        // The lock is released during the write, so slot() and submit() can fill the other slots
        // meanwhile.
        lock.unlock();
        std::error_code error;
        if (!skip) {
            error = output->write(
                std::as_bytes(std::span(slots_[slot].get(), slotBytes_ / 2)).first(bytes));
        }
        lock.lock();
        if (error && !error_) {
            error_ = error;
        }
        full_[slot] = false;
        writeNext_ = (writeNext_ + 1) % kSlots;
        changed_.notify_all();
    }
}

}  // namespace tessaloom
