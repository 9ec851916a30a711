#include "common/system_error.h"

#include <cerrno>
#include <cstring>

namespace qv::common {

std::string os_error_text(int code) {
  char buffer[256];
  // GNU strerror_r returns the text it chose, which may not be `buffer`.
  const char* description = strerror_r(code, buffer, sizeof buffer);
  return std::string(description) + " (os error " + std::to_string(code) + ")";
}

std::string SystemError::text() const {
  return os_error_text(code);
}

SystemError SystemError::last() {
  return SystemError{errno};
}

SystemError SystemError::from(const std::error_code& ec) {
  return SystemError{ec.value()};
}

}  // namespace qv::common
