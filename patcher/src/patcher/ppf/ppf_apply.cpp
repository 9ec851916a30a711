// Applying a parsed PPF patch to a copy of the source image.
#include <cerrno>
#include <limits>

#include "common/file_io.h"
#include "patcher/ppf/ppf.h"

namespace qv::patcher {
namespace {

PpfError io(IoError e) {
  return PpfError{.io = e};
}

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
  auto image_len = file_length(source);
  if (!image_len) return Err{io(image_len.error())};
  if (auto fits = check_fits(patch, *image_len); !fits) return Err{fits.error()};

  // Never onto the source itself, whatever name leads to it: the copy would copy nothing and
  // the records would land in the player's image.
  if (common::same_file(source, output)) return Err{io(IoError::os(EEXIST))};
  if (auto copied = copy_whole_file(source, output); !copied) return Err{io(copied.error())};

  auto out = File::open_write_existing(output);
  if (!out) return Err{io(out.error())};
  ApplyReport report;
  for (const auto& record : patch.records) {
    // A record of length 0 only positions; nothing to do for a positioned write.
    if (auto w = out->write_all_at(record.offset, record.data.data(), record.data.size()); !w)
      return Err{io(w.error())};
    ++report.records;
    report.bytes_written += record.data.size();
  }
  auto len = out->length();
  if (!len) return Err{io(len.error())};
  report.output_len = *len;
  if (auto closed = out->close(); !closed) return Err{io(closed.error())};
  return report;
}

}  // namespace qv::patcher
