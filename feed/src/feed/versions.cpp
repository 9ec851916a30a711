/*
 * Turns manifest text into an install label, a version ordering and verdicts on installer
 * addresses. Comparison runs from is_newer through parse_version down to parse_version_component,
 * and installer_usable builds on url_looks_valid. Channels, version texts to be compared and
 * addresses go through common::utf8_lossy first, so the later steps work on its result and not on
 * the raw bytes.
 */
#include "feed/versions.h"

#include <unicode/ustring.h>
#include <unicode/utf16.h>
#include <unicode/utf8.h>

#include <charconv>

#include "common/utf8.h"

namespace qv::feed {
namespace {

// The full Unicode upper-case mapping of one code point, which may be several characters
// ("ß" gives "SS"). Root locale: no language-specific rules.
std::string full_upper_case(UChar32 cp) {
  UChar in[2];
  int32_t in_len = 0;
  // A code point takes at most two UTF-16 units, so in[2] always has room.
  U16_APPEND_UNSAFE(in, in_len, cp);
  UChar out[16];
  UErrorCode status = U_ZERO_ERROR;
  const int32_t out_len = u_strToUpper(out, 16, in, in_len, "", &status);
  char utf8[64];
  int32_t utf8_len = 0;
  // Sixteen UTF-16 units need at most 48 bytes of UTF-8, so utf8 holds any mapping that fitted in
  // out.
  if (U_SUCCESS(status)) u_strToUTF8(utf8, sizeof utf8, &utf8_len, out, out_len, &status);
  if (U_FAILURE(status)) {
    // Cannot happen for one code point; keep the character as it was.
    utf8_len = 0;
    U8_APPEND_UNSAFE(reinterpret_cast<uint8_t*>(utf8), utf8_len, cp);
  }
  return std::string(utf8, static_cast<size_t>(utf8_len));
}

}  // namespace

std::string patch_label(const PatchEntry& patch) {
  if (patch.channel.empty()) return patch.version;
  const std::string channel = common::utf8_lossy(patch.channel);
  int32_t i = 0;
  UChar32 first = 0;
  U8_NEXT(reinterpret_cast<const uint8_t*>(channel.data()), i, static_cast<int32_t>(channel.size()),
          first);
  // U8_NEXT has left i at the byte length of the first character: for "élan" i is 2, so "É" is
  // followed by "lan".
  return patch.version + " " + full_upper_case(first) + channel.substr(static_cast<size_t>(i));
}

std::uint64_t parse_version_component(std::string_view piece) {
  size_t digits = 0;
  while (digits < piece.size() && piece[digits] >= '0' && piece[digits] <= '9') ++digits;
  std::uint64_t value = 0;
  const auto r = std::from_chars(piece.data(), piece.data() + digits, value);
  return r.ec == std::errc{} ? value : 0;  // no digits, or beyond 64 bits
}

std::vector<std::uint64_t> parse_version(std::string_view text) {
  const std::string valid = common::utf8_lossy(text);
  std::string_view rest = common::trim_white_space(valid);
  while (!rest.empty() && rest.front() == 'v') rest.remove_prefix(1);
  std::vector<std::uint64_t> out;
  for (;;) {
    const size_t dot = rest.find('.');
    out.push_back(parse_version_component(rest.substr(0, dot)));
    // Has to come before the next line: npos + 1 wraps to 0, which would remove nothing and repeat
    // the last piece for ever.
    if (dot == std::string_view::npos) break;
    rest.remove_prefix(dot + 1);
  }
  return out;
}

// "1.10" is newer than "1.9" because 10 > 9. "1.4", "1.4.0" and "1.4rc2" tie, so none of them is
// newer than another.
bool is_newer(std::string_view a, std::string_view b) {
  const auto va = parse_version(a);
  const auto vb = parse_version(b);
  for (size_t i = 0; i < std::max(va.size(), vb.size()); ++i) {
    const std::uint64_t x = i < va.size() ? va[i] : 0;
    const std::uint64_t y = i < vb.size() ? vb[i] : 0;
    if (x != y) return x > y;
  }
  return false;
}

bool url_looks_valid(const InstallerEntry& installer) {
  const std::string valid = common::utf8_lossy(installer.url);
  const std::string_view t = common::trim_white_space(valid);
  if (!t.starts_with("https://") && !t.starts_with("http://")) return false;
  if (t.find("://...") != std::string_view::npos) return false;
  std::string_view after = t.substr(t.find("://") + 3);
  after = after.substr(0, after.find("://"));
  return after.find('.') != std::string_view::npos && !after.starts_with('/');
}

bool installer_usable(const InstallerEntry& installer) {
  if (!url_looks_valid(installer)) return false;
  const std::string valid = common::utf8_lossy(installer.url);
  if (common::trim_white_space(valid).starts_with("https://")) return true;
  return installer.md5 && !installer.md5->empty();
}

}  // namespace qv::feed
