// Every compression method through the ZIP reader: archives that 7-Zip wrote unpack to their
// files and to what the reference libraries make of the same data; damaged Deflate64 data
// fails cleanly.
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
using qv::testing::random_bytes;
using qv::testing::text;

using MethodsTest = ReaderTest;

// Files for 7-Zip to pack: text, noise, runs, and one small enough for a single piece.
std::vector<std::pair<std::string, Data>> sample_files() {
  Data mixed = text(3 * MiB);
  const Data noise = random_bytes(2 * MiB, 5);
  mixed.insert(mixed.begin() + MiB, noise.begin(), noise.end());
  return {{"mixed.bin", mixed},
          {"text.txt", text(200 * KiB)},
          {"zeros.bin", Data(12 * MiB, 0)},
          {"small.txt", text(500)}};
}

TEST_F(MethodsTest, SevenZipArchivesOfEveryMethod) {
  const auto files = sample_files();
  fs::create_directories(work_ / "in");
  for (const auto& [name, data] : files) write_file(work_ / "in" / name, as_text(data));
  const struct {
    const char* switches;
    uint16_t method;
  } cases[] = {
      {"-mm=Copy", 0},
      {"-mm=Deflate", 8},
      {"-mm=Deflate64", 9},
      {"-mm=BZip2", 12},
      {"-mm=BZip2 -mx=9", 12},  // 900 kB blocks, decoded side by side
      {"-mm=LZMA", 14},
      // A 64 KiB dictionary, far smaller than the files.
      {"-mm=LZMA -md=64k -mlc=1 -mlp=2 -mpb=1", 14},
      {"-mm=XZ", 95},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.switches);
    const fs::path archive = work_ / "a.zip";
    fs::remove(archive);
    const std::string command = "cd '" + (work_ / "in").string() + "' && 7zz a -tzip -bd " +
                                c.switches + " '" + archive.string() + "' . >/dev/null";
    ASSERT_EQ(std::system(command.c_str()), 0);
    const ZipArchive zip = open_archive(archive);
    ASSERT_EQ(zip.entries().size(), files.size());
    for (size_t i = 0; i < zip.entries().size(); ++i) {
      const ZipEntry& e = zip.entries()[i];
      SCOPED_TRACE(e.name);
      EXPECT_EQ(e.method, c.method);
      const Read got = read_entry(zip, i);
      ASSERT_TRUE(got.stop) << got.verdict();
      EXPECT_EQ(*got.stop, ReadStop::Done);
      const auto wanted = std::find_if(files.begin(), files.end(),
                                       [&](const auto& f) { return f.first == e.name; });
      ASSERT_NE(wanted, files.end());
      EXPECT_TRUE(got.bytes == wanted->second);
      const auto ref = reference(archive, zip, i);
      if (ref.judged) {
        EXPECT_TRUE(ref.bytes && *ref.bytes == got.bytes);
      }
    }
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
