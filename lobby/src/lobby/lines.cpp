#include "lobby/lines.h"

#include "common/utf8.h"

namespace qv::lobby {
namespace {

// The line's text once its line feed (if `ended`) and one carriage return before it are
// removed, or why it is refused. `known_utf8`: its bytes are already known to be UTF-8.
Result<std::string_view, LineError> checked(std::string_view line, bool ended,
                                            bool known_utf8 = false) {
  if (ended) {
    line.remove_suffix(1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  }
  if (line.size() > kMaxLineBytes) return Err{LineError::TooLong};
  if (!known_utf8 && !common::is_valid_utf8(line)) return Err{LineError::NotUtf8};
  return line;
}

// Bytes a line may hold before its line feed arrives: its text, and one byte of slack for a
// carriage return that may still come right before the line feed.
constexpr std::size_t kMaxUnfinishedBytes = kMaxLineBytes + 1;

}  // namespace

Status<LineError> LineSplitter::cut_lines(std::string_view bytes) {
  lines_.clear();
  partial_ended_ = false;
  std::size_t feed = bytes.find('\n');
  if (feed == std::string_view::npos) {
    if (partial_.size() + bytes.size() > kMaxUnfinishedBytes) return Err{LineError::TooLong};
    rest_ = bytes;
    return Ok{};
  }
  if (!partial_.empty()) {
    // The line that was waiting for its line feed ends here.
    partial_.append(bytes.substr(0, feed + 1));
    partial_ended_ = true;
    lines_.push_back(TRY(checked(partial_, true)));
    bytes.remove_prefix(feed + 1);
    feed = bytes.find('\n');
  }
  // The lines that lie whole in `bytes` are checked for UTF-8 in one pass: a line feed is
  // never part of a multi-byte character, so the run is UTF-8 exactly when each line is. Only
  // a run that fails is looked at line by line, to find the first line that fails.
  const bool whole_lines_utf8 =
      feed == std::string_view::npos || common::is_valid_utf8(bytes.substr(0, bytes.rfind('\n')));
  for (; feed != std::string_view::npos; feed = bytes.find('\n')) {
    lines_.push_back(TRY(checked(bytes.substr(0, feed + 1), true, whole_lines_utf8)));
    bytes.remove_prefix(feed + 1);
  }
  if (bytes.size() > kMaxUnfinishedBytes) return Err{LineError::TooLong};
  rest_ = bytes;
  return Ok{};
}

void LineSplitter::keep_rest() {
  if (partial_ended_) partial_.clear();
  partial_.append(rest_);
  rest_ = {};
}

Result<std::optional<std::string>, LineError> LineSplitter::finish() {
  if (partial_.empty()) return std::optional<std::string>{};
  TRY(checked(partial_, false));
  std::optional<std::string> last(std::move(partial_));
  partial_.clear();
  return last;
}

}  // namespace qv::lobby
