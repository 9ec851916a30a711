// The merge of the netplay settings and the nickname into ppsspp.ini: whatever the file's text,
// every line the merge does not own is kept byte for byte and in order, each line it owns
// becomes its setting's line, what it adds are only its own lines, and afterwards every
// setting reads back with its value. The input is the file's text; bytes after its last NUL,
// when there is one, are the nickname ("Ramza" otherwise).
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/utf8.h"
#include "ppsspp/ini.h"
#include "ppsspp/text.h"

namespace {

using namespace qv::ppsspp;
namespace common = qv::common;

void check(bool holds) {
  if (!holds) __builtin_trap();
}

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

// The file's line model, written out again here as the check's own reading of the file.
struct Line {
  bool header = false;
  std::string_view name;  // a header's section, a setting's key
  std::optional<std::string_view> value;
};

Line read_line(std::string_view line, bool first) {
  if (first && line.starts_with(kByteOrderMark)) line.remove_prefix(kByteOrderMark.size());
  const std::string_view trimmed = common::trim_white_space(line);
  if (trimmed.size() >= 2 && trimmed.front() == '[' && trimmed.back() == ']')
    return {true, trimmed.substr(1, trimmed.size() - 2), std::nullopt};
  const size_t eq = line.find('=');
  if (eq == std::string_view::npos) return {};
  return {false, common::trim_white_space(line.substr(0, eq)),
          common::trim_white_space(line.substr(eq + 1))};
}

std::string row_line(const NetplaySetting& row) {
  return std::string(row.key) + " = " + std::string(row.value);
}

// The row a line sets in `section`, if any.
const NetplaySetting* owner(std::span<const NetplaySetting> rows, std::string_view section,
                            const Line& line) {
  if (line.header || !line.value) return nullptr;
  for (const auto& row : rows)
    if (common::equals_ascii_ci(section, row.section) &&
        common::equals_ascii_ci(line.name, row.key))
      return &row;
  return nullptr;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  std::string_view nickname = "Ramza";
  if (const size_t nul = input.rfind('\0'); nul != std::string_view::npos) {
    nickname = input.substr(nul + 1);
    input = input.substr(0, nul);
  }
  // The merge is only ever given UTF-8 (a file that is not is refused before it).
  if (!common::is_valid_utf8(input) || !common::is_valid_utf8(nickname)) return 0;

  const std::string nick = sanitize_nickname(nickname);
  check(!nick.empty() && nick.find_first_of("\r\n=[]") == std::string::npos);
  check(common::is_valid_utf8(nick));

  std::vector<NetplaySetting> rows(netplay_settings().begin(), netplay_settings().end());
  rows.push_back({"SystemParam", "NickName", nick});
  std::vector<std::string> insertable = {"", "[Network]", "[SystemParam]"};
  for (const auto& row : rows) insertable.push_back(row_line(row));
  const auto may_be_inserted = [&](std::string_view line) {
    for (const auto& i : insertable)
      if (line == i) return true;
    return false;
  };

  const std::string merged = merge_netplay_settings(input, nick);
  const std::string_view ending = input.find("\r\n") != std::string_view::npos ? "\r\n" : "\n";
  check(merged.ends_with(ending));
  std::vector<std::string_view> out;
  for (std::string_view rest = merged; !rest.empty();) {
    const size_t at = rest.find(ending);
    out.push_back(rest.substr(0, at));
    rest.remove_prefix(at + ending.size());
  }

  // Walk the original lines: each must come out in order, unchanged unless a row owns it;
  // only the merge's own lines may stand between them.
  const auto in = split_lines(input);
  std::string_view section;
  size_t j = 0;
  for (size_t i = 0; i < in.size(); ++i) {
    const Line line = read_line(in[i], i == 0);
    if (line.header) section = line.name;
    const NetplaySetting* row = owner(rows, section, line);
    const std::string expected = row ? row_line(*row) : std::string(in[i]);
    while (j < out.size() && out[j] != expected) {
      check(may_be_inserted(out[j]));
      ++j;
    }
    check(j < out.size());
    ++j;
  }
  for (; j < out.size(); ++j) check(may_be_inserted(out[j]));

  // Every setting now reads back with its value: the first line of its key in its section.
  for (const auto& row : rows) {
    std::string_view current;
    std::optional<std::string_view> found;
    for (size_t k = 0; k < out.size() && !found; ++k) {
      const Line line = read_line(out[k], k == 0);
      if (line.header) current = line.name;
      if (owner(std::span(&row, 1), current, line)) found = line.value;
    }
    // A nickname cut after 32 characters may end in a blank, which reading trims.
    check(found && *found == common::trim_white_space(row.value));
  }
  return 0;
}
