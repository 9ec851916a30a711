// The ZIP reader on hand-made records: end records, locators and directory entries whose
// offsets and sizes point anywhere. Each must give the reader's text, never a read outside
// the file.
#include "archive/zip.h"

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "reader_testing.h"

namespace qv::archive {
namespace {

namespace fs = std::filesystem;

std::string locator(uint64_t end64_offset) {
  return Bytes{}.u32(0x07064b50).u32(0).u64(end64_offset).u32(1).b;
}
std::string end64_record(uint64_t entries, uint64_t size, uint64_t offset) {
  return Bytes{}
      .u32(0x06064b50)
      .u64(44)
      .u16(45)
      .u16(45)
      .u32(0)
      .u32(0)
      .u64(entries)
      .u64(entries)
      .u64(size)
      .u64(offset)
      .b;
}
// A central directory record of a stored entry `name`.
std::string central(std::string_view name, uint32_t csize, uint32_t size, uint32_t offset,
                    std::string_view extra = {}) {
  return Bytes{}
      .u32(0x02014b50)
      .u16(63)
      .u16(63)
      .u16(0)
      .u16(0)
      .u32(0)
      .u32(0)
      .u32(csize)
      .u32(size)
      .u16(static_cast<uint16_t>(name.size()))
      .u16(static_cast<uint16_t>(extra.size()))
      .u16(0)
      .u16(0)
      .u16(0)
      .u32(0)
      .u32(offset)
      .raw(name)
      .raw(extra)
      .b;
}

class ZipReaderTest : public ::testing::Test {
 protected:
  void TearDown() override { fs::remove(path_); }

  // The reader's verdict on `bytes` as an archive: its text, or "entries: N" when it reads.
  std::string verdict(const std::string& bytes) {
    std::ofstream(path_, std::ios::binary) << bytes;
    const int fd = ::open(path_.c_str(), O_RDONLY);
    auto archive = ZipArchive::read(fd);
    ::close(fd);
    if (!archive) return archive.error().text();
    for (size_t i = 0; i < archive->entries().size(); ++i) {
      auto data = archive->open_entry(i);
      if (!data) return data.error().text();
    }
    return "entries: " + std::to_string(archive->entries().size());
  }

