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

// Folding by carry-less multiplication, after Intel's "Fast CRC Computation for Generic
// Polynomials Using PCLMULQDQ Instruction": the constants are powers of x modulo the
// bit-reflected polynomial 0x1DB710641, for folding 512 and 128 bits ahead, reducing 64 bits,
// and the Barrett reduction to 32 bits. Works on the uninverted CRC; needs at least 64 bytes
// and takes a multiple of 16.
QV_CLMUL uint32_t fold_crc(uint32_t crc, const uint8_t* p, size_t length) {
  const __m128i k1k2 = _mm_set_epi64x(0x1c6e41596, 0x154442bd4);
  const __m128i k3k4 = _mm_set_epi64x(0x0ccaa009e, 0x1751997d0);
  const __m128i k5 = _mm_set_epi64x(0, 0x163cd6124);
  const __m128i poly_mu = _mm_set_epi64x(0x1f7011641, 0x1db710641);
  const __m128i mask32 = _mm_set_epi32(0, 0, 0, -1);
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
  for (; length >= 16; p += 16, length -= 16) x1 = fold(x1, k3k4, load(p));

  // 128 bits to 64, then 64 to 32 with 32 zero bits appended, then Barrett.
  x1 = _mm_xor_si128(_mm_clmulepi64_si128(k3k4, x1, 0x01), _mm_srli_si128(x1, 8));
  x1 = _mm_xor_si128(_mm_clmulepi64_si128(_mm_and_si128(x1, mask32), k5, 0x00),
                     _mm_srli_si128(x1, 4));
  __m128i t = _mm_clmulepi64_si128(_mm_and_si128(x1, mask32), poly_mu, 0x10);
  t = _mm_clmulepi64_si128(_mm_and_si128(t, mask32), poly_mu, 0x00);
  return static_cast<uint32_t>(_mm_extract_epi32(_mm_xor_si128(x1, t), 1));
}

bool can_fold() {
  static const bool able = __builtin_cpu_supports("pclmul") && __builtin_cpu_supports("sse4.1");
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
    crc = ~fold_crc(~crc, p, folded);
    p += folded;
    length -= folded;
  }
#endif
  return table_crc(crc, p, length);
}

}  // namespace qv::archive
