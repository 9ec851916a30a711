#include "archive/lzma.h"

#include <sys/mman.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <future>
#include <system_error>

#include "common/background.h"

namespace qv::archive {
namespace {

#define QV_INLINE inline __attribute__((always_inline))

constexpr unsigned kStates = 12;
constexpr unsigned kMaxPositionStates = 16;
constexpr unsigned kMinMatch = 2;
constexpr unsigned kMaxMatch = 273;
// Distances of slots 4 to 13 take their low bits from adaptive probabilities, 114 in all.
constexpr unsigned kSpecialDistanceProbs = 114;
constexpr unsigned kEndModelSlot = 14;
constexpr unsigned kAlignBits = 4;
constexpr uint32_t kEndMarker = 0xFFFFFFFF;

// The most input one symbol can take: a match with every flag bit, the longest length and a
// 30-bit distance reads at most one byte per coded bit.
constexpr size_t kInputMargin = 64;
constexpr size_t kInputPiece = size_t{256} << 10;
// Output is handed on in pieces that stay in the processor's cache until written out.
constexpr size_t kOutPiece = size_t{256} << 10;
// A match copy may write up to 15 bytes past its end; the ring keeps room for them.
constexpr size_t kCopySlack = 16;
// liblzma, which wrote most streams in the field, never uses less than 4 KiB of dictionary,
// and counts it in whole 16-byte units; distances within that are accepted as it accepts them.
constexpr uint32_t kMinDictionary = 4096;

constexpr uint32_t kTop = uint32_t{1} << 24;
constexpr unsigned kProbBits = 11;
constexpr uint16_t kProbInit = 1 << (kProbBits - 1);
constexpr unsigned kMoveBits = 5;

using Prob = uint16_t;

// The range decoder. Lives in the decoding loop's locals; the input always holds at least
// the most one symbol reads, so no bit checks for the input's end.
struct RangeDecoder {
  uint32_t range;
  uint32_t code;
  const uint8_t* in;

  QV_INLINE void normalize() {
    if (range < kTop) {
      range <<= 8;
      code = (code << 8) | *in++;
    }
  }
  QV_INLINE uint32_t bit(Prob& p) {
    normalize();
    const uint32_t bound = (range >> kProbBits) * p;
    if (code < bound) {
      range = bound;
      p = static_cast<Prob>(p + (((1u << kProbBits) - p) >> kMoveBits));
      return 0;
    }
    range -= bound;
    code -= bound;
    p = static_cast<Prob>(p - (p >> kMoveBits));
    return 1;
  }
  // One bit of a tree walk without a branch: the bits of literals and lengths follow no
  // pattern a predictor could learn.
  QV_INLINE void tree_bit(Prob* probs, uint32_t& m) {
    normalize();
    Prob& p = probs[m];
    const uint32_t bound = (range >> kProbBits) * p;
    const uint32_t one = code >= bound;
    const uint32_t mask = 0u - one;
    range = (bound & ~mask) | ((range - bound) & mask);
    code -= bound & mask;
    // Towards 2048 for a 0 and towards 31 for a 1 (31 makes the arithmetic shift round as
    // p - (p >> 5) does).
    const int target = one ? 31 : (1 << kProbBits);
    p = static_cast<Prob>(p + ((target - static_cast<int>(p)) >> kMoveBits));
    m = (m << 1) | one;
  }
  template <unsigned Bits>
  QV_INLINE uint32_t tree(Prob* probs) {
    uint32_t m = 1;
    for (unsigned i = 0; i < Bits; ++i) tree_bit(probs, m);
    return m - (1u << Bits);
  }
  QV_INLINE uint32_t reverse_tree(Prob* probs, unsigned bits) {
    uint32_t m = 1, symbol = 0;
    for (unsigned i = 0; i < bits; ++i) {
      const uint32_t b = bit(probs[m]);
      m = (m << 1) | b;
      symbol |= b << i;
    }
    return symbol;
  }
  QV_INLINE uint32_t direct_bits(unsigned bits) {
    uint32_t value = 0;
    for (unsigned i = 0; i < bits; ++i) {
      normalize();
      range >>= 1;
      const uint32_t one = code >= range;
      code -= range & (0u - one);
      value = (value << 1) | one;
    }
    return value;
  }
};

struct LengthProbs {
  Prob choice;
  Prob choice2;
  std::array<std::array<Prob, 8>, kMaxPositionStates> low;
  std::array<std::array<Prob, 8>, kMaxPositionStates> mid;
  std::array<Prob, 256> high;

