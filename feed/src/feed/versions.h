// How published versions are named, compared and trusted. Pure functions: no state, no files,
// no network; any thread.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "feed/manifest.h"

namespace qv::feed {

// The name under which a patch is installed and remembered: the version alone when the
// channel is empty, else the version, a blank and the channel with its first character in
// upper case ("1.4" + "beta" gives "1.4 Beta").
std::string patch_label(const PatchEntry& patch);

// A free version text as numbers: trimmed, leading lower-case "v"s dropped, split at every
// "." (empty pieces included). Never empty.
std::vector<std::uint64_t> parse_version(std::string_view text);

// One piece's leading ASCII digits as a number; 0 without digits or beyond 64 bits.
std::uint64_t parse_version_component(std::string_view piece);

// True when `a` is a greater version than `b`, number by number, missing numbers as 0.
bool is_newer(std::string_view a, std::string_view b);

// A quick look at the installer's address text: an http or https scheme in lower case,
// followed by something with a dot that is not a path.
bool url_looks_valid(const InstallerEntry& installer);

// Whether an installer entry may be used at all: its address looks valid, and it is https or
// carries a digest that proves the download.
bool installer_usable(const InstallerEntry& installer);

}  // namespace qv::feed
