// Text helpers shared by every library: lossy UTF-8 decoding, White_Space trimming and ASCII
// case folding.
#pragma once

#include <string>
#include <string_view>

namespace qv::common {

// Returns `bytes` as valid UTF-8: each invalid sequence becomes U+FFFD, one replacement per
// maximal subpart of an ill-formed sequence (the Unicode "best practice" rule, as most
// decoders do it).
std::string utf8_lossy(std::string_view bytes);

// True when `bytes` is entirely well-formed UTF-8.
bool is_valid_utf8(std::string_view bytes);

// The length in bytes of the character at byte `at` of `text` when it has the Unicode
// White_Space property (1 to 3), else 0 (an invalid sequence there counts as no white space).
size_t white_space_length(std::string_view text, size_t at);

// Removes leading and trailing characters with the Unicode White_Space property.
// `text` must be valid UTF-8.
std::string_view trim_white_space(std::string_view text);

// ASCII-only case folding: A-Z become a-z, every other byte stays (UTF-8 sequences too).
char ascii_lower(char c);
std::string ascii_lower(std::string_view text);

// ASCII-only case-insensitive comparison (letters A-Z and a-z; nothing else folds).
bool equals_ascii_ci(std::string_view a, std::string_view b);

}  // namespace qv::common
