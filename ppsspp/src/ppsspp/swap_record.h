// The record of one swap of the installed save, kept in the launcher's data folder while the
// swap goes on: everything a later run needs to finish or undo it without looking anything up
// on the memory stick (ppsspp/save_swap.h says how it is used).
//
// It is written as one JSON object. Paths are kept byte for byte: a byte outside printable
// ASCII, and "%" itself, as "%" and two hexadecimal digits.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/file_io.h"
#include "common/result.h"

namespace qv::ppsspp {

struct SwapRecord {
  // The save folder swapped whole for a new one made beside it, or its files renamed over one
  // by one where the folder cannot be moved.
  enum class Kind { Folder, Files };
  // What has been done: `Staging` until the new save is whole and flushed (nothing on the
  // memory stick has changed yet), `Swapping` from the moment before the first rename.
  enum class Phase { Staging, Swapping };

  struct File {
    std::string name;                  // one of the save files
    std::filesystem::path staged;      // its new content, beside it in the save folder
    std::optional<common::FileId> id;  // what the staged file is (`Swapping`)
    bool operator==(const File&) const = default;
  };

  Kind kind = Kind::Folder;
  Phase phase = Phase::Staging;
  std::filesystem::path save;                   // the save folder, links resolved
  std::optional<std::filesystem::path> backup;  // a whole backup of the save being replaced
  // Folder: where the new save is made, where the old one waits where two names cannot be
  // exchanged, and (`Swapping`) what the new folder is and what the old one was, if any.
  std::filesystem::path staged;
  std::filesystem::path aside;
  std::optional<common::FileId> staged_id;
  std::optional<common::FileId> old_id;
  // Files: each save file replaced, and whether the save folder was made for them (there was
  // none, and none could be moved in), so that undoing the swap removes it again.
  std::vector<File> files;
  bool made_save_folder = false;

  bool operator==(const SwapRecord&) const = default;
};

std::string swap_record_to_json(const SwapRecord& record);

// The record in `text`, or why it is none: not JSON, a field missing or of the wrong kind, a
// path that is not absolute, or a staged name that is not a private name beside what it
// replaces (so that a damaged record can never have anything else renamed or removed).
Result<SwapRecord, std::string> swap_record_from_json(std::string_view text);

}  // namespace qv::ppsspp
