// One bzip2 block decoded by libbz2 on its own, as a stream of one block.
#pragma once

#include <bzlib.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <memory>
#include <span>
#include <vector>

#include "archive/detail/block_memory.h"
#include "archive/detail/bzip2_format.h"

namespace qv::archive::detail::bzip2 {

// libbz2's decoder for one block, with what is left of its input once the block itself is
// read (the end of its stream of one block), so that the block's input can go.
class BlockDecoder {
 public:
  explicit BlockDecoder(BlockMemory& memory) {
    s_.bzalloc = BlockMemory::allocate;
    s_.bzfree = BlockMemory::release;
    s_.opaque = &memory;
    started_ = BZ2_bzDecompressInit(&s_, 0, 0) == BZ_OK;
  }
  BlockDecoder(const BlockDecoder&) = delete;
  BlockDecoder& operator=(const BlockDecoder&) = delete;
  ~BlockDecoder() {
    if (started_) BZ2_bzDecompressEnd(&s_);
  }

  // Reads the whole block of `stream` (a stream of one block) into the decoder's table,
  // making no output yet. False when the block is damaged.
  bool read(std::vector<uint8_t>& stream) {
    if (!started_) return false;
    s_.next_in = reinterpret_cast<char*>(stream.data());
    s_.avail_in = static_cast<unsigned>(stream.size());
    // With no room for output the decoder reads the whole block and stops.
    s_.avail_out = 0;
    if (BZ2_bzDecompress(&s_) != BZ_OK || s_.avail_in > rest_.size()) return false;
    std::memcpy(rest_.data(), s_.next_in, s_.avail_in);
    s_.next_in = reinterpret_cast<char*>(rest_.data());
    return true;
  }

  enum class Status { Done, More, Failed };
  // Writes the block's next bytes into `out`, `made` of them. More while the block has more;
  // Done once it is all out and its CRC matched.
  Status write(std::span<uint8_t> out, size_t& made) {
    s_.next_out = reinterpret_cast<char*>(out.data());
    s_.avail_out = static_cast<unsigned>(out.size());
    const int rc = BZ2_bzDecompress(&s_);
    made = out.size() - s_.avail_out;
    if (rc == BZ_STREAM_END) return Status::Done;
    if (rc != BZ_OK || (made == 0 && s_.avail_in == 0)) return Status::Failed;
    return Status::More;
  }

 private:
  bz_stream s_{};
  bool started_ = false;
  std::array<uint8_t, kStreamEnd + 8> rest_{};
};

// One block decoded on a background thread: up to kHeldPerBlock bytes of its output and, when
// there is more (long runs expand a 900 kB block to 45 MB), the decoder to go on with.
struct BlockOutput {
  enum class State { Done, Partial, Failed } state = State::Failed;
  std::unique_ptr<BlockDecoder> decoder;
  HeldBytes bytes;
  size_t size = 0;
};

// Decodes the block in bits [from, to) of `block` (laid out as make_single_block_stream
// takes it); the input is let go before the output is made.
BlockOutput decode_block(std::vector<uint8_t> block, uint64_t from, uint64_t to, char level,
                         BlockMemory& memory);

}  // namespace qv::archive::detail::bzip2
