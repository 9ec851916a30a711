// Zstandard's block-by-block decoding, which lets the decoder write into a buffer of ours.
#define ZSTD_STATIC_LINKING_ONLY
#include "archive/zip.h"

#include "archive/bzip2.h"
#include "archive/large_buffer.h"

#include <fcntl.h>
#include <isa-l/crc.h>
#include <isa-l/igzip_lib.h>
#include <lzma.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zstd.h>
#include <zstd_errors.h>

#include <algorithm>
#include <array>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <future>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <system_error>

#include "common/background.h"
#include "common/system_error.h"
#include "common/utf8.h"

namespace qv::archive {
namespace {

constexpr uint32_t kEndSignature = 0x06054b50;
constexpr uint32_t kEnd64Signature = 0x06064b50;
constexpr uint32_t kEnd64LocatorSignature = 0x07064b50;
constexpr uint32_t kCentralSignature = 0x02014b50;
constexpr uint32_t kLocalSignature = 0x04034b50;
constexpr size_t kEndSize = 22;
constexpr size_t kEnd64Size = 56;
constexpr size_t kEnd64LocatorSize = 20;
constexpr size_t kCentralSize = 46;
constexpr size_t kLocalSize = 30;
constexpr uint16_t kFlagUtf8 = 0x0800;
constexpr uint16_t kFlagStrongEncryption = 0x0040;
// Output is handed on in pieces that stay in the processor's cache until written out.
constexpr size_t kOutBuffer = size_t{256} << 10;
constexpr size_t kInputPiece = size_t{256} << 10;
// A decoder that writes into a ring of its own hands it on in larger pieces: the decoder is
// the slower side there, and each piece costs it a wake-up of the writing thread.
constexpr size_t kRingPiece = size_t{1} << 20;
// What an LZMA or XZ decoder needs beside its dictionary.
constexpr uint64_t kLzmaDecoderOverhead = uint64_t{1} << 20;
constexpr int kZstdWindowLogMax = 27;
static_assert(uint64_t{1} << kZstdWindowLogMax == kMaxWindow);

std::string mib(uint64_t bytes) {
  return std::to_string(bytes >> 20) + " MiB";
}

constexpr std::array<char16_t, 128> kCp437High = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7, 0x00EA, 0x00EB, 0x00E8, 0x00EF,
    0x00EE, 0x00EC, 0x00C4, 0x00C5, 0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,
    0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192, 0x00E1, 0x00ED, 0x00F3, 0x00FA,
    0x00F1, 0x00D1, 0x00AA, 0x00BA, 0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556, 0x2555, 0x2563, 0x2551, 0x2557,
    0x255D, 0x255C, 0x255B, 0x2510, 0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567, 0x2568, 0x2564, 0x2565, 0x2559,
    0x2558, 0x2552, 0x2553, 0x256B, 0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4, 0x03A6, 0x0398, 0x03A9, 0x03B4,
    0x221E, 0x03C6, 0x03B5, 0x2229, 0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248,
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0};

uint16_t u16(const uint8_t* p) {
  return static_cast<uint16_t>(p[0] | (p[1] << 8));
}
uint32_t u32(const uint8_t* p) {
  return u16(p) | (static_cast<uint32_t>(u16(p + 2)) << 16);
}
uint64_t u64(const uint8_t* p) {
  return u32(p) | (static_cast<uint64_t>(u32(p + 4)) << 32);
}

Err<ZipError> invalid(std::string detail) {
  return Err{ZipError{ZipErrorKind::Invalid, std::move(detail)}};
}
Err<ZipError> unsupported(std::string detail) {
  return Err{ZipError{ZipErrorKind::Unsupported, std::move(detail)}};
}

std::string quoted(const std::string& name) {
  return "`" + name + "`";
}

// Where the central directory is, as the end records give it.
struct Directory {
  uint64_t entries = 0;
  uint64_t size = 0;
  uint64_t offset = 0;
  uint64_t end_offset = 0;  // of the record that names it: the directory ends right before
};

Err<ZipError> io_failure() {
  return Err{ZipError{ZipErrorKind::Io, common::SystemError::last().text()}};
}

// Reads `length` bytes at `offset` of the open file `fd`.
Status<ZipError> read_at(int fd, uint64_t offset, uint8_t* into, size_t length) {
  while (length) {
    const ssize_t n = ::pread(fd, into, length, static_cast<off_t>(offset));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return io_failure();
    if (n == 0) return invalid("the file ends early, at offset " + std::to_string(offset));
    into += n;
    offset += static_cast<uint64_t>(n);
    length -= static_cast<size_t>(n);
  }
  return Ok{};
}

Result<Directory, ZipError> find_directory(int fd, uint64_t size) {
  if (size < kEndSize) return invalid("too short to be a Zip archive");
  // The end record is the last thing in the file but for a comment of at most 65535 bytes;
  // a Zip64 locator may come right before it.
  const uint64_t lowest = size > kEndSize + 0xFFFF ? size - kEndSize - 0xFFFF : 0;
  const uint64_t tail_at = lowest > kEnd64LocatorSize ? lowest - kEnd64LocatorSize : 0;
  std::vector<uint8_t> tail(static_cast<size_t>(size - tail_at));
  if (auto read = read_at(fd, tail_at, tail.data(), tail.size()); !read) return Err{read.error()};
  auto in_tail = [&](uint64_t offset) { return tail.data() + (offset - tail_at); };
  uint64_t at = size - kEndSize;
  for (;; --at) {
    if (u32(in_tail(at)) == kEndSignature && at + kEndSize + u16(in_tail(at) + 20) <= size) break;
    if (at == lowest) return invalid("could not find the end of the central directory");
  }
  const uint8_t* end = in_tail(at);
  if (u16(end + 4) != 0 || u16(end + 6) != 0)
    return unsupported("archives split over several disks");
  Directory d{u16(end + 10), u32(end + 12), u32(end + 16), at};

  if (at >= kEnd64LocatorSize && u32(in_tail(at - kEnd64LocatorSize)) == kEnd64LocatorSignature) {
    const uint64_t locator_at = at - kEnd64LocatorSize;
    const uint64_t end64 = u64(in_tail(locator_at) + 8);
    // The Zip64 end record lies wholly before its locator (which also keeps it in the file).
    std::array<uint8_t, kEnd64Size> e{};
    if (locator_at < kEnd64Size || end64 > locator_at - kEnd64Size ||
        !read_at(fd, end64, e.data(), e.size()) || u32(e.data()) != kEnd64Signature)
      return invalid("the Zip64 end record is missing at offset " + std::to_string(end64));
    if (u32(e.data() + 16) != 0 || u32(e.data() + 20) != 0)
      return unsupported("archives split over several disks");
    d = Directory{u64(e.data() + 32), u64(e.data() + 40), u64(e.data() + 48), end64};
  }
  if (d.size > d.end_offset || d.offset > d.end_offset - d.size)
    return invalid("the central directory lies outside the file");
  return d;
}

// A central directory record's 0xFFFFFFFF fields are in its Zip64 extra field, in order.
Status<ZipError> apply_zip64_extra(const uint8_t* extra, size_t length, ZipEntry& e, bool need_size,
                                   bool need_csize, bool need_offset) {
  for (size_t i = 0; i + 4 <= length;) {
    const uint16_t id = u16(extra + i);
    const uint16_t n = u16(extra + i + 2);
    if (i + 4 + n > length) break;
    if (id == 0x0001) {
      const uint8_t* p = extra + i + 4;
      size_t left = n;
      auto next = [&](uint64_t& field) {
        if (left < 8) return false;
        field = u64(p);
        p += 8;
        left -= 8;
        return true;
      };
      if ((need_size && !next(e.uncompressed_size)) || (need_csize && !next(e.compressed_size)) ||
          (need_offset && !next(e.header_offset)))
        return invalid("entry " + quoted(e.name) + " has a short Zip64 field");
      return Ok{};
    }
    i += 4 + n;
  }
  if (need_size || need_csize || need_offset)
    return invalid("entry " + quoted(e.name) + " lacks its Zip64 field");
  return Ok{};
}

// How many pieces `CheckedSink::pass_on` lets the writing thread have at once. With two, the
// writer finds the next piece waiting when it finishes one, instead of idling while the
// decoder's thread wakes up to hand it over.
constexpr size_t kPiecesInFlight = 2;

// Counts, checks and hashes what a decoder produces before it reaches the caller's sink.
// `operator()` hands a chunk on and returns when the sink has taken it; `pass_on` leaves the
// hashing and the sink to the entry's helper, a background job, while the decoder goes on.
class CheckedSink {
 public:
  CheckedSink(const ZipEntry& entry, const ByteSink& sink) : entry_(entry), sink_(sink) {}
  CheckedSink(const CheckedSink&) = delete;
  CheckedSink& operator=(const CheckedSink&) = delete;
  ~CheckedSink() {
    finish();
    if (helper_.valid()) {
      {
        std::lock_guard lock(mutex_);
        closing_ = true;
      }
      changed_.notify_all();
      helper_.wait();
    }
  }

