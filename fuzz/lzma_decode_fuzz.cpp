// The LZMA decoder on any stream: its first bytes choose the properties, the dictionary and
// the declared size. Decoding gives bytes or the decoder's text, never a read or write outside
// a buffer; where liblzma decodes the same stream without error, the output is the same.
#include <lzma.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <span>
#include <vector>

#include "archive/lzma.h"

namespace {

constexpr std::size_t kHeader = 6;
// Enough for rings that wrap several times over a small dictionary, little enough for speed.
constexpr std::uint64_t kMaxSize = std::uint64_t{4} << 20;

// liblzma's raw decoder stopped at `size` bytes; none when it fails or wants more input.
std::optional<std::vector<std::uint8_t>> liblzma_decode(std::span<const std::uint8_t> stream,
                                                        const qv::archive::LzmaProperties& p,
                                                        std::size_t size) {
  lzma_options_lzma options{};
  options.lc = p.literal_context_bits;
  options.lp = p.literal_position_bits;
  options.pb = p.position_bits;
  options.dict_size = p.dictionary_size;
  lzma_filter filters[2] = {{LZMA_FILTER_LZMA1, &options}, {LZMA_VLI_UNKNOWN, nullptr}};
  lzma_stream s = LZMA_STREAM_INIT;
  if (lzma_raw_decoder(&s, filters) != LZMA_OK) return std::nullopt;
  std::vector<std::uint8_t> out(size);
  s.next_in = stream.data();
  s.avail_in = stream.size();
  s.next_out = out.data();
  s.avail_out = out.size();
  lzma_ret rc = LZMA_OK;
  while (rc == LZMA_OK && s.avail_out > 0) {
    const std::size_t before = s.avail_out;
    rc = lzma_code(&s, LZMA_RUN);
    if (rc == LZMA_OK && s.avail_out == before) rc = LZMA_BUF_ERROR;
  }
  out.resize(size - s.avail_out);
  lzma_end(&s);
  if (rc != LZMA_OK && rc != LZMA_STREAM_END) return std::nullopt;
  return out;
}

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
  const auto reference = liblzma_decode(stream, p, static_cast<std::size_t>(declared));
  if (reference && (!decoded || output != *reference)) __builtin_trap();
  return 0;
}
