// The lobby's line splitter fed a stream piece by piece, then ended, as the connection's reader
// does: what its tests and its fuzz target compare with the lines they expect. Header only:
// the fuzz build links no test library.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "lobby/lines.h"

namespace qv::testing {

struct SplitLines {
  std::vector<std::string> lines;
  std::optional<lobby::LineError> error;  // the first failure; nothing is split after it
  bool empty_call = false;                // the splitter handed on a call without lines
};

template <class Pieces>
SplitLines split_lines(const Pieces& pieces) {
  SplitLines out;
  lobby::LineSplitter splitter;
  auto keep = [&out](lobby::LineSplitter::Lines lines) {
    if (lines.empty()) out.empty_call = true;
    out.lines.insert(out.lines.end(), lines.begin(), lines.end());
  };
  for (std::string_view piece : pieces) {
    if (auto taken = splitter.take(piece, keep); !taken) {
      out.error = taken.error();
      return out;
    }
  }
  auto last = splitter.finish();
  if (!last) {
    out.error = last.error();
  } else if (*last) {
    out.lines.push_back(**last);
  }
  return out;
}

}  // namespace qv::testing
