// The little-endian fields of the ZIP format's records, read from bytes in memory.
#pragma once

#include <cstdint>

namespace qv::archive::detail {

inline std::uint16_t u16(const std::uint8_t* p) {
  return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}
inline std::uint32_t u32(const std::uint8_t* p) {
  return u16(p) | (static_cast<std::uint32_t>(u16(p + 2)) << 16);
}
inline std::uint64_t u64(const std::uint8_t* p) {
  return u32(p) | (static_cast<std::uint64_t>(u32(p + 4)) << 32);
}

}  // namespace qv::archive::detail
