#include "archive/bzip2.h"

#include <bzlib.h>
#include <sys/mman.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "archive/bzip2_block.h"
#include "common/background.h"

namespace qv::archive {
namespace {

constexpr uint64_t kBlockMagic = 0x314159265359;
constexpr uint64_t kEndMagic = 0x177245385090;
constexpr uint64_t kMagicMask = (uint64_t{1} << 48) - 1;
constexpr size_t kOutBuffer = size_t{1} << 20;
// Output a helper decodes ahead of the writer before it hands the rest of its block over: a
// block of the largest size holds 900 kB before its runs are expanded.
constexpr size_t kHeldPerBlock = size_t{2} << 20;
// Blocks decoded at once. Each decoder holds a table of 4 bytes per byte of its block (3.6 MB
// at the largest block size), which is most of the memory that decoding takes.
constexpr unsigned kMaxDecoders = 3;
constexpr size_t kInputPiece = size_t{256} << 10;
// The most compressed data held for one block: a block of 900 kB takes little more.
constexpr size_t kMaxHeldInput = size_t{2} << 20;

// Decodes in order, one stream after another, from the first byte of `in`, handing
// everything after the first `skip` bytes to `sink`.
Result<InflateStop, std::string> decode_in_order(const ByteSource& in, uint64_t size,
                                                 const ByteSink& sink, uint64_t skip) {
  in.rewind();
  std::vector<uint8_t> input(static_cast<size_t>(std::clamp<uint64_t>(size, 1, kInputPiece)));
  std::vector<uint8_t> buffer(kOutBuffer);
  bool ended = false;
  bz_stream s{};
  do {
    const char* next_in = s.next_in;
    const unsigned avail_in = s.avail_in;  // the next stream starts after this one's last byte
    s = bz_stream{};
    if (BZ2_bzDecompressInit(&s, 0, 0) != BZ_OK) return Err{std::string("cannot start bzip2")};
    std::unique_ptr<bz_stream, int (*)(bz_stream*)> guard(&s, BZ2_bzDecompressEnd);
    s.next_in = const_cast<char*>(next_in);
    s.avail_in = avail_in;
    for (;;) {
      if (s.avail_in == 0 && !ended) {
        const size_t n = in.read(input.data(), input.size());
        ended = n == 0;
        s.next_in = reinterpret_cast<char*>(input.data());
        s.avail_in = static_cast<unsigned>(n);
      }
      s.next_out = reinterpret_cast<char*>(buffer.data());
      s.avail_out = static_cast<unsigned>(buffer.size());
      const int rc = BZ2_bzDecompress(&s);
      size_t made = buffer.size() - s.avail_out;
      const uint8_t* out = buffer.data();
      const size_t dropped = static_cast<size_t>(std::min<uint64_t>(skip, made));
      skip -= dropped;
      if (made > dropped && !sink({out + dropped, made - dropped})) return InflateStop::SinkStopped;
      if (rc == BZ_STREAM_END) break;
      if (rc != BZ_OK) return Err{"invalid bzip2 data (error " + std::to_string(rc) + ")"};
      if (s.avail_in == 0 && ended && made == 0)
        return Err{std::string("the bzip2 data ends early")};
    }
    if (s.avail_in == 0 && !ended) {
      // Whether another stream follows.
      const size_t n = in.read(input.data(), input.size());
      ended = n == 0;
      s.next_in = reinterpret_cast<char*>(input.data());
      s.avail_in = static_cast<unsigned>(n);
    }
  } while (s.avail_in > 0);
  return InflateStop::Done;
}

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

// Memory for the decoders and the held output of one stream, kept from block to block: fresh
// memory would cost a page fault per page each time, and the pieces are mapped and unmapped
// whole so that nothing is left behind in the allocator's heaps. Any thread.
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

