// Reading the release manifest: every document below is read whole, and either reads or
// fails with exactly the one-line text a player would see after the lead-in.
#include "feed/manifest.h"

#include <gtest/gtest.h>

#include <string>

namespace qv::feed {
namespace {

// The four required patch fields, in a form that every case below extends.
const std::string kP = R"("version":"1.4","url":"u","zip_md5":"z","patched_iso_md5":"p")";

// `more` is either empty or starts with its own comma, since it directly follows the last field of
// kP. It begins after 71 characters, 10 of opening text and 61 of kP, which is how the expected
// columns arise: `,"channel":null` is 15 long, so its null ends at column 86. Changing kP shifts
// the columns of the cases built on it.
std::string patch_with(const std::string& more) {
  return R"({"patch":{)" + kP + more + "}}";
}

// A document that must be refused, with the complete message including line and column.
struct Failing {
  std::string document;
  std::string text;
};

// The column depends on the kind of failure. A scalar of the wrong type is reported at its last
// character, a list or map at its opening bracket, a repeated field at the closing quote of the
// second key, and a missing field at the bracket that closes its object. So `"patch_notes":{}`
// gives column 87, its opening brace, while `"patch_notes":null` gives 90, the final letter.
TEST(ManifestTest, FailuresNameTheProblemAndItsPlace) {
  // For arrays that are too short, the length in the message is the zero-based place of the first
  // required field left out: ["1.4"] and ["1.4","beta"] both give 2, because channel has a default
  // and url stands third. Surplus elements count as trailing characters from their first
  // character, so column 36 is the opening quote of "extra". Column 0 means that nothing has been
  // read on that line yet, as after a final line break.
  const Failing cases[] = {
      // Null only where a field may be none.
      {patch_with(R"(,"patch_notes":null)"),
       "invalid type: null, expected a sequence at line 1 column 90"},
      {patch_with(R"(,"channel":null)"),
       "invalid type: null, expected a string at line 1 column 86"},
      {R"({"patch":null})", "invalid type: null, expected struct PatchEntry at line 1 column 13"},
      // Types are never coerced.
      {R"({"patch":{"version":13,"url":"u"}})",
       "invalid type: integer `13`, expected a string at line 1 column 22"},
      {patch_with(R"(,"require_save_reset":"yes")"),
       "invalid type: string \"yes\", expected a boolean at line 1 column 98"},
      {patch_with(R"(,"require_save_reset":-0)"),
       "invalid type: integer `0`, expected a boolean at line 1 column 95"},
      {patch_with(R"(,"notes_url":1.5)"),
       "invalid type: floating point `1.5`, expected a string at line 1 column 87"},
      {patch_with(R"(,"patch_notes":["a",5])"),
       "invalid type: integer `5`, expected a string at line 1 column 92"},
      {patch_with(R"(,"patch_notes":{})"),
       "invalid type: map, expected a sequence at line 1 column 87"},
      {R"("latest")",
       "invalid type: string \"latest\", expected struct Manifest at line 1 column 8"},
      {R"({"patch":{)" + kP + R"(},"installer":5})",
       "invalid type: integer `5`, expected struct InstallerEntry at line 1 column 86"},
      // A field given twice, under any of its names, is reported right after the second key.
      {patch_with(R"(,"require_save_reset":false,"requireSaveReset":true)"),
       "duplicate field `require_save_reset` at line 1 column 117"},
      {patch_with(R"(,"patch_notes":[],"notes":["a"])"),
       "duplicate field `patch_notes` at line 1 column 96"},
      {R"({"patch":{"version":"1","version":"2"}})",
       "duplicate field `version` at line 1 column 33"},
      // Missing fields are found when their object closes; the first in table order counts.
      {R"({"patch":{"version":"1","patched_iso_md5":"p"}})",
       "missing field `url` at line 1 column 46"},
      {R"({"patch":{)" + kP + R"(},"installer":{"version":"0.14"}})",
       "missing field `url` at line 1 column 103"},
      {R"({"installer":null})", "missing field `patch` at line 1 column 18"},
      {"{}", "missing field `patch` at line 1 column 2"},
      // The array form.
      {R"({"patch":["1.4"]})",
       "invalid length 2, expected struct PatchEntry with 8 elements at line 1 column 16"},
      {"[]", "invalid length 0, expected struct Manifest with 2 elements at line 1 column 2"},
      {R"({"patch":["1.4","beta"]})",
       "invalid length 2, expected struct PatchEntry with 8 elements at line 1 column 23"},
      {R"([["1","","u","z","p",false,[],null,"extra"]])",
       "trailing characters at line 1 column 36"},
      {R"([["1","","u","z","p"],null,5])", "trailing characters at line 1 column 28"},
      // What may stand around the document.
      {"", "EOF while parsing a value at line 1 column 0"},
      {"   \n", "EOF while parsing a value at line 2 column 0"},
      {"\xEF\xBB\xBF" + patch_with(""), "expected value at line 1 column 1"},
      {"<!DOCTYPE html><html>Bad gateway</html>", "expected value at line 1 column 1"},
      {patch_with("") + " {}", "trailing characters at line 1 column 75"},
      {patch_with("") + "\nx", "trailing characters at line 2 column 1"},
      // Malformed JSON, including inside values that are skipped.
      {R"({"patch":)", "EOF while parsing a value at line 1 column 9"},
      {R"({"patch":{"version":"1")", "EOF while parsing an object at line 1 column 23"},
      {R"({"patch":{"version":"1)", "EOF while parsing a string at line 1 column 22"},
      {R"({"patch":{"notes":["a")", "EOF while parsing a list at line 1 column 22"},
      {R"({"patch" {}})", "expected `:` at line 1 column 10"},
      {R"({"patch":{"version":"1",}})", "trailing comma at line 1 column 25"},
      {R"({"date":1 "patch":{}})", "expected `,` or `}` at line 1 column 11"},
      {R"({"size":[1,2}})", "expected `,` or `]` at line 1 column 13"},
      {R"({"size":[1,]})", "trailing comma at line 1 column 12"},
      {R"({1:2})", "key must be a string at line 1 column 2"},
      {R"({"date":"\q"})", "invalid escape at line 1 column 11"},
      {R"({"size":01})", "invalid number at line 1 column 10"},
      {"{\n  \"patch\": {\n    \"version\": 13\n  }\n}",
       "invalid type: integer `13`, expected a string at line 3 column 17"},
  };
  for (const auto& c : cases) {
    auto m = read_manifest(c.document);
    // Ends the whole test at the first document that is wrongly accepted, because there would be
    // no error to compare below.
    ASSERT_FALSE(m) << c.document;
    EXPECT_EQ(m.error(), c.text) << c.document;
  }
}

// Leaving out an optional field and giving null where null is allowed must have the same result,
// so the three documents share one set of expectations. The last one also shows that blanks, line
// breaks and tabs may follow the document.
TEST(ManifestTest, MinimalDocumentTakesDefaults) {
  const std::string docs[] = {patch_with(""), R"({"patch":{)" + kP + R"(},"installer":null})",
                              patch_with(R"(,"notes_url":null)") + "\n  \r\n\t"};
  for (const auto& doc : docs) {
    auto m = read_manifest(doc);
    ASSERT_TRUE(m) << m.error();
    EXPECT_EQ(m->patch.version, "1.4");
    EXPECT_EQ(m->patch.channel, "");
    EXPECT_EQ(m->patch.url, "u");
    EXPECT_EQ(m->patch.zip_md5, "z");
    EXPECT_EQ(m->patch.patched_iso_md5, "p");
    EXPECT_FALSE(m->patch.require_save_reset);
    EXPECT_TRUE(m->patch.patch_notes.empty());
    EXPECT_FALSE(m->patch.notes_url);
    // In the second document installer is null, in the other two it is absent; both must read as
    // no installer.
    EXPECT_FALSE(m->installer);
  }
}

// Values come through unaltered: blanks around the version, upper-case digests and an empty digest
// all stay, so any trimming or checking is left to the users of the manifest. Unknown keys are
// skipped at both levels whatever they hold, and "size" may even appear twice, since only known
// fields are checked for duplicates.
TEST(ManifestTest, FullDocumentKeepsValuesAsPublished) {
  auto m = read_manifest(R"({
    "released": "2026-01-02", "patch": {
      "version": " 1.4 ", "channel": "beta", "url": "https://x/p.zip", "zip_md5": "ABC",
      "patched_iso_md5": "", "RequireSaveReset": true, "patchNotes": ["one", "two \u00e9"],
      "changelogUrl": "https://x/notes", "size": {"bytes": [1, 2, {"deep": null}]}, "size": 3
    },
    "installer": {"version": "0.14", "url": "https://x/setup.exe", "md5": null, "sha1": "-"}
  })");
  ASSERT_TRUE(m) << m.error();
  EXPECT_EQ(m->patch.version, " 1.4 ");
  EXPECT_EQ(m->patch.channel, "beta");
  EXPECT_EQ(m->patch.zip_md5, "ABC");
  EXPECT_EQ(m->patch.patched_iso_md5, "");
  EXPECT_TRUE(m->patch.require_save_reset);
  EXPECT_EQ(m->patch.patch_notes, (std::vector<std::string>{"one", "two \xC3\xA9"}));
  // Filled through the alias changelogUrl. An empty optional never equals a text, so this also
  // checks that the field is present.
  EXPECT_EQ(m->patch.notes_url, "https://x/notes");
  // Must be an ASSERT, as the lines below dereference the optional.
  ASSERT_TRUE(m->installer);
  EXPECT_EQ(m->installer->version, "0.14");
  EXPECT_EQ(m->installer->url, "https://x/setup.exe");
  // A null md5 is accepted and reads as none, just like one left out.
  EXPECT_FALSE(m->installer->md5);
}

// Aliases are a fixed set of spellings: RequireSaveReset, used in the full document above, is one
// of them, but the two variants here are not. If case were ignored, this document would fail with
// a duplicate field or turn the flag on.
TEST(ManifestTest, KeysAreMatchedExactly) {
  // A spelling that differs only in letter case is an unknown key: the default stays.
  auto m = read_manifest(patch_with(R"(,"Require_Save_Reset":true,"requiresavereset":true)"));
  ASSERT_TRUE(m) << m.error();
  EXPECT_FALSE(m->patch.require_save_reset);
  auto alias = read_manifest(patch_with(R"(,"requireSaveReset":true,"notes":["n"])"));
  ASSERT_TRUE(alias) << alias.error();
  EXPECT_TRUE(alias->patch.require_save_reset);
  EXPECT_EQ(alias->patch.patch_notes, std::vector<std::string>{"n"});
}

// Position alone decides the field: version, channel, url, zip_md5, patched_iso_md5,
// require_save_reset, patch_notes, notes_url, and for the installer version, url, md5. Reordering
// either list changes what published arrays mean.
TEST(ManifestTest, ArrayFormFillsFieldsInOrder) {
  auto m = read_manifest(R"([["1.4","rc2","u","z","p"],["0.14","https://x/s.exe"]])");
  ASSERT_TRUE(m) << m.error();
  EXPECT_EQ(m->patch.channel, "rc2");
  EXPECT_EQ(m->patch.patched_iso_md5, "p");
  // The patch array stops after five elements, so the three optional fields behind them take their
  // defaults.
  EXPECT_FALSE(m->patch.require_save_reset);
  EXPECT_FALSE(m->patch.notes_url);
  ASSERT_TRUE(m->installer);
  EXPECT_EQ(m->installer->url, "https://x/s.exe");
  EXPECT_FALSE(m->installer->md5);

  // All eight patch elements are given, and null in the second place stands for no installer.
  auto full = read_manifest(R"([["1","c","u","z","p",true,["n"],"https://n"],null])");
  ASSERT_TRUE(full) << full.error();
  EXPECT_TRUE(full->patch.require_save_reset);
  EXPECT_EQ(full->patch.notes_url, "https://n");
  EXPECT_FALSE(full->installer);
}

}  // namespace
}  // namespace qv::feed
