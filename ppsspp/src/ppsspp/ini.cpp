#include "ppsspp/ini.h"

#include <array>
#include <cerrno>

#include "build_config.h"
#include "common/file_io.h"
#include "common/file_lock.h"
#include "common/utf8.h"
#include "ppsspp/disk.h"
#include "ppsspp/text.h"

namespace qv::ppsspp {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kNetwork = "Network";

constexpr std::array<NetplaySetting, 14> kNetplaySettings = {{
    {kNetwork, "EnableWlan", "True"},
    {kNetwork, "EnableAdhocServer", "False"},
    {kNetwork, "proAdhocServer", build_config::kAdhocServer},
    {kNetwork, "AdhocServerRelayMode", "0"},
    {kNetwork, "PortOffset", "12000"},
    {kNetwork, "MinTimeout", "0"},
    {kNetwork, "ForcedFirstConnect", "True"},
    {kNetwork, "EnableUPnP", "False"},
    {kNetwork, "UPnPUseOriginalPort", "False"},
    {kNetwork, "AllowSpeedControlWhileConnected", "False"},
    {kNetwork, "EnableNetworkChat", "True"},
    {kNetwork, "ChatButtonPosition", "0"},
    {kNetwork, "ChatScreenPosition", "0"},
    {kNetwork, "EnableQuickChat", "True"},
}};

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
constexpr size_t kNicknameMaxChars = 32;

enum class LineKind { Header, Setting, Other };

struct Judged {
  LineKind kind = LineKind::Other;
  std::string_view name;   // the section of a header, the key of a setting line
  std::string_view value;  // the value of a setting line
};

// The emulator starts its file with a byte-order mark; it is an encoding mark, not part of
// the first line's text, so a header there ("[General]") is still a header.
Judged judge(std::string_view line, bool first_line) {
  if (first_line && line.starts_with(kByteOrderMark)) line.remove_prefix(kByteOrderMark.size());
  const std::string_view trimmed = common::trim_white_space(line);
  if (trimmed.size() >= 2 && trimmed.front() == '[' && trimmed.back() == ']')
    return {LineKind::Header, trimmed.substr(1, trimmed.size() - 2), {}};
  const size_t eq = line.find('=');
  if (eq == std::string_view::npos) return {};
  return {LineKind::Setting, common::trim_white_space(line.substr(0, eq)),
          common::trim_white_space(line.substr(eq + 1))};
}

bool is_blank(std::string_view line) {
  return common::trim_white_space(line).empty();
}

// The value of the first setting line of `key` in `section`. `text` is valid UTF-8.
std::optional<std::string_view> first_value(std::string_view text, std::string_view section,
                                            std::string_view key) {
  std::string_view current;
  const auto lines = split_lines(text);
  for (size_t i = 0; i < lines.size(); ++i) {
    const Judged j = judge(lines[i], i == 0);
    if (j.kind == LineKind::Header) {
      current = j.name;
    } else if (j.kind == LineKind::Setting && common::equals_ascii_ci(current, section) &&
               common::equals_ascii_ci(j.name, key)) {
      return j.value;
    }
  }
  return std::nullopt;
}

std::optional<std::string> read_utf8(const fs::path& path) {
  auto bytes = common::read_file(path);
  if (!bytes || !common::is_valid_utf8(*bytes)) return std::nullopt;
  return std::move(*bytes);
}

std::string setting_line(const NetplaySetting& row) {
  return std::string(row.key) + " = " + std::string(row.value);
}

bool row_names(const NetplaySetting& row, std::string_view section, std::string_view key) {
  return common::equals_ascii_ci(section, row.section) && common::equals_ascii_ci(key, row.key);
}

// Index of the first header naming `section`, or none.
std::optional<size_t> find_header(const std::vector<std::string>& lines, std::string_view section) {
  for (size_t i = 0; i < lines.size(); ++i) {
    const Judged j = judge(lines[i], i == 0);
    if (j.kind == LineKind::Header && common::equals_ascii_ci(j.name, section)) return i;
  }
  return std::nullopt;
}

// Where a new line of the section headed at `header` goes: after its last line that is not
// blank, so the blank lines that separate it from the next section stay below.
size_t section_insert_point(const std::vector<std::string>& lines, size_t header) {
  size_t end = header + 1;
  while (end < lines.size() && judge(lines[end], false).kind != LineKind::Header) ++end;
  while (end > header + 1 && is_blank(lines[end - 1])) --end;
  return end;
}

}  // namespace

