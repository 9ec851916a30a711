/*
 * Describes the release manifest as tables that tie each JSON key to the member it fills and say
 * whether the key may be missing or null. The tables nest: kManifest refers to the two entry
 * tables, so they have to be defined before it. read_manifest hands that outermost table to the
 * shared JSON reader, which does the parsing and words the failure.
 */
#include "feed/manifest.h"

#include "common/strict_json.h"

namespace qv::feed {
namespace {

namespace json = common::json;
using json::Need;
using json::Nulls;

// The required keys are the ones the package download uses with no fallback of its own.
const json::Schema<PatchEntry> kPatchEntry{
    "struct PatchEntry",
    {
        json::text_field("version", &PatchEntry::version, Need::Required),
        json::text_field("channel", &PatchEntry::channel, Need::Defaulted),
        json::text_field("url", &PatchEntry::url, Need::Required),
        json::text_field("zip_md5", &PatchEntry::zip_md5, Need::Required),
        json::text_field("patched_iso_md5", &PatchEntry::patched_iso_md5, Need::Required),
        json::flag_field("require_save_reset", &PatchEntry::require_save_reset, Need::Defaulted,
                         {"requireSaveReset", "RequireSaveReset"}),
        json::text_list_field("patch_notes", &PatchEntry::patch_notes, Need::Defaulted,
                              {"notes", "patchNotes"}),
        json::text_field("notes_url", &PatchEntry::notes_url, Need::Defaulted, Nulls::MeanNone,
                         {"notesUrl", "changelogUrl"}),
    }};

const json::Schema<InstallerEntry> kInstallerEntry{
    "struct InstallerEntry",
    {
        json::text_field("version", &InstallerEntry::version, Need::Required),
        json::text_field("url", &InstallerEntry::url, Need::Required),
        json::text_field("md5", &InstallerEntry::md5, Need::Defaulted, Nulls::MeanNone),
    }};

// A manifest with no installer, or a null one, still reads and leaves the optional empty, so users
// must test it before looking inside.
const json::Schema<Manifest> kManifest{
    "struct Manifest",
    {
        json::record_field("patch", &Manifest::patch, kPatchEntry, Need::Required),
        json::record_field("installer", &Manifest::installer, kInstallerEntry, Need::Defaulted,
                           Nulls::MeanNone),
    }};

}  // namespace

Result<Manifest, std::string> read_manifest(std::string_view text) {
  return json::read_document(text, kManifest);
}

}  // namespace qv::feed
