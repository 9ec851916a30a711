/*
 * Checks the disc image reader against images made by real mastering tools, and the directory walk
 * against records built by hand. The tests on real images follow one path: write a file tree into
 * a scratch folder, master it with make_iso, in some tests overwrite bytes of the result, then
 * compare what read_iso gives with expected fields or error text. Offsets counted from 32768
 * address the volume descriptor in sector 16 (16 * 2048). Both mastering tools must be installed,
 * since a failing tool command fails the test.
 */
#include "patcher/iso/iso.h"

#include <gtest/gtest.h>

#include <functional>

#include "common/utf8.h"
#include "fixtures.h"

namespace qv::patcher {
namespace {

using namespace testing;

// Collects what the walk reports. The callback answers true each time, which asks the walk to go
// on, so the result shows where the walk itself ends.
std::vector<RootEntry> entries_of(std::span<const std::uint8_t> data) {
  std::vector<RootEntry> entries;
  walk_directory(data, [&entries](const RootEntry& e) {
    entries.push_back(e);
    return true;
  });
  return entries;
}

// Folds success and failure into one string, so a table row can expect either "ok" or an exact
// message.
std::string read_error_text(const fs::path& image) {
  auto info = read_iso(image);
  if (info) return "ok";
  return fmt_iso_error(info.error());
}

struct MasteringCase {
  Tool tool;
  std::string options;
};

// GoogleTest finds this by argument-dependent lookup and uses it to show the parameter in failure
// output; it must stay in the namespace of MasteringCase.
void PrintTo(const MasteringCase& c, std::ostream* os) {
  *os << (c.tool == Tool::Genisoimage ? "genisoimage " : "xorriso -as mkisofs ") << c.options;
}

class MasteredImage : public ::testing::TestWithParam<MasteringCase> {};

TEST_P(MasteredImage, ReadsVolumeAndDiscId) {
  TempDir dir;
  make_game_tree(dir / "tree", "ULUS-10297|abc|1");
  make_iso(GetParam().tool, dir / "tree", dir / "game.iso", GetParam().options);

  auto info = read_iso(dir / "game.iso");
  ASSERT_TRUE(info) << fmt_iso_error(info.error());
  EXPECT_EQ(info->volume_id, "QV_TEST");
  EXPECT_EQ(info->umd_data, "ULUS-10297|abc|1");
  EXPECT_EQ(info->disc_id, "ULUS-10297");
  EXPECT_EQ(info->image_len, fs::file_size(dir / "game.iso"));
  // The length declared in the volume descriptor must equal the file's real length; DamagedImages
  // shows that a difference either way is refused.
  EXPECT_EQ(info->declared_len, info->image_len);
  EXPECT_TRUE(info->has_psp_game);
}

INSTANTIATE_TEST_SUITE_P(
    Tools, MasteredImage,
    ::testing::Values(MasteringCase{Tool::Genisoimage, ""}, MasteringCase{Tool::Genisoimage, "-J"},
                      MasteringCase{Tool::Genisoimage, "-R"},
                      MasteringCase{Tool::Genisoimage, "-J -R"}, MasteringCase{Tool::Xorriso, ""},
                      MasteringCase{Tool::Xorriso, "-J"}, MasteringCase{Tool::Xorriso, "-R"},
                      MasteringCase{Tool::Xorriso, "-J -R"}),
    [](const ::testing::TestParamInfo<MasteringCase>& info) {
      // Test names may hold only letters, digits and underscores and must be unique, so the
      // options are spelled as words: genisoimage with "-J -R" becomes
      // genisoimage_Joliet_RockRidge.
      std::string name = info.param.tool == Tool::Genisoimage ? "genisoimage" : "xorriso";
      if (info.param.options.find("-J") != std::string::npos) name += "_Joliet";
      if (info.param.options.find("-R") != std::string::npos) name += "_RockRidge";
      return name;
    });

TEST(ReadIso, UmdDataContents) {
  struct Case {
    std::optional<std::string> file;  // none: no UMD_DATA.BIN at all
    // An absent value means there is no such file, which differs from an empty string for a file
    // without content.
    std::optional<std::string> umd_data;
    std::optional<std::string> disc_id;
  };
  // The text is trimmed of blanks at both ends but not of NUL bytes, and invalid UTF-8 becomes
  // U+FFFD. The disc id is what stands before the first '|', or the whole text if there is no bar;
  // an empty id counts as none. In the long case 11 characters up to the bar plus 2037 make 2048.
  // With 2049 characters and no bar the id may have been cut, so none is given, while exactly 2048
  // still count as a whole id.
  const Case cases[] = {
      {"ULUS-10297|abc|1", "ULUS-10297|abc|1", "ULUS-10297"},
      {"  |x", "|x", std::nullopt},
      {"", "", std::nullopt},
      {std::nullopt, std::nullopt, std::nullopt},
      {" \tULUS-10297 \r\n", "ULUS-10297", "ULUS-10297"},
      {"ULUS-10297", "ULUS-10297", "ULUS-10297"},
      {"\xffULUS|", "\xEF\xBF\xBDULUS|", "\xEF\xBF\xBDULUS"},
      {std::string("\0ULUS\0|", 7), std::string("\0ULUS\0|", 7), std::string("\0ULUS\0", 6)},
      // Only the first 2048 bytes are read: enough for any disc id, never the whole of a
      // file whose length comes from the image.
      {"ULUS-10297|" + std::string(3000, 'x'), "ULUS-10297|" + std::string(2037, 'x'),
       "ULUS-10297"},
      {std::string(2048, 'x'), std::string(2048, 'x'), std::string(2048, 'x')},
      {std::string(2049, 'x'), std::string(2048, 'x'), std::nullopt},
  };
  for (const auto& c : cases) {
    // Twenty characters are enough to tell the cases apart without printing thousands of 'x'.
    SCOPED_TRACE(c.file.value_or("<none>").substr(0, 20));
    TempDir dir;
    // Written by hand instead of with make_game_tree, because one case needs a tree without
    // UMD_DATA.BIN.
    write_file(dir / "tree/PSP_GAME/PARAM.SFO", "PSF");
    if (c.file) write_file(dir / "tree/UMD_DATA.BIN", *c.file);
    make_iso(Tool::Genisoimage, dir / "tree", dir / "game.iso");
    auto info = read_iso(dir / "game.iso");
    ASSERT_TRUE(info) << fmt_iso_error(info.error());
    EXPECT_EQ(info->umd_data, c.umd_data);
    EXPECT_EQ(info->disc_id, c.disc_id);
  }
}

// PSP_GAME and UMD_DATA.BIN come after 2000 other names, beyond the first 64 KiB of the
// root, which the reader walks a piece at a time.
TEST(ReadIso, RootDirectoryOverManySectors) {
  TempDir dir;
  // A name stored as "A1000;1" makes a record of 33 + 7 = 40 bytes. A 2048-byte sector holds 51 of
  // them, so 2000 names need about 40 sectors, or 80 KiB.
  for (int i = 0; i < 2000; ++i) write_file(dir / "tree" / ("A" + std::to_string(1000 + i)), "x");
  make_game_tree(dir / "tree", "ULUS-10297|x");
  // The option -d leaves out the period that the tool would otherwise add to names without an
  // extension; the exact name "A1000" below depends on it.
  make_iso(Tool::Genisoimage, dir / "tree", dir / "game.iso", "-d");

  const Bytes image = read_bytes(dir / "game.iso");
  // The root's directory record starts at byte 156 of the descriptor. Its extent lies 2 bytes in
  // (158) and its length 10 bytes in (166), both little-endian.
  ASSERT_GT(le32(image, 32768 + 166), 64u * 1024) << "the root should span many sectors";
  auto info = read_iso(dir / "game.iso");
  ASSERT_TRUE(info) << fmt_iso_error(info.error());
  EXPECT_EQ(info->disc_id, "ULUS-10297");

  const std::size_t root = std::size_t{le32(image, 32768 + 158)} * 2048;
  auto entries = entries_of(std::span(image).subspan(root, le32(image, 32768 + 166)));
  // The two dot entries, the 2000 files, then PSP_GAME and UMD_DATA.BIN. Records do not cross
  // sectors, so this count also shows that the zero padding at sector ends is skipped.
  EXPECT_EQ(entries.size(), 2u + 2000u + 2u);
  EXPECT_EQ(entries[0].name, ".");
  EXPECT_EQ(entries[1].name, "..");
  EXPECT_EQ(entries[2].name, "A1000");
  EXPECT_TRUE(entries[0].is_dir);
  EXPECT_FALSE(entries[2].is_dir);
}

// The folder must be spelled in upper case and must really be a folder, while UMD_DATA.BIN is
// optional.
TEST(ReadIso, WhatCountsAsPspGame) {
  struct Case {
    std::string name;
    std::function<void(const fs::path&)> tree;
    std::string options;
    std::string expected;
  };
  const std::string no_psp_game =
      "no PSP_GAME directory in the disc root — this is not a PSP UMD image";
  const Case cases[] = {
      {"lower-case folder",
       [](const fs::path& t) {
         // Without -allow-lowercase the tool would store this name in upper case, and the image
         // would pass.
         write_file(t / "psp_game/PARAM.SFO", "PSF");
         write_file(t / "UMD_DATA.BIN", "ULUS-10297");
       },
       "-allow-lowercase", no_psp_game},
      {"file named PSP_GAME",
       [](const fs::path& t) {
         // With -d the stored name is exactly PSP_GAME, so what rules the entry out is its type
         // and not a trailing period.
         write_file(t / "PSP_GAME", "not a folder");
         write_file(t / "UMD_DATA.BIN", "ULUS-10297");
       },
       "-d", no_psp_game},
      {"no UMD_DATA.BIN is fine", [](const fs::path& t) { write_file(t / "PSP_GAME/X", "x"); }, "",
       "ok"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    c.tree(dir / "tree");
    make_iso(Tool::Genisoimage, dir / "tree", dir / "game.iso", c.options);
    EXPECT_EQ(read_error_text(dir / "game.iso"), c.expected);
  }
}

// Only PSP_GAME is held to its entry type. A folder called UMD_DATA.BIN is accepted, and the bytes
// of its extent are taken as text.
TEST(ReadIso, FolderNamedUmdDataIsReadAsTheFile) {
  TempDir dir;
  write_file(dir / "tree/PSP_GAME/PARAM.SFO", "PSF");
  write_file(dir / "tree/UMD_DATA.BIN/INNER", "x");
  make_iso(Tool::Genisoimage, dir / "tree", dir / "game.iso");

  auto info = read_iso(dir / "game.iso");
  ASSERT_TRUE(info) << fmt_iso_error(info.error());
  // The folder's own directory records, read as text: one sector of them.
  const Bytes image = read_bytes(dir / "game.iso");
  const std::size_t record = root_record_offset(image, "UMD_DATA.BIN");
  // Byte 25 of a record holds the flags, and bit 0x02 marks a directory. This confirms that the
  // tool made the folder the test is about.
  ASSERT_TRUE(image[record + 25] & 0x02);
  const std::size_t at = std::size_t{le32(image, record + 2)} * 2048;
  const std::string raw(reinterpret_cast<const char*>(&image[at]), le32(image, record + 10));
  ASSERT_TRUE(info->umd_data.has_value());
  // The records hold recording times and extents that vary, so the expected text is derived from
  // the image with the same conversion and trimming, not written out.
  EXPECT_EQ(*info->umd_data, trim_to_string(common::utf8_lossy(raw)));
}

// Edits of a tool-made image, each against the text it must give.
TEST(ReadIso, DamagedImages) {
  TempDir dir;
  // A hundred 40-byte records do not fit into one sector, so PSP_GAME, which sorts after them,
  // lands in a later one. The cases that damage an early record rely on this.
  for (int i = 0; i < 100; ++i) write_file(dir / "tree" / ("A" + std::to_string(1000 + i)), "x");
  make_game_tree(dir / "tree", "ULUS-10297|1");
  make_iso(Tool::Genisoimage, dir / "tree", dir / "base.iso", "-d");
  const Bytes base = read_bytes(dir / "base.iso");
  const std::size_t len = base.size();
  const std::size_t root = std::size_t{le32(base, 32768 + 158)} * 2048;
  // The text for data that lies beyond the end of the file.
  const std::string eof = "failed to fill whole buffer";

  struct Case {
    std::string name;
    std::function<void(Bytes&)> edit;
    std::string expected;
  };
  // Two offsets recur. The identifier occupies bytes 1 to 5 of the descriptor, so writing at 32768
  // + 5 turns its last character, 49, into 88. And root + 34 + 34 + 40 steps over ".", ".." and
  // A1000 to the length byte of A1001. A length running past the end of the file fails even where
  // the first bytes could be read. The last case keeps 34815 bytes, one less than the 32768 + 2048
  // that the descriptor needs.
  const Case cases[] = {
      {"untouched", [](Bytes&) {}, "ok"},
      {"cut by a sector", [](Bytes& b) { b.resize(b.size() - 2048); },
       "image is truncated: the volume descriptor declares " + std::to_string(len) +
           " bytes but the file is " + std::to_string(len - 2048) + " bytes"},
      {"grown by a sector", [](Bytes& b) { b.resize(b.size() + 2048); },
       "image is truncated: the volume descriptor declares " + std::to_string(len) +
           " bytes but the file is " + std::to_string(len + 2048) + " bytes"},
      {"broken standard identifier", [](Bytes& b) { b[32768 + 5] = 'X'; },
       "not an ISO 9660 image: expected 'CD001' at byte 32769, found [67, 68, 48, 48, 88]"},
      {"zeroed descriptor", [](Bytes& b) { std::fill_n(b.begin() + 32768, 2048, 0); },
       "not an ISO 9660 image: expected 'CD001' at byte 32769, found [0, 0, 0, 0, 0]"},
      {"descriptor type not examined", [](Bytes& b) { b[32768] = 0x05; }, "ok"},
      {"root length 0", [](Bytes& b) { put_le32(b, 32768 + 166, 0); },
       "root directory record is malformed"},
      {"root extent far past the end", [](Bytes& b) { put_le32(b, 32768 + 158, 0x7fffffff); }, eof},
      {"root length far past the end", [](Bytes& b) { put_le32(b, 32768 + 166, 0xffffffff); }, eof},
      {"UMD_DATA.BIN length far past the end",
       [](Bytes& b) { put_le32(b, root_record_offset(b, "UMD_DATA.BIN") + 10, 0xfffffff0); }, eof},
      {"empty UMD_DATA.BIN whose extent points past the end",
       [](Bytes& b) {
         const std::size_t record = root_record_offset(b, "UMD_DATA.BIN");
         // With length 0 there is nothing to read, so the impossible extent does no harm.
         put_le32(b, record + 2, 0xfffffff0);
         put_le32(b, record + 10, 0);
       },
       "ok"},
      {"UMD_DATA.BIN extent far past the end",
       [](Bytes& b) { put_le32(b, root_record_offset(b, "UMD_DATA.BIN") + 2, 0xfffffff0); }, eof},
      // A zero length mid-sector skips the rest of that sector only: PSP_GAME, in a later
      // sector, is still found.
      {"zero record length mid-sector", [root](Bytes& b) { b[root + 34 + 34 + 40] = 0; }, "ok"},
      // A length of 1 to 32 ends the walk, so PSP_GAME in a later sector is never reached.
      {"record length under 33", [root](Bytes& b) { b[root + 34 + 34 + 40] = 32; },
       "no PSP_GAME directory in the disc root — this is not a PSP UMD image"},
      {"PSP_GAME record zeroed", [](Bytes& b) { b[root_record_offset(b, "PSP_GAME")] = 0; },
       "no PSP_GAME directory in the disc root — this is not a PSP UMD image"},
      {"shorter than the descriptor", [](Bytes& b) { b.resize(34815); }, eof},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts from a fresh copy, so edits do not add up and the image is mastered only
    // once.
    Bytes image = base;
    c.edit(image);
    write_bytes(dir / "edited.iso", image);
    EXPECT_EQ(read_error_text(dir / "edited.iso"), c.expected);
  }
}

// Lengths taken from the image decide how much is read, never how much is held. A real image
// gets huge lengths and is grown, sparse, to match them; the read runs in a child that may
// not grow by more than 64 MiB.
TEST(ReadIso, HugeLengthsInASparseImageReadInBoundedMemory) {
  TempDir dir;
  make_game_tree(dir / "tree", "ULUS-10297|0001|G");
  make_iso(Tool::Genisoimage, dir / "tree", dir / "base.iso");
  const Bytes base = read_bytes(dir / "base.iso");
  const std::uint64_t root = std::uint64_t{le32(base, 32768 + 158)} * 2048;
  const std::uint64_t tail = base.size();  // the grown part holds only zeros

  struct Case {
    std::string name;
    std::function<std::uint64_t(Bytes&)> edit;  // gives the length the file must reach
    std::string expected;
  };
  // The first two cases keep the real names at the front of the root, so they are found although
  // the lengths are huge. The third points the root at zeros alone, which makes the reader pass
  // over 128 MiB, twice what the child may allocate.
  const Case cases[] = {
      {"root directory of 2.9 GB",
       [root](Bytes& b) {
         put_le32(b, 32768 + 166, 2'900'000'000u);
         return root + 2'900'000'000u;
       },
       "ok ULUS-10297"},
      {"UMD_DATA.BIN of 0xF0000000 bytes",
       [](Bytes& b) {
         const std::size_t record = root_record_offset(b, "UMD_DATA.BIN");
         put_le32(b, record + 10, 0xF0000000u);
         // Computed in 64 bits, because the sum of extent and length can exceed what 32 bits hold.
         return std::uint64_t{le32(b, record + 2)} * 2048 + 0xF0000000u;
       },
       "ok ULUS-10297"},
      {"root directory of 128 MiB of zeros",
       [tail](Bytes& b) {
         // The root now begins where the original image ended, in the part that resize_file adds.
         put_le32(b, 32768 + 158, static_cast<std::uint32_t>(tail / 2048));
         put_le32(b, 32768 + 166, 128u << 20);
         return tail + (128u << 20);
       },
       "no PSP_GAME directory in the disc root — this is not a PSP UMD image"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Bytes image = base;
    // Rounds up to whole sectors, the unit of the declared length. 2,900,000,000 bytes leave 1280
    // over, so 768 are added.
    const std::uint64_t length = (c.edit(image) + 2047) / 2048 * 2048;
    // Byte 80 of the descriptor holds the volume's size in sectors. It has to match the grown
    // file, or the length check would refuse the image before any directory is read.
    put_le32(image, 32768 + 80, static_cast<std::uint32_t>(length / 2048));
    write_bytes(dir / "huge.iso", image);
    // Extends the file without writing the added bytes, so gigabytes need hardly any disk space
    // where sparse files are supported.
    fs::resize_file(dir / "huge.iso", length);

    // The limit applies to the child alone. An allocation beyond it throws there and comes back as
    // text, which then differs from the expected string.
    const std::string text = run_with_memory_headroom(64 << 20, [&dir] {
      auto info = read_iso(dir / "huge.iso");
      return info ? "ok " + info->disc_id.value_or("-") : fmt_iso_error(info.error());
    });
    EXPECT_EQ(text, c.expected);
  }
}

TEST(ReadIso, FileSystemErrors) {
  TempDir dir;
  EXPECT_EQ(read_error_text(dir / "missing.iso"), "No such file or directory (os error 2)");
  EXPECT_EQ(read_error_text(dir.path()), "Is a directory (os error 21)");
  write_file(dir / "empty.iso", "");
  EXPECT_EQ(read_error_text(dir / "empty.iso"), "failed to fill whole buffer");
}

// Records built by hand: the walk's rules on lengths and names.
TEST(WalkDirectory, RecordRules) {
  // Lays out the fixed 33 bytes, then the name, then `pad` zero bytes. Extent and size are
  // little-endian, so setting their lowest byte is enough for 7 and 42. Odd lengths are not padded
  // to even ones: the walk steps by the length byte alone.
  auto record = [](std::string name, std::uint8_t flags, std::size_t pad = 0) {
    Bytes r(33 + name.size() + pad, 0);
    r[0] = static_cast<std::uint8_t>(r.size());
    r[2] = 7;    // extent
    r[10] = 42;  // size
    r[25] = flags;
    r[32] = static_cast<std::uint8_t>(name.size());
    std::copy(name.begin(), name.end(), r.begin() + 33);
    return r;
  };
  Bytes data;
  auto add = [&data](const Bytes& r) { data.insert(data.end(), r.begin(), r.end()); };
  // The one-byte names 0 and 1 are how ISO 9660 stores the folder itself and its parent; the walk
  // reports them as "." and "..".
  add(record(std::string(1, '\0'), 2));
  add(record(std::string(1, '\1'), 2));
  add(record("UMD_DATA.BIN;1", 0, 20));  // system-use bytes after the name are fine
  Bytes bad_name = record("LONG", 0);
  bad_name[32] = 200;  // name runs past the data: this record is skipped, the walk goes on
  add(bad_name);
  add(record("PSP_GAME", 2));
  // The name is cut at ';' even when no number follows, and the remaining invalid byte becomes
  // U+FFFD.
  add(record("\xff;X", 0));

  auto entries = entries_of(data);
  ASSERT_EQ(entries.size(), 5u);
  EXPECT_EQ(entries[0].name, ".");
  EXPECT_EQ(entries[1].name, "..");
  EXPECT_EQ(entries[2].name, "UMD_DATA.BIN");
  EXPECT_EQ(entries[2].extent, 7u);
  EXPECT_EQ(entries[2].size, 42u);
  EXPECT_EQ(entries[3].name, "PSP_GAME");
  EXPECT_TRUE(entries[3].is_dir);
  EXPECT_EQ(entries[4].name, "\xEF\xBF\xBD");
  RootFinds finds;
  // A true result asks for more entries: UMD_DATA.BIN is known here but PSP_GAME is still missing.
  EXPECT_TRUE(finds.take(entries[2]));
  EXPECT_FALSE(finds.take(entries[3])) << "both found: the walk may stop";
  EXPECT_EQ(finds.umd_data->extent, 7u);
  EXPECT_EQ(finds.psp_game->name, "PSP_GAME");

  // A record running past the data ends the walk.
  Bytes cut = data;
  // The last record is 33 + 3 = 36 bytes long but only 33 remain, so it is dropped and the four
  // entries before it stay.
  cut.resize(data.size() - 3);
  EXPECT_EQ(entries_of(cut).size(), 4u);
}

}  // namespace
}  // namespace qv::patcher
