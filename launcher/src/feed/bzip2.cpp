#include "feed/bzip2.h"

#include <bzlib.h>

#include <algorithm>
#include <deque>
#include <future>
#include <memory>
#include <optional>
#include <system_error>
#include <thread>
#include <vector>

namespace qv::launcher::feed {
namespace {

constexpr uint64_t kBlockMagic = 0x314159265359;
constexpr uint64_t kEndMagic = 0x177245385090;
constexpr uint64_t kMagicMask = (uint64_t{1} << 48) - 1;
constexpr size_t kOutBuffer = size_t{4} << 20;

// Decodes in order, one stream after another, handing everything after the first `skip`
// bytes to `sink`.
Result<InflateStop, std::string> decode_in_order(std::span<const uint8_t> in, const ByteSink& sink,
                                                 uint64_t skip) {
  std::vector<uint8_t> buffer(kOutBuffer);
  size_t at = 0;
  do {
    bz_stream s{};
    if (BZ2_bzDecompressInit(&s, 0, 0) != BZ_OK) return Err{std::string("cannot start bzip2")};
    std::unique_ptr<bz_stream, int (*)(bz_stream*)> guard(&s, BZ2_bzDecompressEnd);
    for (;;) {
      if (s.avail_in == 0 && at < in.size()) {
        const size_t n = std::min<size_t>(in.size() - at, 1u << 30);
        s.next_in = reinterpret_cast<char*>(const_cast<uint8_t*>(in.data() + at));
        s.avail_in = static_cast<unsigned>(n);
        at += n;
      }
      s.next_out = reinterpret_cast<char*>(buffer.data());
      s.avail_out = static_cast<unsigned>(buffer.size());
      const int rc = BZ2_bzDecompress(&s);
      size_t made = buffer.size() - s.avail_out;
      const uint8_t* out = buffer.data();
      const size_t dropped = static_cast<size_t>(std::min<uint64_t>(skip, made));
      skip -= dropped;
      if (made > dropped && !sink({out + dropped, made - dropped})) return InflateStop::SinkStopped;
      if (rc == BZ_STREAM_END) {
        at -= s.avail_in;  // the next stream starts after this one's last byte
        break;
      }
      if (rc != BZ_OK) return Err{"invalid bzip2 data (error " + std::to_string(rc) + ")"};
      if (s.avail_in == 0 && at == in.size() && made == 0)
        return Err{std::string("the bzip2 data ends early")};
    }
  } while (at < in.size());
  return InflateStop::Done;
}

uint64_t bits_at(std::span<const uint8_t> in, uint64_t bit, int count) {
  uint64_t v = 0;
  for (int i = 0; i < count; ++i, ++bit) v = (v << 1) | ((in[bit / 8] >> (7 - bit % 8)) & 1);
  return v;
}

// Appends `count` bits of `value` (its low bits, first bit most significant).
void put_bits(std::vector<uint8_t>& out, uint64_t& used, uint64_t value, int count) {
  for (int i = count - 1; i >= 0; --i, ++used) {
    if (used % 8 == 0) out.push_back(0);
    if ((value >> i) & 1) out.back() |= static_cast<uint8_t>(0x80 >> (used % 8));
  }
}

// Bits [from, to) of `in` as the body of a stream of their own.
std::vector<uint8_t> single_block_stream(std::span<const uint8_t> in, uint8_t level, uint64_t from,
                                         uint64_t to) {
  std::vector<uint8_t> out = {'B', 'Z', 'h', level};
  out.reserve(4 + (to - from) / 8 + 16);
  uint64_t used = 32;
  const int shift = static_cast<int>(from % 8);
  uint64_t bit = from;
  // Whole bytes of the block, realigned.
  for (; bit + 8 <= to; bit += 8) {
    const size_t i = bit / 8;
    const unsigned hi = in[i] << shift;
    const unsigned lo = shift ? in[i + 1] >> (8 - shift) : 0;
    out.push_back(static_cast<uint8_t>(hi | lo));
    used += 8;
  }
  put_bits(out, used, bits_at(in, bit, static_cast<int>(to - bit)), static_cast<int>(to - bit));
  // A one-block stream's own CRC is its block's.
  const uint64_t block_crc = bits_at(in, from + 48, 32);
  put_bits(out, used, kEndMagic, 48);
  put_bits(out, used, block_crc, 32);
  return out;
}

// Where each block of a single stream that fills `in` begins, and where its end marker is;
// none when the data is not of that shape.
std::optional<std::vector<uint64_t>> block_starts(std::span<const uint8_t> in) {
  if (in.size() < 14 || in[0] != 'B' || in[1] != 'Z' || in[2] != 'h' || in[3] < '1' || in[3] > '9')
    return std::nullopt;
  std::vector<uint64_t> starts;
  uint64_t window = 0;
  for (size_t j = 0; j < in.size(); ++j) {
    window = (window << 8) | in[j];
    if (j < 6) continue;
    for (int shift = 7; shift >= 0; --shift) {
      const uint64_t candidate = (window >> shift) & kMagicMask;
      if (candidate != kBlockMagic && candidate != kEndMagic) continue;
      const uint64_t start = uint64_t{j} * 8 + 8 - static_cast<uint64_t>(shift) - 48;
      if (start < 32) continue;
      starts.push_back(start);
      if (candidate == kEndMagic) {
        // The end marker, its CRC and padding must close the data.
        if ((start + 48 + 32 + 7) / 8 != in.size()) return std::nullopt;
        if (starts.front() != 32) return std::nullopt;
        return starts;
      }
    }
  }
  return std::nullopt;
}

struct BlockOutput {
  bool ok = false;
  std::string bytes;
};

BlockOutput decode_block(const std::vector<uint8_t>& stream) {
  BlockOutput out;
  bz_stream s{};
  if (BZ2_bzDecompressInit(&s, 0, 0) != BZ_OK) return out;
  std::unique_ptr<bz_stream, int (*)(bz_stream*)> guard(&s, BZ2_bzDecompressEnd);
  s.next_in = reinterpret_cast<char*>(const_cast<uint8_t*>(stream.data()));
  s.avail_in = static_cast<unsigned>(stream.size());
  size_t made = 0;
  out.bytes.resize(1 << 20);
  for (;;) {
    if (made == out.bytes.size()) out.bytes.resize(out.bytes.size() * 2);
    s.next_out = out.bytes.data() + made;
    s.avail_out = static_cast<unsigned>(out.bytes.size() - made);
    const int rc = BZ2_bzDecompress(&s);
    made = out.bytes.size() - s.avail_out;
    if (rc == BZ_STREAM_END) {
      out.bytes.resize(made);
      out.ok = true;
      return out;
    }
    if (rc != BZ_OK || (s.avail_in == 0 && s.avail_out != 0)) return out;
  }
}

}  // namespace

Result<InflateStop, std::string> bunzip2(std::span<const uint8_t> in, const ByteSink& sink) {
  const unsigned threads = std::min(4u, std::thread::hardware_concurrency());
  const auto starts = threads >= 2 ? block_starts(in) : std::nullopt;
  if (!starts || starts->size() < 3) return decode_in_order(in, sink, 0);

  const size_t blocks = starts->size() - 1;  // the last start is the end marker
  const uint8_t level = in[3];
  uint64_t delivered = 0;
  std::deque<std::future<BlockOutput>> running;
  size_t next = 0;
  try {
    for (;;) {
      while (next < blocks && running.size() < 2 * threads) {
        const uint64_t from = (*starts)[next], to = (*starts)[next + 1];
        running.push_back(std::async(std::launch::async, [in, level, from, to] {
          return decode_block(single_block_stream(in, level, from, to));
        }));
        ++next;
      }
      if (running.empty()) return InflateStop::Done;
      BlockOutput block = running.front().get();
      running.pop_front();
      if (!block.ok) break;  // a chance match split a block, or bad data: decode in order
      const auto* bytes = reinterpret_cast<const uint8_t*>(block.bytes.data());
      if (!sink({bytes, block.bytes.size()})) {
        for (auto& r : running) r.wait();
        return InflateStop::SinkStopped;
      }
      delivered += block.bytes.size();
    }
  } catch (const std::system_error&) {
    // No thread to be had: the rest is decoded in order.
  }
  for (auto& r : running) r.wait();
  return decode_in_order(in, sink, delivered);
}

}  // namespace qv::launcher::feed
