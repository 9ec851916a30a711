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
  // In `room`, emptied first. The room is set aside once: growing it step by step would
  // leave the smaller copies in the heap.
  Window(const ByteSource& source, std::vector<uint8_t>& room) : source_(source), bytes_(room) {
    bytes_.clear();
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
  std::vector<uint8_t>& bytes_;
  uint64_t base_ = 0;  // the offset in the data of bytes_[0]
  bool ended_ = false;
};

// The pairs of whole bytes that a marker at any bit position puts at i - 3 and i - 2.
struct MarkerSieve {
  uint64_t pairs[1024] = {};
  constexpr MarkerSieve() {
    for (const uint64_t magic : {kBlockMagic, kEndMagic}) {
      for (int shift = 0; shift < 8; ++shift) {
        const auto pair = static_cast<uint16_t>((magic << shift) >> 16);
        pairs[pair / 64] |= uint64_t{1} << (pair % 64);
      }
    }
  }
  constexpr bool passes(uint16_t pair) const { return (pairs[pair / 64] >> (pair % 64)) & 1; }
};
inline constexpr MarkerSieve kMarkerSieve{};

// The block and end markers of a stream, one after another, as bit offsets: blocks are not
// byte-aligned, so each of the eight bit positions of every byte is tried. A byte is first
// sifted by the two bytes before it: whatever its bit position, a marker ending in byte i
// holds whole bytes at i - 3 and i - 2, and only 16 of the 65,536 pairs can be among them.
class MarkerScanner {
 public:
  struct Marker {
    uint64_t at;  // bit offset of the marker's first bit
    bool end;     // the end-of-stream marker (else a block's)
  };

  explicit MarkerScanner(Window& in) : in_(in) {}

  // The next marker past the stream header; none when the data (or the window) ends first.
  std::optional<Marker> next() {
    for (;;) {
      // The bit positions left to try in the byte before next_byte_, the latest first.
      while (shift_ >= 0) {
        const int shift = shift_--;
        const uint64_t candidate = (window_ >> shift) & kMagicMask;
        if (candidate != kBlockMagic && candidate != kEndMagic) continue;
        const uint64_t at = next_byte_ * 8 - static_cast<uint64_t>(shift) - 48;
        if (at >= 32) return Marker{at, candidate == kEndMagic};
      }
      if (!in_.has(next_byte_)) return std::nullopt;
      const std::span<const uint8_t> held = in_.from(next_byte_);
      uint64_t window = window_;
      size_t i = 0;
      bool sifted = false;
      while (i < held.size() && !sifted) {
        window = (window << 8) | held[i++];
        sifted = kMarkerSieve.passes(static_cast<uint16_t>(window >> 16));
      }
      window_ = window;
      next_byte_ += i;
      // Seven bytes hold a marker at any bit position.
      if (sifted && next_byte_ >= 7) shift_ = 7;
    }
  }

 private:
  Window& in_;
  uint64_t next_byte_ = 0;
  uint64_t window_ = 0;  // the bytes before next_byte_, the last one lowest
  int shift_ = -1;       // the next bit position to try in the last byte; -1: none
};

}  // namespace qv::archive::detail::bzip2
