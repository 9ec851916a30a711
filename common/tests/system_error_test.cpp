/*
 * Checks that a system error number turns into its description followed by the number, and that
 * the latest failure is picked up from errno.
 */
#include "common/system_error.h"

#include <fcntl.h>

#include <cerrno>

#include <gtest/gtest.h>

namespace qv::common {
namespace {

TEST(SystemError, WordsTheSystemsDescriptionAndNumber) {
  EXPECT_EQ(SystemError{2}.text(), "No such file or directory (os error 2)");
  EXPECT_EQ(SystemError{13}.text(), "Permission denied (os error 13)");
  EXPECT_EQ(SystemError::from(std::make_error_code(std::errc::not_a_directory)).text(),
            "Not a directory (os error 20)");
}

TEST(SystemError, LastTakesErrno) {
  ASSERT_LT(::open("/nonexistent/really/not/here", O_RDONLY), 0);
  // Nothing that could overwrite errno may come between the failed open and this read.
  EXPECT_EQ(SystemError::last().code, ENOENT);
}

}  // namespace
}  // namespace qv::common
