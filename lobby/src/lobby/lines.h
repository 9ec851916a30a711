// Cutting the lobby server's byte stream into line texts. Lines end in a line feed; one
// carriage return right before it is dropped. Kept apart from the relay's coroutines so that
// it can be tested and fuzzed on bytes alone.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"

namespace qv::lobby {

// The longest line accepted from the server (its text, without the line ending); a longer
// one counts as a read failure and ends the connection.
inline constexpr std::size_t kMaxLineBytes = std::size_t{1} << 20;

enum class LineError { TooLong, NotUtf8 };

// Not thread-safe; one per reader.
class LineSplitter {
 public:
  using Lines = std::span<const std::string_view>;

  // Takes the next bytes of the stream and, when they complete any lines, calls
  // `on_lines(Lines)` once with all of them, in order, without their line endings (the views
  // last until `on_lines` returns). At the first line that is too long or not UTF-8 the lines
  // before it are still delivered and the error is returned; the stream is then unusable.
  template <class OnLines>
  Status<LineError> take(std::string_view bytes, OnLines&& on_lines) {
    const Status<LineError> cut = cut_lines(bytes);
    if (!lines_.empty()) on_lines(Lines(lines_));
    TRY(cut);
    keep_rest();
    return Ok{};
  }

  // The end of the stream: the text of a last line that had no line feed, if any.
  Result<std::optional<std::string>, LineError> finish();

 private:
  // Fills `lines_` with the lines `bytes` completes and notes the bytes left after the last
  // line feed in `rest_`; changes nothing else.
  Status<LineError> cut_lines(std::string_view bytes);
  // Keeps `rest_` as the start of the next line.
  void keep_rest();

  std::string partial_;         // bytes of a line whose line feed has not arrived yet
  bool partial_ended_ = false;  // `partial_` was completed by the last take
  std::vector<std::string_view> lines_;
  std::string_view rest_;
};

}  // namespace qv::lobby
