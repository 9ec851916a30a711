/*
 * Turns a `SwapRecord` into JSON text and back, so that a save swap can be recovered by a later
 * run. Writing trusts the record it is given, while reading checks everything: field types,
 * absolute paths, private staging names, and identities that fit the phase. The checks run from
 * the common fields to those of the record's kind, and the first one that fails returns a sentence
 * naming the problem. A record is thus accepted whole or not at all.
 */
#include "ppsspp/swap_record.h"

#include <algorithm>

#include <nlohmann/json.hpp>

#include "common/publish.h"
#include "ppsspp/savedata.h"

namespace qv::ppsspp {

namespace {

namespace fs = std::filesystem;
using nlohmann::ordered_json;

constexpr char kHex[] = "0123456789ABCDEF";

// JSON text must be valid UTF-8, but a path may hold any bytes, so everything outside printable
// ASCII is written as "%XX". The byte 0xC3 becomes "%C3", from digit 12 and digit 3. "%" itself
// becomes "%25", which keeps decoding unambiguous.
std::string path_to_text(const fs::path& path) {
  std::string out;
  // Unsigned, because a negative `char` would give a wrong index into `kHex` after the shift.
  for (unsigned char c : path.native()) {
    if (c == '%' || c < 0x20 || c > 0x7E) {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

// Accepts upper case only, matching what `path_to_text` writes; "%c3" is refused.
int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::optional<fs::path> path_from_text(std::string_view text) {
  std::string bytes;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      bytes += text[i];
      continue;
    }
    // Both digits must exist: "%4" at the end of the text is refused, while "%41" just fits.
    if (i + 2 >= text.size()) return std::nullopt;
    const int high = hex_digit(text[i + 1]), low = hex_digit(text[i + 2]);
    if (high < 0 || low < 0) return std::nullopt;
    bytes += static_cast<char>(high * 16 + low);
    // Skips the two digits; the loop's own step passes the "%".
    i += 2;
  }
  // "%00" decodes to a zero byte, at which system calls would cut the path short and so act on a
  // different file.
  if (bytes.find('\0') != std::string::npos) return std::nullopt;
  return fs::path(bytes);
}

// Written as [device, inode], or as null when the identity is not known. Both stay integers, so
// large inodes lose no digits.
ordered_json id_to_json(const std::optional<common::FileId>& id) {
  if (!id) return nullptr;
  return ordered_json::array({id->device, id->inode});
}

ordered_json optional_path(const std::optional<fs::path>& path) {
  if (!path) return nullptr;
  return path_to_text(*path);
}

// Reading: each step names what is wrong.
using Why = std::string;

// The pointer leads into `object`, so the parsed document must outlive it.
Result<const ordered_json*, Why> member(const ordered_json& object, const char* key) {
  const auto it = object.find(key);
  if (it == object.end()) return Err{Why("missing field `") + key + "`"};
  return &*it;
}

Result<fs::path, Why> absolute_path(const ordered_json& object, const char* key) {
  const ordered_json* value = TRY(member(object, key));
  if (!value->is_string()) return Err{Why("`") + key + "` is not text"};
  auto path = path_from_text(value->get_ref<const std::string&>());
  // A file name is required because later checks compare it: "/" and "/saves/" are both refused.
  if (!path || !path->is_absolute() || !path->has_filename())
    return Err{Why("`") + key + "` is not an absolute path"};
  return *path;
}

Result<std::optional<fs::path>, Why> optional_absolute_path(const ordered_json& object,
                                                            const char* key) {
  const ordered_json* value = TRY(member(object, key));
  // Only an explicit null means none; a field that is absent altogether is an error.
  if (value->is_null()) return std::optional<fs::path>();
  return std::optional<fs::path>(TRY(absolute_path(object, key)));
}

Result<std::optional<common::FileId>, Why> optional_id(const ordered_json& object,
                                                       const char* key) {
  const ordered_json* value = TRY(member(object, key));
  if (value->is_null()) return std::optional<common::FileId>();
  // The size is tested before the elements are indexed, since indexing a const array past its end
  // is undefined. Negative numbers and fractions are refused as well.
  if (!value->is_array() || value->size() != 2 || !(*value)[0].is_number_unsigned() ||
      !(*value)[1].is_number_unsigned())
    return Err{Why("`") + key + "` is not a device and an inode"};
  return std::optional<common::FileId>(
      common::FileId{(*value)[0].get<std::uint64_t>(), (*value)[1].get<std::uint64_t>()});
}

// A staged name must be one of ours beside what it stands for.
bool private_beside(const fs::path& staged, const fs::path& folder, std::string_view name) {
  return staged.parent_path() == folder &&
         common::is_private_sibling(staged.filename().native(), name);
}

// Needs `save` and `phase` already set in `record`, as both take part in the checks.
Result<SwapRecord, Why> folder_record(const ordered_json& json, SwapRecord record) {
  record.staged = TRY(absolute_path(json, "staged"));
  record.aside = TRY(absolute_path(json, "aside"));
  record.staged_id = TRY(optional_id(json, "stagedId"));
  record.old_id = TRY(optional_id(json, "oldId"));
  // Taken from the staged path, so the first check below tests only its name, while `aside` must
  // also share its parent.
  const fs::path holder = record.staged.parent_path();
  const std::string name = record.save.filename().native();
  if (!private_beside(record.staged, holder, name) || !private_beside(record.aside, holder, name))
    return Err{Why("the staged and moved-aside folders are not private names of the save")};
  if (record.staged == record.aside) return Err{Why("the staged and moved-aside folders are one")};
  const bool swapping = record.phase == SwapRecord::Phase::Swapping;
  // While staging, neither identity may be present. While swapping, the staged folder's is
  // required and the old folder's is optional.
  if (swapping != record.staged_id.has_value() || (!swapping && record.old_id))
    return Err{Why("the folders' identities do not match the phase")};
  return record;
}

Result<SwapRecord, Why> files_record(const ordered_json& json, SwapRecord record) {
  const ordered_json* files = TRY(member(json, "files"));
  // No more entries than there are save files, and at least one; together with the duplicate check
  // below, each save file appears at most once.
  if (!files->is_array() || files->empty() || files->size() > kSaveFiles.size())
    return Err{Why("`files` is not a list of save files")};
  const bool swapping = record.phase == SwapRecord::Phase::Swapping;
  for (const auto& file : *files) {
    if (!file.is_object()) return Err{Why("a file is not an object")};
    const ordered_json* name = TRY(member(file, "name"));
    // The type test comes first because `get` throws on a value that is not text.
    if (!name->is_string() || std::find(kSaveFiles.begin(), kSaveFiles.end(),
                                        name->get<std::string>()) == kSaveFiles.end())
      return Err{Why("a file's `name` is not a save file")};
    // Each value read before the entry is made: a return out of a half-built aggregate would
    // not free what it already holds.
    fs::path staged = TRY(absolute_path(file, "staged"));
    std::optional<common::FileId> id = TRY(optional_id(file, "id"));
    SwapRecord::File entry{name->get<std::string>(), std::move(staged), id};
    // Each staged file must lie directly in the save folder, under a private form of the name it
    // will replace.
    if (!private_beside(entry.staged, record.save, entry.name))
      return Err{Why("a staged file is not a private name beside its save file")};
    // Staged files have identities exactly when the phase is swapping, the same rule as for a
    // staged folder.
    if (swapping != entry.id.has_value())
      return Err{Why("a file's identity does not match the phase")};
    for (const auto& earlier : record.files)
      if (earlier.name == entry.name) return Err{Why("a save file is named twice")};
    record.files.push_back(std::move(entry));
  }
  // Absent from the records of earlier versions, which never made the save folder.
  if (const auto made = json.find("madeSaveFolder"); made != json.end()) {
    if (!made->is_boolean()) return Err{Why("`madeSaveFolder` is not true or false")};
    record.made_save_folder = made->get<bool>();
  }
  return record;
}

Result<SwapRecord, Why> record_from(const ordered_json& json) {
  if (!json.is_object()) return Err{Why("not an object")};
  SwapRecord record;
  const ordered_json* kind = TRY(member(json, "kind"));
  const ordered_json* phase = TRY(member(json, "phase"));
  // Comparing with a number or null is just false, so a `kind` of the wrong type ends up as
  // unknown.
  if (*kind == "folder")
    record.kind = SwapRecord::Kind::Folder;
  else if (*kind == "files")
    record.kind = SwapRecord::Kind::Files;
  else
    return Err{Why("unknown `kind`")};
  if (*phase == "staging")
    record.phase = SwapRecord::Phase::Staging;
  else if (*phase == "swapping")
    record.phase = SwapRecord::Phase::Swapping;
  else
    return Err{Why("unknown `phase`")};
  // Read before branching, because both kinds check their private names against `save`.
  record.save = TRY(absolute_path(json, "save"));
  record.backup = TRY(optional_absolute_path(json, "backup"));
  return record.kind == SwapRecord::Kind::Folder ? folder_record(json, std::move(record))
                                                 : files_record(json, std::move(record));
}

}  // namespace

// The field names and the two words for kind and phase must match what `record_from` reads, or a
// record left by a killed run could not be recovered.
std::string swap_record_to_json(const SwapRecord& record) {
  ordered_json out = ordered_json::object();
  const bool folder = record.kind == SwapRecord::Kind::Folder;
  out["kind"] = folder ? "folder" : "files";
  out["phase"] = record.phase == SwapRecord::Phase::Staging ? "staging" : "swapping";
  out["save"] = path_to_text(record.save);
  out["backup"] = optional_path(record.backup);
  if (folder) {
    out["staged"] = path_to_text(record.staged);
    out["aside"] = path_to_text(record.aside);
    out["stagedId"] = id_to_json(record.staged_id);
    out["oldId"] = id_to_json(record.old_id);
  } else {
    // An array, so the files keep the record's order when they are read back.
    ordered_json files = ordered_json::array();
    for (const auto& file : record.files) {
      ordered_json entry = ordered_json::object();
      entry["name"] = file.name;
      entry["staged"] = path_to_text(file.staged);
      entry["id"] = id_to_json(file.id);
      files.push_back(std::move(entry));
    }
    out["files"] = std::move(files);
    out["madeSaveFolder"] = record.made_save_folder;
  }
  return out.dump(2);
}

Result<SwapRecord, std::string> swap_record_from_json(std::string_view text) {
  // With exceptions off, bad input yields a discarded value, which turns a truncated record into
  // an ordinary error.
  const auto json = ordered_json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (json.is_discarded()) return Err{std::string("not JSON")};
  return record_from(json);
}

}  // namespace qv::ppsspp
