// Bits of a bzip2 stream read and written at any bit position (see detail/bzip2_bits.h).
#include "archive/detail/bzip2_bits.h"

#include <cstring>

namespace qv::archive::detail::bzip2 {
namespace {

// Appends `count` bits of `value` (its low bits, first bit most significant).
void put_bits(std::vector<uint8_t>& out, uint64_t& used, uint64_t value, int count) {
  for (int i = count - 1; i >= 0; --i, ++used) {
    if (used % 8 == 0) out.push_back(0);
    if ((value >> i) & 1) out.back() |= static_cast<uint8_t>(0x80 >> (used % 8));
  }
}

}  // namespace

uint64_t bits_at(const uint8_t* in, uint64_t bit, int count) {
  uint64_t v = 0;
  for (int i = 0; i < count; ++i, ++bit) v = (v << 1) | ((in[bit / 8] >> (7 - bit % 8)) & 1);
  return v;
}

void make_single_block_stream(std::vector<uint8_t>& block, char level, uint64_t from, uint64_t to) {
  uint8_t* const bits = block.data() + kStreamHeader;
  const uint64_t block_crc = bits_at(bits, from + 48, 32);
  const size_t whole = static_cast<size_t>((to - from) / 8);
  const int tail = static_cast<int>((to - from) % 8);
  const uint64_t tail_bits = bits_at(bits, from + whole * 8, tail);
  // Byte i of the result takes bytes i and i + 1 of the block, which only later bytes of the
  // result overwrite.
  const unsigned shift = static_cast<unsigned>(from);
  for (size_t i = 0; i < whole; ++i) {
    const unsigned hi = bits[i] << shift;
    const unsigned lo = shift ? bits[i + 1] >> (8 - shift) : 0;
    bits[i] = static_cast<uint8_t>(hi | lo);
  }
  std::memcpy(block.data(), "BZh", 3);
  block[3] = static_cast<uint8_t>(level);
  block.resize(kStreamHeader + whole);
  uint64_t used = block.size() * 8;
  put_bits(block, used, tail_bits, tail);
  put_bits(block, used, kEndMagic, 48);
  put_bits(block, used, block_crc, 32);
}

}  // namespace qv::archive::detail::bzip2
