// The PPF reader over any bytes, from memory and from a file: whatever the bytes, both give
// the same patch or the same error text, a patch's records hold what the format allows, and
// an error is one the reader raises.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "common/utf8.h"
#include "memory_file.h"
#include "patcher/ppf/ppf.h"

namespace {

using namespace qv::patcher;

void check(bool condition) {
  if (!condition) __builtin_trap();
}

bool same_patch(const PpfPatch& a, const PpfPatch& b) {
  if (a.version != b.version || a.description != b.description || a.image_size != b.image_size ||
      a.block_check != b.block_check || a.undo != b.undo || a.image_type != b.image_type ||
      a.records.size() != b.records.size())
    return false;
  for (std::size_t i = 0; i < a.records.size(); ++i) {
    if (a.records[i].offset != b.records[i].offset || a.records[i].data != b.records[i].data)
      return false;
  }
  return true;
}

void check_patch(const PpfPatch& patch, std::size_t size) {
  check(!patch.records.empty());
  std::uint64_t sum = 0;
  for (const auto& record : patch.records) {
    check(record.data.size() <= 255);
    sum += record.data.size();
  }
  check(sum == total_bytes(patch) && sum < size);
  check(patch.image_size.has_value() == (patch.version == PpfVersion::Ppf2));
  check(!patch.undo || patch.version == PpfVersion::Ppf3);
  // NULs and white space are cut from the end of the description.
  const std::string& d = patch.description;
  const std::string_view trimmed = qv::common::trim_white_space(d);
  check(d.empty() || (d.back() != '\0' && !trimmed.empty() &&
                      trimmed.data() + trimmed.size() == d.data() + d.size()));
}

void check_error(const PpfError& error, std::size_t size) {
  switch (error.kind) {
    case PpfError::Kind::TooShort:
      check(error.len == size);
      break;
    case PpfError::Kind::BadMagic:
    case PpfError::Kind::NoRecords:
      break;
    case PpfError::Kind::RecordOverrun:
      check(error.at <= size);
      break;
    default:
      check(false);  // fit, size and I/O errors are the applier's or the file system's
  }
  check(!fmt_ppf_error(error).empty());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static qv::fuzzing::MemoryFile file("ppf_read_fuzz");
  const std::span<const std::uint8_t> bytes(data, size);
  const auto patch = parse_ppf(bytes);
  if (patch) {
    check_patch(*patch, size);
  } else {
    check_error(patch.error(), size);
  }

  file.assign(size, bytes);
  const auto from_file = parse_ppf_file(file.path());
  check(static_cast<bool>(from_file) == static_cast<bool>(patch));
  if (patch) {
    check(same_patch(*patch, *from_file));
  } else {
    check(fmt_ppf_error(patch.error()) == fmt_ppf_error(from_file.error()));
  }
  return 0;
}
