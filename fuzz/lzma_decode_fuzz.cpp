// The LZMA decoder on any stream: its first bytes choose the properties, the dictionary and
// the declared size. Decoding gives bytes or the decoder's text, never a read or write outside
// a buffer; where liblzma decodes the same stream without error, the output is the same.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <vector>

#include "archive/lzma.h"
#include "testing/liblzma_reference.h"

namespace {

constexpr std::size_t kHeader = 6;
// Enough for rings that wrap several times over a small dictionary, little enough for speed.
constexpr std::uint64_t kMaxSize = std::uint64_t{4} << 20;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace qv::archive;
  if (size < kHeader) return 0;
  const std::uint8_t property_bytes[5] = {static_cast<std::uint8_t>(data[0] % 225), 0, 0, 0, 0};
  LzmaProperties p = *parse_lzma_properties(property_bytes);
  // Any size up to about 1 MiB, not only whole 16-byte units.
  p.dictionary_size = (static_cast<std::uint32_t>(data[1]) | data[2] << 8) * 17u;
  const std::uint64_t declared =
      (data[3] | data[4] << 8 | static_cast<std::uint64_t>(data[5]) << 16) % (kMaxSize + 1);
  const std::span<const std::uint8_t> stream(data + kHeader, size - kHeader);

  static LzmaBuffers buffers;  // kept from run to run, as an archive keeps them
  std::vector<std::uint8_t> output;
  const ByteSource in = memory_source(stream);
  const LzmaOutput out{[&](std::span<const std::uint8_t> piece) {
                         output.insert(output.end(), piece.begin(), piece.end());
                         return true;
                       },
                       [] {}};
  auto decoded = decode_raw_lzma(p, declared, in, buffers, out);
  if (output.size() > declared) __builtin_trap();
  if (!decoded && decoded.error().empty()) __builtin_trap();

  if (p.literal_context_bits + p.literal_position_bits > 4) return 0;  // beyond liblzma
  p.dictionary_size = std::max<std::uint32_t>(p.dictionary_size, 4096);
  const auto reference = qv::testing::liblzma_decode(
      stream, {p.literal_context_bits, p.literal_position_bits, p.position_bits, p.dictionary_size},
      static_cast<std::size_t>(declared));
  if (reference && (!decoded || output != *reference)) __builtin_trap();
  return 0;
}