  bool operator()(std::span<const uint8_t> bytes) { return take(bytes, false); }
  // `bytes` must stay as they are until kPiecesInFlight more calls have returned, or `finish`.
  bool pass_on(std::span<const uint8_t> bytes) { return take(bytes, true); }

  // Waits until the helper is done with every piece passed on.
  void finish() {
    if (!helper_.valid()) return;
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return queued_ == 0; });
    if (!helper_result_) sink_stopped_ = true;
  }
  uint64_t declared_size() const { return entry_.uncompressed_size; }
  bool sink_stopped() const { return sink_stopped_; }

  // After decoding ended without a failure of its own, and `finish`.
  Result<ReadStop, ZipError> verdict() const {
    if (sink_stopped_) return ReadStop::SinkStopped;
    const std::string name = quoted(entry_.name);
    if (too_long_) return invalid("entry " + name + " holds more data than its declared size");
    if (produced_ != entry_.uncompressed_size)
      return invalid("entry " + name + " holds less data than its declared size");
    if (crc_ != entry_.crc32) return invalid("the CRC-32 of entry " + name + " does not match");
    return ReadStop::Done;
  }

 private:
  bool take(std::span<const uint8_t> bytes, bool in_background) {
    if (bytes.size() > entry_.uncompressed_size - produced_) {
      too_long_ = true;
      return false;
    }
    produced_ += bytes.size();
    if (in_background && start_helper()) return queue(bytes);
    finish();  // the hash takes the pieces in order
    if (sink_stopped_) return false;
    if (!hash_and_hand_on(bytes)) sink_stopped_ = true;
    return !sink_stopped_;
  }

  bool queue(std::span<const uint8_t> bytes) {
    {
      std::unique_lock lock(mutex_);
      changed_.wait(lock, [this] { return queued_ < kPiecesInFlight; });
      if (!helper_result_) sink_stopped_ = true;
      if (sink_stopped_) return false;
      pieces_[(next_ + queued_) % kPiecesInFlight] = bytes;
      ++queued_;
    }
    changed_.notify_all();
    return true;
  }

  bool start_helper() {
    if (helper_.valid()) return true;
    try {
      helper_ = common::start_in_background([this] { serve(); });
      return true;
    } catch (const std::system_error&) {
      return false;  // no thread to be had: everything is done in place
    }
  }

  void serve() {
    std::unique_lock lock(mutex_);
    for (;;) {
      changed_.wait(lock, [this] { return queued_ > 0 || closing_; });
      if (queued_ == 0) return;
      const auto bytes = pieces_[next_];
      // After the sink refused a piece, the ones queued behind it are dropped.
      bool taken = false;
      if (helper_result_) {
        lock.unlock();
        try {
          taken = hash_and_hand_on(bytes);
        } catch (...) {
          // Out of memory while handing on: the entry stops here.
        }
        lock.lock();
      }
      helper_result_ = helper_result_ && taken;
      next_ = (next_ + 1) % kPiecesInFlight;
      --queued_;
      lock.unlock();
      changed_.notify_all();
      lock.lock();
    }
  }

  // ISA-L's CRC-32 picks the processor's widest carry-less multiplication at run time.
  bool hash_and_hand_on(std::span<const uint8_t> bytes) {
    crc_ = crc32_gzip_refl(crc_, bytes.data(), bytes.size());
    return sink_(bytes);
  }

  const ZipEntry& entry_;
  const ByteSink& sink_;
  uint64_t produced_ = 0;
  uint32_t crc_ = 0;  // written by one side at a time, ordered by mutex_
  bool too_long_ = false;
  bool sink_stopped_ = false;

  std::future<void> helper_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::array<std::span<const uint8_t>, kPiecesInFlight> pieces_;  // from next_, queued_ of them
  size_t next_ = 0;
  size_t queued_ = 0;
  bool closing_ = false;
  bool helper_result_ = true;
};

}  // namespace

