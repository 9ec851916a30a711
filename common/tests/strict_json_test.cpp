/*
 * Runs JSON documents through a pair of nested record schemas and checks what comes out, down to
 * the exact wording and place of each error. The schemas tie member names to struct fields, the
 * outer one reading its two members with the inner one, so one document reaches required,
 * defaulted, aliased and null-accepting fields at two levels. Text goes through read_document,
 * whose errors end in a line and column; already parsed JSON goes through read_value, whose errors
 * have no place. The last tests check the phrases that type errors use for the value found.
 */
#include "common/strict_json.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace qv::common::json {
namespace {

// The optionals let a test tell a member that was absent from one that was given. The list has no
// such mark: left out or given as [], it ends up empty.
struct Inner {
  std::optional<std::string> name;
  std::optional<std::string> tag;
  std::optional<bool> on;
  std::vector<std::string> items;
  std::optional<std::string> link;
};

struct Outer {
  Inner inner;
  std::optional<Inner> extra;
};

// The order of the fields matters: a record may also be written as a list, whose elements are
// matched to fields by position, so moving a field changes what ["b","t"] means. The static is
// built on the first call and lives until the program ends, which keeps the returned reference
// valid.
const Schema<Inner>& inner_schema() {
  static const Schema<Inner> s{
      "struct Inner",
      {
          text_field("name", &Inner::name, Need::Required, Nulls::Refused),
          text_field("tag", &Inner::tag, Need::Defaulted, Nulls::Refused),
          flag_field("on", &Inner::on, Need::Defaulted, Nulls::Refused, {"On", "isOn"}),
          Field<Inner>{"items",
                       {},
                       Need::Defaulted,
                       [](Reader& r, Inner& out) -> Status<ReadError> {
                         auto v = r.text_list(Nulls::Refused);
                         if (!v) return Err{v.error()};
                         // The first star takes the optional out of the result, the second the
                         // list out of the optional. The second is sound because Nulls::Refused
                         // turns a null into an error, which has already been returned.
                         out.items = std::move(**v);
                         return Ok{};
                       }},
          text_field("link", &Inner::link, Need::Defaulted, Nulls::MeanNone),
      }};
  return s;
}

const Schema<Outer>& outer_schema() {
  static const Schema<Outer> s{"struct Outer",
                               {
                                   Field<Outer>{"inner",
                                                {},
                                                Need::Required,
                                                [](Reader& r, Outer& out) -> Status<ReadError> {
                                                  auto v = r.record(inner_schema(), Nulls::Refused);
                                                  if (!v) return Err{v.error()};
                                                  out.inner = std::move(**v);
                                                  return Ok{};
                                                }},
                                   Field<Outer>{"extra",
                                                {},
                                                Need::Defaulted,
                                                [](Reader& r, Outer& out) -> Status<ReadError> {
                                                  auto v =
                                                      r.record(inner_schema(), Nulls::MeanNone);
                                                  if (!v) return Err{v.error()};
                                                  // One star only: null is allowed here and arrives as
                                                  // an empty optional, which is stored as it is.
                                                  out.extra = std::move(*v);
                                                  return Ok{};
                                                }},
                               }};
  return s;
}

// Gives "ok" when the document is accepted, so a case that wrongly succeeds shows up as a mismatch
// instead of reading an error that isn't there.
std::string failure(std::string_view doc) {
  auto r = read_document(doc, outer_schema());
  return r ? std::string("ok") : r.error();
}

TEST(StrictJson, ReadsObjectsArraysAliasesAndDefaults) {
  // The unknown member zzz occurs twice and is skipped both times, whereas a repeated known field
  // is an error. The flag comes in under its alias isOn, and the nulls for link and extra both
  // mean none.
  auto r = read_document(
      R"( {"inner":{"name":"a","isOn":true,"items":["x","y"],"zzz":[{"q":[1,2.5e3,null]}],"zzz":0,"link":null},"extra":null} )",
      outer_schema());
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(r->inner.name, "a");
  EXPECT_EQ(r->inner.on, true);
  EXPECT_EQ(r->inner.items, (std::vector<std::string>{"x", "y"}));
  EXPECT_FALSE(r->inner.link);
  EXPECT_FALSE(r->extra);

  // Lists in place of objects: "b" and "t" fill name and tag, the first two fields of the schema.
  // The list may stop early because the fields after them are defaulted, so on stays empty; an
  // empty list fails, since name is required.
  auto positional = read_document(R"({"inner":["b","t"],"extra":["c"]})", outer_schema());
  ASSERT_TRUE(positional) << positional.error();
  EXPECT_EQ(positional->inner.tag, "t");
  EXPECT_FALSE(positional->inner.on);
  ASSERT_TRUE(positional->extra);
  EXPECT_EQ(positional->extra->name, "c");

  auto escapes = read_document(R"({"inner":{"name":"\u00e9\ud83d\ude00\n\/"}})", outer_schema());
  ASSERT_TRUE(escapes) << escapes.error();
  EXPECT_EQ(escapes->inner.name, "\xC3\xA9\xF0\x9F\x98\x80\n/");
}

// Columns count from 1 and name the last byte read when the fault was noticed. In
// {"inner":{"name":5}} the 5 is the 18th byte, so the error says column 18; null in its place ends
// at column 21. A duplicate is noticed at the closing quote of the second key, and is reported
// under the field's main name even if an alias was used. The number 18446744073709551616 is 2^64,
// one too large for an unsigned 64-bit integer, so it is described as floating point.
TEST(StrictJson, ErrorTextsCarryTheirPlace) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"", "EOF while parsing a value at line 1 column 0"},
      {"   ", "EOF while parsing a value at line 1 column 3"},
      {"\xEF\xBB\xBF{}", "expected value at line 1 column 1"},
      {R"({"inner":{"name":5}})",
       "invalid type: integer `5`, expected a string at line 1 column 18"},
      {R"({"inner":{"name":-7}})",
       "invalid type: integer `-7`, expected a string at line 1 column 19"},
      {R"({"inner":{"name":1.5}})",
       "invalid type: floating point `1.5`, expected a string at line 1 column 20"},
      {R"({"inner":{"name":18446744073709551616}})",
       "invalid type: floating point `1.8446744073709552e19`, expected a string at line 1 column "
       "37"},
      {R"({"inner":{"name":null}})", "invalid type: null, expected a string at line 1 column 21"},
      {R"({"inner":{"name":"a","on":"yes"}})",
       "invalid type: string \"yes\", expected a boolean at line 1 column 31"},
      {R"({"inner":{"name":"a","items":null}})",
       "invalid type: null, expected a sequence at line 1 column 33"},
      {R"({"inner":{"name":"a","items":[1]}})",
       "invalid type: integer `1`, expected a string at line 1 column 31"},
      {R"({"inner":{"name":[]}})", "invalid type: sequence, expected a string at line 1 column 18"},
      {R"({"inner":{"name":{}}})", "invalid type: map, expected a string at line 1 column 18"},
      {"{\n  \"inner\": 7\n}",
       "invalid type: integer `7`, expected struct Inner at line 2 column 12"},
      {"null", "invalid type: null, expected struct Outer at line 1 column 4"},
      {R"({"inner":{"name":"a","name":"b"}})", "duplicate field `name` at line 1 column 27"},
      {R"({"inner":{"name":"a","on":true,"isOn":false}})",
       "duplicate field `on` at line 1 column 37"},
      {R"({"inner":{}})", "missing field `name` at line 1 column 11"},
      {R"({"extra":null})", "missing field `inner` at line 1 column 14"},
      {R"({"inner":[]})",
       "invalid length 0, expected struct Inner with 5 elements at line 1 column 11"},
      {R"({"inner":["a","t",true,[],null,1]})", "trailing characters at line 1 column 32"},
      {R"({"inner":{"name":"a"}} x)", "trailing characters at line 1 column 24"},
      {R"({"inner":{"name":"a"}}{})", "trailing characters at line 1 column 23"},
      {R"({"inner":{"name":"a",}})", "trailing comma at line 1 column 22"},
      {R"({"inner":{"name":"a"})", "EOF while parsing an object at line 1 column 21"},
      {R"({"inner":{"name":"a)", "EOF while parsing a string at line 1 column 19"},
      {R"({"inner":{1:2}})", "key must be a string at line 1 column 11"},
      {R"({"inner" 5})", "expected `:` at line 1 column 10"},
      {R"({"inner":{"name":"a"} "x":1})", "expected `,` or `}` at line 1 column 23"},
      {R"({"inner":{"name":"a","items":["x" "y"]}})", "expected `,` or `]` at line 1 column 35"},
      {R"({"inner":{"name":"\q"}})", "invalid escape at line 1 column 20"},
      {R"({"inner":{"name":"a","zz":01}})", "invalid number at line 1 column 28"},
      {R"({"inner":{"name":"a","zz":tru}})", "expected ident at line 1 column 30"},
      // Inside a value that is skipped (an unknown field), lists and objects are held to the
      // same rules.
      {R"({"inner":{"name":"a","zz":[1,]}})", "trailing comma at line 1 column 30"},
      {R"({"inner":{"name":"a","zz":[1 2]}})", "expected `,` or `]` at line 1 column 30"},
      {R"({"inner":{"name":"a","zz":[[1],{"k":[]},)",
       "EOF while parsing a value at line 1 column 40"},
      {R"({"inner":{"name":"a","zz":{"k" 1}}})", "expected `:` at line 1 column 32"},
      {R"({"inner":{"name":"a","zz":{"k":1,}}})", "trailing comma at line 1 column 34"},
      {R"({"inner":{"name":"a","zz":{"k":1 "l":2}}})", "expected `,` or `}` at line 1 column 34"},
      {R"({"inner":{"name":"a","zz":{7:1}}})", "key must be a string at line 1 column 28"},
      {R"({"inner":{"name":"a","zz":{"k":[{"l":"\q"}]}}})", "invalid escape at line 1 column 40"},
      {R"({"inner":{"name":"a","zz":{"k":)", "EOF while parsing a value at line 1 column 31"},
  };
  for (const auto& [doc, expected] : cases) EXPECT_EQ(failure(doc), expected) << doc;
}

