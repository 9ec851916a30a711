/*
 * Cuts text into lines and words that are views into the caller's buffer, which must therefore
 * outlive the result.
 */
#include "ppsspp/text.h"

#include "common/utf8.h"

namespace qv::ppsspp {

std::vector<std::string_view> split_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    const bool has_feed = end != std::string_view::npos;
    if (!has_feed) end = text.size();
    std::string_view line = text.substr(start, end - start);
    // A last line without a feed keeps its carriage return: "c\r" stays "c\r".
    if (has_feed && !line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    start = end + 1;
  }
  return lines;
}

std::vector<std::string_view> split_words(std::string_view line) {
  std::vector<std::string_view> words;
  size_t i = 0;
  while (i < line.size()) {
    while (const size_t gap = common::white_space_length(line, i)) i += gap;
    const size_t start = i;
    while (i < line.size() && common::white_space_length(line, i) == 0) ++i;
    // Trailing white space leaves `i` at the end with no word begun, so no empty word is added.
    if (i > start) words.push_back(line.substr(start, i - start));
  }
  return words;
}

}  // namespace qv::ppsspp
