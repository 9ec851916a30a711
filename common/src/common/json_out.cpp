#include "common/json_out.h"

#include <array>
#include <bit>
#include <cstdint>
#include <cstring>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace qv::common {

// Invalid UTF-8 can only come from a bug upstream; replace it rather than throw.
std::string compact_json(const nlohmann::ordered_json& value) {
  return value.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

std::string compact_json_sorted(const nlohmann::json& value) {
  return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::string pretty_json(const nlohmann::ordered_json& value) {
  return value.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

namespace {

// How each byte is written inside a JSON string: as itself (0), as a backslash and one letter
// (the letter), or as \u00XX (1). Bytes of 0x20 and above other than the quote and the
// backslash stand for themselves, UTF-8 sequences included.
constexpr auto kEscape = [] {
  std::array<char, 256> table{};
  for (int c = 0; c < 0x20; ++c) table[c] = 1;
  table['\b'] = 'b';
  table['\t'] = 't';
  table['\n'] = 'n';
  table['\f'] = 'f';
  table['\r'] = 'r';
  table['"'] = '"';
  table['\\'] = '\\';
  return table;
}();

constexpr std::uint64_t kOnes = 0x0101010101010101u;
constexpr std::uint64_t kHighs = 0x8080808080808080u;

// The bytes of `word` that need an escape (a control byte, a quote or a backslash), each
// marked by its high bit. Exact: no carry crosses from one byte into the next.
constexpr std::uint64_t escape_marks(std::uint64_t word) {
  constexpr std::uint64_t kLows = ~kHighs;
  const auto zero_bytes = [](std::uint64_t v) { return ~(((v & kLows) + kLows) | v) & kHighs; };
  const std::uint64_t controls = ~(((word & kLows) + kOnes * (0x80 - 0x20)) | word) & kHighs;
  return controls | zero_bytes(word ^ (kOnes * '"')) | zero_bytes(word ^ (kOnes * '\\'));
}

std::uint64_t load_word(const char* at) {
  std::uint64_t word;
  std::memcpy(&word, at, sizeof word);
  return word;
}

// Writes `c` as it goes inside a JSON string; returns the end of what was written.
[[gnu::always_inline]] inline char* put_escaped(char* dest, char c) {
  const char e = kEscape[static_cast<unsigned char>(c)];
  if (e == 0) {
    *dest = c;
    return dest + 1;
  }
  dest[0] = '\\';
  if (e != 1) {
    dest[1] = e;
    return dest + 2;
  }
  constexpr char kHex[] = "0123456789abcdef";
  const auto byte = static_cast<unsigned char>(c);
  dest[1] = 'u';
  dest[2] = '0';
  dest[3] = '0';
  dest[4] = kHex[byte >> 4];
  dest[5] = kHex[byte & 0xF];
  return dest + 6;
}

// Escapes `bytes` eight at a time: the plain bytes between two escapes go out in one store.
// Returns the end of what was written; writes up to eight bytes past it.
char* escape_words(char* dest, std::string_view bytes) {
  std::size_t i = 0;
  for (; i + 8 <= bytes.size(); i += 8) {
    const std::uint64_t word = load_word(bytes.data() + i);
    std::size_t done = 0;  // bytes of the word written
    for (std::uint64_t marks = escape_marks(word); marks != 0; marks &= marks - 1) {
      const auto at = static_cast<std::size_t>(std::countr_zero(marks)) / 8;
      const std::uint64_t plain = word >> (8 * done);
      std::memcpy(dest, &plain, sizeof plain);
      dest = put_escaped(dest + (at - done), bytes[i + at]);
      done = at + 1;
    }
    if (done < 8) {
      const std::uint64_t plain = word >> (8 * done);
      std::memcpy(dest, &plain, sizeof plain);
      dest += 8 - done;
    }
  }
  for (; i < bytes.size(); ++i) dest = put_escaped(dest, bytes[i]);
  return dest;
}

#if defined(__x86_64__)
// For each pattern of quotes and backslashes among eight bytes: where each byte of the
// escaped form comes from (an index, or 0x80 for none), the backslashes to put in, and the
// escaped form's length.
struct Expansion {
  std::array<std::uint8_t, 16> from;
  std::array<char, 16> backslashes;
  std::size_t size;
};
constexpr auto kExpansions = [] {
  std::array<Expansion, 256> table{};
  for (unsigned marks = 0; marks < 256; ++marks) {
    Expansion& e = table[marks];
    e.from.fill(0x80);
    std::size_t out = 0;
    for (std::uint8_t i = 0; i < 8; ++i) {
      if (marks >> i & 1) e.backslashes[out++] = '\\';
      e.from[out++] = i;
    }
    e.size = out;
  }
  return table;
}();

// Writes the low eight bytes of `bytes`, a backslash before each one marked in `marks`;
// stores sixteen bytes.
[[gnu::target("ssse3")]] char* put_expanded(char* dest, __m128i bytes, unsigned marks) {
  const Expansion& e = kExpansions[marks];
  const __m128i from = _mm_loadu_si128(reinterpret_cast<const __m128i*>(e.from.data()));
  const __m128i backslashes =
      _mm_loadu_si128(reinterpret_cast<const __m128i*>(e.backslashes.data()));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(dest),
                   _mm_or_si128(_mm_shuffle_epi8(bytes, from), backslashes));
  return dest + e.size;
}

// Escapes `bytes` sixteen at a time: a block without escapes goes out in one store, one with
// quotes and backslashes only in two shuffles, one with a control byte byte by byte. Lobby
// lines are JSON, with a quote every few bytes. Returns the end of what was written; writes
// up to sixteen bytes past it.
[[gnu::target("ssse3")]] char* escape_blocks(char* dest, std::string_view bytes) {
  const __m128i quote = _mm_set1_epi8('"');
  const __m128i backslash = _mm_set1_epi8('\\');
  const __m128i last_control = _mm_set1_epi8(0x1F);
  std::size_t i = 0;
  for (; i + 16 <= bytes.size(); i += 16) {
    const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes.data() + i));
    const __m128i controls = _mm_cmpeq_epi8(_mm_min_epu8(block, last_control), block);
    if (_mm_movemask_epi8(controls) != 0) {
      for (std::size_t k = i; k < i + 16; ++k) dest = put_escaped(dest, bytes[k]);
      continue;
    }
    const auto marks = static_cast<unsigned>(_mm_movemask_epi8(
        _mm_or_si128(_mm_cmpeq_epi8(block, quote), _mm_cmpeq_epi8(block, backslash))));
    if (marks == 0) {
      _mm_storeu_si128(reinterpret_cast<__m128i*>(dest), block);
      dest += 16;
      continue;
    }
    dest = put_expanded(dest, block, marks & 0xFF);
    dest = put_expanded(dest, _mm_srli_si128(block, 8), marks >> 8);
  }
  return escape_words(dest, bytes.substr(i));
}

const bool kHasShuffles = [] {
  __builtin_cpu_init();
  return __builtin_cpu_supports("ssse3") != 0;
}();
#endif

// Input bytes escaped per step, into a buffer on the stack: one pass over the text, and no
// allocation besides the growth of the output.
constexpr std::size_t kSliceBytes = 1024;
constexpr std::size_t kMaxEscapedBytes = 6;  // \u00XX

}  // namespace

void append_json_string(std::string& out, std::string_view utf8) {
  static_assert(std::endian::native == std::endian::little, "bytes are taken from the low end");
  // Sixteen spare bytes: plain bytes are stored in whole words and blocks, only some kept.
  char escaped[kSliceBytes * kMaxEscapedBytes + 16];
  out.push_back('"');
  while (!utf8.empty()) {
    const std::string_view slice = utf8.substr(0, kSliceBytes);
    utf8.remove_prefix(slice.size());
#if defined(__x86_64__)
    char* const end = kHasShuffles ? escape_blocks(escaped, slice) : escape_words(escaped, slice);
#else
    char* const end = escape_words(escaped, slice);
#endif
    out.append(escaped, static_cast<std::size_t>(end - escaped));
  }
  out.push_back('"');
}

bool nested_deeper_than(const nlohmann::json& value, std::size_t levels) {
  if (!value.is_structured()) return false;
  if (levels == 0) return true;
  for (const auto& item : value) {
    if (nested_deeper_than(item, levels - 1)) return true;
  }
  return false;
}

nlohmann::ordered_json optional_text(const std::optional<std::string>& text) {
  return text ? nlohmann::ordered_json(*text) : nlohmann::ordered_json(nullptr);
}

}  // namespace qv::common
