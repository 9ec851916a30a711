// The Deflate64 inflater of our own (see archive/inflate64.h).
#include "archive/inflate64.h"

#include "archive/large_buffer.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <vector>

namespace qv::archive {
namespace {

constexpr size_t kWindow = 65536;
constexpr size_t kChunk = size_t{256} << 10;  // handed out at a time, small enough to stay in cache
constexpr size_t kMaxMatch = 65538;
// Room after the chunk for one whole match plus the overshoot of the 8-byte copies.
constexpr size_t kSlack = kMaxMatch + 16;
// Input is read in pieces of this size, after a margin that keeps the last bytes taken into
// the bit buffer (a stored block gives them back).
constexpr size_t kInputPiece = size_t{256} << 10;
constexpr size_t kInputMargin = 16;

constexpr int kLitLenPrimaryBits = 11;
constexpr int kDistPrimaryBits = 8;
constexpr int kCodeLenPrimaryBits = 7;

constexpr std::array<uint16_t, 29> kLengthBase = {3,  4,  5,  6,   7,   8,   9,   10,  11, 13,
                                                  15, 17, 19, 23,  27,  31,  35,  43,  51, 59,
                                                  67, 83, 99, 115, 131, 163, 195, 227, 3};
constexpr std::array<uint8_t, 29> kLengthExtra = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                                  2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 16};
constexpr std::array<uint32_t, 32> kDistBase = {
    1,    2,    3,    4,    5,    7,     9,     13,    17,    25,   33,
    49,   65,   97,   129,  193,  257,   385,   513,   769,   1025, 1537,
    2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577, 32769, 49153};
constexpr std::array<uint8_t, 32> kDistExtra = {0,  0,  0,  0,  1,  1,  2,  2,  3,  3, 4,
                                                4,  5,  5,  6,  6,  7,  7,  8,  8,  9, 9,
                                                10, 10, 11, 11, 12, 12, 13, 13, 14, 14};
constexpr std::array<uint8_t, 19> kCodeLenOrder = {16, 17, 18, 0, 8,  7, 9,  6, 10, 5,
                                                   11, 4,  12, 3, 13, 2, 14, 1, 15};

// One table slot. Direct: `len` bits make up the code of `sym` (len 0: no code). Link: `sub`
// more bits index the subtable that starts at `sym`.
struct Slot {
  uint16_t sym = 0;
  uint8_t len = 0;
  uint8_t sub = 0;
};

uint32_t reverse_bits(uint32_t code, int len) {
  uint32_t out = 0;
  for (int i = 0; i < len; ++i) {
    out = (out << 1) | (code & 1);
    code >>= 1;
  }
  return out;
}

// A canonical Huffman code as a two-level lookup table over the bits in reading order.
class Huffman {
 public:
  // False for an over-subscribed code, or an incomplete one other than a single 1-bit code.
  bool build(const uint8_t* lengths, int count, int primary_bits) {
    primary_ = primary_bits;
    std::array<int, 16> per_length{};
    for (int s = 0; s < count; ++s) ++per_length[lengths[s]];
    per_length[0] = 0;
    int left = 1, max_len = 0;
    for (int len = 1; len <= 15; ++len) {
      left = (left << 1) - per_length[len];
      if (left < 0) return false;
      if (per_length[len]) max_len = len;
    }
    if (left > 0 && max_len > 1) return false;

    std::array<uint32_t, 16> next{};
    for (int len = 1, code = 0; len <= 15; ++len) {
      code = (code + per_length[len - 1]) << 1;
      next[len] = static_cast<uint32_t>(code);
    }
    std::vector<uint32_t> codes(static_cast<size_t>(count));
    for (int s = 0; s < count; ++s)
      if (lengths[s]) codes[s] = next[lengths[s]]++;

    const uint32_t primary_size = 1u << primary_bits;
    table_.assign(primary_size, Slot{});
    // Subtable widths, per primary prefix of the codes longer than the primary index.
    std::vector<uint8_t> sub_bits(primary_size, 0);
    for (int s = 0; s < count; ++s) {
      const int len = lengths[s];
      if (len <= primary_bits) continue;
      const uint32_t prefix = reverse_bits(codes[s] >> (len - primary_bits), primary_bits);
      sub_bits[prefix] =
          std::max<uint8_t>(sub_bits[prefix], static_cast<uint8_t>(len - primary_bits));
    }
    for (uint32_t p = 0; p < primary_size; ++p) {
      if (!sub_bits[p]) continue;
      table_[p] = Slot{static_cast<uint16_t>(table_.size()), static_cast<uint8_t>(primary_bits),
                       sub_bits[p]};
      table_.resize(table_.size() + (size_t{1} << sub_bits[p]));
    }
    for (int s = 0; s < count; ++s) {
      const int len = lengths[s];
      if (!len) continue;
      if (len <= primary_bits) {
        const Slot slot{static_cast<uint16_t>(s), static_cast<uint8_t>(len), 0};
        for (uint32_t i = reverse_bits(codes[s], len); i < primary_size; i += 1u << len)
          table_[i] = slot;
        continue;
      }
      const int rest = len - primary_bits;
      const Slot& link = table_[reverse_bits(codes[s] >> rest, primary_bits)];
      const uint32_t base = link.sym, size = 1u << link.sub;
      const Slot slot{static_cast<uint16_t>(s), static_cast<uint8_t>(rest), 0};
      for (uint32_t i = reverse_bits(codes[s] & ((1u << rest) - 1), rest); i < size;
           i += 1u << rest)
        table_[base + i] = slot;
    }
    return true;
  }

