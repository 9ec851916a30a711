// Unpacking any bytes as a package: whatever the names and data, nothing is ever written
// outside the destination folder, nothing is left beside it, and a failure leaves no folder.
// Differential: every entry read through the reader agrees with the reference libraries
// (testing/reference_unzip.h), the same bytes when they take it and a failure when they refuse
// it, and an unpacking succeeds only when they take every entry it writes.
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "archive/zip.h"
#include "feed/package.h"
#include "testing/reference_unzip.h"

namespace fs = std::filesystem;

namespace {

// Packages that declare more than this are left to the reader's target: each run stays fast.
constexpr std::uint64_t kUnpackBudget = std::uint64_t{16} << 20;

// A folder of this process's own, in memory where the system has one.
fs::path scratch() {
  static const fs::path folder = [] {
    const fs::path shm = "/dev/shm";
    const fs::path base = fs::is_directory(shm) ? shm : fs::temp_directory_path();
    return base / ("qv-unpack-fuzz-" + std::to_string(::getpid()));
  }();
  return folder;
}

std::optional<qv::archive::ZipArchive> open_archive(const fs::path& archive) {
  std::FILE* f = std::fopen(archive.c_str(), "rb");
  if (!f) __builtin_trap();
  auto read = qv::archive::ZipArchive::read(::fileno(f));
  std::fclose(f);
  if (!read) return std::nullopt;
  return std::move(*read);
}

std::uint64_t declared_size(const qv::archive::ZipArchive& zip) {
  std::uint64_t total = 0;
  for (const auto& e : zip.entries()) total += e.uncompressed_size;
  return total;
}

// Reads every entry on its own and holds it to the reference libraries. True when they take
// every entry that an unpacking writes (a file entry whose name stays inside).
bool entries_agree_with_references(const qv::archive::ZipArchive& zip,
                                   const std::vector<std::uint8_t>& bytes) {
  using namespace qv::archive;
  bool all_taken = true;
  for (std::size_t i = 0; i < zip.entries().size(); ++i) {
    const ZipEntry& e = zip.entries()[i];
    auto data = zip.open_entry(i);
    if (!data) continue;
    std::vector<std::uint8_t> got;
    auto read = zip.read_entry(i, *data, [&got](std::span<const std::uint8_t> piece) {
      got.insert(got.end(), piece.begin(), piece.end());
      return true;
    });
    const auto reference = qv::testing::reference_unpack(
        e.method, std::span(bytes).subspan(static_cast<std::size_t>(data->offset), data->size),
        e.uncompressed_size, e.crc32, kMaxWindow);
    const bool written = !e.is_folder() && qv::feed::entry_name_stays_inside(e.name);
    if (!reference.judged) {
      all_taken = all_taken && (!written || (read && *read == ReadStop::Done));
      continue;
    }
    const bool ours = read && *read == ReadStop::Done;
    if (ours != reference.bytes.has_value()) __builtin_trap();
    if (ours && got != *reference.bytes) __builtin_trap();
    all_taken = all_taken && (!written || ours);
  }
  return all_taken;
}

// `inner` is `outer` or lies below it, by their components.
bool lies_within(const fs::path& inner, const fs::path& outer) {
  return std::mismatch(outer.begin(), outer.end(), inner.begin(), inner.end()).first == outer.end();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const fs::path root = scratch();
  const fs::path archive = root / "package.zip";
  // A few levels down, so that a name climbing out of the destination lands where it is seen.
  const fs::path destination = root / "a" / "b" / "packages" / "v1";
  fs::remove_all(root);
  fs::create_directories(destination.parent_path());
  std::ofstream(archive, std::ios::binary)
      .write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  const auto zip = open_archive(archive);
  if (zip && declared_size(*zip) > kUnpackBudget) return 0;

  auto unpacked = qv::feed::extract_zip(archive, destination);
  if (unpacked && *unpacked != destination) __builtin_trap();
  if (zip) {
    const bool all_taken = entries_agree_with_references(*zip, {data, data + size});
    if (unpacked && !all_taken) __builtin_trap();
  }
  // Only the archive, the folders leading to the destination and, after success, the
  // destination and what lies in it: no staging folder left, nothing climbed out.
  for (const auto& e : fs::recursive_directory_iterator(root)) {
    const fs::path& p = e.path();
    const bool leads_to = p != destination && lies_within(destination, p);
    const bool in_destination = unpacked && lies_within(p, destination);
    if (p != archive && !leads_to && !in_destination) __builtin_trap();
    if (in_destination && (e.is_symlink() || !(e.is_regular_file() || e.is_directory())))
      __builtin_trap();
  }
  fs::remove_all(root);
  return 0;
}