// Buffers an archive keeps from one entry to the next, made on first use.
struct ZipArchive::Scratch {
  std::mutex in_use;
  // The output buffers, kOutBuffer each, in ordinary pages: a huge page would hold more memory
  // than they need.
  std::unique_ptr<uint8_t[]> output;
  std::vector<uint8_t> input;
  LargeBuffer ring;                        // Zstandard's window
  LargeBuffer dictionary;                  // liblzma's, for LZMA and XZ entries
  std::unique_ptr<inflate_state> inflate;  // ISA-L's, about 100 kB
};

namespace {

using Scratch = ZipArchive::Scratch;

// Output buffers: the decoder fills one while the others are being written out. Whatever
// was passed on is finished with before the buffers go.
class OutputBuffers {
 public:
  static constexpr size_t kCount = kPiecesInFlight + 1;

  // Sized for the entry: a small file needs no large buffers (nor the time to set them up).
  // Large ones come from `scratch` where there is one.
  OutputBuffers(CheckedSink& out, uint64_t entry_size, Scratch* scratch)
      : out_(out), size_(static_cast<size_t>(std::clamp<uint64_t>(entry_size, 4096, kOutBuffer))) {
    uint8_t* memory = nullptr;
    if (scratch && size_ == kOutBuffer) {
      if (!scratch->output)
        scratch->output = std::make_unique_for_overwrite<uint8_t[]>(kCount * kOutBuffer);
      memory = scratch->output.get();
    } else {
      own_ = std::make_unique_for_overwrite<uint8_t[]>(kCount * size_);
      memory = own_.get();
    }
    for (size_t i = 0; i < kCount; ++i) buffers_[i] = memory + i * size_;
  }
  OutputBuffers(const OutputBuffers&) = delete;
  OutputBuffers& operator=(const OutputBuffers&) = delete;
  ~OutputBuffers() { out_.finish(); }

