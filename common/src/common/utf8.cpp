/*
 * Walks byte strings one UTF-8 sequence at a time. One scanner judges well-formedness for the code
 * here: a positive result is the length of a character, a negative one the length of a broken
 * stretch. It is never zero, so the loops that step by it always move on. Decoding and the
 * white-space test follow only after a positive result. The ASCII helpers at the end work on
 * single bytes and need no such scan.
 */
#include "common/utf8.h"

#include <cstdint>
#include <cstring>

namespace qv::common {
namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

// Length of the well-formed sequence starting at `s[i]`, or the length of its maximal
// ill-formed subpart negated (at least 1) when it is not well-formed.
int sequence_length(std::string_view s, size_t i) {
  const auto b0 = static_cast<unsigned char>(s[i]);
  if (b0 < 0x80) return 1;
  int need;
  unsigned char lo = 0x80, hi = 0xBF;  // allowed range of the second byte
  // C0 and C1 could only start overlong forms, so they fall through to the final branch with stray
  // continuation bytes and F5 to FF.
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    need = 1;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    need = 2;
    if (b0 == 0xE0) lo = 0xA0;
    if (b0 == 0xED) hi = 0x9F;  // no surrogates
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    need = 3;
    if (b0 == 0xF0) lo = 0x90;
    if (b0 == 0xF4) hi = 0x8F;
  } else {
    return -1;
  }
  int got = 0;
  for (int k = 1; k <= need; ++k) {
    // The byte that breaks the sequence is not counted, so it is read again as a start: E2 82 41
    // gives -2, and 41 survives as "A".
    if (i + k >= s.size()) return -(got + 1);
    const auto b = static_cast<unsigned char>(s[i + k]);
    const unsigned char min = k == 1 ? lo : 0x80;
    const unsigned char max = k == 1 ? hi : 0xBF;
    if (b < min || b > max) return -(got + 1);
    ++got;
  }
  return need + 1;
}

uint32_t decode_at(std::string_view s, size_t i, int len) {
  const auto b0 = static_cast<unsigned char>(s[i]);
  if (len == 1) return b0;
  // The shift leaves the lead byte's payload bits: for E3 80 80 the mask is 0F, and 3, then C0,
  // then 3000 is U+3000.
  uint32_t cp = b0 & (0x7F >> len);
  for (int k = 1; k < len; ++k) cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
  return cp;
}

bool is_white_space(uint32_t cp) {
  switch (cp) {
    case 0x09:
    case 0x0A:
    case 0x0B:
    case 0x0C:
    case 0x0D:
    case 0x20:
    case 0x85:
    case 0xA0:
    case 0x1680:
    case 0x2028:
    case 0x2029:
    case 0x202F:
    case 0x205F:
    case 0x3000:
      return true;
    default:
      return cp >= 0x2000 && cp <= 0x200A;
  }
}

}  // namespace

std::string utf8_lossy(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  size_t i = 0;
  while (i < bytes.size()) {
    const int len = sequence_length(bytes, i);
    if (len > 0) {
      out.append(bytes.substr(i, len));
      i += len;
    } else {
      out.append(kReplacement);
      i += -len;
    }
  }
  return out;
}

bool is_valid_utf8(std::string_view bytes) {
  // Most texts are mostly ASCII: step over it eight bytes at a time.
  size_t i = 0;
  for (uint64_t word; i + 8 <= bytes.size(); i += 8) {
    std::memcpy(&word, bytes.data() + i, 8);
    // The index stays at the start of this word, so the loop below checks it from its first byte,
    // as it does a tail under eight bytes.
    if (word & 0x8080808080808080u) break;
  }
  while (i < bytes.size()) {
    const int len = sequence_length(bytes, i);
    if (len < 0) return false;
    i += len;
  }
  return true;
}

size_t white_space_length(std::string_view text, size_t at) {
  if (at >= text.size()) return 0;
  const int len = sequence_length(text, at);
  if (len < 0 || !is_white_space(decode_at(text, at, len))) return 0;
  return static_cast<size_t>(len);
}

std::string_view trim_white_space(std::string_view text) {
  size_t begin = 0;
  while (const size_t len = white_space_length(text, begin)) begin += len;
  size_t end = text.size();
  while (end > begin) {
    size_t start = end - 1;  // step back to the lead byte of the last character
    while (start > begin && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) --start;
    const size_t len = white_space_length(text, start);
    // The character found must reach exactly to the end; otherwise stray bytes follow it, and
    // trimming stops.
    if (len == 0 || start + len != end) break;
    end = start;
  }
  return text.substr(begin, end - begin);
}

char ascii_lower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = ascii_lower(c);
  return out;
}

bool equals_ascii_ci(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (ascii_lower(a[i]) != ascii_lower(b[i])) return false;
  }
  return true;
}

}  // namespace qv::common
