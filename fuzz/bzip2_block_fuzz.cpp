// The bzip2 block decoder on any block: the first byte chooses the stream's level, the second
// how many bits of the last byte are not the block's and the size of the output pieces; the
// rest is the block after its marker. Decoding gives bytes or a failure, never a read or write
// outside a buffer; whatever ours decodes, libbz2 decodes to the same bytes.
#include <bzlib.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "archive/bzip2_block.h"

namespace {

constexpr std::size_t kMaxOutput = std::size_t{4} << 20;

void put_bits(std::vector<std::uint8_t>& out, std::uint64_t& used, std::uint64_t value, int count) {
  for (int i = count - 1; i >= 0; --i, ++used) {
    if (used % 8 == 0) out.push_back(0);
    if ((value >> i) & 1) out.back() |= static_cast<std::uint8_t>(0x80 >> (used % 8));
  }
}

// libbz2 on the block as a one-block stream; none when it fails or makes more than kMaxOutput.
std::optional<std::vector<std::uint8_t>> libbz2_decode(const std::vector<std::uint8_t>& block,
                                                       std::uint64_t bits, unsigned level) {
  std::vector<std::uint8_t> stream = {'B', 'Z', 'h', static_cast<std::uint8_t>('0' + level)};
  stream.insert(stream.end(), block.begin(), block.begin() + static_cast<std::ptrdiff_t>(bits / 8));
  std::uint64_t used = 32 + bits / 8 * 8;
  if (bits % 8)
    put_bits(stream, used, block[bits / 8] >> (8 - bits % 8), static_cast<int>(bits % 8));
  // A one-block stream's CRC is its block's.
  const std::uint32_t crc =
      static_cast<std::uint32_t>(block[6]) << 24 | block[7] << 16 | block[8] << 8 | block[9];
  put_bits(stream, used, 0x177245385090, 48);
  put_bits(stream, used, crc, 32);

  std::vector<std::uint8_t> out(kMaxOutput + 1);
  unsigned size = static_cast<unsigned>(out.size());
  if (BZ2_bzBuffToBuffDecompress(reinterpret_cast<char*>(out.data()), &size,
                                 reinterpret_cast<char*>(stream.data()),
                                 static_cast<unsigned>(stream.size()), 0, 0) != BZ_OK)
    return std::nullopt;
  out.resize(size);
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using qv::archive::Bzip2Block;
  if (size < 2 + 4 + 1 + 3) return 0;  // CRC, flag byte and start pointer at least
  const unsigned level = 1 + data[0] % 9;
  const unsigned spare_bits = data[1] % 8;
  const std::size_t piece = 1 + static_cast<std::size_t>(data[1] >> 3) * 4099;
  std::vector<std::uint8_t> block = {0x31, 0x41, 0x59, 0x26, 0x53, 0x59};
  block.insert(block.end(), data + 2, data + size);
  const std::uint64_t bits = block.size() * 8 - spare_bits;

  static std::vector<std::uint32_t> table(Bzip2Block::table_bytes(9) / 4);
  Bzip2Block decoder;
  if (!decoder.read(block, 0, bits, level, table.data())) return 0;
  std::vector<std::uint8_t> output, buffer(piece);
  for (;;) {
    std::size_t made = 0;
    const auto status = decoder.write(buffer, made);
    if (made > piece) __builtin_trap();
    output.insert(output.end(), buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(made));
    if (status == Bzip2Block::Status::Failed) return 0;
    if (status == Bzip2Block::Status::Done) break;
    if (output.size() > kMaxOutput) return 0;  // long runs: beyond what is compared here
  }
  const auto reference = libbz2_decode(block, bits, level);
  if (!reference || output != *reference) __builtin_trap();
  return 0;
}
