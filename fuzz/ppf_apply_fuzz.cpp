// The PPF applier over any patch that parses, on a small image in memory. The input's first
// two bytes give the image's length (little-endian), the rest is the patch file. Whatever the
// patch, applying it either refuses before touching the output, or leaves an output exactly
// as long as the source holding the source with every record written in file order; the
// source never changes.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "memory_file.h"
#include "patcher/ppf/ppf.h"

namespace {

using namespace qv::patcher;
using Bytes = std::vector<std::uint8_t>;

void check(bool condition) {
  if (!condition) __builtin_trap();
}

bool fits(const PpfRecord& record, std::uint64_t image_len) {
  return record.offset <= image_len && record.data.size() <= image_len - record.offset;
}

// A refusal names the first thing that is wrong: the 2.0 size, else the first record that
// does not fit.
void check_refusal(const PpfError& error, const PpfPatch& patch, std::uint64_t image_len) {
  const bool size_differs = patch.image_size && *patch.image_size != image_len;
  if (error.kind == PpfError::Kind::SizeMismatch) {
    check(size_differs && error.expected == *patch.image_size && error.actual == image_len);
    return;
  }
  check(error.kind == PpfError::Kind::DoesNotFit && !size_differs && error.image_len == image_len);
  const auto first = std::find_if(patch.records.begin(), patch.records.end(),
                                  [&](const PpfRecord& r) { return !fits(r, image_len); });
  check(first != patch.records.end() && first->offset == error.start && error.end > image_len);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static qv::fuzzing::MemoryFile source("ppf_apply_source");
  static qv::fuzzing::MemoryFile output("ppf_apply_output");
  if (size < 2) return 0;
  const auto patch = parse_ppf(std::span(data + 2, size - 2));
  if (!patch) return 0;

  Bytes image(data[0] | data[1] << 8);
  for (std::size_t i = 0; i < image.size(); ++i) image[i] = static_cast<std::uint8_t>(i * 131 + 7);
  source.assign(image.size(), image);
  const Bytes earlier = {'e', 'a', 'r', 'l', 'i', 'e', 'r'};
  output.assign(earlier.size(), earlier);

  const auto report = apply_ppf(*patch, source.path(), output.path());
  check(source.contents() == image);
  if (!report) {
    check_refusal(report.error(), *patch, image.size());
    check(output.contents() == earlier);
    return 0;
  }
  check(!patch->image_size || *patch->image_size == image.size());
  for (const auto& record : patch->records) check(fits(record, image.size()));
  Bytes expected = image;
  for (const auto& record : patch->records)
    std::copy(record.data.begin(), record.data.end(), expected.begin() + record.offset);
  check(output.contents() == expected);
  check(report->records == patch->records.size() && report->bytes_written == total_bytes(*patch) &&
        report->output_len == image.size());
  return 0;
}