std::span<const NetplaySetting> netplay_settings() {
  return kNetplaySettings;
}

std::optional<std::string> ini_get(const fs::path& ini, std::string_view section,
                                   std::string_view key) {
  auto text = read_utf8(ini);
  if (!text) return std::nullopt;
  auto value = first_value(*text, section, key);
  if (!value) return std::nullopt;
  return std::string(*value);
}

std::vector<std::string> missing_netplay_settings(const fs::path& ini) {
  const auto text = read_utf8(ini);
  std::vector<std::string> missing;
  for (const auto& row : kNetplaySettings) {
    const auto value = text ? first_value(*text, row.section, row.key) : std::nullopt;
    if (!value || *value != row.value) missing.emplace_back(row.key);
  }
  return missing;
}

std::string sanitize_nickname(std::string_view nickname) {
  std::string kept;
  for (char c : nickname) {
    if (c != '\r' && c != '\n' && c != '=' && c != '[' && c != ']') kept.push_back(c);
  }
  const std::string_view trimmed = common::trim_white_space(kept);
  if (trimmed.empty()) return "Player";
  // Cut after 32 characters: count lead bytes, never split a character.
  size_t chars = 0;
  size_t end = 0;
  while (end < trimmed.size()) {
    if ((static_cast<unsigned char>(trimmed[end]) & 0xC0) != 0x80) {
      if (chars == kNicknameMaxChars) break;
      ++chars;
    }
    ++end;
  }
  return std::string(trimmed.substr(0, end));
}

std::string merge_netplay_settings(std::string_view text, std::string_view nickname) {
  std::vector<NetplaySetting> rows(kNetplaySettings.begin(), kNetplaySettings.end());
  rows.push_back({"SystemParam", "NickName", nickname});

  const std::string_view ending = text.find("\r\n") != std::string_view::npos ? "\r\n" : "\n";
  std::vector<std::string> lines;
  for (auto line : split_lines(text)) lines.emplace_back(line);

  // Rewrite every line that names a row, in every place it occurs.
  std::vector<bool> applied(rows.size(), false);
  std::string current;
  for (size_t i = 0; i < lines.size(); ++i) {
    const Judged j = judge(lines[i], i == 0);
    if (j.kind == LineKind::Header) {
      current = std::string(j.name);
    } else if (j.kind == LineKind::Setting) {
      for (size_t r = 0; r < rows.size(); ++r) {
        if (!row_names(rows[r], current, j.name)) continue;
        lines[i] = setting_line(rows[r]);
        applied[r] = true;
        break;
      }
    }
  }

  // Insert the rest at the end of their section, or in a new section at the end of the file.
  for (size_t r = 0; r < rows.size(); ++r) {
    if (applied[r]) continue;
    if (auto header = find_header(lines, rows[r].section)) {
      const size_t at = section_insert_point(lines, *header);
      lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(at), setting_line(rows[r]));
      continue;
    }
    if (!lines.empty() && !is_blank(lines.back())) lines.emplace_back();
    lines.push_back("[" + std::string(rows[r].section) + "]");
    lines.push_back(setting_line(rows[r]));
  }

  std::string out;
  for (const auto& line : lines) {
    out += line;
    out += ending;
  }
  return out;
}

Status<common::SystemError> apply_netplay_settings(const fs::path& ini, std::string_view nickname) {
  fs::path lock_file = ini;
  lock_file += ".qv-lock";
  const common::FileLock lock = TRY(common::FileLock::acquire(lock_file));
  const std::string bytes = TRY(common::read_file(ini));
  if (!common::is_valid_utf8(bytes)) return Err{common::SystemError{EILSEQ}};
  const std::string merged = merge_netplay_settings(bytes, sanitize_nickname(nickname));
  return common::replace_file(ini, merged, "tmp");  // "ppsspp.ini.qv~tmp-{process}-{n}"
}

}  // namespace qv::ppsspp
