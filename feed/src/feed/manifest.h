// The release manifest ("latest.json" on the release server): which patch is current, where
// its package lies and how to prove it, whether it calls for a save-data reset, its notes,
// and optionally which launcher installer is current.
//
// Values are kept exactly as published; the operations that use a field apply their own
// tests. Keys are snake_case; a few fields also accept older spellings, for reading only.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"

namespace qv::feed {

struct PatchEntry {
  std::string version;
  std::string channel;  // "" when not published
  std::string url;
  std::string zip_md5;
  std::string patched_iso_md5;
  bool require_save_reset = false;
  std::vector<std::string> patch_notes;
  std::optional<std::string> notes_url;
};

// The launcher's own installer.
struct InstallerEntry {
  std::string version;
  std::string url;
  std::optional<std::string> md5;
};

struct Manifest {
  PatchEntry patch;
  std::optional<InstallerEntry> installer;
};

// Any thread. Reads a whole document (the response body as text). The failure is one line:
// the problem, then " at line L column C" ("missing field `url` at line 9 column 3").
Result<Manifest, std::string> read_manifest(std::string_view text);

}  // namespace qv::feed
