// Applying a parsed PPF patch to a copy of the source image.
#include <cerrno>
#include <limits>

#include "common/file_io.h"
#include "patcher/ppf/ppf.h"

namespace qv::patcher {
namespace {

// Every test that can refuse the patch, before anything is written.
Status<PpfError> check_fits(const PpfPatch& patch, std::uint64_t image_len) {
  if (patch.image_size && *patch.image_size != image_len) {
    PpfError e{PpfError::Kind::SizeMismatch};
    e.expected = *patch.image_size;
    e.actual = image_len;
    return Err{e};
  }
  for (const auto& record : patch.records) {
    const std::uint64_t len = record.data.size();
    // An offset this close to the 64-bit limit cannot fit any image; no wrap-around.
    const bool overflows = record.offset > std::numeric_limits<std::uint64_t>::max() - len;
    const std::uint64_t end =
        overflows ? std::numeric_limits<std::uint64_t>::max() : record.offset + len;
    if (overflows || end > image_len) {
      PpfError e{PpfError::Kind::DoesNotFit};
      e.start = record.offset;
      e.end = end;
      e.image_len = image_len;
      return Err{e};
    }
  }
  return Ok{};
}

}  // namespace

Result<ApplyReport, PpfError> apply_ppf(const PpfPatch& patch, const std::filesystem::path& source,
                                        const std::filesystem::path& output) {
  const std::uint64_t image_len = TRY_MAP(file_length(source), PpfError::from_io);
  TRY(check_fits(patch, image_len));

  // Never onto the source itself, whatever name leads to it: the copy would copy nothing and
  // the records would land in the player's image.
  if (common::same_file(source, output)) return Err{PpfError::from_io(IoError::os(EEXIST))};
  TRY_MAP(copy_whole_file(source, output), PpfError::from_io);

  File out = TRY_MAP(File::open_write_existing(output), PpfError::from_io);
  ApplyReport report;
  for (const auto& record : patch.records) {
    // A record of length 0 only positions; nothing to do for a positioned write.
    TRY_MAP(out.write_all_at(record.offset, record.data.data(), record.data.size()),
            PpfError::from_io);
    ++report.records;
    report.bytes_written += record.data.size();
  }
  report.output_len = TRY_MAP(out.length(), PpfError::from_io);
  TRY_MAP(out.close(), PpfError::from_io);
  return report;
}

}  // namespace qv::patcher