  uint8_t* data() { return buffers_[current_]; }
  size_t size() const { return size_; }
  // Hands the filled part on and turns to the next buffer.
  bool pass_on(size_t made) {
    if (!made) return true;
    const bool taken = out_.pass_on({data(), made});
    current_ = (current_ + 1) % kCount;
    return taken;
  }

 private:
  CheckedSink& out_;
  size_t size_;
  std::unique_ptr<uint8_t[]> own_;
  std::array<uint8_t*, kCount> buffers_{};
  size_t current_ = 0;
};

// An entry's compressed data, read in order from the archive file. A failed read ends the
// data early and is kept, to be reported in place of what the decoder makes of the cut.
class EntryReader {
 public:
  EntryReader(int fd, EntryData data) : fd_(fd), data_(data) {}

  size_t read(uint8_t* into, size_t max) {
    const size_t n = static_cast<size_t>(std::min<uint64_t>(max, data_.size - at_));
    if (auto r = read_at(fd_, data_.offset + at_, into, n); !r) {
      failure_ = r.error();
      at_ = data_.size;
      return 0;
    }
    at_ += n;
    return n;
  }
  ByteSource source() {
    return ByteSource{[this](uint8_t* into, size_t max) { return read(into, max); },
                      [this] { at_ = 0; }};
  }
  const std::optional<ZipError>& failure() const { return failure_; }

 private:
  int fd_;
  EntryData data_;
  uint64_t at_ = 0;
  std::optional<ZipError> failure_;
};

// Input for the library decoders: the source's pieces, one at a time, in one buffer.
class Input {
 public:
  Input(const ByteSource& source, uint64_t size, Scratch* scratch)
      : source_(source), buffer_(scratch ? scratch->input : own_) {
    buffer_.resize(static_cast<size_t>(std::clamp<uint64_t>(size, 1, kInputPiece)));
  }
  // The next piece; empty at the end. Valid until the next call.
  std::span<const uint8_t> next() {
    return {buffer_.data(), source_.read(buffer_.data(), buffer_.size())};
  }

 private:
  const ByteSource& source_;
  std::vector<uint8_t> own_;
  std::vector<uint8_t>& buffer_;
};

// Each decoder returns a failure text of its own about the data, or feeds `out` until the
// data ends or `out` refuses more.
using DecodeResult = Status<std::string>;

DecodeResult decode_stored(const ByteSource& in, CheckedSink& out, Scratch* scratch) {
  OutputBuffers buffer(out, out.declared_size(), scratch);
  for (;;) {
    const size_t n = in.read(buffer.data(), buffer.size());
    if (n == 0 || !buffer.pass_on(n)) return Ok{};
  }
}

// ISA-L's inflater: on the unpacking bench a deflate package unpacks in about 0.8 of the time
// that zlib's inflate takes.
DecodeResult decode_deflate(const ByteSource& source, CheckedSink& out, uint64_t size,
                            Scratch* scratch) {
  std::unique_ptr<inflate_state> own;
  std::unique_ptr<inflate_state>& state = scratch ? scratch->inflate : own;
  if (!state) state = std::make_unique<inflate_state>();
  isal_inflate_init(state.get());
  Input in(source, size, scratch);
  OutputBuffers buffer(out, out.declared_size(), scratch);
  bool ended = false;
  for (;;) {
    if (state->avail_in == 0 && !ended) {
      const auto piece = in.next();
      ended = piece.empty();
      state->next_in = const_cast<uint8_t*>(piece.data());
      state->avail_in = static_cast<uint32_t>(piece.size());
    }
    state->next_out = buffer.data();
    state->avail_out = static_cast<uint32_t>(buffer.size());
    const int rc = isal_inflate(state.get());
    const size_t made = buffer.size() - state->avail_out;
    if (!buffer.pass_on(made)) return Ok{};
    if (rc == ISAL_INVALID_LOOKBACK)
      return Err{std::string("invalid deflate data (invalid distance too far back)")};
    if (rc == ISAL_INVALID_SYMBOL) return Err{std::string("invalid deflate data (invalid symbol)")};
    if (rc < 0) return Err{std::string("invalid deflate data (invalid block)")};
    if (state->block_state == ISAL_BLOCK_FINISH) return Ok{};
    if (ended && state->avail_in == 0 && made == 0)
      return Err{std::string("the deflate data ends early")};
  }
}

// liblzma's allocator: its dictionary, the one large piece it asks for, in huge pages (fresh
// small pages would cost a fault each) and kept in the archive's scratch from entry to entry;
// everything else from malloc. Used by one decoder on one thread.
class LzmaMemory {
 public:
  explicit LzmaMemory(Scratch* scratch)
      : dictionary_(scratch ? scratch->dictionary : own_), allocator_{allocate, release, this} {}
  LzmaMemory(const LzmaMemory&) = delete;
  LzmaMemory& operator=(const LzmaMemory&) = delete;