  fs::path path_ = fs::temp_directory_path() / ("qv-zip-reader-" + std::to_string(::getpid()));
};

TEST_F(ZipReaderTest, OffsetsPointingAnywhereAreInvalid) {
  // The shortest file that holds a locator and an end record: 42 bytes.
  const std::string bare = locator(0xFFFFFFFFFFFF0000) + end_record(1, 0, 0);
  const std::string shifted = "PK\x06" + locator(0) + end_record(0xFFFF, 0xFFFFFFFF, 0xFFFFFFFF);
  const std::string one = central("a.txt", 1, 1, 0);
  // An entry declaring `size` bytes in its Zip64 field.
  auto sized = [](std::string_view name, uint64_t size) {
    return central(name, 1, 0xFFFFFFFF, 0, Bytes{}.u16(1).u16(8).u64(size).b);
  };
  auto missing = [](uint64_t at) {
    return "invalid Zip archive: the Zip64 end record is missing at offset " + std::to_string(at);
  };
  const struct {
    const char* what;
    std::string bytes;
    std::string text;
  } cases[] = {
      // The 49-byte package that once read past the end of its mapping.
      {"locator far past a short file",
       "PK\x06" + std::string(4, '\0') +
           Bytes{}.u32(0x07064b50).u32(0xFF000000).u64(0x00FFFFFFFFFFFFFF).u32(1).b +
           end_record(0xFFFF, 0xFFFFFFFF, 0xFFFFFFFF),
       missing(0x00FFFFFFFFFFFFFF)},
      {"locator alone before the end record", bare, missing(0xFFFFFFFFFFFF0000)},
      {"locator at offset 0 of a short file", shifted, missing(0)},
      {"Zip64 end record overlapping its locator",
       end64_record(0, 0, 0).substr(0, 40) + locator(0) + end_record(0, 0, 0), missing(0)},
      {"Zip64 directory larger than the file",
       end64_record(1, 1000, 0) + locator(0) + end_record(0xFFFF, 0xFFFFFFFF, 0xFFFFFFFF),
       "invalid Zip archive: the central directory lies outside the file"},
      {"Zip64 directory offset near the top of the range",
       end64_record(1, 0, 0xFFFFFFFFFFFFFFF0) + locator(0) + end_record(0, 0, 0),
       "invalid Zip archive: the central directory lies outside the file"},
      {"directory offset past its end record", one + end_record(1, 46 + 5, 0xFFFFFFF0),
       "invalid Zip archive: the central directory lies outside the file"},
      {"directory size past the file's start", one + end_record(1, 0xFFFFFF00, 0),
       "invalid Zip archive: the central directory lies outside the file"},
      {"more entries than the directory holds", one + end_record(2, 46 + 5, 0),
       "invalid Zip archive: no central directory record at offset 51"},
      {"entry header past the file", one + end_record(1, 46 + 5, 0),
       "invalid Zip archive: entry `a.txt` has no local header at offset 0"},
      {"entry header at the top of the range",
       central("b", 1, 1, 0xFFFFFFFF, Bytes{}.u16(1).u16(8).u64(0xFFFFFFFFFFFFFFFF).b) +
           end_record(1, 46 + 1 + 12, 0),
       "invalid Zip archive: entry `b` has no local header at offset 18446744073709551615"},
      {"comment length past the file",
       one.substr(0, 32) + "\xFF\xFF" + one.substr(34) + end_record(1, 46 + 5, 0),
       "invalid Zip archive: the central directory record at offset 0 runs past the directory"},
      {"entries declaring more than may be unpacked together",
       sized("a", 3ull << 30) + sized("b", 1ull << 30) + sized("c", 1) +
           end_record(3, 3 * (46 + 1 + 12), 0),
       "unsupported Zip archive: the entries together unpack to more than 4 GiB"},
      {"entries declaring just what may be unpacked",
       sized("a", 3ull << 30) + sized("b", 1ull << 30) + end_record(2, 2 * (46 + 1 + 12), 0),
       "invalid Zip archive: entry `a` has no local header at offset 0"},
      {"too short", "PK\x05\x06", "invalid Zip archive: too short to be a Zip archive"},
      {"empty archive", end_record(0, 0, 0), "entries: 0"},
  };
  for (const auto& c : cases) EXPECT_EQ(verdict(c.bytes), c.text) << c.what;
}

// Large entries are written by a helper thread while the next pieces are read: the sink must
// still see every piece once and in order, and nothing after a piece it refused.
TEST_F(ZipReaderTest, PiecesReachTheSinkInOrderAndNoneAfterARefusal) {
  std::mt19937 rng(7);
  Data data(3 * 1024 * 1024 + 123);
  for (auto& b : data) b = static_cast<uint8_t>(rng());
  std::ofstream(path_, std::ios::binary) << one_entry_archive(
      "big.bin", 0, as_text(data), crc_of(data), static_cast<uint32_t>(data.size()));
  const ZipArchive archive = open_archive(path_);
  for (const int refuse_at : {0, 1, 2, 3, 5}) {  // 0: the sink takes everything
    const Read read = read_entry(archive, 0, refuse_at);
    ASSERT_TRUE(read.stop) << read.verdict();
    if (refuse_at == 0) {
      EXPECT_EQ(*read.stop, ReadStop::Done);
      EXPECT_TRUE(read.bytes == data);
      continue;
    }
    EXPECT_EQ(*read.stop, ReadStop::SinkStopped) << refuse_at;
    EXPECT_EQ(read.pieces, refuse_at);
    EXPECT_TRUE(std::equal(read.bytes.begin(), read.bytes.end(), data.begin())) << refuse_at;
  }
}

}  // namespace
}  // namespace qv::archive
