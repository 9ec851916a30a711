#include "patcher/iso/iso.h"

#include <algorithm>
#include <cstring>

#include "common/utf8.h"

namespace qv::patcher {
namespace {

constexpr std::string_view kStandardId = "CD001";
constexpr std::size_t kMinRecordLength = 33;
// A record is at most 255 bytes and its name may run 255 bytes past its 33-byte head, so a
// piece of this size always holds what one record needs.
constexpr std::size_t kDirectoryPiece = 64 * 1024;

std::uint32_t le32(std::span<const std::uint8_t> bytes, std::size_t at) {
  return static_cast<std::uint32_t>(bytes[at]) | static_cast<std::uint32_t>(bytes[at + 1]) << 8 |
         static_cast<std::uint32_t>(bytes[at + 2]) << 16 |
         static_cast<std::uint32_t>(bytes[at + 3]) << 24;
}

std::string_view as_chars(std::span<const std::uint8_t> bytes) {
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

std::string lossy_trimmed(std::span<const std::uint8_t> bytes) {
  return trim_to_string(common::utf8_lossy(as_chars(bytes)));
}

std::string record_name(std::span<const std::uint8_t> name) {
  if (name.size() == 1 && name[0] == 0x00) return ".";
  if (name.size() == 1 && name[0] == 0x01) return "..";
  std::string text = common::utf8_lossy(as_chars(name));
  if (auto semicolon = text.find(';'); semicolon != std::string::npos) text.resize(semicolon);
  return text;
}

// A directory's data held in memory.
class DirectoryInMemory {
 public:
  explicit DirectoryInMemory(std::span<const std::uint8_t> data) : data_(data) {}
  std::uint64_t size() const { return data_.size(); }
  Result<std::span<const std::uint8_t>, IoError> bytes(std::uint64_t at, std::size_t count) {
    return data_.subspan(static_cast<std::size_t>(at), count);
  }

 private:
  std::span<const std::uint8_t> data_;
};

// A directory's data read from the image a piece at a time, so that its length, taken from
// the image, never decides how much memory is held.
class DirectoryInFile {
 public:
  DirectoryInFile(const File& file, std::uint64_t offset, std::uint64_t length)
      : file_(file), offset_(offset), length_(length) {}
  std::uint64_t size() const { return length_; }

  // The `count` bytes at `at` (at + count <= size(), count <= kDirectoryPiece); valid until
  // the next call.
  Result<std::span<const std::uint8_t>, IoError> bytes(std::uint64_t at, std::size_t count) {
    if (at < base_ || at + count > base_ + piece_.size()) {
      piece_.resize(
          static_cast<std::size_t>(std::min<std::uint64_t>(kDirectoryPiece, length_ - at)));
      TRY(file_.read_into(offset_ + at, piece_));
      base_ = at;
    }
    return std::span<const std::uint8_t>(piece_).subspan(static_cast<std::size_t>(at - base_),
                                                         count);
  }

 private:
  const File& file_;
  std::uint64_t offset_;
  std::uint64_t length_;
  std::uint64_t base_ = 0;
  std::vector<std::uint8_t> piece_;
};

// The walk over either form of a directory's data; an error is one of reading the image.
template <class Directory>
Status<IoError> walk_records(Directory& data, const EntryVisitor& visit) {
  const std::uint64_t len = data.size();
  std::uint64_t p = 0;
  while (p < len) {
    // A view into the reader's piece, valid until its next read.
    const std::span<const std::uint8_t> head = TRY(data.bytes(
        p, static_cast<std::size_t>(std::min<std::uint64_t>(kMinRecordLength, len - p))));
    const std::size_t record_len = head[0];
    if (record_len == 0) {
      // Records never cross a sector; the rest of this one is padding.
      p = (p / kSectorSize + 1) * kSectorSize;
      continue;
    }
    if (record_len < kMinRecordLength || p + record_len > len) break;
    const std::size_t name_len = head[32];
    if (p + 33 + name_len > len) {
      p += record_len;
      continue;
    }
    RootEntry entry{
        .extent = le32(head, 2),
        .size = le32(head, 10),
        .is_dir = (head[25] & 0x02) != 0,
    };
    entry.name = record_name(TRY(data.bytes(p + 33, name_len)));
    if (!visit(entry)) break;
    p += record_len;
  }
  return Ok{};
}

}  // namespace

std::string byte_list(std::span<const std::uint8_t> bytes) {
  std::string out = "[";
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (i > 0) out += ", ";
    out += std::to_string(bytes[i]);
  }
  return out + "]";
}

std::string fmt_iso_error(const IsoError& error) {
  switch (error.kind) {
    case IsoError::Kind::NotIso:
      return "not an ISO 9660 image: expected 'CD001' at byte " +
             std::to_string(kDescriptorOffset + 1) + ", found " + byte_list(error.found);
    case IsoError::Kind::Truncated:
      return "image is truncated: the volume descriptor declares " +
             std::to_string(error.declared) + " bytes but the file is " +
             std::to_string(error.actual) + " bytes";
    case IsoError::Kind::NoPspGame:
      return "no PSP_GAME directory in the disc root — this is not a PSP UMD image";
    case IsoError::Kind::MalformedRoot:
      return "root directory record is malformed";
    case IsoError::Kind::Io:
      return error.io.text();
  }
  return {};
}

std::string trim_to_string(std::string_view text) {
  return std::string(common::trim_white_space(text));
}

void walk_directory(std::span<const std::uint8_t> data, const EntryVisitor& visit) {
  DirectoryInMemory directory(data);
  (void)walk_records(directory, visit);  // memory cannot fail to read
}

bool RootFinds::take(const RootEntry& entry) {
  if (!psp_game && entry.name == "PSP_GAME" && entry.is_dir) psp_game = entry;
  if (!umd_data && entry.name == "UMD_DATA.BIN") umd_data = entry;
  return !(psp_game && umd_data);
}

Result<IsoInfo, IsoError> read_iso(const std::filesystem::path& path) {
  const File file = TRY_MAP(File::open_read(path), IsoError::from_io);
  const std::uint64_t image_len = TRY_MAP(file.length(), IsoError::from_io);

  const std::vector<std::uint8_t> descriptor =
      TRY_MAP(file.read_at(kDescriptorOffset, kDescriptorLength), IsoError::from_io);
  const std::span<const std::uint8_t> pvd(descriptor);

  if (as_chars(pvd.subspan(1, 5)) != kStandardId) {
    IsoError error{IsoError::Kind::NotIso};
    std::memcpy(error.found.data(), pvd.data() + 1, error.found.size());
    return Err{error};
  }

  IsoInfo info;
  info.volume_id = lossy_trimmed(pvd.subspan(40, 32));
  const std::uint64_t declared = std::uint64_t{le32(pvd, 80)} * kSectorSize;
  if (declared != image_len)
    return Err{IsoError{IsoError::Kind::Truncated, {}, declared, image_len}};

  const std::uint64_t root_extent = le32(pvd, 156 + 2);
  const std::uint64_t root_len = le32(pvd, 156 + 10);
  if (root_len == 0) return Err{IsoError{IsoError::Kind::MalformedRoot}};

  // The whole directory must lie in the file, as reading all of it would need, even when the
  // walk stops early.
  TRY_MAP(file.holds(root_extent * kSectorSize, root_len), IsoError::from_io);
  DirectoryInFile root(file, root_extent * kSectorSize, root_len);
  RootFinds finds;
  TRY_MAP(walk_records(root, [&finds](const RootEntry& e) { return finds.take(e); }),
          IsoError::from_io);

  if (!finds.psp_game) return Err{IsoError{IsoError::Kind::NoPspGame}};

  if (const auto& umd = finds.umd_data) {
    const std::uint64_t at = std::uint64_t{umd->extent} * kSectorSize;
    TRY_MAP(file.holds(at, umd->size), IsoError::from_io);
    const bool whole = umd->size <= kUmdDataReadLength;
    info.umd_data = lossy_trimmed(
        TRY_MAP(file.read_at(at, whole ? umd->size : kUmdDataReadLength), IsoError::from_io));
    const std::string& text = *info.umd_data;
    const std::size_t bar = text.find('|');
    if (bar != std::string::npos || whole) {
      std::string id = trim_to_string(std::string_view(text).substr(0, bar));
      if (!id.empty()) info.disc_id = std::move(id);
    }
  }

  info.image_len = image_len;
  info.declared_len = declared;
  info.has_psp_game = true;
  return info;
}

}  // namespace qv::patcher
