// Every compression method through the ZIP reader: archives that 7-Zip wrote unpack to their
// files and to what the reference libraries make of the same data; LZMA entries with and
// without an end marker; damaged Deflate64 data fails cleanly.
#include <lzma.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "archive/inflate64.h"
#include "reader_testing.h"
#include "testing/sample_bytes.h"

namespace qv::archive {
namespace {

namespace fs = std::filesystem;
using qv::testing::text;

using MethodsTest = ReaderTest;

// Archives that 7-Zip made of the same files with each method's switches, once per build
// (method_archives.py): each entry unpacks to its file, and to what the reference libraries
// make of it.
TEST_F(MethodsTest, SevenZipArchivesOfEveryMethod) {
  const fs::path made = QV_METHOD_ARCHIVES_DIR;
  // The files packed: text, noise inside text, a long run of zeros, and one small enough for a
  // single piece.
  const std::vector<std::string> files = {"mixed.bin", "text.txt", "zeros.bin", "small.txt"};
  const struct {
    const char* archive;
    uint16_t method;
  } cases[] = {
      {"copy.zip", 0},
      {"deflate.zip", 8},
      {"deflate64.zip", 9},
      {"bzip2.zip", 12},
      {"bzip2_900k.zip", 12},  // 900 kB blocks, decoded side by side
      {"lzma.zip", 14},
      {"lzma_small_dictionary.zip", 14},  // a 64 KiB dictionary, far smaller than the files
      {"xz.zip", 95},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.archive);
    const fs::path archive = made / c.archive;
    const ZipArchive zip = open_archive(archive);
    ASSERT_EQ(zip.entries().size(), files.size());
    for (size_t i = 0; i < zip.entries().size(); ++i) {
      const ZipEntry& e = zip.entries()[i];
      SCOPED_TRACE(e.name);
      EXPECT_EQ(e.method, c.method);
      ASSERT_NE(std::find(files.begin(), files.end(), e.name), files.end());
      const Read got = read_entry(zip, i);
      ASSERT_TRUE(got.stop) << got.verdict();
      EXPECT_EQ(*got.stop, ReadStop::Done);
      EXPECT_TRUE(got.bytes == read_file(made / "in" / e.name));
      const auto ref = reference(archive, zip, i);
      if (ref.judged) {
        EXPECT_TRUE(ref.bytes && *ref.bytes == got.bytes);
      }
    }
  }
}

// liblzma's raw LZMA1 encoder, writing an end marker or, with the size known, none.
Data lzma_entry_data(const Data& content, bool end_marker, uint32_t lc, uint32_t lp) {
  lzma_options_lzma options{};
  EXPECT_FALSE(lzma_lzma_preset(&options, 6));
  options.lc = lc;
  options.lp = lp;
  options.dict_size = 1 << 16;
  options.ext_flags = end_marker ? LZMA_LZMA1EXT_ALLOW_EOPM : 0;
  options.ext_size_low = static_cast<uint32_t>(content.size());
  options.ext_size_high = 0;
  lzma_filter filters[2] = {{LZMA_FILTER_LZMA1EXT, &options}, {LZMA_VLI_UNKNOWN, nullptr}};
  Data raw(content.size() + content.size() / 2 + 4096);
  size_t raw_size = 0;
  EXPECT_EQ(lzma_raw_buffer_encode(filters, nullptr, content.data(), content.size(), raw.data(),
                                   &raw_size, raw.size()),
            LZMA_OK);
  raw.resize(raw_size);
  // ZIP's header: the encoder's version, the properties' length, the properties.
  Data out = {9, 20, 5, 0, static_cast<uint8_t>((2 * 5 + lp) * 9 + lc)};
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(options.dict_size >> (8 * i)));
  out.insert(out.end(), raw.begin(), raw.end());
  return out;
}

TEST_F(MethodsTest, LzmaEntriesWithAndWithoutEndMarker) {
  const Data content = text(300 * KiB);
  const Data marked = lzma_entry_data(content, true, 3, 0);
  const Data unmarked = lzma_entry_data(content, false, 3, 0);
  ASSERT_GT(marked.size(), unmarked.size());
  // lc + lp above 4: 7-Zip writes such streams on request; liblzma refuses them.
  Data wide = lzma_entry_data(content, true, 3, 0);
  wide[4] = static_cast<uint8_t>((2 * 5 + 2) * 9 + 3);
  const struct {
    const char* name;
    Data packed;
    std::string verdict;
  } cases[] = {
      {"end marker", marked, "(read 307200 bytes)"},
      {"no end marker", unmarked, "(read 307200 bytes)"},
      {"lc 3 and lp 2", wide, "invalid Zip archive: entry `data.bin`: invalid LZMA properties"},
      {"cut short",
       Data(marked.begin(), marked.begin() + static_cast<ptrdiff_t>(marked.size() / 2)),
       "invalid Zip archive: entry `data.bin`: the LZMA data ends early"},
      {"no properties", Data(marked.begin(), marked.begin() + 6),
       "invalid Zip archive: entry `data.bin`: invalid LZMA properties"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path archive = archive_of("lzma", 14, c.packed, content);
    const ZipArchive zip = open_archive(archive);
    const Read got = read_entry(zip, 0);
    EXPECT_EQ(got.verdict(), c.verdict);
    if (got.stop) {
      EXPECT_TRUE(got.bytes == content);
    }
    EXPECT_EQ(reference(archive, zip, 0).bytes.has_value(), bool(got.stop));
  }
}

// The long runs and the far repeat only prove the Deflate64 inflater when 7-Zip really chose
// Deflate64 for them.
TEST_F(MethodsTest, Deflate64FixtureUsesItsOwnMethod) {
  const ZipArchive zip = open_archive(fixture("deflate64.zip"));
  int deflate64 = 0;
  for (const auto& e : zip.entries()) {
    if (e.name == "far_repeat.bin" || e.name == "zeros.bin") {
      EXPECT_EQ(e.method, 9) << e.name;
      ++deflate64;
    }
  }
  EXPECT_EQ(deflate64, 2);
}

TEST_F(MethodsTest, Deflate64RejectsDamagedDataWithoutHarm) {
  const ZipArchive zip = open_archive(fixture("deflate64.zip"));
  size_t index = 0;
  while (zip.entries()[index].name != "far_repeat.bin") ++index;
  auto data = zip.open_entry(index);
  ASSERT_TRUE(data);
  const Data whole = read_file(fixture("deflate64.zip"));
  const Data good(whole.begin() + static_cast<ptrdiff_t>(data->offset),
                  whole.begin() + static_cast<ptrdiff_t>(data->offset + data->size));

  // Cut short anywhere: always an error, never a crash or a hang.
  for (size_t cut : {size_t{0}, size_t{1}, size_t{100}, good.size() / 2, good.size() - 1}) {
    auto r =
        inflate64(memory_source({good.data(), cut}), [](std::span<const uint8_t>) { return true; });
    EXPECT_FALSE(r) << cut;
  }
  // Random damage: an error or some output, bounded by the sink.
  std::mt19937 rng(64);
  for (int round = 0; round < 300; ++round) {
    Data bad = good;
    for (int k = 0; k < 1 + round % 5; ++k)
      bad[rng() % bad.size()] ^= static_cast<uint8_t>(1 + rng() % 255);
    size_t produced = 0;
    auto r = inflate64(memory_source(bad), [&produced](std::span<const uint8_t> b) {
      produced += b.size();
      return produced < (size_t{64} << 20);
    });
    (void)r;
  }
}

}  // namespace
}  // namespace qv::archive
