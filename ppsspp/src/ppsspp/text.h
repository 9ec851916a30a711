// Text helpers of the emulator module: splitting console printouts and settings files into
// lines and words.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace qv::ppsspp {

// Lines split at line feeds, a carriage return before a line feed dropped; a final line feed
// does not start another line, and an empty text has no lines.
std::vector<std::string_view> split_lines(std::string_view text);

// Words of a line split at runs of Unicode white space (the console programs' column gaps,
// which a console's code page may map to a no-break or an ideographic space).
std::vector<std::string_view> split_words(std::string_view line);

}  // namespace qv::ppsspp
