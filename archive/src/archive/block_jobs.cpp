// The bzip2 blocks decoded on background threads (see detail/block_jobs.h).
#include "archive/detail/block_jobs.h"

#include <new>
#include <system_error>
#include <utility>

namespace qv::archive::detail::bzip2 {

BlockJobs::~BlockJobs() {
  std::unique_lock lock(mutex_);
  going_ = true;
  finished_.notify_all();
  finished_.wait(lock, [this] { return running_ == 0; });
}

bool BlockJobs::start(std::vector<uint8_t> block, uint64_t from, uint64_t to, char level) {
  auto slot = std::make_unique<Slot>();
  std::function<void()> job = [this, s = slot.get(), block = std::move(block), from, to, level,
                               turn = started_]() mutable {
    if (wait_for_turn(turn)) {
      // The temporary holding the slot's old, empty output goes before the slot is done.
      s->output = decode_or_fail(std::move(block), from, to, level);
      end_turn();
    }
    block = std::vector<uint8_t>();
    std::lock_guard lock(mutex_);
    s->done = true;
    --running_;
    finished_.notify_all();
  };
  slots_.push_back(std::move(slot));
  // Counted before it starts, since a job may end before the starter returns; taken back
  // where it did not start, however that was told, or the wait for it would never end.
  {
    std::lock_guard lock(mutex_);
    ++running_;
  }
  bool started = false;
  try {
    started = starter_(std::move(job));
  } catch (const std::bad_alloc&) {
    // No memory to start a thread: as where no thread can be had.
  } catch (const std::system_error&) {
  }
  std::lock_guard lock(mutex_);
  if (started) {
    ++started_;
    return true;
  }
  --running_;
  slots_.pop_back();
  return false;
}

BlockOutput BlockJobs::next() {
  Slot& oldest = *slots_.front();
  {
    std::unique_lock lock(mutex_);
    finished_.wait(lock, [&oldest] { return oldest.done; });
  }
  BlockOutput out = std::move(oldest.output);
  slots_.pop_front();
  return out;
}

bool BlockJobs::wait_for_turn(uint64_t turn) {
  std::unique_lock lock(mutex_);
  finished_.wait(lock, [&] { return going_ || (turn == next_turn_ && decoding_ < decoders_); });
  if (going_) return false;
  ++next_turn_;
  ++decoding_;
  // The next turn may be free too.
  finished_.notify_all();
  return true;
}

void BlockJobs::end_turn() {
  std::lock_guard lock(mutex_);
  --decoding_;
  finished_.notify_all();
}

BlockOutput BlockJobs::decode_or_fail(std::vector<uint8_t> block, uint64_t from, uint64_t to,
                                      char level) noexcept {
  try {
    return decode_(std::move(block), from, to, level, memory_);
  } catch (...) {
    return {};  // out of memory: the block counts as failed and is decoded in order
  }
}

}  // namespace qv::archive::detail::bzip2
