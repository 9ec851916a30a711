/*
 * Substitutes byte by byte, so the length is kept and different names can meet: `a:b` and `a?b`
 * both give `a-b`.
 */
#include "core/file_names.h"

namespace qv::core {

std::string sanitize_file_name(std::string_view name) {
  std::string out(name);
  for (char& c : out) {
    switch (c) {
      case '\\':
      case '/':
      case ':':
      case '*':
      case '?':
      case '"':
      case '<':
      case '>':
      case '|':
      case '\0':
        c = '-';
        break;
      default:
        break;
    }
  }
  return out;
}

}  // namespace qv::core
