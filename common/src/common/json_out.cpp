#include "common/json_out.h"

#include <algorithm>
#include <array>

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

// The escape of each byte that needs one, indexed by the byte; empty for the others (every
// byte of 0x20 and above but the quote and the backslash, UTF-8 sequences included).
constexpr auto kEscapes = [] {
  std::array<std::string_view, 256> table{};
  constexpr std::string_view kControls[32] = {
      "\\u0000", "\\u0001", "\\u0002", "\\u0003", "\\u0004", "\\u0005", "\\u0006", "\\u0007",
      "\\b",     "\\t",     "\\n",     "\\u000b", "\\f",     "\\r",     "\\u000e", "\\u000f",
      "\\u0010", "\\u0011", "\\u0012", "\\u0013", "\\u0014", "\\u0015", "\\u0016", "\\u0017",
      "\\u0018", "\\u0019", "\\u001a", "\\u001b", "\\u001c", "\\u001d", "\\u001e", "\\u001f"};
  for (int c = 0; c < 32; ++c) table[c] = kControls[c];
  table['"'] = "\\\"";
  table['\\'] = "\\\\";
  return table;
}();

}  // namespace

void append_json_string(std::string& out, std::string_view utf8) {
  // Size the result first, then write it in place: no growth while escaping.
  size_t size = utf8.size() + 2;
  for (char c : utf8) {
    const auto& e = kEscapes[static_cast<unsigned char>(c)];
    if (!e.empty()) size += e.size() - 1;
  }
  const size_t at = out.size();
  out.resize(at + size);
  char* dest = out.data() + at;
  *dest++ = '"';
  size_t plain = 0;  // start of the bytes not copied yet
  for (size_t i = 0; i < utf8.size(); ++i) {
    const auto& e = kEscapes[static_cast<unsigned char>(utf8[i])];
    if (e.empty()) continue;
    dest = std::copy(utf8.data() + plain, utf8.data() + i, dest);
    dest = std::copy(e.begin(), e.end(), dest);
    plain = i + 1;
  }
  dest = std::copy(utf8.data() + plain, utf8.data() + utf8.size(), dest);
  *dest = '"';
}

nlohmann::ordered_json optional_text(const std::optional<std::string>& text) {
  return text ? nlohmann::ordered_json(*text) : nlohmann::ordered_json(nullptr);
}

}  // namespace qv::common
