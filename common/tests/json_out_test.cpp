#include "common/json_out.h"

#include <gtest/gtest.h>

#include <string>

namespace qv::common {
namespace {

std::string appended(std::string_view text) {
  std::string out = "prefix:";
  append_json_string(out, text);
  return out;
}

TEST(AppendJsonString, EscapesAsTheJsonWritersDo) {
  // Every ASCII byte alone and in a run, then UTF-8 that must pass through untouched.
  std::string all_ascii;
  for (int c = 0; c < 128; ++c) {
    const std::string one(1, static_cast<char>(c));
    EXPECT_EQ(appended(one), "prefix:" + compact_json(one)) << c;
    all_ascii += one;
  }
  for (const std::string& text :
       {all_ascii, std::string(),
        std::string("Agrias \"the\" \\ Oaks \xC3\xA9\xE2\x9C\x93\xF0\x9F\x8E\xB2"),
        std::string("\x7F line\nbreak\r\n\ttab")}) {
    EXPECT_EQ(appended(text), "prefix:" + compact_json(text));
  }
  // Escapes at every place within the eight- and sixteen-byte steps, and plain runs across
  // them.
  const std::string mixed = all_ascii + "\xC3\xA9" + all_ascii;
  for (std::size_t start = 0; start < 16; ++start) {
    for (std::size_t length : {7, 8, 9, 15, 16, 17, 33, 40}) {
      const std::string text = mixed.substr(start * 13, length);
      EXPECT_EQ(appended(text), "prefix:" + compact_json(text)) << start << " " << length;
    }
  }
  // Every pattern of quotes and backslashes among sixteen plain bytes, and a plain tail.
  for (unsigned pattern = 0; pattern < (1u << 16); ++pattern) {
    std::string text = "glhf, see you on the map";
    for (unsigned i = 0; i < 16; ++i) {
      if (pattern >> i & 1) text[i] = (i + pattern) % 3 ? '"' : '\\';
    }
    ASSERT_EQ(appended(text), "prefix:" + compact_json(text)) << pattern;
  }
}

}  // namespace
}  // namespace qv::common
