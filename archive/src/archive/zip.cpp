// The ZIP container: the end records and the central directory read into entries, each
// entry's local header checked, and its data handed to the decoder of its method.
#include "archive/zip.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>

#include "archive/bzip2.h"
#include "archive/detail/checked_sink.h"
#include "archive/detail/decoders.h"
#include "archive/detail/little_endian.h"
#include "archive/detail/zip_errors.h"
#include "archive/inflate64.h"
#include "common/system_error.h"
#include "common/utf8.h"

namespace qv::archive {
namespace {

using namespace detail;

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
  TRY(read_at(fd, tail_at, tail.data(), tail.size()));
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
    const auto missing = [end64] {
      return invalid("the Zip64 end record is missing at offset " + std::to_string(end64));
    };
    if (locator_at < kEnd64Size || end64 > locator_at - kEnd64Size) return missing();
    std::array<uint8_t, kEnd64Size> e{};
    TRY(read_at(fd, end64, e.data(), e.size()));
    if (u32(e.data()) != kEnd64Signature) return missing();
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

Result<ZipArchive, ZipError> ZipArchive::read(int fd) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) return io_failure();
  const uint64_t size = static_cast<uint64_t>(st.st_size);
  const int own_fd = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
  if (own_fd < 0) return io_failure();
  ZipArchive archive(own_fd, size);

  const Directory dir = TRY(find_directory(fd, size));
  // Data before the archive proper (a self-extracting stub) shifts every offset.
  const uint64_t shift = dir.end_offset - dir.size - dir.offset;
  const uint64_t dir_at = dir.end_offset - dir.size;
  std::vector<uint8_t> records(static_cast<size_t>(dir.size));
  TRY(read_at(fd, dir_at, records.data(), records.size()));
  const uint8_t* p = records.data();
  const uint8_t* const end = records.data() + records.size();
  archive.entries_.reserve(
      static_cast<size_t>(std::min<uint64_t>(dir.entries, dir.size / kCentralSize)));
  uint64_t unpacked_size = 0;
  for (uint64_t i = 0; i < dir.entries; ++i) {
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
    if (need_size || need_csize || need_offset)
      TRY(apply_zip64_extra(p + kCentralSize + name_len, extra_len, e, need_size, need_csize,
                            need_offset));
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
  const auto no_header = [&e, at] {
    return invalid("entry " + quoted(e.name) + " has no local header at offset " +
                   std::to_string(at));
  };
  if (at > size_ || size_ - at < kLocalSize) return no_header();
  std::array<uint8_t, kLocalSize> local{};
  TRY(read_at(fd_, at, local.data(), local.size()));
  if (u32(local.data()) != kLocalSignature) return no_header();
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
      if (scratch && !scratch->bzip2) scratch->bzip2 = std::make_unique<Bzip2Memory>();
      auto r = bunzip2(in, data.size, forward, scratch ? scratch->bzip2.get() : nullptr);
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
