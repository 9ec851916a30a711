// The bzip2 blocks being decoded on background threads, and the wait for every one of them.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "archive/detail/block_decoder.h"
#include "archive/detail/block_memory.h"
#include "common/background.h"

namespace qv::archive::detail::bzip2 {

// The blocks being decoded on background threads, oldest first. A job hands its output over
// only after letting go of everything else it held, and this waits for every job it started
// before it goes: no job touches the stream's memory after the call that decodes the stream
// returns, however it returns (all decoded, a sink that stopped, damage, an exception).
class BlockJobs {
 public:
  explicit BlockJobs(BlockMemory& memory) : memory_(memory) {}
  BlockJobs(const BlockJobs&) = delete;
  BlockJobs& operator=(const BlockJobs&) = delete;
  ~BlockJobs() {
    std::unique_lock lock(mutex_);
    finished_.wait(lock, [this] { return running_ == 0; });
  }

  size_t size() const { return slots_.size(); }

  // Starts decoding a block (see decode_block). False when no thread can be had.
  bool start(std::vector<uint8_t> block, uint64_t from, uint64_t to, char level) {
    auto slot = std::make_unique<Slot>();
    std::function<void()> job = [this, s = slot.get(), block = std::move(block), from, to,
                                 level]() mutable {
      // The temporary holding the slot's old, empty output goes before the slot is done.
      s->output = decode_or_fail(std::move(block), from, to, level);
      std::lock_guard lock(mutex_);
      s->done = true;
      --running_;
      finished_.notify_all();
    };
    slots_.push_back(std::move(slot));
    {
      std::lock_guard lock(mutex_);
      ++running_;
    }
    if (common::run_in_background(std::move(job))) return true;
    {
      std::lock_guard lock(mutex_);
      --running_;
    }
    slots_.pop_back();
    return false;
  }

  // Waits for the oldest block and takes its output.
  BlockOutput next() {
    Slot& oldest = *slots_.front();
    {
      std::unique_lock lock(mutex_);
      finished_.wait(lock, [&oldest] { return oldest.done; });
    }
    BlockOutput out = std::move(oldest.output);
    slots_.pop_front();
    return out;
  }

 private:
  struct Slot {
    BlockOutput output;
    bool done = false;
  };

  BlockOutput decode_or_fail(std::vector<uint8_t> block, uint64_t from, uint64_t to,
                             char level) noexcept {
    try {
      return decode_block(std::move(block), from, to, level, memory_);
    } catch (...) {
      return {};  // out of memory: the block counts as failed and is decoded in order
    }
  }

  BlockMemory& memory_;
  std::deque<std::unique_ptr<Slot>> slots_;
  std::mutex mutex_;
  std::condition_variable finished_;
  size_t running_ = 0;
};

}  // namespace qv::archive::detail::bzip2
