// What the reader's tests share: archives built byte by byte (records of any content, whole
// archives of one entry around compressed data made elsewhere), reading an entry through the
// reader, and the reference libraries' verdict on it.
#pragma once

#include <fcntl.h>
#include <unistd.h>
#include <zlib.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "archive/zip.h"
#include "testing/reference_unzip.h"

namespace qv::archive {

// Little-endian record builder.
struct Bytes {
  std::string b;
  Bytes& u16(uint16_t v) { return put(v, 2); }
  Bytes& u32(uint32_t v) { return put(v, 4); }
  Bytes& u64(uint64_t v) { return put(v, 8); }
  Bytes& raw(std::string_view s) {
    b += s;
    return *this;
  }
  Bytes& put(uint64_t v, int n) {
    for (int i = 0; i < n; ++i) b += static_cast<char>((v >> (8 * i)) & 0xFF);
    return *this;
  }
};

// The end record: `entries`, directory `size` and `offset`.
inline std::string end_record(uint16_t entries, uint32_t size, uint32_t offset) {
  return Bytes{}
      .u32(0x06054b50)
      .u16(0)
      .u16(0)
      .u16(entries)
      .u16(entries)
      .u32(size)
      .u32(offset)
      .u16(0)
      .b;
}

inline uint32_t crc_of(std::span<const uint8_t> data) {
  return static_cast<uint32_t>(::crc32_z(0, data.data(), data.size()));
}

// An archive of one entry `name` of `method` holding `packed`, declaring `size` bytes with
// CRC-32 `crc`.
inline std::string one_entry_archive(std::string_view name, uint16_t method,
                                     std::string_view packed, uint32_t crc, uint32_t size) {
  auto header = [&](Bytes b) {
    return b.u16(20)
        .u16(0)
        .u16(method)
        .u32(0)
        .u32(crc)
        .u32(static_cast<uint32_t>(packed.size()))
        .u32(size)
        .u16(static_cast<uint16_t>(name.size()))
        .u16(0);
  };
  const std::string local = header(Bytes{}.u32(0x04034b50)).raw(name).b + std::string(packed);
  const std::string directory =
      header(Bytes{}.u32(0x02014b50).u16(63)).u16(0).u16(0).u16(0).u32(0).u32(0).raw(name).b;
  return local + directory +
         end_record(1, static_cast<uint32_t>(directory.size()),
                    static_cast<uint32_t>(local.size()));
}

using Data = std::vector<uint8_t>;
constexpr size_t KiB = 1024, MiB = 1024 * KiB;

inline std::string as_text(const Data& d) {
  return std::string(d.begin(), d.end());
}
inline void write_file(const std::filesystem::path& path, std::string_view bytes) {
  std::ofstream(path, std::ios::binary)
      .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}
inline Data read_file(const std::filesystem::path& path) {
  std::ifstream f(path, std::ios::binary);
  return Data(std::istreambuf_iterator<char>(f), {});
}

inline ZipArchive open_archive(const std::filesystem::path& path) {
  const int fd = ::open(path.c_str(), O_RDONLY);
  auto zip = ZipArchive::read(fd);
  ::close(fd);
  if (!zip) throw std::runtime_error(zip.error().text());
  return std::move(*zip);
}

// One entry read through the reader: its bytes, and how it ended.
struct Read {
  Result<ReadStop, ZipError> stop = ReadStop::Done;
  Data bytes;
  int pieces = 0;

  // "(read N bytes)", "(stopped)" or the reader's text.
  std::string verdict() const {
    if (!stop) return stop.error().text();
    return *stop == ReadStop::Done ? "(read " + std::to_string(bytes.size()) + " bytes)"
                                   : "(stopped)";
  }
};
// Reads entry `index`; with `refuse_at` > 0 the sink refuses its piece of that number.
inline Read read_entry(const ZipArchive& zip, size_t index, int refuse_at = 0) {
  Read r;
  auto data = zip.open_entry(index);
  if (!data) {
    r.stop = Err{data.error()};
    return r;
  }
  r.stop = zip.read_entry(index, *data, [&r, refuse_at](std::span<const uint8_t> piece) {
    if (++r.pieces == refuse_at) return false;
    r.bytes.insert(r.bytes.end(), piece.begin(), piece.end());
    return true;
  });
  return r;
}

// The reference libraries' verdict on entry `index` of the archive file `path`.
inline qv::testing::ReferenceEntry reference(const std::filesystem::path& path,
                                             const ZipArchive& zip, size_t index) {
  const Data whole = read_file(path);
  const ZipEntry& e = zip.entries()[index];
  auto data = zip.open_entry(index);
  if (!data) return {true, std::nullopt};
  return qv::testing::reference_unpack(
      e.method, std::span(whole).subspan(static_cast<size_t>(data->offset), data->size),
      e.uncompressed_size, e.crc32, kMaxWindow);
}

// A work folder of the test's own, archives of one entry written into it, and the fixtures
// that zip_fixtures.py made.
class ReaderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    work_ = std::filesystem::temp_directory_path() /
            ("qv-reader-" + std::to_string(::getpid()) + "-" +
             ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(work_);
    std::filesystem::create_directories(work_);
  }
  void TearDown() override { std::filesystem::remove_all(work_); }

  // An archive of one entry "data.bin" of `method`, holding `packed`, declaring `content`.
  std::filesystem::path archive_of(const std::string& name, uint16_t method, const Data& packed,
                                   const Data& content) {
    const std::filesystem::path path = work_ / (name + ".zip");
    write_file(path, one_entry_archive("data.bin", method, as_text(packed), crc_of(content),
                                       static_cast<uint32_t>(content.size())));
    return path;
  }

  static std::filesystem::path fixture(const std::string& name) {
    return std::filesystem::path(QV_ZIP_FIXTURES_DIR) / name;
  }
  // An input that once broke the reader, kept for the fuzz targets' replay.
  static std::filesystem::path crash_input(const std::string& name) {
    return std::filesystem::path(QV_TESTS_DIR) / ".." / ".." / "fuzz" / "crashes" /
           "zip_unpack_fuzz" / name;
  }

  std::filesystem::path work_;
};

}  // namespace qv::archive
