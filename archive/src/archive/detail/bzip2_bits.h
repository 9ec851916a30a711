// The bit level of a bzip2 stream, whose blocks are not byte-aligned: its block and end
// markers found at any bit position, and a block cut out as a stream of its own.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "archive/bytes.h"
#include "archive/detail/bzip2_format.h"

namespace qv::archive::detail::bzip2 {

// `count` bits from bit `bit` of `in`, first bit most significant.
uint64_t bits_at(const uint8_t* in, uint64_t bit, int count);

// Turns `block` into a stream of its own, in place, for libbz2 to decode: on entry it holds
// kStreamHeader bytes of room, then the bytes that hold bits [from, to) of the data (counted
// from the first byte after the room, `from` below 8); on return, the stream header, the
// block's bits realigned to a byte, the end marker and the stream's CRC, which for a stream of
// one block is the block's.
void make_single_block_stream(std::vector<uint8_t>& block, char level, uint64_t from, uint64_t to);

// The compressed data from the current block's start on, read ahead while its end is looked
// for. Holds at most kMaxHeldInput: a longer block is no block of a real stream.
class Window {
 public:
  // The room is set aside once: growing it step by step would leave the smaller copies in
  // the heap.
  explicit Window(const ByteSource& source) : source_(source) {
    bytes_.reserve(kMaxHeldInput + kInputPiece);
  }

  // Whether byte `i` of the data is here, reading on as needed; false past the end of the
  // data or the window's limit.
  bool has(uint64_t i) {
    while (i - base_ >= bytes_.size()) {
      if (ended_ || bytes_.size() >= kMaxHeldInput) return false;
      const size_t held = bytes_.size();
      bytes_.resize(held + kInputPiece);
      const size_t n = source_.read(bytes_.data() + held, kInputPiece);
      bytes_.resize(held + n);
      ended_ = n == 0;
    }
    return true;
  }
  uint8_t operator[](uint64_t i) const { return bytes_[static_cast<size_t>(i - base_)]; }
  // Bytes from `from` on, as held.
  std::span<const uint8_t> from(uint64_t i) const {
    return std::span(bytes_).subspan(static_cast<size_t>(i - base_));
  }
  // `count` bits from bit `at` of the data, which must be held.
  uint64_t bits(uint64_t at, int count) const {
    return bits_at(bytes_.data(), at - base_ * 8, count);
  }
  void drop_before(uint64_t i) {
    bytes_.erase(bytes_.begin(), bytes_.begin() + static_cast<ptrdiff_t>(i - base_));
    base_ = i;
  }

 private:
  const ByteSource& source_;
  std::vector<uint8_t> bytes_;
  uint64_t base_ = 0;  // the offset in the data of bytes_[0]
  bool ended_ = false;
};

// The block and end markers of a stream, one after another, as bit offsets: blocks are not
// byte-aligned, so each of the eight bit positions of every byte is tried.
class MarkerScanner {
 public:
  struct Marker {
    uint64_t at;  // bit offset of the marker's first bit
    bool end;     // the end-of-stream marker (else a block's)
  };

  explicit MarkerScanner(Window& in) : in_(in) {}

  // The next marker past the stream header; none when the data (or the window) ends first.
  std::optional<Marker> next() {
    while (in_.has(next_byte_)) {
      if (shift_ < 0) {
        window_ = (window_ << 8) | in_[next_byte_];
        shift_ = next_byte_ >= 6 ? 7 : -1;
      }
      while (shift_ >= 0) {
        const int shift = shift_--;
        const uint64_t candidate = (window_ >> shift) & kMagicMask;
        if (candidate != kBlockMagic && candidate != kEndMagic) continue;
        const uint64_t at = next_byte_ * 8 + 8 - static_cast<uint64_t>(shift) - 48;
        if (at >= 32) return Marker{at, candidate == kEndMagic};
      }
      ++next_byte_;
    }
    return std::nullopt;
  }

 private:
  Window& in_;
  uint64_t next_byte_ = 0;
  uint64_t window_ = 0;
  int shift_ = -1;  // the next bit position of the current byte to try; -1: load the next byte
};

}  // namespace qv::archive::detail::bzip2
