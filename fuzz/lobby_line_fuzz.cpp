// What the native side does with bytes from the lobby server, and with the page's messages on
// their way out:
// - the line splitter, fed the stream in pieces, gives exactly the lines (and the first
//   failure) that one plain pass over the whole stream gives: line feeds cut, one carriage
//   return before a line feed dropped, the 1 MiB cap, UTF-8 checked;
// - each line, escaped into an event payload, reads as the JSON writer's own string;
// - a stream that is a JSON value within the depth limit goes out as one sorted-key line with
//   no line break, which reads back to a value that is written the same way again.
//
// The first byte picks the piece size; with its two high bits set, it puts one long run of
// bytes, within a few bytes of the line cap, into the middle of the input instead.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "common/json_out.h"
#include "common/utf8.h"
#include "lobby/lines.h"
#include "testing/split_lines.h"

namespace {

using qv::lobby::kMaxLineBytes;
using qv::lobby::LineError;

using Split = qv::testing::SplitLines;

// The whole stream in one pass, by the rules as stated.
Split reference_split(std::string_view stream) {
  Split out;
  auto judge = [&out](std::string_view line) {
    if (line.size() > kMaxLineBytes) {
      out.error = LineError::TooLong;
    } else if (!qv::common::is_valid_utf8(line)) {
      out.error = LineError::NotUtf8;
    } else {
      out.lines.emplace_back(line);
    }
    return !out.error;
  };
  while (!stream.empty()) {
    const std::size_t feed = stream.find('\n');
    if (feed == std::string_view::npos) {
      judge(stream);  // a last line without a line feed keeps a carriage return
      break;
    }
    std::string_view line = stream.substr(0, feed);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (!judge(line)) break;
    stream.remove_prefix(feed + 1);
  }
  return out;
}

// The stream in pieces of `piece` bytes through the splitter.
Split pieced_split(std::string_view stream, std::size_t piece) {
  std::vector<std::string_view> pieces;
  for (std::size_t at = 0; at < stream.size(); at += piece)
    pieces.push_back(stream.substr(at, piece));
  Split split = qv::testing::split_lines(pieces);
  if (split.empty_call) __builtin_trap();  // a call without lines
  return split;
}

void check_lines(std::string_view stream, std::size_t piece) {
  const Split expected = reference_split(stream);
  const Split got = pieced_split(stream, piece);
  if (got.lines != expected.lines || got.error != expected.error) __builtin_trap();
  for (const std::string& line : got.lines) {
    if (line.size() > 4096) continue;  // long lines cost the writer's check too much time
    std::string payload;
    qv::common::append_json_string(payload, line);
    if (payload != nlohmann::json(line).dump()) __builtin_trap();
  }
}

std::size_t depth_of(const nlohmann::json& value) {
  std::size_t deepest = 0;
  std::vector<std::pair<const nlohmann::json*, std::size_t>> stack{{&value, 0}};
  while (!stack.empty()) {
    auto [v, depth] = stack.back();
    stack.pop_back();
    if (!v->is_structured()) continue;
    deepest = std::max(deepest, depth + 1);
    for (const auto& item : *v) stack.emplace_back(&item, depth + 1);
  }
  return deepest;
}

void check_outgoing(std::string_view text) {
  nlohmann::json value = nlohmann::json::parse(text, nullptr, false);
  if (value.is_discarded()) return;
  const std::size_t depth = depth_of(value);
  for (std::size_t levels : {std::size_t{0}, std::size_t{1}, depth, qv::common::kMaxJsonDepth}) {
    if (qv::common::nested_deeper_than(value, levels) != (depth > levels)) __builtin_trap();
  }
  if (depth > qv::common::kMaxJsonDepth) return;  // refused before it is ever written
  const std::string line = qv::common::compact_json_sorted(value);
  if (line.find('\n') != std::string::npos) __builtin_trap();
  const nlohmann::json again = nlohmann::json::parse(line, nullptr, false);
  if (again.is_discarded() || qv::common::compact_json_sorted(again) != line) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::uint8_t mode = data[0];
  const std::string_view input(reinterpret_cast<const char*>(data + 1), size - 1);
  const std::size_t piece = 1 + (mode & 0x3F) * ((mode & 0x40) ? 131 : 1);
  if ((mode & 0xC0) == 0xC0 && !input.empty()) {
    // One line near the cap: the run's length is the cap - 4 to the cap + 3, and the bytes
    // around it (line breaks, carriage returns, other lines) come from the input.
    const std::size_t run = kMaxLineBytes - 4 + static_cast<unsigned char>(input[0]) % 8;
    const std::string_view rest = input.substr(1);
    std::string stream(rest.substr(0, rest.size() / 2));
    stream.append(run, 'x');
    stream += rest.substr(rest.size() / 2);
    check_lines(stream, (1 + (mode & 0x3F)) * 509);
    return 0;
  }
  check_lines(input, piece);
  check_outgoing(input);
  return 0;
}