  const lzma_allocator* allocator() const { return &allocator_; }

 private:
  static constexpr size_t kLargePiece = size_t{1} << 20;

  static void* allocate(void* self, size_t count, size_t size) {
    auto& m = *static_cast<LzmaMemory*>(self);
    if (size != 0 && count > std::numeric_limits<size_t>::max() / size) return nullptr;
    const size_t bytes = count * size;
    if (bytes >= kLargePiece && !m.dictionary_in_use_) {
      if (m.dictionary_.size() < bytes) m.dictionary_ = LargeBuffer(bytes);
      if (m.dictionary_.data()) {
        m.dictionary_in_use_ = true;
        return m.dictionary_.data();
      }
    }
    return std::malloc(bytes);
  }
  static void release(void* self, void* p) {
    auto& m = *static_cast<LzmaMemory*>(self);
    if (p && p == m.dictionary_.data()) {
      m.dictionary_in_use_ = false;
      return;
    }
    std::free(p);
  }

  LargeBuffer own_;
  LargeBuffer& dictionary_;
  bool dictionary_in_use_ = false;
  lzma_allocator allocator_;
};

// Reads up to `length` bytes, fewer only at the end of the data; returns how many.
size_t read_up_to(const ByteSource& in, uint8_t* into, size_t length) {
  size_t got = 0;
  for (size_t n = 1; got < length && n; got += n) n = in.read(into + got, length - got);
  return got;
}

// Runs a liblzma decoder over all of the input, for `what` data ("LZMA", "XZ"). A decoder
// that knows the entry's size stops there by itself.
DecodeResult run_lzma(lzma_stream& s, Input& in, CheckedSink& out, const char* what,
                      Scratch* scratch) {
  OutputBuffers buffer(out, out.declared_size(), scratch);
  bool ended = false;
  for (;;) {
    if (s.avail_in == 0 && !ended) {
      const auto piece = in.next();
      ended = piece.empty();
      s.next_in = piece.data();
      s.avail_in = piece.size();
    }
    s.next_out = buffer.data();
    s.avail_out = buffer.size();
    const lzma_ret rc = lzma_code(&s, ended ? LZMA_FINISH : LZMA_RUN);
    const size_t made = buffer.size() - s.avail_out;
    if (!buffer.pass_on(made)) return Ok{};
    if (rc == LZMA_STREAM_END) return Ok{};
    if (rc == LZMA_MEMLIMIT_ERROR)
      return Err{"the " + std::string(what) + " data needs a dictionary larger than the " +
                 mib(kMaxWindow) + " allowed"};
    if (rc == LZMA_BUF_ERROR || (rc == LZMA_OK && ended && s.avail_in == 0 && made == 0))
      return Err{"the " + std::string(what) + " data ends early"};
    if (rc != LZMA_OK)
      return Err{"invalid " + std::string(what) + " data (error " + std::to_string(rc) + ")"};
  }
}

// A ZIP entry of method 14: the encoder's version (2 bytes), the length of the properties
// (2 bytes, 5) and the properties, then a raw LZMA stream, with or without an end marker.
// liblzma's .lzma decoder takes it behind a header rebuilt from the properties and the
// entry's size, so that it stops at that size by itself and checks that the stream ends
// there. liblzma refuses properties whose lc + lp exceeds 4 ("invalid LZMA properties").
DecodeResult decode_lzma(const ByteSource& source, CheckedSink& out, uint64_t size,
                         Scratch* scratch) {
  std::array<uint8_t, 13> header{};  // the .lzma header: properties, then the size
  std::array<uint8_t, 4> zip_header{};
  if (read_up_to(source, zip_header.data(), zip_header.size()) < zip_header.size() ||
      u16(zip_header.data() + 2) != 5 || read_up_to(source, header.data(), 5) < 5)
    return Err{std::string("invalid LZMA properties")};
  lzma_filter filter{LZMA_FILTER_LZMA1, nullptr};
  if (lzma_properties_decode(&filter, nullptr, header.data(), 5) != LZMA_OK)
    return Err{std::string("invalid LZMA properties")};
  const uint32_t dictionary = static_cast<lzma_options_lzma*>(filter.options)->dict_size;
  std::free(filter.options);
  // A dictionary larger than the whole output is never used; none is allocated.
  const uint64_t needed =
      std::min<uint64_t>(dictionary, std::max<uint64_t>(out.declared_size(), LZMA_DICT_SIZE_MIN));
  if (needed > kMaxWindow)
    return Err{"the LZMA data needs a dictionary of " + mib(needed) + ", more than the " +
               mib(kMaxWindow) + " allowed"};
  for (int i = 0; i < 4; ++i) header[1 + i] = static_cast<uint8_t>(needed >> (8 * i));
  for (int i = 0; i < 8; ++i) header[5 + i] = static_cast<uint8_t>(out.declared_size() >> (8 * i));

  LzmaMemory memory(scratch);
  lzma_stream s = LZMA_STREAM_INIT;
  s.allocator = memory.allocator();
  if (lzma_alone_decoder(&s, kMaxWindow + kLzmaDecoderOverhead) != LZMA_OK)
    return Err{std::string("cannot start LZMA")};
  std::unique_ptr<lzma_stream, void (*)(lzma_stream*)> guard(&s, lzma_end);
  s.next_in = header.data();
  s.avail_in = header.size();
  Input in(source, size, scratch);
  return run_lzma(s, in, out, "LZMA", scratch);
}

DecodeResult decode_xz(const ByteSource& source, CheckedSink& out, uint64_t size,
                       Scratch* scratch) {
  LzmaMemory memory(scratch);
  lzma_stream s = LZMA_STREAM_INIT;
  s.allocator = memory.allocator();
  // The entry's CRC-32 covers the same bytes as the stream's own check, which is left aside
  // (its headers' checks still hold).
  if (lzma_stream_decoder(&s, kMaxWindow + kLzmaDecoderOverhead,
                          LZMA_CONCATENATED | LZMA_IGNORE_CHECK) != LZMA_OK)
    return Err{std::string("cannot start XZ")};
  std::unique_ptr<lzma_stream, void (*)(lzma_stream*)> guard(&s, lzma_end);
  Input in(source, size, scratch);
  return run_lzma(s, in, out, "XZ", scratch);
}

Err<std::string> zstd_failure(size_t code) {
  return Err{"invalid Zstandard data (" + std::string(ZSTD_getErrorName(code)) + ")"};
}

// Zstandard through its block-by-block interface: each block is decoded straight into a ring
// buffer that holds the window and the pieces being written out, so no byte is copied between
// the decoder and the file, and the ring is reused from entry to entry.
DecodeResult decode_zstd(const ByteSource& in, CheckedSink& out, Scratch* scratch) {
  std::unique_ptr<ZSTD_DCtx, size_t (*)(ZSTD_DCtx*)> ctx(ZSTD_createDCtx(), ZSTD_freeDCtx);
  if (!ctx) return Err{std::string("cannot start Zstandard")};
  LargeBuffer own_ring;
  LargeBuffer& ring = scratch ? scratch->ring : own_ring;
  std::vector<uint8_t> own_block;
  std::vector<uint8_t>& block = scratch ? scratch->input : own_block;
  block.resize(ZSTD_BLOCKSIZE_MAX + 3);  // a block and the next one's 3-byte header
  // What was handed on out of the ring is written out before the ring can go.
  struct Finish {
    CheckedSink& out;
    ~Finish() { out.finish(); }
  } finish_first{out};

  // Bytes read ahead to learn each frame's window; the decoder is given them first.
  std::array<uint8_t, ZSTD_FRAMEHEADERSIZE_MAX> ahead{};
  size_t ahead_from = 0, ahead_to = 0;
  for (bool first = true;; first = false) {
    std::memmove(ahead.data(), ahead.data() + ahead_from, ahead_to - ahead_from);
    ahead_to -= ahead_from;
    ahead_from = 0;
    ahead_to += read_up_to(in, ahead.data() + ahead_to, ahead.size() - ahead_to);
    if (ahead_to == 0 && !first) return Ok{};
    ZSTD_frameHeader frame{};
    const size_t short_by = ZSTD_getFrameHeader(&frame, ahead.data(), ahead_to);
    if (ZSTD_isError(short_by)) return zstd_failure(short_by);
    if (short_by != 0) return Err{std::string("the Zstandard data ends early")};
    if (frame.frameType == ZSTD_frame && frame.windowSize > kMaxWindow)
      return zstd_failure(static_cast<size_t>(-ZSTD_error_frameParameter_windowTooLarge));
    if (frame.frameType == ZSTD_frame) {
      const size_t needed = ZSTD_decodingBufferSize_min(frame.windowSize, frame.frameContentSize);
      if (ZSTD_isError(needed)) return zstd_failure(needed);
      // Beside the window: the pieces in flight and the one being made, each up to a block
      // longer than kRingPiece.
      const size_t pieces = (kPiecesInFlight + 1) * (kRingPiece + ZSTD_BLOCKSIZE_MAX);
      if (ring.size() < needed + pieces) ring = LargeBuffer(needed + pieces);
      if (!ring.data()) return Err{std::string("cannot start Zstandard")};
    }
    if (ZSTD_isError(ZSTD_decompressBegin(ctx.get())))
      return Err{std::string("cannot start Zstandard")};
    size_t at = 0, pending_from = 0;  // where the next block goes; what is not yet handed on
    for (;;) {
      const size_t next = ZSTD_nextSrcSizeToDecompress(ctx.get());
      if (next == 0) break;
      if (next > block.size()) return Err{std::string("invalid Zstandard data (block too large)")};
      const size_t from_ahead = std::min(next, ahead_to - ahead_from);
      std::memcpy(block.data(), ahead.data() + ahead_from, from_ahead);
      ahead_from += from_ahead;
      if (read_up_to(in, block.data() + from_ahead, next - from_ahead) != next - from_ahead)
        return Err{std::string("the Zstandard data ends early")};
      if (ring.size() - at < frame.blockSizeMax) {
        // The next block goes to the start: what lies before the end is handed on first.
        if (at > pending_from && !out.pass_on({ring.data() + pending_from, at - pending_from}))
          return Ok{};
        at = pending_from = 0;
      }
      const size_t made = ZSTD_decompressContinue(ctx.get(), ring.data() + at, ring.size() - at,
                                                  block.data(), next);
      if (ZSTD_isError(made)) return zstd_failure(made);
      at += made;
      if (at - pending_from >= kRingPiece) {
        if (!out.pass_on({ring.data() + pending_from, at - pending_from})) return Ok{};
        pending_from = at;
      }
    }
    if (at > pending_from && !out.pass_on({ring.data() + pending_from, at - pending_from}))
      return Ok{};
    out.finish();  // before the next frame may need a larger ring
  }
}

}  // namespace