  const Slot* data() const { return table_.data(); }
  int primary_bits() const { return primary_; }

 private:
  std::vector<Slot> table_;
  int primary_ = 0;
};

struct FixedCodes {
  Huffman litlen, dist;
  FixedCodes() {
    std::array<uint8_t, 288> l{};
    for (int i = 0; i < 288; ++i) l[i] = i < 144 ? 8 : i < 256 ? 9 : i < 280 ? 7 : 8;
    litlen.build(l.data(), 288, kLitLenPrimaryBits);
    std::array<uint8_t, 32> d{};
    d.fill(5);
    dist.build(d.data(), 32, kDistPrimaryBits);
  }
};

const FixedCodes& fixed_codes() {
  static const FixedCodes codes;
  return codes;
}

class Inflater {
 public:
  Inflater(const ByteSource& source, const ByteSink& sink)
      : source_(source),
        input_(kInputMargin + kInputPiece),
        in_(input_.data() + kInputMargin),
        end_(in_),
        sink_(sink),
        out_(kWindow + kChunk + kSlack) {}

  bool ready() const { return out_.data() != nullptr; }

  Result<InflateStop, std::string> run() {
    bool last = false;
    while (!last) {
      refill();
      last = take(1);
      const uint32_t type = take(2);
      if (type == 0) {
        TRY(stored_block());
      } else if (type == 1) {
        TRY(codes_block(fixed_codes().litlen, fixed_codes().dist));
      } else if (type == 2) {
        TRY(dynamic_block());
      } else {
        return fail("invalid block type 3");
      }
      if (stopped_) return InflateStop::SinkStopped;
    }
    if (overrun()) return fail("unexpected end of data");
    if (!deliver()) return InflateStop::SinkStopped;
    return InflateStop::Done;
  }

 private:
  Err<std::string> fail(const std::string& what) const {
    return Err{what + " at byte " + std::to_string(in_ - input_.data() + input_base_)};
  }

  // Reads the next piece of input after what is left unread (and the margin before it).
  // False at the end of the input.
  bool pull() {
    if (source_done_) return false;
    const size_t keep_before = std::min<size_t>(kInputMargin, in_ - input_.data());
    const size_t unread = static_cast<size_t>(end_ - in_);
    uint8_t* const from = in_ - keep_before;
    input_base_ += static_cast<uint64_t>(from - input_.data());
    std::memmove(input_.data(), from, keep_before + unread);
    in_ = input_.data() + keep_before;
    end_ = in_ + unread;
    const size_t got = source_.read(end_, input_.data() + input_.size() - end_);
    if (got == 0) source_done_ = true;
    end_ += got;
    return got != 0;
  }

