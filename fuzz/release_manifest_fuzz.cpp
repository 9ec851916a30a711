// The release manifest as the launcher reads a response body: decoded as UTF-8 (invalid
// sequences replaced), then read by the strict reader. Whatever the bytes, reading gives a
// manifest or one positioned line; a manifest is only ever read from valid JSON, and holds
// exactly the values a general JSON parser finds under the field's one name that appeared.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "common/utf8.h"
#include "feed/manifest.h"

namespace {

using nlohmann::json;
using qv::feed::InstallerEntry;
using qv::feed::Manifest;
using qv::feed::PatchEntry;

void check(bool condition) {
  if (!condition) __builtin_trap();
}

// The value of a field given by one of its names (the reader refuses a second one), or, in
// the array form, by its position.
const json* field(const json& record, size_t position, std::vector<std::string_view> names) {
  if (record.is_array()) return position < record.size() ? &record[position] : nullptr;
  const json* found = nullptr;
  for (auto name : names) {
    auto it = record.find(std::string(name));
    if (it == record.end()) continue;
    check(found == nullptr);
    found = &*it;
  }
  return found;
}

void check_text(const json* value, const std::string& read) {
  check(value != nullptr && value->is_string() && value->get_ref<const std::string&>() == read);
}

void check_optional_text(const json* value, const std::optional<std::string>& read) {
  if (value == nullptr || value->is_null()) return check(!read);
  check(read.has_value());
  check_text(value, *read);
}

void check_patch(const json& j, const PatchEntry& p) {
  check(j.is_object() || j.is_array());
  check_text(field(j, 0, {"version"}), p.version);
  const json* channel = field(j, 1, {"channel"});
  if (channel)
    check_text(channel, p.channel);
  else
    check(p.channel.empty());
  check_text(field(j, 2, {"url"}), p.url);
  check_text(field(j, 3, {"zip_md5"}), p.zip_md5);
  check_text(field(j, 4, {"patched_iso_md5"}), p.patched_iso_md5);
  const json* reset = field(j, 5, {"require_save_reset", "requireSaveReset", "RequireSaveReset"});
  check(reset ? reset->is_boolean() && reset->get<bool>() == p.require_save_reset
              : !p.require_save_reset);
  const json* notes = field(j, 6, {"patch_notes", "notes", "patchNotes"});
  if (!notes) {
    check(p.patch_notes.empty());
  } else {
    check(notes->is_array() && notes->size() == p.patch_notes.size());
    for (size_t i = 0; i < p.patch_notes.size(); ++i) check_text(&(*notes)[i], p.patch_notes[i]);
  }
  check_optional_text(field(j, 7, {"notes_url", "notesUrl", "changelogUrl"}), p.notes_url);
}

void check_installer(const json* j, const std::optional<InstallerEntry>& entry) {
  if (j == nullptr || j->is_null()) return check(!entry);
  check(entry.has_value() && (j->is_object() || j->is_array()));
  check_text(field(*j, 0, {"version"}), entry->version);
  check_text(field(*j, 1, {"url"}), entry->url);
  check_optional_text(field(*j, 2, {"md5"}), entry->md5);
}

// A decimal number that is all of `s`.
size_t number(std::string_view s) {
  check(!s.empty() && s.size() < 20 && s.find_first_not_of("0123456789") == s.npos);
  return std::stoull(std::string(s));
}

// One line, "... at line L column C", with L and C a place inside the text.
void check_failure_line(const std::string& text, std::string_view error) {
  check(error.find('\n') == error.npos);
  const size_t column_word = error.rfind(" column ");
  check(column_word != error.npos);
  const size_t column = number(error.substr(column_word + 8));
  error = error.substr(0, column_word);
  const size_t line_word = error.rfind(" at line ");
  check(line_word != error.npos && line_word > 0);
  const size_t line = number(error.substr(line_word + 9));
  check(line >= 1);
  size_t start = 0;
  for (size_t l = 1; l < line; ++l) {
    start = text.find('\n', start);
    check(start != std::string::npos);
    ++start;
  }
  const size_t end = text.find('\n', start);
  check(column <= (end == std::string::npos ? text.size() : end) - start);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text = qv::common::utf8_lossy({reinterpret_cast<const char*>(data), size});
  auto manifest = qv::feed::read_manifest(text);
  if (!manifest) {
    check_failure_line(text, manifest.error());
    return 0;
  }
  // The strict reader accepts less than a general parser (no byte-order mark, no repeated
  // fields), never more.
  const json j = json::parse(text, nullptr, false);
  check(!j.is_discarded());
  check(j.is_object() || j.is_array());
  const json* patch = field(j, 0, {"patch"});
  check(patch != nullptr);
  check_patch(*patch, manifest->patch);
  check_installer(field(j, 1, {"installer"}), manifest->installer);
  return 0;
}
