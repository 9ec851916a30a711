// The forms of the ZIP reader's errors, shared by the container reader and the check on each
// entry's output.
#pragma once

#include <string>
#include <utility>

#include "archive/zip.h"
#include "common/result.h"

namespace qv::archive::detail {

inline Err<ZipError> invalid(std::string detail) {
  return Err{ZipError{ZipErrorKind::Invalid, std::move(detail)}};
}
inline Err<ZipError> unsupported(std::string detail) {
  return Err{ZipError{ZipErrorKind::Unsupported, std::move(detail)}};
}

// An entry's name as the errors quote it.
inline std::string quoted(const std::string& name) {
  return "`" + name + "`";
}

}  // namespace qv::archive::detail
