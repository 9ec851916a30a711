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

// The blocks being decoded on background threads, oldest first. More blocks may be in the
// set than decode at once: a job waits for its turn, given in block order, so that a decoder
// that finishes early goes straight on with the next block instead of idling until the oldest
// is handed on, while no more decoders run than the CPUs can serve. A job hands its output
// over only after letting go of everything else it held, and this waits for every job it
// started before it goes: no job touches the stream's memory after the call that decodes the
// stream returns, however it returns (all decoded, a sink that stopped, damage, an
// exception); jobs still waiting for their turn then end without decoding.
// One thread uses a BlockJobs; its jobs run on others.
class BlockJobs {
 public:
  // Starts a job on another thread as common::run_in_background does: true once it runs,
  // false or a throw (out of memory) when it was not started.
  using Starter = bool (*)(std::function<void()>&& job);

  // Decodes one block as decode_block does.
  using Decode = BlockOutput (*)(std::vector<uint8_t> block, uint64_t from, uint64_t to, char level,
                                 BlockMemory& memory);

  // At most `decoders` (at least one) of the set's blocks are decoded at once.
  BlockJobs(BlockMemory& memory, unsigned decoders, Starter starter = common::run_in_background,
            Decode decode = decode_block)
      : memory_(memory), starter_(starter), decode_(decode), decoders_(decoders ? decoders : 1) {}
  BlockJobs(const BlockJobs&) = delete;
  BlockJobs& operator=(const BlockJobs&) = delete;
  ~BlockJobs();

  size_t size() const { return slots_.size(); }

  // Starts decoding a block (see decode_block). False when no thread can be had, nor the
  // memory to start one: the block is then no job of this set.
  bool start(std::vector<uint8_t> block, uint64_t from, uint64_t to, char level);

  // Waits for the oldest block and takes its output.
  BlockOutput next();

 private:
  struct Slot {
    BlockOutput output;
    bool done = false;
  };

  BlockOutput decode_or_fail(std::vector<uint8_t> block, uint64_t from, uint64_t to,
                             char level) noexcept;
  // Waits until block `turn` may be decoded; false when the set is going and it need not be.
  bool wait_for_turn(uint64_t turn);
  void end_turn();

  BlockMemory& memory_;
  Starter starter_;
  Decode decode_;
  std::deque<std::unique_ptr<Slot>> slots_;
  std::mutex mutex_;
  std::condition_variable finished_;
  size_t running_ = 0;  // jobs started and not yet done
  const unsigned decoders_;
  unsigned decoding_ = 0;  // jobs decoding now
  uint64_t started_ = 0;   // jobs ever started, which numbers the turns
  uint64_t next_turn_ = 0;
  bool going_ = false;  // the set is being destroyed
};

}  // namespace qv::archive::detail::bzip2
