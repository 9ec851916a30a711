// The memory of the bzip2 block decoders and their held output: pieces mapped whole and kept
// from block to block, and from stream to stream.
#pragma once

#include <sys/mman.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <utility>
#include <vector>

#include "archive/detail/bzip2_format.h"

namespace qv::archive::detail::bzip2 {

// Memory for the decoders and their held output, kept from block to block (and from stream
// to stream, in Bzip2Memory): fresh memory would cost a page fault per page each time. The
// pieces are mapped and unmapped whole so that nothing is left behind in the allocator's
// heaps. Any thread.
class BlockMemory {
 public:
  BlockMemory() = default;
  BlockMemory(const BlockMemory&) = delete;
  BlockMemory& operator=(const BlockMemory&) = delete;
  ~BlockMemory() {
    for (const Piece& p : free_) ::munmap(p.start, p.size);
  }

  // Null when the memory cannot be had.
  uint8_t* take(size_t size) {
    size = (size + kHeader + kPage - 1) / kPage * kPage;
    {
      std::lock_guard lock(mutex_);
      for (auto it = free_.begin(); it != free_.end(); ++it) {
        if (it->size == size) {
          uint8_t* const start = it->start;
          free_.erase(it);
          return start + kHeader;
        }
      }
    }
    void* m = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (m == MAP_FAILED) return nullptr;
    std::memcpy(m, &size, sizeof size);
    return static_cast<uint8_t*>(m) + kHeader;
  }
  void give_back(void* piece) {
    if (!piece) return;
    Piece p{static_cast<uint8_t*>(piece) - kHeader, 0};
    std::memcpy(&p.size, p.start, sizeof p.size);
    {
      std::lock_guard lock(mutex_);
      if (free_.size() < kKept) {
        free_.push_back(p);
        return;
      }
    }
    ::munmap(p.start, p.size);
  }

  // As libbz2's allocator, with this as its `opaque`.
  static void* allocate(void* self, int items, int size) {
    return static_cast<BlockMemory*>(self)->take(static_cast<size_t>(items) *
                                                 static_cast<size_t>(size));
  }
  static void release(void* self, void* p) { static_cast<BlockMemory*>(self)->give_back(p); }

 private:
  struct Piece {
    uint8_t* start;
    size_t size;
  };
  static constexpr size_t kPage = 4096;
  static constexpr size_t kHeader = alignof(std::max_align_t);  // holds the piece's size
  // Enough for every decoder's state, table and output at once.
  static constexpr size_t kKept = 3 * (kMaxDecoders + 1);

  std::mutex mutex_;
  std::vector<Piece> free_;
};

// A piece of BlockMemory, given back when dropped.
class HeldBytes {
 public:
  HeldBytes() = default;
  HeldBytes(BlockMemory& memory, size_t size) : memory_(&memory), data_(memory.take(size)) {}
  HeldBytes(HeldBytes&& other) noexcept
      : memory_(other.memory_), data_(std::exchange(other.data_, nullptr)) {}
  HeldBytes& operator=(HeldBytes&& other) noexcept {
    std::swap(memory_, other.memory_);
    std::swap(data_, other.data_);
    return *this;
  }
  ~HeldBytes() {
    if (data_) memory_->give_back(data_);
  }
  uint8_t* get() const { return data_; }

 private:
  BlockMemory* memory_ = nullptr;
  uint8_t* data_ = nullptr;
};

}  // namespace qv::archive::detail::bzip2

namespace qv::archive {

struct Bzip2Memory {
  detail::bzip2::BlockMemory blocks;
  std::vector<uint8_t> window;  // see detail::bzip2::Window
};

}  // namespace qv::archive
