// Large scratch buffers for the archive decoders.
#pragma once

#include <sys/mman.h>

#include <cstddef>
#include <cstdint>
#include <utility>

namespace qv::archive {

// Memory for a large buffer in whole huge pages where the system gives them: touching fresh
// memory costs one page fault per page, which on some machines costs more than decoding into
// it. Empty when the memory cannot be had.
class LargeBuffer {
 public:
  static constexpr std::size_t kHugePage = std::size_t{2} << 20;

  LargeBuffer() = default;
  explicit LargeBuffer(std::size_t size) {
    const std::size_t rounded = (size + kHugePage - 1) / kHugePage * kHugePage;
    void* m = ::mmap(nullptr, rounded + kHugePage, PROT_READ | PROT_WRITE,
                     MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (m == MAP_FAILED) return;
    auto* const start = static_cast<std::uint8_t*>(m);
    auto* const aligned = reinterpret_cast<std::uint8_t*>(
        (reinterpret_cast<std::uintptr_t>(start) + kHugePage - 1) / kHugePage * kHugePage);
    if (aligned > start) ::munmap(start, static_cast<std::size_t>(aligned - start));
    ::munmap(aligned + rounded, static_cast<std::size_t>(start + kHugePage - aligned));
    ::madvise(aligned, rounded, MADV_HUGEPAGE);
    data_ = aligned;
    size_ = rounded;
  }
  LargeBuffer(LargeBuffer&& other) noexcept
      : data_(std::exchange(other.data_, nullptr)), size_(std::exchange(other.size_, 0)) {}
  LargeBuffer& operator=(LargeBuffer&& other) noexcept {
    std::swap(data_, other.data_);
    std::swap(size_, other.size_);
    return *this;
  }
  ~LargeBuffer() {
    if (data_) ::munmap(data_, size_);
  }

  std::uint8_t* data() const { return data_; }
  std::size_t size() const { return size_; }

 private:
  std::uint8_t* data_ = nullptr;
  std::size_t size_ = 0;
};

}  // namespace qv::archive