  QV_INLINE uint32_t decode(RangeDecoder& rc, uint32_t pos_state) {
    if (!rc.bit(choice)) return rc.tree<3>(low[pos_state].data());
    if (!rc.bit(choice2)) return 8 + rc.tree<3>(mid[pos_state].data());
    return 16 + rc.tree<8>(high.data());
  }
};

// Every adaptive probability but the literals'.
struct Probs {
  std::array<std::array<Prob, kMaxPositionStates>, kStates> is_match;
  std::array<Prob, kStates> is_rep;
  std::array<Prob, kStates> is_rep_g0;
  std::array<Prob, kStates> is_rep_g1;
  std::array<Prob, kStates> is_rep_g2;
  std::array<std::array<Prob, kMaxPositionStates>, kStates> is_rep0_long;
  std::array<std::array<Prob, 64>, 4> distance_slot;
  std::array<Prob, kSpecialDistanceProbs> distance_special;
  std::array<Prob, 1 << kAlignBits> align;
  LengthProbs match_length;
  LengthProbs rep_length;
};
static_assert(sizeof(Probs) % sizeof(Prob) == 0);

QV_INLINE unsigned after_literal(unsigned state) {
  return state < 4 ? 0 : state < 10 ? state - 3 : state - 6;
}

Err<std::string> corrupt(const char* reason) {
  return Err{"invalid LZMA data (" + std::string(reason) + ")"};
}
Err<std::string> ends_early() {
  return Err{std::string("the LZMA data ends early")};
}

// The compressed input in one buffer, refilled a piece at a time; the unread tail moves to the
// front first. Past the real end lie zero bytes, so that a symbol may read on unchecked; one
// that did read them shows as `overrun`.
class Input {
 public:
  Input(const ByteSource& source, std::vector<uint8_t>& buffer) : source_(source), buffer_(buffer) {
    buffer_.resize(kInputPiece + kInputMargin);
    at_ = end_ = buffer_.data();
  }

  const uint8_t* at() const { return at_; }
  void advance_to(const uint8_t* at) { at_ = at; }
  // While decoding: a symbol may start at or before this point.
  const uint8_t* last_start() const { return ended_ ? end_ : end_ - kInputMargin; }
  bool overrun() const { return ended_ && at_ > end_; }

  // Tops the buffer up when fewer than a symbol's worth of bytes are left.
  void refill() {
    if (ended_ || static_cast<size_t>(end_ - at_) >= kInputMargin) return;
    const size_t kept = static_cast<size_t>(end_ - at_);
    std::memmove(buffer_.data(), at_, kept);
    at_ = buffer_.data();
    end_ = at_ + kept;
    uint8_t* const limit = buffer_.data() + kInputPiece;
    while (end_ < limit) {
      const size_t n = source_.read(const_cast<uint8_t*>(end_), static_cast<size_t>(limit - end_));
      if (n == 0) {
        ended_ = true;
        std::memset(const_cast<uint8_t*>(end_), 0, kInputMargin);
        return;
      }
      end_ += n;
      if (static_cast<size_t>(end_ - at_) >= kInputMargin) return;
    }
  }

 private:
  const ByteSource& source_;
  std::vector<uint8_t>& buffer_;
  const uint8_t* at_;
  const uint8_t* end_;
  bool ended_ = false;
};

// Faults the ring's fresh pages in on a background thread, ahead of the decoder, so that the
// kernel zeroes them there. Populating never changes what a page holds, so the decoder may
// write into the ring at the same time. Waits for the job before the ring can go.
class RingPrefault {
 public:
  RingPrefault(uint8_t* data, size_t size) {
    try {
      job_ = common::start_in_background([data, size] {
        constexpr size_t kStep = LargeBuffer::kHugePage;
        for (size_t at = 0; at < size; at += kStep)
          if (::madvise(data + at, std::min(kStep, size - at), MADV_POPULATE_WRITE) != 0) return;
      });
    } catch (const std::system_error&) {
      // No thread to be had: the decoder faults the pages in itself.
    }
  }
  RingPrefault(const RingPrefault&) = delete;
  RingPrefault& operator=(const RingPrefault&) = delete;
  ~RingPrefault() {
    if (job_.valid()) job_.wait();
  }