// Only the refusal is checked here, not its wording. A raw byte 01 must be written as an escape
// inside a JSON string, and FF occurs nowhere in valid UTF-8.
TEST(StrictJson, ControlCharactersAndInvalidUtf8InStringsFail) {
  EXPECT_NE(failure("{\"inner\":{\"name\":\"a\x01\"}}"), "ok");
  EXPECT_NE(failure("{\"inner\":{\"name\":\"\xFF\"}}"), "ok");
}

// Skipping an unknown field must also keep count of depth, or input like this could exhaust the
// stack. The three documents nest lists, objects and both in turn, 100000 levels each (the mixed
// one opens two per round). None is ever closed, so the expected text also shows that the limit is
// met before the end of input.
TEST(StrictJson, DeepNestingInSkippedValuesIsRefusedNotACrash) {
  std::string doc = R"({"inner":{"name":"a"},"junk":)" + std::string(100000, '[');
  EXPECT_NE(failure(doc).find("recursion limit exceeded"), std::string::npos);
  std::string objects = R"({"inner":{"name":"a"},"junk":)";
  for (int i = 0; i < 100000; ++i) objects += R"({"k":)";
  EXPECT_NE(failure(objects).find("recursion limit exceeded"), std::string::npos);
  std::string mixed = R"({"inner":{"name":"a"},"junk":)";
  for (int i = 0; i < 50000; ++i) mixed += R"([{"k":)";
  EXPECT_NE(failure(mixed).find("recursion limit exceeded"), std::string::npos);
}