  // Keeps at least 56 bits in the buffer. Past the end of the input, zero bytes are taken and
  // counted; a stream that needs them is cut short.
  void refill() {
    if (end_ - in_ < 8) pull();
    if (end_ - in_ >= 8) {
      uint64_t word;
      std::memcpy(&word, in_, 8);
      bits_ |= word << count_;
      in_ += (63 - count_) >> 3;
      count_ |= 56;
      return;
    }
    while (count_ <= 56) {
      if (in_ < end_) {
        bits_ |= uint64_t{*in_++} << count_;
      } else {
        ++phantom_;
      }
      count_ += 8;
    }
  }
  uint32_t take(int n) {
    const uint32_t v = static_cast<uint32_t>(bits_ & ((uint64_t{1} << n) - 1));
    bits_ >>= n;
    count_ -= static_cast<unsigned>(n);
    return v;
  }
  // More zero bytes taken past the end than are still unread in the buffer.
  bool overrun() const { return phantom_ * 8 > count_; }

  // The next symbol of `code`, or -1 when the bits form no code. Needs 15 bits in the buffer.
  int decode(const Huffman& code) {
    const Slot* table = code.data();
    const int primary = code.primary_bits();
    Slot s = table[bits_ & ((1u << primary) - 1)];
    if (s.sub) {
      bits_ >>= primary;
      count_ -= static_cast<unsigned>(primary);
      s = table[s.sym + (bits_ & ((1u << s.sub) - 1))];
    }
    if (!s.len) return -1;
    bits_ >>= s.len;
    count_ -= s.len;
    return s.sym;
  }

  // Hands out everything past the window when the chunk is full, keeping the window.
  bool make_room() {
    if (pos_ < kWindow + kChunk) return true;
    if (!deliver()) return false;
    std::memmove(out_.data(), out_.data() + pos_ - kWindow, kWindow);
    pos_ = kWindow;
    delivered_ = kWindow;
    return true;
  }
  bool deliver() {
    if (pos_ > delivered_ && !sink_({out_.data() + delivered_, pos_ - delivered_})) {
      stopped_ = true;
      return false;
    }
    delivered_ = pos_;
    return true;
  }

  Status<std::string> stored_block() {
    // Back to the byte boundary, giving back the whole bytes still in the buffer.
    take(static_cast<int>(count_ & 7));
    size_t unread = count_ / 8;
    const size_t give_back_phantom = std::min<size_t>(unread, phantom_);
    phantom_ -= give_back_phantom;
    unread -= give_back_phantom;
    in_ -= unread;
    bits_ = 0;
    count_ = 0;
    if (end_ - in_ < 4) pull();
    if (end_ - in_ < 4) return fail("unexpected end of data");
    const uint32_t len = in_[0] | (in_[1] << 8);
    const uint32_t nlen = in_[2] | (in_[3] << 8);
    in_ += 4;
    if ((len ^ 0xFFFF) != nlen) return fail("stored block length does not match its complement");
    size_t left = len;
    while (left) {
      if (!make_room()) return Ok{};
      if (end_ == in_ && !pull()) return fail("unexpected end of data");
      const size_t n =
          std::min({left, kWindow + kChunk + kSlack - pos_, static_cast<size_t>(end_ - in_)});
      std::memcpy(out_.data() + pos_, in_, n);
      pos_ += n;
      in_ += n;
      left -= n;
    }
    return Ok{};
  }