 private:
  struct Piece {
    uint8_t* start;
    size_t size;
  };
  static constexpr size_t kPage = 4096;
  static constexpr size_t kHeader = alignof(std::max_align_t);  // holds the piece's size
  // Enough for every decoder's table and output at once.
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

// One block decoded on a helper thread: up to kHeldPerBlock bytes of its output and, when
// there is more (long runs expand a 900 kB block to 45 MB), the decoder to go on with and
// its table.
struct BlockOutput {
  enum class State { Done, Partial, Failed } state = State::Failed;
  HeldBytes bytes;
  size_t size = 0;
  HeldBytes table;
  std::unique_ptr<Bzip2Block> decoder;
};

// Decodes the block in bits [from, to) of `input`; the input is let go before the output is
// made.
BlockOutput decode_block(std::vector<uint8_t> input, uint64_t from, uint64_t to, unsigned level,
                         BlockMemory& memory) {
  BlockOutput out;
  out.table = HeldBytes(memory, Bzip2Block::table_bytes(level));
  auto decoder = std::make_unique<Bzip2Block>();
  if (!out.table.get() ||
      !decoder->read(input, from, to, level, reinterpret_cast<uint32_t*>(out.table.get())))
    return out;
  input = std::vector<uint8_t>();

  out.bytes = HeldBytes(memory, kHeldPerBlock);
  if (!out.bytes.get()) return out;
  switch (decoder->write({out.bytes.get(), kHeldPerBlock}, out.size)) {
    case Bzip2Block::Status::Done:
      out.state = BlockOutput::State::Done;
      out.table = HeldBytes();
      break;
    case Bzip2Block::Status::More:
      out.state = BlockOutput::State::Partial;
      out.decoder = std::move(decoder);
      break;
    case Bzip2Block::Status::Failed:
      break;
  }
  return out;
}

enum class Delivery { Done, SinkStopped, Failed };

// Hands a decoded block to `sink`, decoding through `buffer` what the helper left over.
// Counts what was handed on in `delivered`.
Delivery deliver_block(BlockOutput& block, const ByteSink& sink, std::vector<uint8_t>& buffer,
                       uint64_t& delivered) {
  if (!sink({block.bytes.get(), block.size})) return Delivery::SinkStopped;
  delivered += block.size;
  if (block.state == BlockOutput::State::Done) return Delivery::Done;
  block.bytes = HeldBytes();
  buffer.resize(kOutBuffer);
  for (;;) {
    size_t made = 0;
    const Bzip2Block::Status status = block.decoder->write(buffer, made);
    if (made && !sink({buffer.data(), made})) return Delivery::SinkStopped;
    delivered += made;
    if (status == Bzip2Block::Status::Done) return Delivery::Done;
    if (status == Bzip2Block::Status::Failed) return Delivery::Failed;
  }
}

}  // namespace

Result<InflateStop, std::string> bunzip2(const ByteSource& in, uint64_t size,
                                         const ByteSink& sink) {
  const unsigned threads = std::min(kMaxDecoders, std::thread::hardware_concurrency());
  if (threads < 2) return decode_in_order(in, size, sink, 0);
  in.rewind();
  Window window(in);
  bool stream_header = window.has(13) && window[0] == 'B' && window[1] == 'Z' && window[2] == 'h' &&
                       window[3] >= '1' && window[3] <= '9';
  MarkerScanner markers(window);
  const auto first = stream_header ? markers.next() : std::nullopt;
  if (!first || first->at != 32 || first->end) return decode_in_order(in, size, sink, 0);

  // Blocks are decoded ahead on background threads, at most `in_flight` at a time, each holding at
  // most kHeldPerBlock of output, and handed on in order. Data of any other shape (several
  // streams, a marker that is a chance match inside a block, damage) is decoded in order
  // after what was already handed on.
  const size_t in_flight = threads;
  const unsigned level = window[3] - '0';
  uint64_t from = first->at;
  window.drop_before(from / 8);
  bool scanning = true, whole_stream = false, in_order = false;
  uint64_t delivered = 0;
  std::vector<uint8_t> buffer;  // for what a helper left over
  BlockMemory memory;           // outlives the decoders and outputs below
  std::deque<std::future<BlockOutput>> running;
  auto wait_all = [&running] {
    for (auto& r : running) r.wait();
  };
  try {
    while (!in_order) {
      while (scanning && running.size() < in_flight) {
        const auto marker = markers.next();
        // A block holds at least its marker, CRC and start pointer.
        if (!marker || marker->at - from < 48 + 32 + 24) {
          scanning = false;
          break;
        }
        const uint64_t base = from / 8 * 8;
        const std::span<const uint8_t> bytes =
            window.from(from / 8).first(static_cast<size_t>((marker->at + 7) / 8 - from / 8));
        running.push_back(common::start_in_background(
            [input = std::vector<uint8_t>(bytes.begin(), bytes.end()), from = from - base,
             to = marker->at - base, level, &memory]() mutable {
              return decode_block(std::move(input), from, to, level, memory);
            }));
        from = marker->at;
        window.drop_before(from / 8);
        if (marker->end) {
          scanning = false;
          // The end marker, its CRC and padding must close the data.
          const uint64_t last = (marker->at + 48 + 32 + 7) / 8 - 1;
          whole_stream = window.has(last) && !window.has(last + 1);
        }
      }
      if (running.empty()) break;
      BlockOutput block = running.front().get();
      running.pop_front();
      if (block.state == BlockOutput::State::Failed) {
        in_order = true;
        continue;
      }
      switch (deliver_block(block, sink, buffer, delivered)) {
        case Delivery::Done:
          break;
        case Delivery::SinkStopped:
          wait_all();
          return InflateStop::SinkStopped;
        case Delivery::Failed:
          in_order = true;
          break;
      }
    }
    if (!in_order && whole_stream) return InflateStop::Done;
  } catch (const std::system_error&) {
    // No thread to be had: the rest is decoded in order.
  }
  wait_all();
  return decode_in_order(in, size, sink, delivered);
}

}  // namespace qv::archive
