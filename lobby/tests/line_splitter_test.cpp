/*
 * Runs a table of chunked streams through the splitter and compares the lines that come out and
 * the error, if one ends the stream. The rows move chunk borders through line feeds, carriage
 * returns and multi-byte characters, because the result must depend on the bytes and not on how
 * they were cut into chunks.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "lobby/lines.h"
#include "testing/split_lines.h"

namespace qv::lobby {
namespace {

// Exactly the longest line allowed, so one more byte has to fail. The line ending does not count:
// this text followed by a carriage return and a line feed still passes, even when each arrives in
// its own chunk.
const std::string kMax(kMaxLineBytes, 'x');

struct Case {
  const char* name;
  std::vector<std::string> chunks;
  // The lines expected before the end of the stream or before the error; those finished ahead of a
  // bad line still count.
  std::vector<std::string> lines;
  std::optional<LineError> error;
};

TEST(LineSplitter, CutsTheStreamIntoLines) {
  const Case cases[] = {
      {"empty stream", {}, {}, {}},
      {"one line", {"a\n"}, {"a"}, {}},
      {"crlf", {"a\r\n"}, {"a"}, {}},
      {"carriage return alone in the chunk before", {"a\r", "\n"}, {"a"}, {}},
      {"only one carriage return", {"a\r\r\n"}, {"a\r"}, {}},
      {"two in one chunk", {"a\nb\n"}, {"a", "b"}, {}},
      {"split over chunks", {"he", "ll", "o\nwo", "rld\n"}, {"hello", "world"}, {}},
      {"empty lines", {"\n\r\n"}, {"", ""}, {}},
      {"last line without line feed", {"a\nb"}, {"a", "b"}, {}},
      {"last line keeps its carriage return", {"a\r"}, {"a\r"}, {}},
      {"character split over chunks", {"\xc3", "\xa9\n"}, {"\xc3\xa9"}, {}},
      {"invalid byte", {"ok\n\xff\nnever\n"}, {"ok"}, LineError::NotUtf8},
      {"surrogate code point", {"\xed\xa0\x80\n"}, {}, LineError::NotUtf8},
      {"truncated character at the end", {"a\n\xc3"}, {"a"}, LineError::NotUtf8},
      {"characters right before line feeds",
       {"\xc3\xa9\n\xe2\x9c\x93\r\n"},
       {"\xc3\xa9", "\xe2\x9c\x93"},
       {}},
      {"character cut by a line feed", {"a\n\xc3\n\xa9\n"}, {"a"}, LineError::NotUtf8},
      {"invalid line after one finished from the chunk before",
       {"a", "b\nc\n\xff\nd\n"},
       {"ab", "c"},
       LineError::NotUtf8},
      {"the first failing line decides", {"ok\n" + kMax + "x\n\xff\n"}, {"ok"}, LineError::TooLong},
      {"longest line", {kMax + "\n"}, {kMax}, {}},
      {"longest line with crlf", {kMax + "\r\n"}, {kMax}, {}},
      {"longest line with crlf over chunks", {kMax, "\r", "\n"}, {kMax}, {}},
      {"one byte too long", {kMax + "x\n"}, {}, LineError::TooLong},
      {"too long over chunks", {"ok\n" + kMax, "xx"}, {"ok"}, LineError::TooLong},
      {"too long at the end", {kMax + "x"}, {}, LineError::TooLong},
  };
  for (const auto& c : cases) {
    // Names the row in a failure message, since all rows share the checks below.
    SCOPED_TRACE(c.name);
    const testing::SplitLines out = testing::split_lines(c.chunks);
    EXPECT_FALSE(out.empty_call);
    // Compared in failing rows too: "ok\n\xff\nnever\n" must give "ok" and then the error, with
    // nothing after the bad line.
    EXPECT_EQ(out.lines, c.lines);
    EXPECT_EQ(out.error, c.error);
  }
}

}  // namespace
}  // namespace qv::lobby
