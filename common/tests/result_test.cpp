// The result type never takes an error for a value: an error needs its Err wrapper, and where
// the value's type is the error's own, the value needs its Value wrapper.
#include "common/result.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include "common/utf8.h"

namespace qv {
namespace {

// Whether `return {arg};` compiles in a function returning R.
template <class R>
void returns(R);
template <class R, class A>
concept CopyListInitializable = requires(A&& arg) {
  returns<R>({std::forward<A>(arg)});
};

using Text = Result<std::string, std::string>;
using Path = Result<std::filesystem::path, std::string>;

// A bare error is refused on both sides, even where it would convert to the value's type.
static_assert(!std::is_convertible_v<std::string, Text>);
static_assert(!std::is_constructible_v<Text, std::string>);
static_assert(!std::is_convertible_v<const std::string&, Text>);
static_assert(!std::is_convertible_v<std::string, Path>);
static_assert(!std::is_convertible_v<std::string, Result<std::optional<std::string>, std::string>>);
static_assert(!std::is_convertible_v<int, Result<long, int>>);
// Nor does anything that converts to the error's type turn into a value by converting to the
// value's type as well: a failure text returned as a flag would be success holding true, and a
// braced text returned as a path would be success holding a path of that name.
using Flag = Result<bool, std::string>;
static_assert(!std::is_convertible_v<const char*, Flag>);
static_assert(!std::is_constructible_v<Flag, const char (&)[15]>);
static_assert(!CopyListInitializable<Result<std::string_view, std::string>, const char*>);
static_assert(!CopyListInitializable<Path, const char (&)[15]>);
static_assert(!CopyListInitializable<Path, std::string>);
static_assert(!CopyListInitializable<Flag, const char*>);
// The wrappers say which side a text is on.
static_assert(std::is_convertible_v<Err<std::string>, Text>);
static_assert(std::is_convertible_v<Value<std::string>, Text>);
static_assert(std::is_convertible_v<Err<const char*>, Path>);
// A value of another type than the error's converts as it is.
static_assert(std::is_convertible_v<std::filesystem::path, Path>);
static_assert(std::is_convertible_v<long, Result<long, int>>);
static_assert(std::is_convertible_v<bool, Flag>);
static_assert(
    CopyListInitializable<Result<std::optional<std::string>, std::string>, std::nullopt_t>);
// The value's own type is a value even where it converts to the error's (a path to a text).
static_assert(std::is_convertible_v<std::filesystem::path, std::string>);
static_assert(CopyListInitializable<Path, std::filesystem::path>);

Text lower(const Text& given) {
  if (!given) return Err{given.error()};
  return Value{common::ascii_lower(*given)};
}

TEST(Result, PropagatedErrorStaysAnErrorWhenTheTypesAreEqual) {
  const Text failed = lower(Err{std::string("Could not read")});
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error(), "Could not read");

  const Text passed = lower(Value{std::string("ULUS-10297")});
  ASSERT_TRUE(passed);
  EXPECT_EQ(*passed, "ulus-10297");
}

TEST(Result, ErrorOfATypeTheValueConvertsFromStaysAnError) {
  const Path failed = Err{std::string("not a file")};
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error(), "not a file");
  const Path found = std::filesystem::path("/games/fft.iso");
  ASSERT_TRUE(found);
  EXPECT_EQ(found->filename(), "fft.iso");
}

// Passing an error on with TRY: the value when there is one, the same error otherwise, even
// where the value's type and the error's are the same.
Text lower_through_try(const Text& given) {
  std::string text = TRY(given);
  return Value{common::ascii_lower(text)};
}

struct Named {
  std::string name;
};
Result<int, Named> named_length(const Text& given) {
  const std::string text = TRY_MAP(given, [](const std::string& e) { return Named{"read: " + e}; });
  return static_cast<int>(text.size());
}

Status<std::string> checked(bool good) {
  if (!good) return Err{std::string("bad")};
  return Ok{};
}
Result<int, std::string> counted(bool good, int& reached) {
  TRY(checked(good));
  ++reached;
  return 1;
}

// A move-only value comes out of TRY by moving, once.
Result<std::unique_ptr<int>, std::string> boxed(int n) {
  if (n < 0) return Err{std::string("negative")};
  return std::make_unique<int>(n);
}
Result<int, std::string> unboxed(int n) {
  std::unique_ptr<int> box = TRY(boxed(n));
  return *box;
}

TEST(Result, TryPassesTheErrorOnAndYieldsTheValue) {
  ASSERT_FALSE(lower_through_try(Err{std::string("Could not read")}));
  EXPECT_EQ(lower_through_try(Err{std::string("Could not read")}).error(), "Could not read");
  EXPECT_EQ(*lower_through_try(Value{std::string("ULUS")}), "ulus");

  EXPECT_EQ(named_length(Err{std::string("gone")}).error().name, "read: gone");
  EXPECT_EQ(*named_length(Value{std::string("four")}), 4);

  int reached = 0;
  EXPECT_EQ(counted(false, reached).error(), "bad");
  EXPECT_EQ(reached, 0);
  EXPECT_EQ(*counted(true, reached), 1);
  EXPECT_EQ(reached, 1);

  EXPECT_EQ(*unboxed(7), 7);
  EXPECT_EQ(unboxed(-1).error(), "negative");
}

}  // namespace
}  // namespace qv
