#include "common/json_out.h"

#include <array>
#include <bit>
#include <cstdint>
#include <cstring>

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

// Input bytes escaped per step, into a buffer on the stack: one pass over the text, and no
// allocation besides the growth of the output.
constexpr std::size_t kSliceBytes = 1024;
constexpr std::size_t kMaxEscapedBytes = 6;  // \u00XX

}  // namespace

void append_json_string(std::string& out, std::string_view utf8) {
  static_assert(std::endian::native == std::endian::little, "bytes are taken from the low end");
  // Eight spare bytes: plain bytes are stored eight at a time, only some of them kept.
  char escaped[kSliceBytes * kMaxEscapedBytes + 8];
  out.push_back('"');
  while (!utf8.empty()) {
    const std::string_view slice = utf8.substr(0, kSliceBytes);
    utf8.remove_prefix(slice.size());
    char* dest = escaped;
    std::size_t i = 0;
    // Eight bytes at a time: the plain bytes between two escapes go out in one store. Lobby
    // lines are JSON, with a quote every few bytes.
    for (; i + 8 <= slice.size(); i += 8) {
      const std::uint64_t word = load_word(slice.data() + i);
      std::size_t done = 0;  // bytes of the word written
      for (std::uint64_t marks = escape_marks(word); marks != 0; marks &= marks - 1) {
        const auto at = static_cast<std::size_t>(std::countr_zero(marks)) / 8;
        const std::uint64_t plain = word >> (8 * done);
        std::memcpy(dest, &plain, sizeof plain);
        dest = put_escaped(dest + (at - done), slice[i + at]);
        done = at + 1;
      }
      if (done < 8) {
        const std::uint64_t plain = word >> (8 * done);
        std::memcpy(dest, &plain, sizeof plain);
        dest += 8 - done;
      }
    }
    for (; i < slice.size(); ++i) dest = put_escaped(dest, slice[i]);
    out.append(escaped, static_cast<std::size_t>(dest - escaped));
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
