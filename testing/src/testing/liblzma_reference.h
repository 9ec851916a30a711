// liblzma's raw LZMA1 decoder, the reference our own decoder is held to by its tests and its
// fuzz target. Header only: the fuzz build links no test library.
#pragma once

#include <lzma.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace qv::testing {

struct LzmaReferenceProperties {
  std::uint32_t lc, lp, pb, dictionary;
};

// What liblzma makes of `stream` stopped at `size` bytes: the bytes, or none when it fails or
// wants more input first.
inline std::optional<std::vector<std::uint8_t>> liblzma_decode(std::span<const std::uint8_t> stream,
                                                               const LzmaReferenceProperties& p,
                                                               std::size_t size) {
  lzma_options_lzma options{};
  options.lc = p.lc;
  options.lp = p.lp;
  options.pb = p.pb;
  options.dict_size = p.dictionary;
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
    if (rc == LZMA_OK && s.avail_out == before) rc = LZMA_BUF_ERROR;  // wants more input
  }
  out.resize(size - s.avail_out);
  lzma_end(&s);
  if (rc != LZMA_OK && rc != LZMA_STREAM_END) return std::nullopt;
  return out;
}

}  // namespace qv::testing