std::string ZipError::text() const {
  switch (kind) {
    case ZipErrorKind::Invalid:
      return "invalid Zip archive: " + detail;
    case ZipErrorKind::Unsupported:
      return "unsupported Zip archive: " + detail;
    case ZipErrorKind::Io:
      return "i/o error: " + detail;
  }
  return detail;
}

bool ZipEntry::is_folder() const {
  return !name.empty() && (name.back() == '/' || name.back() == '\\');
}

std::string cp437_to_utf8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (unsigned char c : bytes) {
    if (c < 0x80) {
      out += static_cast<char>(c);
      continue;
    }
    const char16_t cp = kCp437High[c - 0x80];
    if (cp < 0x800) {
      out += static_cast<char>(0xC0 | (cp >> 6));
    } else {
      out += static_cast<char>(0xE0 | (cp >> 12));
      out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    }
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
  return out;
}

Result<ZipArchive, ZipError> ZipArchive::read(int fd) {
  struct stat st {};
  if (::fstat(fd, &st) != 0)
    return Err{ZipError{ZipErrorKind::Io, common::SystemError::last().text()}};
  const uint64_t size = static_cast<uint64_t>(st.st_size);
  const int own_fd = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
  if (own_fd < 0) return io_failure();
  ZipArchive archive(own_fd, size);

  auto dir = find_directory(fd, size);
  if (!dir) return Err{dir.error()};
  // Data before the archive proper (a self-extracting stub) shifts every offset.
  const uint64_t shift = dir->end_offset - dir->size - dir->offset;
  const uint64_t dir_at = dir->end_offset - dir->size;
  std::vector<uint8_t> records(static_cast<size_t>(dir->size));
  if (auto read = read_at(fd, dir_at, records.data(), records.size()); !read)
    return Err{read.error()};
  const uint8_t* p = records.data();
  const uint8_t* const end = records.data() + records.size();
  archive.entries_.reserve(
      static_cast<size_t>(std::min<uint64_t>(dir->entries, dir->size / kCentralSize)));
  uint64_t unpacked_size = 0;
  for (uint64_t i = 0; i < dir->entries; ++i) {
    const uint64_t at = dir_at + static_cast<uint64_t>(p - records.data());
    if (static_cast<size_t>(end - p) < kCentralSize || u32(p) != kCentralSignature)
      return invalid("no central directory record at offset " + std::to_string(at));
    const size_t name_len = u16(p + 28), extra_len = u16(p + 30), comment_len = u16(p + 32);
    if (static_cast<size_t>(end - p) < kCentralSize + name_len + extra_len + comment_len)
      return invalid("the central directory record at offset " + std::to_string(at) +
                     " runs past the directory");
    ZipEntry e;
    e.flags = u16(p + 8);
    e.method = u16(p + 10);
    e.crc32 = u32(p + 16);
    e.compressed_size = u32(p + 20);
    e.uncompressed_size = u32(p + 24);
    e.header_offset = u32(p + 42);
    const std::string_view raw_name(reinterpret_cast<const char*>(p + kCentralSize), name_len);
    e.name = (e.flags & kFlagUtf8) ? common::utf8_lossy(raw_name) : cp437_to_utf8(raw_name);
    const bool need_size = e.uncompressed_size == 0xFFFFFFFF;
    const bool need_csize = e.compressed_size == 0xFFFFFFFF;
    const bool need_offset = e.header_offset == 0xFFFFFFFF;
    if (need_size || need_csize || need_offset) {
      if (auto z = apply_zip64_extra(p + kCentralSize + name_len, extra_len, e, need_size,
                                     need_csize, need_offset);
          !z)
        return Err{z.error()};
    }
    if (e.header_offset > std::numeric_limits<uint64_t>::max() - shift)
      return invalid("entry " + quoted(e.name) + " lies outside the file");
    e.header_offset += shift;
    // Each entry's output is held to its declared size, so this bounds what unpacking writes.
    if (e.uncompressed_size > kMaxUnpackedSize - unpacked_size)
      return unsupported("the entries together unpack to more than " +
                         std::to_string(kMaxUnpackedSize >> 30) + " GiB");
    unpacked_size += e.uncompressed_size;
    archive.entries_.push_back(std::move(e));
    p += kCentralSize + name_len + extra_len + comment_len;
  }
  return archive;
}

