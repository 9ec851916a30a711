// The folding CRC-32 against zlib's over every length, offset and starting value that its
// steps distinguish.
#include "archive/crc32.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <random>
#include <vector>

namespace qv::archive {
namespace {

TEST(Crc32Test, AgreesWithZlib) {
  std::mt19937 rng(32);
  std::vector<uint8_t> bytes(5000);
  for (auto& b : bytes) b = static_cast<uint8_t>(rng());
  EXPECT_EQ(crc32(0, {}), 0u);
  EXPECT_EQ(crc32(0, std::span<const uint8_t>(reinterpret_cast<const uint8_t*>("123456789"), 9)),
            0xCBF43926u);
  for (size_t length : {1,   15,  16,  63,  64,  65,  79,  80,  127,  128,  129, 200,
                        255, 256, 271, 319, 320, 511, 512, 575, 1000, 4096, 4999}) {
    for (size_t offset : {0, 1, 7, 13}) {
      for (uint32_t start : {0u, 1u, 0xFFFFFFFFu, 0x12345678u}) {
        const std::span<const uint8_t> part(bytes.data() + offset, length);
        EXPECT_EQ(crc32(start, part), crc32_z(start, part.data(), part.size()))
            << length << " " << offset << " " << start;
      }
    }
  }
  // Continuing across pieces gives the CRC of the whole.
  const uint32_t whole = crc32(0, bytes);
  uint32_t pieces = 0;
  for (size_t at = 0; at < bytes.size(); at += 333)
    pieces = crc32(pieces, std::span(bytes).subspan(at, std::min<size_t>(333, bytes.size() - at)));
  EXPECT_EQ(pieces, whole);
}

}  // namespace
}  // namespace qv::archive
