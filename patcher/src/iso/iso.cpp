/*
 * Reads the facts the patcher needs from a PSP disc image and turns failures into readable
 * messages. Control runs from the volume descriptor to the root directory it points to, and from
 * there to the entries found in it; the first check that fails ends the read with its own error.
 * Directory data is parsed in memory by a walker that tests its bounds before reading a field, and
 * the lookups then search the resulting list by name.
 */
#include "iso/iso.h"

#include <cstring>

#include "common/utf8.h"

namespace qv::patcher {
namespace {

constexpr std::string_view kStandardId = "CD001";
// The fixed part of a directory record, bytes 0 to 32; the name starts right after it.
constexpr std::size_t kMinRecordLength = 33;

// The caller must ensure that four bytes exist from `at`. Each byte is widened before its shift,
// so a high top byte cannot overflow a signed int. Bytes 00 08 00 00 give 2048.
std::uint32_t le32(std::span<const std::uint8_t> bytes, std::size_t at) {
  return static_cast<std::uint32_t>(bytes[at]) | static_cast<std::uint32_t>(bytes[at + 1]) << 8 |
         static_cast<std::uint32_t>(bytes[at + 2]) << 16 |
         static_cast<std::uint32_t>(bytes[at + 3]) << 24;
}

// Borrows the bytes: the view must not outlive their buffer.
std::string_view as_chars(std::span<const std::uint8_t> bytes) {
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

std::string lossy_trimmed(std::span<const std::uint8_t> bytes) {
  return trim_to_string(common::utf8_lossy(as_chars(bytes)));
}

std::string record_name(std::span<const std::uint8_t> name) {
  // A one-byte name of 0 or 1 stands for the directory itself or its parent, not for text.
  if (name.size() == 1 && name[0] == 0x00) return ".";
  if (name.size() == 1 && name[0] == 0x01) return "..";
  std::string text = common::utf8_lossy(as_chars(name));
  // Drops the version suffix, so "UMD_DATA.BIN;1" becomes "UMD_DATA.BIN" and the exact comparisons
  // in the lookups can match.
  if (auto semicolon = text.find(';'); semicolon != std::string::npos) text.resize(semicolon);
  return text;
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
      // The identifier starts one byte into the descriptor, hence the + 1.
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
      return io_error_text(error.io);
  }
  return {};
}

std::string trim_to_string(std::string_view text) {
  return std::string(common::trim_white_space(text));
}

std::vector<RootEntry> walk_directory(std::span<const std::uint8_t> data) {
  std::vector<RootEntry> entries;
  const std::size_t len = data.size();
  std::size_t p = 0;
  while (p < len) {
    const std::size_t record_len = data[p];
    // A zero length moves on to the next sector start: with 2048-byte sectors, p = 2100 goes to (1
    // + 1) * 2048 = 4096. The position always grows, so the loop ends.
    if (record_len == 0) {
      // Records never cross a sector; the rest of this one is padding.
      p = (p / kSectorSize + 1) * kSectorSize;
      continue;
    }
    // A record that is too short or runs past the data ends the walk, keeping the entries found so
    // far. Passing this check also puts the fixed fields read below within bounds.
    if (record_len < kMinRecordLength || p + record_len > len) break;
    const std::size_t name_len = data[p + 32];
    // A name reaching past the data costs only this record; the walk goes on with the next.
    if (p + 33 + name_len > len) {
      p += record_len;
      continue;
    }
    entries.push_back(RootEntry{
        .name = record_name(data.subspan(p + 33, name_len)),
        .extent = le32(data, p + 2),
        .size = le32(data, p + 10),
        .is_dir = (data[p + 25] & 0x02) != 0,
    });
    p += record_len;
  }
  return entries;
}

// The result points into `entries` and is valid only as long as that vector is unchanged; null
// when there is no match. A plain file of this name does not count.
const RootEntry* find_psp_game_dir(const std::vector<RootEntry>& entries) {
  for (const auto& e : entries) {
    if (e.name == "PSP_GAME" && e.is_dir) return &e;
  }
  return nullptr;
}

const RootEntry* find_umd_data_entry(const std::vector<RootEntry>& entries) {
  for (const auto& e : entries) {
    if (e.name == "UMD_DATA.BIN") return &e;
  }
  return nullptr;
}

Result<IsoInfo, IsoError> read_iso(const std::filesystem::path& path) {
  auto file = File::open_read(path);
  if (!file) return IsoError::from_io(file.error());
  auto image_len = file->length();
  if (!image_len) return IsoError::from_io(image_len.error());

  auto descriptor = file->read_at(kDescriptorOffset, kDescriptorLength);
  if (!descriptor) return IsoError::from_io(descriptor.error());
  // A view into `descriptor`, which has to stay alive while fields are read.
  const std::span<const std::uint8_t> pvd(*descriptor);

  if (as_chars(pvd.subspan(1, 5)) != kStandardId) {
    IsoError error{IsoError::Kind::NotIso};
    std::memcpy(error.found.data(), pvd.data() + 1, error.found.size());
    return error;
  }

  IsoInfo info;
  info.volume_id = lossy_trimmed(pvd.subspan(40, 32));
  // Widened before multiplying: 2097152 sectors of 2048 bytes make 4 GiB, which no longer fits in
  // 32 bits.
  const std::uint64_t declared = std::uint64_t{le32(pvd, 80)} * kSectorSize;
  if (declared != *image_len) return IsoError{IsoError::Kind::Truncated, {}, declared, *image_len};

  // The descriptor embeds the root's own record at byte 156, with the same field offsets that
  // walk_directory uses: extent at 2, size at 10.
  const std::uint64_t root_extent = le32(pvd, 156 + 2);
  const std::uint64_t root_len = le32(pvd, 156 + 10);
  if (root_len == 0) return IsoError{IsoError::Kind::MalformedRoot};

  auto root = file->read_at(root_extent * kSectorSize, root_len);
  if (!root) return IsoError::from_io(root.error());
  const auto entries = walk_directory(*root);

  if (!find_psp_game_dir(entries)) return IsoError{IsoError::Kind::NoPspGame};

  // The entry is optional and its absence leaves both fields unset, but one that is present and
  // cannot be read fails the whole call.
  if (const RootEntry* umd = find_umd_data_entry(entries)) {
    auto bytes = file->read_at(std::uint64_t{umd->extent} * kSectorSize, umd->size);
    if (!bytes) return IsoError::from_io(bytes.error());
    info.umd_data = lossy_trimmed(*bytes);
    const std::string& text = *info.umd_data;
    // The id is the text before the first '|'. Without one, find returns npos and substr takes the
    // whole text. An id that is empty after trimming leaves disc_id unset.
    std::string id = trim_to_string(std::string_view(text).substr(0, text.find('|')));
    if (!id.empty()) info.disc_id = std::move(id);
  }

  info.image_len = *image_len;
  info.declared_len = declared;
  info.has_psp_game = true;
  return info;
}

}  // namespace qv::patcher
