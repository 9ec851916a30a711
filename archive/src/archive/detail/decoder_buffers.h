// The buffers between an entry's data and the library decoders: the compressed data read a
// piece at a time, and the output buffers that one decoder fills while the others are being
// written out.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "archive/detail/checked_sink.h"
#include "archive/detail/decoders.h"

namespace qv::archive::detail {

// Output is handed on in pieces that stay in the processor's cache until written out.
constexpr std::size_t kOutBuffer = std::size_t{256} << 10;
constexpr std::size_t kInputPiece = std::size_t{256} << 10;

// Output buffers: the decoder fills one while the others are being written out. Whatever
// was passed on is finished with before the buffers go.
class OutputBuffers {
 public:
  static constexpr std::size_t kCount = kPiecesInFlight + 1;

  // Sized for the entry: a small file needs no large buffers (nor the time to set them up).
  // Large ones come from `scratch` where there is one.
  OutputBuffers(CheckedSink& out, std::uint64_t entry_size, Scratch* scratch)
      : out_(out),
        size_(static_cast<std::size_t>(std::clamp<std::uint64_t>(entry_size, 4096, kOutBuffer))) {
    std::uint8_t* memory = nullptr;
    if (scratch && size_ == kOutBuffer) {
      if (!scratch->output)
        scratch->output = std::make_unique_for_overwrite<std::uint8_t[]>(kCount * kOutBuffer);
      memory = scratch->output.get();
    } else {
      own_ = std::make_unique_for_overwrite<std::uint8_t[]>(kCount * size_);
      memory = own_.get();
    }
    for (std::size_t i = 0; i < kCount; ++i) buffers_[i] = memory + i * size_;
  }
  OutputBuffers(const OutputBuffers&) = delete;
  OutputBuffers& operator=(const OutputBuffers&) = delete;
  ~OutputBuffers() { out_.finish(); }

  std::uint8_t* data() { return buffers_[current_]; }
  std::size_t size() const { return size_; }
  // Hands the filled part on and turns to the next buffer.
  bool pass_on(std::size_t made) {
    if (!made) return true;
    const bool taken = out_.pass_on({data(), made});
    current_ = (current_ + 1) % kCount;
    return taken;
  }

 private:
  CheckedSink& out_;
  std::size_t size_;
  std::unique_ptr<std::uint8_t[]> own_;
  std::array<std::uint8_t*, kCount> buffers_{};
  std::size_t current_ = 0;
};

// Input for the library decoders: the source's pieces, one at a time, in one buffer.
class Input {
 public:
  Input(const ByteSource& source, std::uint64_t size, Scratch* scratch)
      : source_(source), buffer_(scratch ? scratch->input : own_) {
    buffer_.resize(static_cast<std::size_t>(std::clamp<std::uint64_t>(size, 1, kInputPiece)));
  }
  // The next piece; empty at the end. Valid until the next call.
  std::span<const std::uint8_t> next() {
    return {buffer_.data(), source_.read(buffer_.data(), buffer_.size())};
  }

 private:
  const ByteSource& source_;
  std::vector<std::uint8_t> own_;
  std::vector<std::uint8_t>& buffer_;
};

// Reads up to `length` bytes, fewer only at the end of the data; returns how many.
inline std::size_t read_up_to(const ByteSource& in, std::uint8_t* into, std::size_t length) {
  std::size_t got = 0;
  for (std::size_t n = 1; got < length && n; got += n) n = in.read(into + got, length - got);
  return got;
}

}  // namespace qv::archive::detail
