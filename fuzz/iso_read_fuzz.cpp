// The disc-image reader over any bytes. The input's first byte chooses the form: bit 0 set
// makes the volume size agree with the file's length (so the read gets past that test); the
// rest is the image from sector 16 on, after a 32 KiB system area of zeros the reader never
// looks at. Whatever the bytes, the read gives an IsoInfo or one error text, and agrees with
// a walk of the whole root directory held in memory.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "memory_file.h"
#include "patcher/iso/iso.h"

namespace {

using namespace qv::patcher;

std::uint32_t le32(std::span<const std::uint8_t> b, std::size_t at) {
  return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<std::uint32_t>(b[at + 3]) << 24;
}

void check(bool condition) {
  if (!condition) __builtin_trap();
}

// What the reader must find, from the root directory read whole (when the image holds it).
void agrees_with_whole_walk(std::span<const std::uint8_t> image,
                            const qv::Result<IsoInfo, IsoError>& info) {
  const std::size_t pvd = kDescriptorOffset;
  const std::uint64_t at = std::uint64_t{le32(image, pvd + 158)} * kSectorSize;
  const std::uint64_t len = le32(image, pvd + 166);
  if (len == 0 || at > image.size() || len > image.size() - at) return;
  RootFinds finds;
  walk_directory(image.subspan(at, len), [&finds](const RootEntry& e) { return finds.take(e); });

  if (!finds.psp_game) {
    check(!info && info.error().kind == IsoError::Kind::NoPspGame);
    return;
  }
  if (!info) {
    // Only UMD_DATA.BIN reaching past the end can fail a root that holds PSP_GAME.
    check(info.error().kind == IsoError::Kind::Io && finds.umd_data);
    return;
  }
  check(info->umd_data.has_value() == finds.umd_data.has_value());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static qv::fuzzing::MemoryFile file("iso_read_fuzz");
  if (size == 0) return 0;
  const bool fit_volume_size = data[0] & 1;
  std::vector<std::uint8_t> image(kDescriptorOffset, 0);
  image.insert(image.end(), data + 1, data + size);
  if (fit_volume_size) {
    image.resize((image.size() + kSectorSize - 1) / kSectorSize * kSectorSize);
    if (image.size() >= kDescriptorOffset + kDescriptorLength) {
      const auto sectors = static_cast<std::uint32_t>(image.size() / kSectorSize);
      for (int i = 0; i < 4; ++i)
        image[kDescriptorOffset + 80 + i] = static_cast<std::uint8_t>(sectors >> (8 * i));
    }
  }
  file.assign(image.size(), image);

  const auto info = read_iso(file.path());
  if (!info) {
    check(!fmt_iso_error(info.error()).empty());
  } else {
    check(info->has_psp_game && info->image_len == image.size() &&
          info->declared_len == image.size());
    // Only the start of UMD_DATA.BIN is read; each byte decodes to at most 3.
    if (info->umd_data) check(info->umd_data->size() <= 3 * kUmdDataReadLength);
    if (info->disc_id) {
      check(!info->disc_id->empty() && info->disc_id->find('|') == std::string::npos);
      check(trim_to_string(*info->disc_id) == *info->disc_id);
    }
  }
  if (image.size() >= kDescriptorOffset + kDescriptorLength &&
      std::string_view(reinterpret_cast<const char*>(&image[kDescriptorOffset + 1]), 5) ==
          "CD001" &&
      std::uint64_t{le32(image, kDescriptorOffset + 80)} * kSectorSize == image.size())
    agrees_with_whole_walk(image, info);
  return 0;
}
