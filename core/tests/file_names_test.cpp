#include "core/file_names.h"

#include <gtest/gtest.h>

namespace qv::core {
namespace {

TEST(SanitizeFileName, ReplacesForbiddenCharactersOnly) {
  const std::pair<std::string, std::string> cases[] = {
      {"FFT WotL - Quorvale", "FFT WotL - Quorvale"},
      {"a\\b/c:d*e?f\"g<h>i|j", "a-b-c-d-e-f-g-h-i-j"},
      {std::string("x\0y", 3), "x-y"},  // a NUL would cut the name short at the system call
      {" .. \t\x01 ", " .. \t\x01 "},   // blanks, dots and control characters stay
      {"", ""},
      {"Grüße ✓", "Grüße ✓"},
  };
  for (const auto& [label, expected] : cases) EXPECT_EQ(sanitize_file_name(label), expected);
}

}  // namespace
}  // namespace qv::core
