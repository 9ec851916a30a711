// CRC-32 (the ZIP and gzip polynomial) for checking unpacked entries. On processors with
// carry-less multiplication it folds 64 bytes per step, several times faster than zlib's
// table-driven crc32; elsewhere it is zlib's.
#pragma once

#include <cstdint>
#include <span>

namespace qv::archive {

// Any thread. The CRC-32 of `bytes` continued from `crc` (0 to start), as zlib's crc32_z.
std::uint32_t crc32(std::uint32_t crc, std::span<const std::uint8_t> bytes);

}  // namespace qv::archive
