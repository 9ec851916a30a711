#include "archive/crc32.h"

#include <zlib.h>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace qv::archive {
namespace {

#if defined(__x86_64__)

#define QV_CLMUL __attribute__((target("pclmul,sse4.1")))

QV_CLMUL inline __m128i load(const uint8_t* at) {
  return _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
}

// x's halves times k's (low by low, high by high), plus the next 16 bytes.
QV_CLMUL inline __m128i fold(__m128i x, __m128i k, __m128i next) {
  const __m128i lo = _mm_clmulepi64_si128(x, k, 0x00);
  const __m128i hi = _mm_clmulepi64_si128(x, k, 0x11);
  return _mm_xor_si128(_mm_xor_si128(lo, hi), next);
}

// The constants for folding 128 bits ahead.
QV_CLMUL inline __m128i k128() {
  return _mm_set_epi64x(0x0ccaa009e, 0x1751997d0);
}

// Folds the 16-byte pieces of what is left into `x`, the state so far, and reduces it: 128
// bits to 64, then 64 to 32 with 32 zero bits appended, then Barrett.
QV_CLMUL uint32_t finish_fold(__m128i x, const uint8_t* p, size_t length) {
  const __m128i k3k4 = k128();
  const __m128i k5 = _mm_set_epi64x(0, 0x163cd6124);
  const __m128i poly_mu = _mm_set_epi64x(0x1f7011641, 0x1db710641);
  const __m128i mask32 = _mm_set_epi32(0, 0, 0, -1);
  for (; length >= 16; p += 16, length -= 16) x = fold(x, k3k4, load(p));
  x = _mm_xor_si128(_mm_clmulepi64_si128(k3k4, x, 0x01), _mm_srli_si128(x, 8));
  x = _mm_xor_si128(_mm_clmulepi64_si128(_mm_and_si128(x, mask32), k5, 0x00), _mm_srli_si128(x, 4));
  __m128i t = _mm_clmulepi64_si128(_mm_and_si128(x, mask32), poly_mu, 0x10);
  t = _mm_clmulepi64_si128(_mm_and_si128(t, mask32), poly_mu, 0x00);
  return static_cast<uint32_t>(_mm_extract_epi32(_mm_xor_si128(x, t), 1));
}

// Folding by carry-less multiplication, after Intel's "Fast CRC Computation for Generic
// Polynomials Using PCLMULQDQ Instruction": the constants are powers of x modulo the
// bit-reflected polynomial 0x1DB710641, for folding 512 and 128 bits ahead, reducing 64 bits,
// and the Barrett reduction to 32 bits. Works on the uninverted CRC; needs at least 64 bytes
// and takes a multiple of 16.
QV_CLMUL uint32_t fold_crc(uint32_t crc, const uint8_t* p, size_t length) {
  const __m128i k1k2 = _mm_set_epi64x(0x1c6e41596, 0x154442bd4);
  const __m128i k3k4 = k128();
  __m128i x1 = _mm_xor_si128(load(p), _mm_cvtsi32_si128(static_cast<int>(crc)));
  __m128i x2 = load(p + 16), x3 = load(p + 32), x4 = load(p + 48);
  p += 64;
  length -= 64;
  for (; length >= 64; p += 64, length -= 64) {
    x1 = fold(x1, k1k2, load(p));
    x2 = fold(x2, k1k2, load(p + 16));
    x3 = fold(x3, k1k2, load(p + 32));
    x4 = fold(x4, k1k2, load(p + 48));
  }
  x1 = fold(x1, k3k4, x2);
  x1 = fold(x1, k3k4, x3);
  x1 = fold(x1, k3k4, x4);
  return finish_fold(x1, p, length);
}

#define QV_WIDE_CLMUL __attribute__((target("avx512f,avx512vl,vpclmulqdq,pclmul,sse4.1")))

QV_WIDE_CLMUL inline __m512i load_wide(const uint8_t* at) {
  return _mm512_loadu_si512(at);
}

// Each 128-bit lane of x folded by k's pair of that lane, plus `next`.
QV_WIDE_CLMUL inline __m512i fold_wide(__m512i x, __m512i k, __m512i next) {
  return _mm512_ternarylogic_epi64(_mm512_clmulepi64_epi128(x, k, 0x00),
                                   _mm512_clmulepi64_epi128(x, k, 0x11), next, 0x96);
}

// The same folding, four 512-bit registers at a time (256 bytes a step), for processors that
// multiply 512 bits at once. Constants for 2048 and 512 bits ahead, and for folding the lanes
// of one register onto its last (384, 256 and 128 bits). Needs at least 256 bytes and takes a
// multiple of 16.
QV_WIDE_CLMUL uint32_t fold_crc_wide(uint32_t crc, const uint8_t* p, size_t length) {
  const __m512i k2048 = _mm512_broadcast_i32x4(_mm_set_epi64x(0x1322d1430, 0x11542778a));
  const __m512i k512 = _mm512_broadcast_i32x4(_mm_set_epi64x(0x1c6e41596, 0x154442bd4));
  const __m512i k_lanes = _mm512_set_epi64(0, 0, 0x0ccaa009e, 0x1751997d0, 0x15a546366, 0x0f1da05aa,
                                           0x174359406, 0x03db1ecdc);
  __m512i x0 = _mm512_xor_si512(load_wide(p),
                                _mm512_castsi128_si512(_mm_cvtsi32_si128(static_cast<int>(crc))));
  __m512i x1 = load_wide(p + 64), x2 = load_wide(p + 128), x3 = load_wide(p + 192);
  p += 256;
  length -= 256;
  for (; length >= 256; p += 256, length -= 256) {
    x0 = fold_wide(x0, k2048, load_wide(p));
    x1 = fold_wide(x1, k2048, load_wide(p + 64));
    x2 = fold_wide(x2, k2048, load_wide(p + 128));
    x3 = fold_wide(x3, k2048, load_wide(p + 192));
  }
  x1 = fold_wide(x0, k512, x1);
  x2 = fold_wide(x1, k512, x2);
  x3 = fold_wide(x2, k512, x3);
  for (; length >= 64; p += 64, length -= 64) x3 = fold_wide(x3, k512, load_wide(p));
  // The last lane is left as it is (its constants are zero).
  const __m512i lanes = fold_wide(x3, k_lanes, _mm512_setzero_si512());
  const __m128i x = _mm_xor_si128(
      _mm_xor_si128(_mm512_castsi512_si128(lanes), _mm512_extracti32x4_epi32(lanes, 1)),
      _mm_xor_si128(_mm512_extracti32x4_epi32(lanes, 2), _mm512_extracti32x4_epi32(x3, 3)));
  return finish_fold(x, p, length);
}

bool can_fold() {
  static const bool able = __builtin_cpu_supports("pclmul") && __builtin_cpu_supports("sse4.1");
  return able;
}

bool can_fold_wide() {
  static const bool able = can_fold() && __builtin_cpu_supports("avx512f") &&
                           __builtin_cpu_supports("avx512vl") &&
                           __builtin_cpu_supports("vpclmulqdq");
  return able;
}

#endif

uint32_t table_crc(uint32_t crc, const uint8_t* p, size_t length) {
  return static_cast<uint32_t>(crc32_z(crc, p, length));
}

}  // namespace

uint32_t crc32(uint32_t crc, std::span<const uint8_t> bytes) {
  const uint8_t* p = bytes.data();
  size_t length = bytes.size();
#if defined(__x86_64__)
  if (length >= 64 && can_fold()) {
    const size_t folded = length & ~size_t{15};
    crc = ~(folded >= 256 && can_fold_wide() ? fold_crc_wide : fold_crc)(~crc, p, folded);
    p += folded;
    length -= folded;
  }
#endif
  return table_crc(crc, p, length);
}

}  // namespace qv::archive
