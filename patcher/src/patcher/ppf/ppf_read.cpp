// Reading PPF patch files.
#include <algorithm>
#include <cstring>
#include <limits>
#include <string_view>

#include "common/utf8.h"
#include "patcher/iso/iso.h"
#include "patcher/ppf/ppf.h"

namespace qv::patcher {
namespace {

// 5 bytes of magic, 1 encoding byte and 50 bytes of description.
constexpr std::size_t kHeaderLength = 56;
// The same for 2.0 and 3.0: both have 4 bytes of their own fields after the 56-byte header, then
// the block, so 56 + 4 + 1024.
constexpr std::size_t kValidationEnd = 1084;  // header fields + 1024-byte validation block
constexpr std::size_t kPpf3HeaderLength = 60;
constexpr std::string_view kDizMarker = "@BEGIN_FILE_ID.DIZ";

// Little-endian, up to 8 bytes wide: 10 02 00 00 (hex) gives 0x210, or 528. The caller makes sure
// that at + width lies inside `bytes`.
std::uint64_t read_le(std::span<const std::uint8_t> bytes, std::size_t at, std::size_t width) {
  std::uint64_t value = 0;
  for (std::size_t i = 0; i < width; ++i) value |= std::uint64_t{bytes[at + i]} << (8 * i);
  return value;
}

PpfError too_short(std::size_t len) {
  PpfError e{PpfError::Kind::TooShort};
  e.len = len;
  return e;
}

PpfError overrun(std::size_t at) {
  PpfError e{PpfError::Kind::RecordOverrun};
  e.at = at;
  return e;
}

// Appends what the file holds from its current position to `bytes`, until `bytes` holds
// `limit` bytes or the file ends.
Status<IoError> read_onto(const File& file, std::vector<std::uint8_t>& bytes, std::size_t limit) {
  constexpr std::size_t kChunk = 64 * 1024;
  std::vector<std::uint8_t> chunk(kChunk);
  while (bytes.size() < limit) {
    // Capped by what is still missing, so `bytes` never passes `limit` and the file position stays
    // right behind the last byte kept. A later call can then carry on from there.
    const std::size_t got =
        TRY(file.read_some(chunk.data(), std::min(kChunk, limit - bytes.size())));
    if (got == 0) break;
    bytes.insert(bytes.end(), chunk.begin(), chunk.begin() + static_cast<std::ptrdiff_t>(got));
  }
  return Ok{};
}

// The description field: lossy UTF-8, with NULs and white space cut from the end only.
std::string description_text(std::span<const std::uint8_t> field) {
  const std::string text =
      common::utf8_lossy({reinterpret_cast<const char*>(field.data()), field.size()});
  std::string_view v = text;
  // Cutting white space can uncover NULs and the other way round, so both cuts repeat until
  // neither shortens the text. "ab", space, NUL, space loses its last space in the first round,
  // then the NUL and the other space in the second.
  for (;;) {
    while (!v.empty() && v.back() == '\0') v.remove_suffix(1);
    const std::string_view trimmed = common::trim_white_space(v);
    // Measured from the start of `v` to the end of the trimmed part, so white space at the front
    // is kept.
    const std::size_t keep =
        trimmed.empty() ? 0 : static_cast<std::size_t>(trimmed.data() + trimmed.size() - v.data());
    if (keep == v.size()) break;
    v = v.substr(0, keep);
  }
  return std::string(v);
}

// Where the records end: the last FILE_ID.DIZ marker at or after `records_start`, else the end.
std::size_t records_end(std::span<const std::uint8_t> bytes, std::size_t records_start) {
  const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  const std::size_t found = text.rfind(kDizMarker);
  // A marker before the records, in the description or the validation block, is ordinary content
  // and does not end them.
  if (found == std::string_view::npos || found < records_start) return bytes.size();
  return found;
}

}  // namespace

// Checks size before magic, so input under 56 bytes is TooShort whatever it holds. Each later
// fixed-position read is covered by a size check for its version.
Result<PpfPatch, PpfError> parse_ppf(std::span<const std::uint8_t> bytes) {
  const std::size_t size = bytes.size();
  if (size < kHeaderLength) return Err{too_short(size)};

  const bool magic_ok = bytes[0] == 'P' && bytes[1] == 'P' && bytes[2] == 'F' && bytes[3] >= '1' &&
                        bytes[3] <= '3' && bytes[4] == '0';
  if (!magic_ok) {
    PpfError e{PpfError::Kind::BadMagic};
    std::memcpy(e.found.data(), bytes.data(), e.found.size());
    return Err{e};
  }

  PpfPatch patch;
  patch.description = description_text(bytes.subspan(6, 50));

  std::size_t start = kHeaderLength;
  switch (bytes[3]) {
    case '1':
      patch.version = PpfVersion::Ppf1;
      break;
    case '2':
      patch.version = PpfVersion::Ppf2;
      // 2.0 has no flag for the validation block, so it must be there in full. A file of exactly
      // 1084 bytes passes here and ends as NoRecords.
      if (size < kValidationEnd) return Err{too_short(size)};
      patch.image_size = read_le(bytes, 56, 4);
      patch.block_check = true;
      start = kValidationEnd;
      break;
    // The magic test lets only '1' to '3' through, so this is '3'. Here the block is optional and
    // byte 57 says whether it is present, which moves the first record from byte 60 to 1084.
    default:
      patch.version = PpfVersion::Ppf3;
      if (size < kPpf3HeaderLength) return Err{too_short(size)};
      patch.image_type = bytes[56];
      patch.block_check = bytes[57] != 0;
      patch.undo = bytes[58] != 0;
      if (patch.block_check && size < kValidationEnd) return Err{too_short(size)};
      start = patch.block_check ? kValidationEnd : kPpf3HeaderLength;
      break;
  }

  const std::size_t end = records_end(bytes, start);
  const std::size_t offset_width = patch.version == PpfVersion::Ppf3 ? 8 : 4;
  std::size_t s = start;
  // Goes on only while an offset and its length byte both lie before `end`; a shorter tail ends
  // the loop without an error.
  while (s + offset_width < end) {
    const std::uint64_t offset = read_le(bytes, s, offset_width);
    const std::size_t len = bytes[s + offset_width];
    const std::size_t d = s + offset_width + 1;
    // In a 1.0 file the first record has its offset at 56, its length at 60 and its data from 61.
    // A length of 3 puts the next record at 64, while an `end` of 62 gives RecordOverrun at 61.
    if (d + len > end) return Err{overrun(d)};
    patch.records.push_back(PpfRecord{offset, {bytes.begin() + d, bytes.begin() + d + len}});
    if (patch.undo) {
      // Undo data is as long as the data and follows it. With data at 69 and a length of 4, undo
      // data fills 73 to 76 and the next record starts at 77.
      if (d + 2 * len > end) return Err{overrun(d + len)};
      s = d + 2 * len;
    } else {
      s = d + len;
    }
  }
  if (patch.records.empty()) return Err{PpfError{PpfError::Kind::NoRecords}};
  return patch;
}

Result<PpfPatch, PpfError> parse_ppf_file(const std::filesystem::path& path) {
  const File file = TRY_MAP(File::open_read(path), PpfError::from_io);
  // A file that is plainly no patch (an image picked by mistake) is refused from its header,
  // without holding the whole file in memory.
  std::vector<std::uint8_t> bytes;
  TRY_MAP(read_onto(file, bytes, kHeaderLength), PpfError::from_io);
  // Only BadMagic is final here. A valid patch cut to 56 bytes also fails, with NoRecords for 1.0
  // and TooShort for 2.0 and 3.0, so those errors are ignored until the whole file is read.
  if (auto head = parse_ppf(bytes); !head && head.error().kind == PpfError::Kind::BadMagic)
    return Err{head.error()};
  // The length the file reports only sizes the buffer: a patch arriving through a pipe
  // reports none, and is read to its end all the same.
  if (auto len = file.length(); len && *len > bytes.size())
    bytes.reserve(static_cast<std::size_t>(*len));
  // Continues behind the header already in `bytes`, so nothing is read twice and no seek is
  // needed, which a pipe could not do.
  TRY_MAP(read_onto(file, bytes, std::numeric_limits<std::size_t>::max()), PpfError::from_io);
  return parse_ppf(bytes);
}

std::uint64_t total_bytes(const PpfPatch& patch) {
  std::uint64_t sum = 0;
  for (const auto& r : patch.records) sum += r.data.size();
  return sum;
}

std::string fmt_ppf_version(PpfVersion version) {
  switch (version) {
    case PpfVersion::Ppf1:
      return "PPF 1.0";
    case PpfVersion::Ppf2:
      return "PPF 2.0";
    case PpfVersion::Ppf3:
      return "PPF 3.0";
  }
  return {};
}

std::string fmt_ppf_error(const PpfError& error) {
  switch (error.kind) {
    case PpfError::Kind::TooShort:
      return "file is too short to be a PPF patch (" + std::to_string(error.len) + " bytes)";
    case PpfError::Kind::BadMagic:
      // The bytes appear as decimal numbers: a file starting with "PPF40" shows [80, 80, 70, 52,
      // 48].
      return "not a PPF patch (bad magic: " + byte_list(error.found) + ")";
    case PpfError::Kind::RecordOverrun:
      return "patch record at byte " + std::to_string(error.at) +
             " runs past the end of the patch file";
    // The end is exclusive: 4 bytes at offset 100 read as 100..104.
    case PpfError::Kind::DoesNotFit:
      return "patch does not fit the supplied image: record writes bytes " +
             std::to_string(error.start) + ".." + std::to_string(error.end) +
             " but the image is only " + std::to_string(error.image_len) +
             " bytes. This is almost always the wrong base image.";
    case PpfError::Kind::SizeMismatch:
      return "patch expects a " + std::to_string(error.expected) + "-byte image but this one is " +
             std::to_string(error.actual) + " bytes. Wrong or already-modified base image.";
    case PpfError::Kind::NoRecords:
      return "patch contains no records";
    case PpfError::Kind::Io:
      return error.io.text();
  }
  return {};
}

}  // namespace qv::patcher