  Status<std::string> dynamic_block() {
    const int nlit = static_cast<int>(take(5)) + 257;
    const int ndist = static_cast<int>(take(5)) + 1;
    const int nclen = static_cast<int>(take(4)) + 4;
    std::array<uint8_t, 19> clen{};
    for (int i = 0; i < nclen; ++i) {
      if (i % 16 == 0) refill();  // 19 lengths of 3 bits are more than one refill holds
      clen[kCodeLenOrder[i]] = static_cast<uint8_t>(take(3));
    }
    Huffman clen_code;
    if (!clen_code.build(clen.data(), 19, kCodeLenPrimaryBits) || overrun())
      return fail("invalid code lengths code");

    std::array<uint8_t, 288 + 32> lengths{};
    int n = 0;
    while (n < nlit + ndist) {
      refill();
      if (overrun()) return fail("unexpected end of data");
      const int sym = decode(clen_code);
      if (sym < 0) return fail("invalid code lengths code");
      if (sym < 16) {
        lengths[n++] = static_cast<uint8_t>(sym);
        continue;
      }
      int repeat;
      uint8_t value = 0;
      if (sym == 16) {
        if (n == 0) return fail("repeat with no previous length");
        value = lengths[n - 1];
        repeat = 3 + static_cast<int>(take(2));
      } else if (sym == 17) {
        repeat = 3 + static_cast<int>(take(3));
      } else {
        repeat = 11 + static_cast<int>(take(7));
      }
      if (n + repeat > nlit + ndist) return fail("too many code lengths");
      for (; repeat > 0; --repeat) lengths[n++] = value;
    }
    if (lengths[256] == 0) return fail("missing end-of-block code");
    Huffman litlen, dist;
    if (!litlen.build(lengths.data(), nlit, kLitLenPrimaryBits))
      return fail("invalid literal/length code");
    if (!dist.build(lengths.data() + nlit, ndist, kDistPrimaryBits))
      return fail("invalid distance code");
    return codes_block(litlen, dist);
  }

  Status<std::string> codes_block(const Huffman& litlen, const Huffman& dist) {
    uint8_t* const out = out_.data();
    for (;;) {
      if (!make_room()) return Ok{};
      refill();
      if (phantom_ > 8) return fail("unexpected end of data");
      const int sym = decode(litlen);
      if (sym < 256) {
        if (sym < 0) return fail("invalid literal/length code");
        out[pos_++] = static_cast<uint8_t>(sym);
        continue;
      }
      if (sym == 256) return Ok{};
      if (sym > 285) return fail("invalid literal/length symbol " + std::to_string(sym));
      const size_t length = kLengthBase[sym - 257] + take(kLengthExtra[sym - 257]);
      refill();
      const int dsym = decode(dist);
      if (dsym < 0) return fail("invalid distance code");
      const size_t distance = kDistBase[dsym] + take(kDistExtra[dsym]);
      if (distance > pos_) {
        return fail("invalid distance " + std::to_string(distance) + " beyond the " +
                    std::to_string(pos_) + " bytes of history");
      }
      copy_match(out + pos_, distance, length);
      pos_ += length;
    }
  }

  static void copy_match(uint8_t* dst, size_t distance, size_t length) {
    const uint8_t* src = dst - distance;
    if (distance >= 8) {
      // Whole words; each reads bytes already written. May write up to 7 bytes past the end.
      for (size_t i = 0; i < length; i += 8) std::memcpy(dst + i, src + i, 8);
    } else if (distance == 1) {
      std::memset(dst, *src, length);
    } else {
      for (size_t i = 0; i < length; ++i) dst[i] = src[i];
    }
  }

  const ByteSource& source_;
  std::vector<uint8_t> input_;
  uint64_t input_base_ = 0;  // the offset in the stream of input_[0]
  bool source_done_ = false;
  uint8_t* in_;
  uint8_t* end_;
  const ByteSink& sink_;
  uint64_t bits_ = 0;
  unsigned count_ = 0;
  size_t phantom_ = 0;
  LargeBuffer out_;
  size_t pos_ = 0;
  size_t delivered_ = 0;
  bool stopped_ = false;
};

}  // namespace

Result<InflateStop, std::string> inflate64(const ByteSource& in, const ByteSink& sink) {
  in.rewind();
  Inflater inflater(in, sink);
  if (!inflater.ready()) return Err{std::string("cannot start inflating: out of memory")};
  return inflater.run();
}

}  // namespace qv::archive
