// What the reference libraries make of a ZIP entry's compressed data, each through its
// plainest interface (one call over the whole buffer where the library has one): zlib for
// deflate, libbz2 for bzip2, liblzma for LZMA and XZ, libzstd for Zstandard. The package
// reader's own plumbing around the same libraries (pieces, threads, rings, its checks of size
// and CRC-32) is held to these by the differential fuzz target and the tests. Header only:
// the fuzz build links no test library.
#pragma once

#include <bzlib.h>
#include <lzma.h>
#include <zlib.h>
#include <zstd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace qv::testing {

using ReferenceBytes = std::vector<std::uint8_t>;

namespace reference_detail {

// Raw deflate; data after the final block is ignored.
inline std::optional<ReferenceBytes> inflate(std::span<const std::uint8_t> in, std::size_t limit) {
  z_stream z{};
  if (inflateInit2(&z, -MAX_WBITS) != Z_OK) return std::nullopt;
  ReferenceBytes out(limit);
  z.next_in = const_cast<Bytef*>(in.data());
  z.avail_in = static_cast<uInt>(in.size());
  z.next_out = out.data();
  z.avail_out = static_cast<uInt>(out.size());
  const int rc = ::inflate(&z, Z_FINISH);
  out.resize(out.size() - z.avail_out);
  inflateEnd(&z);
  if (rc != Z_STREAM_END) return std::nullopt;
  return out;
}

// One bzip2 stream after another until the data ends.
inline std::optional<ReferenceBytes> bunzip2(std::span<const std::uint8_t> in, std::size_t limit) {
  ReferenceBytes out(limit);
  std::size_t made = 0;
  std::size_t used = 0;
  do {
    bz_stream s{};
    if (BZ2_bzDecompressInit(&s, 0, 0) != BZ_OK) return std::nullopt;
    s.next_in = const_cast<char*>(reinterpret_cast<const char*>(in.data() + used));
    s.avail_in = static_cast<unsigned>(in.size() - used);
    s.next_out = reinterpret_cast<char*>(out.data() + made);
    s.avail_out = static_cast<unsigned>(out.size() - made);
    const int rc = BZ2_bzDecompress(&s);
    used = in.size() - s.avail_in;
    made = out.size() - s.avail_out;
    BZ2_bzDecompressEnd(&s);
    if (rc != BZ_STREAM_END) return std::nullopt;
  } while (used < in.size());
  out.resize(made);
  return out;
}

// ZIP's form of LZMA (the encoder's version, the properties' length and the 5 properties,
// then the raw stream) as the .lzma format with the declared size in its header. Its
// dictionary is held to what the output can use, and refused above `max_window`, as the
// reader holds it.
inline std::optional<ReferenceBytes> unlzma(std::span<const std::uint8_t> in,
                                            std::uint64_t declared, std::size_t limit,
                                            std::uint64_t max_window) {
  if (in.size() < 9 || in[2] != 5 || in[3] != 0) return std::nullopt;
  std::uint64_t dictionary = 0;
  for (int i = 0; i < 4; ++i) dictionary |= std::uint64_t{in[5 + i]} << (8 * i);
  dictionary = std::min(dictionary, std::max<std::uint64_t>(declared, LZMA_DICT_SIZE_MIN));
  if (dictionary > max_window) return std::nullopt;
  ReferenceBytes alone = {in[4]};
  for (int i = 0; i < 4; ++i) alone.push_back(static_cast<std::uint8_t>(dictionary >> (8 * i)));
  for (int i = 0; i < 8; ++i) alone.push_back(static_cast<std::uint8_t>(declared >> (8 * i)));
  alone.insert(alone.end(), in.begin() + 9, in.end());
  lzma_stream s = LZMA_STREAM_INIT;
  if (lzma_alone_decoder(&s, UINT64_MAX) != LZMA_OK) return std::nullopt;
  ReferenceBytes out(limit);
  s.next_in = alone.data();
  s.avail_in = alone.size();
  s.next_out = out.data();
  s.avail_out = out.size();
  const lzma_ret rc = lzma_code(&s, LZMA_FINISH);
  out.resize(out.size() - s.avail_out);
  lzma_end(&s);
  if (rc != LZMA_STREAM_END) return std::nullopt;
  return out;
}

// XZ streams one after another; their own checks are left to the entry's CRC-32, as the
// reader leaves them, and a dictionary above `max_window` is refused.
inline std::optional<ReferenceBytes> unxz(std::span<const std::uint8_t> in, std::size_t limit,
                                          std::uint64_t max_window) {
  ReferenceBytes out(limit);
  std::uint64_t memlimit = max_window + (std::uint64_t{1} << 20);
  std::size_t in_pos = 0, out_pos = 0;
  const lzma_ret rc =
      lzma_stream_buffer_decode(&memlimit, LZMA_CONCATENATED | LZMA_IGNORE_CHECK, nullptr,
                                in.data(), &in_pos, in.size(), out.data(), &out_pos, out.size());
  if (rc != LZMA_OK) return std::nullopt;
  out.resize(out_pos);
  return out;
}

// Zstandard frames one after another, with a window of at most `max_window` bytes.
inline std::optional<ReferenceBytes> unzstd(std::span<const std::uint8_t> in, std::size_t limit,
                                            std::uint64_t max_window) {
  int window_log = 10;
  while ((std::uint64_t{1} << (window_log + 1)) <= max_window) ++window_log;
  ZSTD_DCtx* const ctx = ZSTD_createDCtx();
  if (!ctx) return std::nullopt;
  ZSTD_DCtx_setParameter(ctx, ZSTD_d_windowLogMax, window_log);
  ReferenceBytes out(limit);
  ZSTD_inBuffer input{in.data(), in.size(), 0};
  ZSTD_outBuffer output{out.data(), out.size(), 0};
  std::size_t rc = 1;
  while (input.pos < input.size && output.pos < output.size) {
    rc = ZSTD_decompressStream(ctx, &output, &input);
    if (ZSTD_isError(rc)) break;
  }
  ZSTD_freeDCtx(ctx);
  // Whole frames only: the last one ended (rc 0) with nothing after it.
  if (in.empty() || ZSTD_isError(rc) || rc != 0 || input.pos < input.size) return std::nullopt;
  out.resize(output.pos);
  return out;
}

}  // namespace reference_detail

