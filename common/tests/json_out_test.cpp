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
  // Escapes at every place within the eight-byte steps, and plain runs across them.
  const std::string mixed = all_ascii + "\xC3\xA9" + all_ascii;
  for (std::size_t start = 0; start < 16; ++start) {
    for (std::size_t length : {std::size_t{7}, std::size_t{8}, std::size_t{9}, std::size_t{40}}) {
      const std::string text = mixed.substr(start * 13, length);
      EXPECT_EQ(appended(text), "prefix:" + compact_json(text)) << start << " " << length;
    }
  }
}

}  // namespace
}  // namespace qv::common