 private:
  std::future<void> job_;
};

class Decoder {
 public:
  Decoder(const LzmaProperties& p, uint64_t size, uint8_t* ring, size_t ring_size)
      : size_(size),
        window_((std::max(uint64_t{p.dictionary_size}, uint64_t{kMinDictionary}) + 15) &
                ~uint64_t{15}),
        lc_(p.literal_context_bits),
        lp_mask_((1u << p.literal_position_bits) - 1),
        pb_mask_((1u << p.position_bits) - 1),
        ring_(ring),
        ring_size_(ring_size),
        literals_(size_t{0x300} << (p.literal_context_bits + p.literal_position_bits), kProbInit) {
    std::fill_n(reinterpret_cast<Prob*>(&probs_), sizeof(Probs) / sizeof(Prob), kProbInit);
  }

  Status<std::string> run(Input& in, const LzmaOutput& out);

 private:
  enum class Stop { Limit, EndMarker, Corrupt };

  // Decodes symbols until the output reaches `limit` (a ring index), the input runs down to
  // its margin, or the stream ends or breaks.
  Stop decode(RangeDecoder& rc, const uint8_t* last_start, size_t limit);
  // Copies what is left of a match cut at the last limit, as far as `limit`.
  void copy_match(size_t limit);

  uint64_t made() const { return lap_start_ + pos_; }

  const uint64_t size_;
  const uint64_t window_;
  const unsigned lc_;
  const uint32_t lp_mask_;
  const uint32_t pb_mask_;
  uint8_t* const ring_;
  const size_t ring_size_;
  Probs probs_;
  std::vector<Prob> literals_;