// What entry data `packed` of ZIP `method` unpacks to when the reference library takes it
// (with a window or dictionary of at most `max_window` bytes) and the result has the declared
// size and CRC-32; none when the reference refuses it or the result does not match the entry.
// Methods without a reference library (Deflate64, and those the reader does not know) are not
// judged: `judged` is false.
struct ReferenceEntry {
  bool judged = true;
  std::optional<ReferenceBytes> bytes;
};

inline ReferenceEntry reference_unpack(std::uint16_t method, std::span<const std::uint8_t> packed,
                                       std::uint64_t declared_size, std::uint32_t crc,
                                       std::uint64_t max_window) {
  namespace d = reference_detail;
  // One byte more than declared shows an entry that holds more.
  const std::size_t limit = static_cast<std::size_t>(declared_size) + 1;
  std::optional<ReferenceBytes> out;
  switch (method) {
    case 0:
      out = ReferenceBytes(packed.begin(), packed.end());
      break;
    case 8:
      out = d::inflate(packed, limit);
      break;
    case 12:
      out = d::bunzip2(packed, limit);
      break;
    case 14:
      out = d::unlzma(packed, declared_size, limit, max_window);
      break;
    case 20:
    case 93:
      out = d::unzstd(packed, limit, max_window);
      break;
    case 95:
      out = d::unxz(packed, limit, max_window);
      break;
    default:
      return {false, std::nullopt};
  }
  if (out && (out->size() != declared_size || ::crc32_z(0, out->data(), out->size()) != crc))
    out.reset();
  return {true, std::move(out)};
}

}  // namespace qv::testing