ZipArchive::ZipArchive(int fd, uint64_t size)
    : fd_(fd), size_(size), scratch_(std::make_shared<Scratch>()) {}

ZipArchive::ZipArchive(ZipArchive&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)),
      size_(other.size_),
      scratch_(std::move(other.scratch_)),
      entries_(std::move(other.entries_)) {}

ZipArchive::~ZipArchive() {
  if (fd_ >= 0) ::close(fd_);
}

Result<EntryData, ZipError> ZipArchive::open_entry(size_t index) const {
  const ZipEntry& e = entries_.at(index);
  if (e.encrypted() || (e.flags & kFlagStrongEncryption))
    return unsupported("Password required to decrypt file");
  switch (static_cast<ZipMethod>(e.method)) {
    case ZipMethod::Stored:
    case ZipMethod::Deflate:
    case ZipMethod::Deflate64:
    case ZipMethod::Bzip2:
    case ZipMethod::Lzma:
    case ZipMethod::ZstandardOld:
    case ZipMethod::Zstandard:
    case ZipMethod::Xz:
      break;
    default:
      return unsupported("compression method " + std::to_string(e.method) + " of entry " +
                         quoted(e.name));
  }
  const uint64_t at = e.header_offset;
  std::array<uint8_t, kLocalSize> local{};
  if (at > size_ || size_ - at < kLocalSize || !read_at(fd_, at, local.data(), local.size()) ||
      u32(local.data()) != kLocalSignature)
    return invalid("entry " + quoted(e.name) + " has no local header at offset " +
                   std::to_string(at));
  const uint64_t data_at = at + kLocalSize + u16(local.data() + 26) + u16(local.data() + 28);
  if (data_at > size_ || size_ - data_at < e.compressed_size)
    return invalid("the data of entry " + quoted(e.name) + " lies outside the file");
  if (static_cast<ZipMethod>(e.method) == ZipMethod::Stored &&
      e.compressed_size != e.uncompressed_size)
    return invalid("stored entry " + quoted(e.name) + " has two different sizes");
  return EntryData{data_at, e.compressed_size};
}