TEST(StrictJson, ParsedValuesHaveNoPositionsAndLengthsAreCounted) {
  using nlohmann::json;
  auto wrong = read_value(json::parse(R"({"inner":{"name":5}})"), outer_schema());
  ASSERT_FALSE(wrong);
  EXPECT_EQ(wrong.error(), "invalid type: integer `5`, expected a string");

  auto null_record = read_value(json(nullptr), outer_schema());
  ASSERT_FALSE(null_record);
  EXPECT_EQ(null_record.error(), "invalid type: null, expected struct Outer");

  // Seven elements for five fields: with a parsed value the whole length is known and reported.
  // The text reader, given a sixth element, stops there with "trailing characters" instead.
  auto too_long =
      read_value(json::parse(R"({"inner":["a","t",true,[],null,1,2]})"), outer_schema());
  ASSERT_FALSE(too_long);
  EXPECT_EQ(too_long.error(), "invalid length 7, expected fewer elements in array");
}

// Floats keep a fraction, so 2.0 can't be mistaken for the integer 2, and strings are shown quoted
// with their inner quotes escaped. Lists and objects are named by kind alone, without their
// contents.
TEST(DescribeValue, NamesEachKindAsTypeErrorsDo) {
  using nlohmann::json;
  EXPECT_EQ(describe_value(json(nullptr)), "null");
  EXPECT_EQ(describe_value(json(true)), "boolean `true`");
  EXPECT_EQ(describe_value(json(5)), "integer `5`");
  EXPECT_EQ(describe_value(json(-5)), "integer `-5`");
  EXPECT_EQ(describe_value(json(2.0)), "floating point `2.0`");
  EXPECT_EQ(describe_value(json("a\"b")), "string \"a\\\"b\"");
  EXPECT_EQ(describe_value(json::array()), "sequence");
  EXPECT_EQ(describe_value(json::object()), "map");
}

}  // namespace
}  // namespace qv::common::json

namespace qv::common::json {
namespace {

// Moderate values are written out in full with at least one decimal, as 100000.0 and 0.001 are;
// very large or small ones take an exponent with no plus sign or padding zero, so 1e-7 and not
// 1e-07.
TEST(DescribeValue, LaysOutFloatsLikeTheReaderFamily) {
  const std::pair<double, std::string_view> cases[] = {
      {1.5, "floating point `1.5`"},
      {100000.0, "floating point `100000.0`"},
      {-0.25, "floating point `-0.25`"},
      {1e-7, "floating point `1e-7`"},
      {0.001, "floating point `0.001`"},
      {1e300, "floating point `1e300`"},
      {1.8446744073709552e19, "floating point `1.8446744073709552e19`"},
  };
  for (const auto& [v, text] : cases) EXPECT_EQ(describe_value(nlohmann::json(v)), text) << v;
}

}  // namespace
}  // namespace qv::common::json
