// The package reader on any bytes: reading the directory and every entry gives entries or
// the reader's one-line text, never a read outside the file, and an entry read to its end
// holds exactly its declared size.
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <span>

#include "archive/zip.h"

namespace {

// Output read from one input at most; a package that unpacks to more is cut short here
// (the reader's own caps are for the real program, this keeps each run fast).
constexpr std::uint64_t kOutputBudget = std::uint64_t{16} << 20;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace qv::archive;
  const int fd = ::memfd_create("zip", MFD_CLOEXEC);
  if (fd < 0 || ::write(fd, data, size) != static_cast<ssize_t>(size)) __builtin_trap();
  auto archive = ZipArchive::read(fd);
  ::close(fd);
  if (!archive) {
    if (archive.error().text().empty()) __builtin_trap();
    return 0;
  }
  std::uint64_t budget = kOutputBudget;
  for (std::size_t i = 0; i < archive->entries().size() && budget; ++i) {
    auto entry_data = archive->open_entry(i);
    if (!entry_data) continue;
    std::uint64_t produced = 0;
    const ByteSink sink = [&](std::span<const std::uint8_t> bytes) {
      if (bytes.size() > budget) return false;
      budget -= bytes.size();
      produced += bytes.size();
      return true;
    };
    auto read = archive->read_entry(i, *entry_data, sink);
    if (read && *read == ReadStop::Done && produced != archive->entries()[i].uncompressed_size)
      __builtin_trap();
  }
  return 0;
}
