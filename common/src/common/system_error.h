// The text of an operating-system error as the player sees it: the system's own
// description, then " (os error N)".
#pragma once

#include <string>
#include <system_error>

namespace qv::common {

// An operating-system error kept as its number; `text()` words it.
struct SystemError {
  int code = 0;

  std::string text() const;

  // The error of the last failed system call (errno).
  static SystemError last();
  static SystemError from(const std::error_code& ec);
};

// "No such file or directory (os error 2)".
std::string os_error_text(int code);

}  // namespace qv::common
