#include "archive/bzip2.h"

#include <bzlib.h>
#include <sys/mman.h>

#include <algorithm>
#include <array>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

#include "common/background.h"

namespace qv::archive {
namespace {

constexpr uint64_t kBlockMagic = 0x314159265359;
constexpr uint64_t kEndMagic = 0x177245385090;
constexpr uint64_t kMagicMask = (uint64_t{1} << 48) - 1;
constexpr size_t kOutBuffer = size_t{1} << 20;
// Output a job decodes ahead of the writer before it hands the rest of its block over: a
// block of the largest size holds 900 kB before its runs are expanded.
constexpr size_t kHeldPerBlock = size_t{2} << 20;
// Blocks decoded at once. Each of libbz2's decoders holds a table of 4 bytes per byte of its
// block (3.6 MB at the largest block size), which is most of the memory that decoding takes.
constexpr unsigned kMaxDecoders = 3;
constexpr size_t kInputPiece = size_t{256} << 10;
// The most compressed data held for one block: a block of 900 kB takes little more.
constexpr size_t kMaxHeldInput = size_t{2} << 20;
// The stream header ("BZh" and the level) that a block is given to decode it on its own.
constexpr size_t kStreamHeader = 4;
// What follows a block in a stream of its own: the end marker, the stream's CRC, padding.
constexpr size_t kStreamEnd = 11;

std::string data_error(int code) {
  return "invalid bzip2 data (error " + std::to_string(code) + ")";
}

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
      if (rc != BZ_OK) return Err{data_error(rc)};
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

uint64_t bits_at(const uint8_t* in, uint64_t bit, int count) {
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

// Turns `block` into a stream of its own, in place, for libbz2 to decode: on entry it holds
// kStreamHeader bytes of room, then the bytes that hold bits [from, to) of the data (counted
// from the first byte after the room, `from` below 8); on return, the stream header, the
// block's bits realigned to a byte, the end marker and the stream's CRC, which for a stream of
// one block is the block's.
void make_single_block_stream(std::vector<uint8_t>& block, char level, uint64_t from, uint64_t to) {
  uint8_t* const bits = block.data() + kStreamHeader;
  const uint64_t block_crc = bits_at(bits, from + 48, 32);
  const size_t whole = static_cast<size_t>((to - from) / 8);
  const int tail = static_cast<int>((to - from) % 8);
  const uint64_t tail_bits = bits_at(bits, from + whole * 8, tail);
  // Byte i of the result takes bytes i and i + 1 of the block, which only later bytes of the
  // result overwrite.
  const unsigned shift = static_cast<unsigned>(from);
  for (size_t i = 0; i < whole; ++i) {
    const unsigned hi = bits[i] << shift;
    const unsigned lo = shift ? bits[i + 1] >> (8 - shift) : 0;
    bits[i] = static_cast<uint8_t>(hi | lo);
  }
  std::memcpy(block.data(), "BZh", 3);
  block[3] = static_cast<uint8_t>(level);
  block.resize(kStreamHeader + whole);
  uint64_t used = block.size() * 8;
  put_bits(block, used, tail_bits, tail);
  put_bits(block, used, kEndMagic, 48);
  put_bits(block, used, block_crc, 32);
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
                         BlockMemory& memory) {
  BlockOutput out;
  make_single_block_stream(block, level, from, to);
  auto decoder = std::make_unique<BlockDecoder>(memory);
  if (!decoder->read(block)) return out;
  block = std::vector<uint8_t>();

  out.bytes = HeldBytes(memory, kHeldPerBlock);
  if (!out.bytes.get()) return out;
  switch (decoder->write({out.bytes.get(), kHeldPerBlock}, out.size)) {
    case BlockDecoder::Status::Done:
      out.state = BlockOutput::State::Done;
      break;
    case BlockDecoder::Status::More:
      out.state = BlockOutput::State::Partial;
      out.decoder = std::move(decoder);
      break;
    case BlockDecoder::Status::Failed:
      break;
  }
  return out;
}

// The blocks being decoded on background threads, oldest first. A job hands its output over
// only after letting go of everything else it held, and this waits for every job it started
// before it goes: no job touches the stream's memory after the call that decodes the stream
// returns, however it returns (all decoded, a sink that stopped, damage, an exception).
class BlockJobs {
 public:
  explicit BlockJobs(BlockMemory& memory) : memory_(memory) {}
  BlockJobs(const BlockJobs&) = delete;
  BlockJobs& operator=(const BlockJobs&) = delete;
  ~BlockJobs() {
    std::unique_lock lock(mutex_);
    finished_.wait(lock, [this] { return running_ == 0; });
  }

  size_t size() const { return slots_.size(); }

  // Starts decoding a block (see decode_block). False when no thread can be had.
  bool start(std::vector<uint8_t> block, uint64_t from, uint64_t to, char level) {
    auto slot = std::make_unique<Slot>();
    std::function<void()> job = [this, s = slot.get(), block = std::move(block), from, to,
                                 level]() mutable {
      // The temporary holding the slot's old, empty output goes before the slot is done.
      s->output = decode_or_fail(std::move(block), from, to, level);
      std::lock_guard lock(mutex_);
      s->done = true;
      --running_;
      finished_.notify_all();
    };
    slots_.push_back(std::move(slot));
    {
      std::lock_guard lock(mutex_);
      ++running_;
    }
    if (common::run_in_background(std::move(job))) return true;
    {
      std::lock_guard lock(mutex_);
      --running_;
    }
    slots_.pop_back();
    return false;
  }

  // Waits for the oldest block and takes its output.
  BlockOutput next() {
    Slot& oldest = *slots_.front();
    {
      std::unique_lock lock(mutex_);
      finished_.wait(lock, [&oldest] { return oldest.done; });
    }
    BlockOutput out = std::move(oldest.output);
    slots_.pop_front();
    return out;
  }

 private:
  struct Slot {
    BlockOutput output;
    bool done = false;
  };

  BlockOutput decode_or_fail(std::vector<uint8_t> block, uint64_t from, uint64_t to,
                             char level) noexcept {
    try {
      return decode_block(std::move(block), from, to, level, memory_);
    } catch (...) {
      return {};  // out of memory: the block counts as failed and is decoded in order
    }
  }

  BlockMemory& memory_;
  std::deque<std::unique_ptr<Slot>> slots_;
  std::mutex mutex_;
  std::condition_variable finished_;
  size_t running_ = 0;
};

enum class Delivery { Done, SinkStopped, Failed };

// Hands a decoded block to `sink`, decoding through `buffer` what the job left over.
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
    const BlockDecoder::Status status = block.decoder->write(buffer, made);
    if (made && !sink({buffer.data(), made})) return Delivery::SinkStopped;
    delivered += made;
    if (status == BlockDecoder::Status::Done) return Delivery::Done;
    if (status == BlockDecoder::Status::Failed) return Delivery::Failed;
  }
}

// The stream's CRC as its blocks' CRCs make it, in order.
uint32_t combine_crc(uint32_t stream_crc, uint32_t block_crc) {
  return ((stream_crc << 1) | (stream_crc >> 31)) ^ block_crc;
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

  // Blocks are decoded ahead on background threads, at most `threads` at a time, each
  // holding at most kHeldPerBlock of output, and handed on in order. Data of any other shape
  // (several streams, a marker that is a chance match inside a block, damage) is decoded in
  // order after what was already handed on.
  const char level = static_cast<char>(window[3]);
  uint64_t from = first->at;
  window.drop_before(from / 8);
  bool scanning = true, whole_stream = false, in_order = false;
  uint32_t blocks_crc = 0, stream_crc = 0;
  uint64_t delivered = 0;
  std::vector<uint8_t> buffer;  // for what a job left over
  BlockMemory memory;           // outlives the jobs and every output taken from them
  BlockJobs jobs(memory);
  while (!in_order) {
    while (scanning && jobs.size() < threads) {
      const auto marker = markers.next();
      // A block holds at least its marker, CRC and start pointer.
      if (!marker || marker->at - from < 48 + 32 + 24) {
        scanning = false;
        break;
      }
      blocks_crc = combine_crc(blocks_crc, static_cast<uint32_t>(window.bits(from + 48, 32)));
      const std::span<const uint8_t> bytes =
          window.from(from / 8).first(static_cast<size_t>((marker->at + 7) / 8 - from / 8));
      std::vector<uint8_t> block;
      block.reserve(kStreamHeader + bytes.size() + kStreamEnd);
      block.resize(kStreamHeader);
      block.insert(block.end(), bytes.begin(), bytes.end());
      const uint64_t base = from / 8 * 8;
      if (!jobs.start(std::move(block), from - base, marker->at - base, level)) {
        in_order = true;  // no thread to be had: the rest is decoded in order
        break;
      }
      from = marker->at;
      window.drop_before(from / 8);
      if (marker->end) {
        scanning = false;
        // The end marker, the stream's CRC and padding must close the data.
        const uint64_t last = (marker->at + 48 + 32 + 7) / 8 - 1;
        whole_stream = window.has(last) && !window.has(last + 1);
        if (whole_stream) stream_crc = static_cast<uint32_t>(window.bits(marker->at + 48, 32));
      }
    }
    if (in_order || jobs.size() == 0) break;
    BlockOutput block = jobs.next();
    if (block.state == BlockOutput::State::Failed) {
      in_order = true;
      break;
    }
    switch (deliver_block(block, sink, buffer, delivered)) {
      case Delivery::Done:
        break;
      case Delivery::SinkStopped:
        return InflateStop::SinkStopped;
      case Delivery::Failed:
        in_order = true;
        break;
    }
  }
  if (!in_order && whole_stream) {
    // Each block matched its own CRC; the stream's end holds the CRC of them all.
    if (blocks_crc != stream_crc) return Err{data_error(BZ_DATA_ERROR)};
    return InflateStop::Done;
  }
  return decode_in_order(in, size, sink, delivered);
}

}  // namespace qv::archive