Result<ReadStop, ZipError> ZipArchive::read_entry(size_t index, EntryData data,
                                                  const ByteSink& sink) const {
  const ZipEntry& e = entries_.at(index);
  EntryReader reader(fd_, data);
  const ByteSource in = reader.source();
  // Buffers kept from the last entry, unless another thread is using them.
  std::unique_lock scratch_lock(scratch_->in_use, std::try_to_lock);
  Scratch* const scratch = scratch_lock ? scratch_.get() : nullptr;
  CheckedSink out(e, sink);
  const ByteSink forward = [&out](std::span<const uint8_t> b) { return out(b); };
  DecodeResult decoded = Ok{};
  switch (static_cast<ZipMethod>(e.method)) {
    case ZipMethod::Stored:
      decoded = decode_stored(in, out, scratch);
      break;
    case ZipMethod::Deflate:
      decoded = decode_deflate(in, out, data.size, scratch);
      break;
    case ZipMethod::Deflate64: {
      auto r = inflate64(in, forward);
      if (!r) decoded = Err{"invalid Deflate64 data (" + r.error() + ")"};
      break;
    }
    case ZipMethod::Bzip2: {
      auto r = bunzip2(in, data.size, forward);
      if (!r) decoded = Err{r.error()};
      break;
    }
    case ZipMethod::Lzma:
      decoded = decode_lzma(in, out, data.size, scratch);
      break;
    case ZipMethod::ZstandardOld:
    case ZipMethod::Zstandard:
      decoded = decode_zstd(in, out, scratch);
      break;
    case ZipMethod::Xz:
      decoded = decode_xz(in, out, data.size, scratch);
      break;
    default:
      return unsupported("compression method " + std::to_string(e.method) + " of entry " +
                         quoted(e.name));
  }
  out.finish();
  if (out.sink_stopped()) return ReadStop::SinkStopped;
  if (reader.failure()) return Err{*reader.failure()};
  if (!decoded) return invalid("entry " + quoted(e.name) + ": " + decoded.error());
  return out.verdict();
}

}  // namespace qv::archive
