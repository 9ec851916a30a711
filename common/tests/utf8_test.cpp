#include "common/utf8.h"

#include <gtest/gtest.h>

namespace qv::common {
namespace {

constexpr std::string_view kFffd = "\xEF\xBF\xBD";

std::string r(int n) {
  std::string s;
  for (int i = 0; i < n; ++i) s += kFffd;
  return s;
}

struct LossyCase {
  std::string_view name;
  std::string input;
  std::string expected;
};

TEST(Utf8Lossy, ReplacesEachMaximalSubpart) {
  const LossyCase cases[] = {
      {"ascii", "abc", "abc"},
      {"valid multibyte", "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80",
       "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80"},
      {"lone continuation",
       "a\x80"
       "b",
       "a" + r(1) + "b"},
      {"two continuations", "\x80\xBF", r(2)},
      {"truncated three-byte",
       "\xE2\x82"
       "a",
       r(1) + "a"},
      {"truncated four-byte at end", "\xF0\x9F\x98", r(1)},
      {"overlong two-byte lead", "\xC0\xAF", r(2)},
      {"surrogate", "\xED\xA0\x80", r(3)},
      {"above U+10FFFF", "\xF4\x90\x80\x80", r(4)},
      {"invalid lead F5", "\xF5\x80", r(2)},
      {"E0 with low second byte", "\xE0\x80\x80", r(3)},
      {"unicode example", "\x61\xF1\x80\x80\xE1\x80\xC2\x62\x80\x63\x80\xBF\x64",
       "a" + r(1) + r(1) + r(1) + "b" + r(1) + "c" + r(2) + "d"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(utf8_lossy(c.input), c.expected) << c.name;
    EXPECT_EQ(is_valid_utf8(c.input), c.input == c.expected) << c.name;
  }
}

TEST(IsValidUtf8, FindsAFaultAfterAnyRunOfAscii) {
  // The check steps over ASCII in blocks; a bad or a good sequence may start anywhere
  // relative to a block, and a sequence may straddle two blocks.
  for (size_t prefix = 0; prefix <= 17; ++prefix) {
    const std::string ascii(prefix, 'a');
    EXPECT_FALSE(is_valid_utf8(ascii + "\xFF" + "bcdefghij")) << prefix;
    EXPECT_FALSE(is_valid_utf8(ascii + "\xE2\x82")) << prefix;
    EXPECT_FALSE(is_valid_utf8(ascii + "\xED\xA0\x80zzzzzzzz")) << prefix;
    EXPECT_TRUE(is_valid_utf8(ascii + "\xE2\x82\xAC" + "12345678")) << prefix;
    EXPECT_TRUE(is_valid_utf8(ascii)) << prefix;
  }
}

TEST(TrimWhiteSpace, UsesTheUnicodeProperty) {
  EXPECT_EQ(trim_white_space("  a b \t\r\n"), "a b");
  EXPECT_EQ(trim_white_space("\xC2\xA0x\xE3\x80\x80"), "x");      // NBSP, ideographic space
  EXPECT_EQ(trim_white_space("\xE2\x80\x83x\xC2\x85"), "x");      // em space, NEL
  EXPECT_EQ(trim_white_space("\xE2\x80\x8Bx"), "\xE2\x80\x8Bx");  // zero width space stays
  EXPECT_EQ(trim_white_space("\xEF\xBB\xBFx"), "\xEF\xBB\xBFx");  // a byte-order mark stays
  EXPECT_EQ(trim_white_space(" \xE2\x80\xA8 "), "");
  EXPECT_EQ(trim_white_space(""), "");
}

TEST(WhiteSpaceLength, MeasuresOneCharacterWhereItBegins) {
  const std::string text =
      "a\tb\xC2\xA0"
      "c\xE3\x80\x80"
      "d\xE2\x80\x8B"
      "e\xC2";
  EXPECT_EQ(white_space_length(text, 0), 0u);   // a
  EXPECT_EQ(white_space_length(text, 1), 1u);   // tab
  EXPECT_EQ(white_space_length(text, 3), 2u);   // no-break space
  EXPECT_EQ(white_space_length(text, 4), 0u);   // inside it
  EXPECT_EQ(white_space_length(text, 6), 3u);   // ideographic space
  EXPECT_EQ(white_space_length(text, 10), 0u);  // zero width space is none
  EXPECT_EQ(white_space_length(text, 14), 0u);  // a lead byte cut short
  EXPECT_EQ(white_space_length(text, 15), 0u);  // past the end
}

TEST(EqualsAsciiCi, FoldsOnlyAsciiLetters) {
  EXPECT_TRUE(equals_ascii_ci("NickName", "nickname"));
  EXPECT_FALSE(equals_ascii_ci("nickname", "nickname "));
  EXPECT_FALSE(equals_ascii_ci("\xC3\x89", "\xC3\xA9"));
  EXPECT_FALSE(equals_ascii_ci("[", "{"));
  EXPECT_EQ(ascii_lower("PPSSPPWindows64.EXE [@Z\xC3\x89]"), "ppssppwindows64.exe [@z\xC3\x89]");
}

}  // namespace
}  // namespace qv::common