  size_t pos_ = 0;          // where the next byte goes in the ring
  uint64_t lap_start_ = 0;  // how many bytes came before ring index 0 on this lap
  unsigned state_ = 0;
  std::array<uint32_t, 4> reps_{};
  uint32_t match_left_ = 0;  // of a match cut at a limit
  const char* corruption_ = "";
};

void Decoder::copy_match(size_t limit) {
  const size_t n = std::min<size_t>(match_left_, limit - pos_);
  const size_t distance = size_t{reps_[0]} + 1;
  size_t from = pos_ >= distance ? pos_ - distance : pos_ + ring_size_ - distance;
  uint8_t* to = ring_ + pos_;
  match_left_ -= static_cast<uint32_t>(n);
  pos_ += n;
  if (distance >= kCopySlack && from + n + kCopySlack <= ring_size_) {
    // Whole 16-byte blocks: each reads only bytes written before it.
    const uint8_t* src = ring_ + from;
    for (size_t i = 0; i < n; i += 16) std::memcpy(to + i, src + i, 16);
    return;
  }
  if (distance == 1) {
    std::memset(to, ring_[from], n);
    return;
  }
  for (size_t i = 0; i < n; ++i) {
    to[i] = ring_[from];
    if (++from == ring_size_) from = 0;
  }
}

Decoder::Stop Decoder::decode(RangeDecoder& rc, const uint8_t* last_start, size_t limit) {
  uint8_t* const ring = ring_;
  const size_t ring_size = ring_size_;
  size_t pos = pos_;
  const uint64_t lap_start = lap_start_;
  unsigned state = state_;
  uint32_t rep0 = reps_[0], rep1 = reps_[1], rep2 = reps_[2], rep3 = reps_[3];
  Probs& probs = probs_;
  Prob* const literals = literals_.data();
  Stop stop = Stop::Limit;

  while (pos < limit && rc.in <= last_start) {
    const uint32_t pos_state = static_cast<uint32_t>(lap_start + pos) & pb_mask_;
    if (!rc.bit(probs.is_match[state][pos_state])) {
      // The ring's last byte is zero before the first lap.
      const uint32_t previous = ring[pos ? pos - 1 : ring_size - 1];
      const uint32_t context =
          ((static_cast<uint32_t>(lap_start + pos) & lp_mask_) << lc_) + (previous >> (8 - lc_));
      Prob* const p = literals + 0x300 * size_t{context};
      uint32_t symbol = 1;
      if (state < 7) {
        for (int i = 0; i < 8; ++i) rc.tree_bit(p, symbol);
      } else {
        // After a match the byte at the last distance predicts this one, bit by bit, until the
        // first bit that differs.
        const size_t from = pos > rep0 ? pos - rep0 - 1 : pos + ring_size - rep0 - 1;
        uint32_t match_byte = ring[from];
        uint32_t offset = 0x100;
        do {
          match_byte <<= 1;
          const uint32_t match_bit = match_byte & offset;
          rc.tree_bit(p + offset + match_bit, symbol);
          offset &= (symbol & 1) ? match_bit : ~match_bit;
        } while (symbol < 0x100);
      }
      ring[pos++] = static_cast<uint8_t>(symbol);
      state = after_literal(state);
      continue;
    }

    uint32_t length;
    if (!rc.bit(probs.is_rep[state])) {
      length = probs.match_length.decode(rc, pos_state);
      state = state < 7 ? 7 : 10;
      const uint32_t slot = rc.tree<6>(probs.distance_slot[std::min<uint32_t>(length, 3)].data());
      uint32_t distance = slot;
      if (slot >= 4) {
        const unsigned direct = (slot >> 1) - 1;
        distance = (2 | (slot & 1)) << direct;
        if (slot < kEndModelSlot) {
          distance += rc.reverse_tree(probs.distance_special.data() + distance - slot - 1, direct);
        } else {
          distance += rc.direct_bits(direct - kAlignBits) << kAlignBits;
          distance += rc.reverse_tree(probs.align.data(), kAlignBits);
        }
      }
      if (distance == kEndMarker) {
        stop = Stop::EndMarker;
        break;
      }
      if (distance >= window_ || distance >= lap_start + pos) {
        corruption_ = "a distance beyond the data decoded so far";
        stop = Stop::Corrupt;
        break;
      }
      rep3 = rep2;
      rep2 = rep1;
      rep1 = rep0;
      rep0 = distance;
    } else {
      if (lap_start + pos == 0) {
        corruption_ = "a repeated match before any data";
        stop = Stop::Corrupt;
        break;
      }
      if (!rc.bit(probs.is_rep_g0[state])) {
        if (!rc.bit(probs.is_rep0_long[state][pos_state])) {
          // One byte from the last distance.
          const size_t from = pos > rep0 ? pos - rep0 - 1 : pos + ring_size - rep0 - 1;
          ring[pos] = ring[from];
          ++pos;
          state = state < 7 ? 9 : 11;
          continue;
        }
      } else {
        uint32_t distance;
        if (!rc.bit(probs.is_rep_g1[state])) {
          distance = rep1;
        } else {
          if (!rc.bit(probs.is_rep_g2[state])) {
            distance = rep2;
          } else {
            distance = rep3;
            rep3 = rep2;
          }
          rep2 = rep1;
        }
        rep1 = rep0;
        rep0 = distance;
      }
      length = probs.rep_length.decode(rc, pos_state);
      state = state < 7 ? 8 : 11;
    }

    // The match, as far as the limit; the rest waits for the next call.
    length += kMinMatch;
    const size_t distance = size_t{rep0} + 1;
    const size_t room = limit - pos;
    const size_t n = std::min<size_t>(length, room);
    const size_t from = pos >= distance ? pos - distance : pos + ring_size - distance;
    uint8_t* const to = ring + pos;
    if (distance >= kCopySlack && from + n + kCopySlack <= ring_size) {
      const uint8_t* const src = ring + from;
      for (size_t i = 0; i < n; i += 16) std::memcpy(to + i, src + i, 16);
      pos += n;
    } else {
      pos_ = pos;
      reps_[0] = rep0;
      match_left_ = static_cast<uint32_t>(n);
      copy_match(pos + n);
      pos = pos_;
    }
    match_left_ = static_cast<uint32_t>(length - n);
  }

  pos_ = pos;
  state_ = state;
  reps_ = {rep0, rep1, rep2, rep3};
  return stop;
}

Status<std::string> Decoder::run(Input& in, const LzmaOutput& out) {
  if (size_ == 0) return Ok{};
  in.refill();
  RangeDecoder rc{0xFFFFFFFF, 0, in.at()};
  const uint8_t first = *rc.in++;
  for (int i = 0; i < 4; ++i) rc.code = (rc.code << 8) | *rc.in++;
  in.advance_to(rc.in);
  if (in.overrun()) return ends_early();
  if (first != 0) return corrupt("the range coder does not start with a zero byte");
  ring_[ring_size_ - 1] = 0;

  size_t piece_start = 0;  // of the output not yet handed on
  for (;;) {
    in.advance_to(rc.in);
    in.refill();
    rc.in = in.at();
    const size_t limit = static_cast<size_t>(
        std::min<uint64_t>({ring_size_, piece_start + kOutPiece, pos_ + (size_ - made())}));
    Stop stop = Stop::Limit;
    if (match_left_) copy_match(limit);
    if (rc.in <= in.last_start()) stop = decode(rc, in.last_start(), limit);
    in.advance_to(rc.in);
    if (in.overrun()) return ends_early();
    if (stop == Stop::Corrupt) return corrupt(corruption_);

    const bool done = stop == Stop::EndMarker || made() == size_;
    if (done || pos_ - piece_start >= kOutPiece || pos_ == ring_size_) {
      if (pos_ > piece_start && !out.pass_on({ring_ + piece_start, pos_ - piece_start}))
        return Ok{};
      piece_start = pos_;
      if (pos_ == ring_size_) {
        lap_start_ += ring_size_;
        pos_ = piece_start = 0;
      }
    }
    if (done) return Ok{};
  }
}

// The ring: the whole output when it fits in the dictionary (it never wraps then), else the
// dictionary, the pieces being written out, the piece being made and a longest match.
size_t ring_size_for(uint32_t window, uint64_t size, size_t pieces_in_flight) {
  if (size <= window) return static_cast<size_t>(size);
  return size_t{window} + (pieces_in_flight + 1) * kOutPiece + kMaxMatch + kCopySlack;
}

std::string mib(uint64_t bytes) {
  return std::to_string(bytes >> 20) + " MiB";
}

}  // namespace

std::optional<LzmaProperties> parse_lzma_properties(std::span<const uint8_t, 5> bytes) {
  unsigned d = bytes[0];
  if (d >= 9 * 5 * 5) return std::nullopt;
  LzmaProperties p;
  p.literal_context_bits = d % 9;
  d /= 9;
  p.literal_position_bits = d % 5;
  p.position_bits = d / 5;
  p.dictionary_size = static_cast<uint32_t>(bytes[1]) | static_cast<uint32_t>(bytes[2]) << 8 |
                      static_cast<uint32_t>(bytes[3]) << 16 | static_cast<uint32_t>(bytes[4]) << 24;
  return p;
}

Status<std::string> decode_raw_lzma(const LzmaProperties& properties, uint64_t size,
                                    const ByteSource& in, LzmaBuffers& buffers,
                                    const LzmaOutput& out) {
  // Whatever was handed on out of the ring is finished with before the ring can go.
  struct Finish {
    const LzmaOutput& out;
    ~Finish() { out.finish(); }
  } finish_first{out};
  const uint32_t window = std::max(properties.dictionary_size, kMinDictionary);
  const size_t ring_size = ring_size_for(window, size, out.pieces_in_flight);
  std::optional<RingPrefault> prefault;
  if (buffers.ring.size() < ring_size + kCopySlack) {
    buffers.ring = LargeBuffer();
    buffers.ring = LargeBuffer(ring_size + kCopySlack);
    if (!buffers.ring.data()) return Err{std::string("cannot start LZMA")};
    prefault.emplace(buffers.ring.data(), ring_size + kCopySlack);
  }
  Input input(in, buffers.input);
  Decoder decoder(properties, size, buffers.ring.data(), std::max<size_t>(ring_size, 1));
  auto result = decoder.run(input, out);
  out.finish();
  return result;
}

Status<std::string> decode_zip_lzma(const ByteSource& in, uint64_t size, uint64_t max_dictionary,
                                    LzmaBuffers& buffers, const LzmaOutput& out) {
  std::array<uint8_t, 9> header{};
  size_t got = 0;
  for (size_t n = 1; got < header.size() && n; got += n)
    n = in.read(header.data() + got, header.size() - got);
  const auto properties = parse_lzma_properties(std::span(header).subspan<4, 5>());
  if (got < header.size() || (header[2] | header[3] << 8) != 5 || !properties)
    return Err{std::string("invalid LZMA properties")};
  LzmaProperties p = *properties;
  // A dictionary larger than the whole output is never used; none is allocated.
  p.dictionary_size = static_cast<uint32_t>(
      std::min<uint64_t>(p.dictionary_size, std::max<uint64_t>(size, kMinDictionary)));
  if (p.dictionary_size > max_dictionary)
    return Err{"the LZMA data needs a dictionary of " + mib(p.dictionary_size) +
               ", more than the " + mib(max_dictionary) + " allowed"};
  return decode_raw_lzma(p, size, in, buffers, out);
}

}  // namespace qv::archive
