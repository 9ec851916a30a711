// The bzip2 block decoder against libbz2: streams that libbz2 and 7-Zip wrote decode block by
// block to the original bytes, in output pieces of any size; damaged, cut and hand-made
// hostile blocks fail cleanly or decode as libbz2 does. Also through the ZIP reader, on
// archives that 7-Zip wrote.
#include "archive/bzip2_block.h"

#include <bzlib.h>
#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "archive/bzip2.h"
#include "archive/zip.h"
#include "testing/sample_bytes.h"

namespace qv::archive {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;
constexpr size_t KiB = 1024, MiB = 1024 * KiB;

using qv::testing::random_bytes;
using qv::testing::text;

// Runs of every length from 1 to 300 of changing bytes: the encoder's own run coding
// (4 bytes alike, then a count) meets each of its edges.
Bytes runs() {
  Bytes out;
  // Neighbouring runs must differ in value or they would merge into longer ones. Steps of 7, cut
  // to a byte, keep them apart: run 36 has the value 252, run 37 has 259 - 256 = 3.
  for (unsigned n = 1; n <= 300; ++n) out.insert(out.end(), n, static_cast<uint8_t>(n * 7));
  for (unsigned n = 1; n <= 300; ++n) out.insert(out.end(), n, static_cast<uint8_t>(n % 2));
  return out;
}

Bytes libbz2_compress(const Bytes& data, int level) {
  // libbz2 asks for room for the input plus 1% and 600 bytes, as data that does not compress grows
  // a little. `size` goes in as the capacity and comes back as the length written.
  unsigned size = static_cast<unsigned>(data.size() + data.size() / 100 + 1000);
  Bytes out(size);
  const int rc =
      BZ2_bzBuffToBuffCompress(reinterpret_cast<char*>(out.data()), &size,
                               const_cast<char*>(reinterpret_cast<const char*>(data.data())),
                               static_cast<unsigned>(data.size()), level, 0, 0);
  EXPECT_EQ(rc, BZ_OK);
  out.resize(size);
  return out;
}

// The process id keeps test programs that run at once apart. Whoever calls this removes the
// folder, so nothing kept in it outlives a call of `sevenzip_compress`.
fs::path work_folder() {
  const fs::path work = fs::temp_directory_path() / ("qv-bzip2-test-" + std::to_string(::getpid()));
  fs::create_directories(work);
  return work;
}
void write_file(const fs::path& path, const Bytes& data) {
  // The temporary stream closes at the end of this statement, so the bytes are on file before a
  // command reads them.
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
}
Bytes read_file(const fs::path& path) {
  std::ifstream f(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(f), {});
}

// 7-Zip's own bzip2 encoder, not libbz2's.
Bytes sevenzip_compress(const Bytes& data, int level) {
  const fs::path work = work_folder();
  write_file(work / "in", data);
  // `7zz a` adds to an archive that is already there, so one left by an earlier run has to go
  // first.
  fs::remove(work / "out.bz2");
  const std::string command = "7zz a -tbzip2 -bd -mx=" + std::to_string(level) + " '" +
                              (work / "out.bz2").string() + "' '" + (work / "in").string() +
                              "' >/dev/null";
  EXPECT_EQ(std::system(command.c_str()), 0);
  Bytes out = read_file(work / "out.bz2");
  fs::remove_all(work);
  return out;
}

std::optional<Bytes> libbz2_decompress(const Bytes& stream, size_t expected) {
  // The spare byte makes excess output visible: one byte too many gives a longer result, and more
  // than that makes libbz2 report a full buffer, which becomes `nullopt`.
  Bytes out(expected + 1);
  unsigned size = static_cast<unsigned>(out.size());
  const int rc =
      BZ2_bzBuffToBuffDecompress(reinterpret_cast<char*>(out.data()), &size,
                                 const_cast<char*>(reinterpret_cast<const char*>(stream.data())),
                                 static_cast<unsigned>(stream.size()), 0, 0);
  if (rc != BZ_OK) return std::nullopt;
  out.resize(size);
  return out;
}

// Bit positions in the stream, counted from the top bit of byte 0. `from` is the first bit of the
// block's marker and `to` is one past the block's last bit.
struct BlockBits {
  uint64_t from, to;
};
// Where a one-stream file's blocks are: each from its marker to the next marker.
std::vector<BlockBits> blocks_of(const Bytes& stream) {
  std::vector<uint64_t> markers;
  uint64_t window = 0;
  for (uint64_t bit = 0; bit < stream.size() * 8; ++bit) {
    // Blocks start at any bit, so the last 48 bits slide through `window` one at a time, top bit
    // of each byte first.
    window = (window << 1 | ((stream[bit / 8] >> (7 - bit % 8)) & 1)) & 0xffffffffffff;
    // A marker ending at bit 79 starts at 79 - 47 = 32, right after the four header bytes; no
    // earlier match can be real. The second value marks the stream's end.
    if (bit >= 79 && (window == 0x314159265359 || window == 0x177245385090))
      markers.push_back(bit - 47);
  }
  std::vector<BlockBits> blocks;
  // The end marker closes the last block and opens none, so n markers give n - 1 blocks and an
  // empty stream gives none. With a second stream behind the first, the gap between them would
  // wrongly count as a block, hence one stream only.
  for (size_t i = 0; i + 1 < markers.size(); ++i) blocks.push_back({markers[i], markers[i + 1]});
  return blocks;
}

// Decodes every block of `stream` with our decoder, writing into pieces of `piece` bytes.
std::optional<Bytes> decode_with_ours(const Bytes& stream, size_t piece = 4 * MiB) {
  // The fourth header byte is the level as a digit, '1' to '9', and the table's size depends on
  // it. The one table then serves each block in turn.
  const unsigned level = stream.at(3) - '0';
  std::vector<uint32_t> table(Bzip2Block::table_bytes(level) / 4);
  Bytes out, buffer(piece);
  for (const BlockBits& b : blocks_of(stream)) {
    Bzip2Block block;
    if (!block.read(stream, b.from, b.to, level, table.data())) return std::nullopt;
    // One block may need many calls, each going on where the last one stopped. The bytes made are
    // taken before the status is looked at, because the call that ends the block can also deliver
    // its last piece.
    for (;;) {
      size_t made = 0;
      const auto status = block.write(buffer, made);
      out.insert(out.end(), buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(made));
      if (status == Bzip2Block::Status::Failed) return std::nullopt;
      if (status == Bzip2Block::Status::Done) break;
    }
  }
  return out;
}

TEST(Bzip2Block, DecodesWhatEncodersWrote) {
  struct Case {
    const char* name;
    Bytes data;
    int level;
  };
  const Case cases[] = {
      {"text, three blocks", text(250 * KiB), 1},
      {"text", text(2 * MiB), 9},
      // The encoder's largest block: 19 bytes short of the level's size.
      {"random, one full block", random_bytes(100000 - 19, 1), 1},
      {"random, a full block and one byte", random_bytes(100000 - 18, 2), 1},
      {"random, full blocks", random_bytes(2 * (900000 - 19), 3), 9},
      // Each block expands to far more than its 900 kB.
      {"zeros", Bytes(40 * MiB, 0), 9},
      {"runs of every length", runs(), 9},
      {"a single byte", Bytes{'x'}, 9},
      {"four bytes alike", Bytes(4, 'y'), 1},
      {"two values", Bytes{1, 1, 1, 1, 2, 2, 2, 2, 2, 1}, 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (const auto& [encoder, stream] : {std::pair{"libbz2", libbz2_compress(c.data, c.level)},
                                          std::pair{"7-Zip", sevenzip_compress(c.data, c.level)}}) {
      SCOPED_TRACE(encoder);
      // libbz2 has to accept the stream first, so that a failure further down points at our
      // decoder and not at the encoder.
      ASSERT_EQ(libbz2_decompress(stream, c.data.size()), c.data);
      const auto ours = decode_with_ours(stream);
      ASSERT_TRUE(ours);
      EXPECT_TRUE(*ours == c.data);
    }
  }
}

// The output handed out in small pieces: a piece may end inside a run and its count.
TEST(Bzip2Block, AnyPieceSizeGivesTheSameBytes) {
  Bytes data = runs();
  const Bytes tail = text(20000);
  data.insert(data.end(), tail.begin(), tail.end());
  data.insert(data.end(), 5000, 'z');
  const Bytes stream = libbz2_compress(data, 1);
  // With pieces of one byte each byte of a run comes from a call of its own, so the decoder has to
  // carry the run and its remaining count over. The other sizes make the pieces end at shifting
  // places in the runs.
  for (const size_t piece : {1, 3, 4, 5, 255, 256, 4096}) {
    SCOPED_TRACE(piece);
    const auto ours = decode_with_ours(stream, piece);
    ASSERT_TRUE(ours);
    EXPECT_TRUE(*ours == data);
  }
}

// Single bits flipped all over a stream, and streams cut short: ours fails, or gives what
// libbz2 gives for the same damaged stream.
TEST(Bzip2Block, DamageFailsOrDecodesAsLibbz2Does) {
  Bytes data = text(30000);
  const Bytes noise = random_bytes(3000, 4);
  data.insert(data.end(), noise.begin(), noise.end());
  data.insert(data.end(), 3000, 0);
  const Bytes stream = libbz2_compress(data, 1);
  const std::vector<BlockBits> blocks = blocks_of(stream);
  // `ours` below decodes a single block, so its output equals the whole data only if there is just
  // one: 36000 bytes fit in a block of 100 kB.
  ASSERT_EQ(blocks.size(), 1u);
  const BlockBits whole = blocks[0];
  std::vector<uint32_t> table(Bzip2Block::table_bytes(1) / 4);
  auto ours = [&](const Bytes& s, uint64_t to) -> std::optional<Bytes> {
    Bzip2Block block;
    if (!block.read(s, whole.from, to, 1, table.data())) return std::nullopt;
    Bytes out(1 * MiB);
    size_t made = 0;
    // One call has to finish the block. The buffer holds far more than the 36000 bytes expected,
    // so damage that makes the output outgrow it counts as a failure too.
    if (block.write(out, made) != Bzip2Block::Status::Done) return std::nullopt;
    out.resize(made);
    return out;
  };
  ASSERT_EQ(ours(stream, whole.to), data);

  int failed = 0;
  // As 7 and 8 share no factor, the steps reach every bit position of a byte. The first flips hit
  // the block's marker itself.
  for (uint64_t bit = whole.from; bit < whole.to; bit += 7) {
    Bytes damaged = stream;
    damaged[bit / 8] ^= static_cast<uint8_t>(0x80 >> (bit % 8));
    const auto got = ours(damaged, whole.to);
    const auto reference = libbz2_decompress(damaged, data.size());
    // The check goes one way: what ours accepts, libbz2 must accept with the same bytes. Where
    // ours refuses, libbz2's answer is not compared.
    if (got) {
      ASSERT_TRUE(reference) << "bit " << bit;
      EXPECT_TRUE(*got == *reference) << "bit " << bit;
    } else {
      ++failed;
    }
  }
  EXPECT_GT(failed, 0);
  // The block read to anywhere but its end.
  for (const uint64_t to :
       {whole.from, whole.from + 100, whole.to - 9, whole.to - 1, whole.to + 1, whole.to + 8})
    EXPECT_FALSE(ours(stream, to)) << to;
}

TEST(Bzip2Block, RefusesHostileBlocks) {
  const Bytes data = text(150000);
  const Bytes stream = libbz2_compress(data, 2);
  const BlockBits b = blocks_of(stream).at(0);
  // Returns a copy of the stream with the low `count` bits of `value` written from bit `at` on,
  // highest first, across byte borders where needed.
  auto with_bits = [&](uint64_t at, unsigned count, uint32_t value) {
    Bytes s = stream;
    for (unsigned i = 0; i < count; ++i) {
      const uint64_t bit = at + i;
      const auto mask = static_cast<uint8_t>(0x80 >> (bit % 8));
      if ((value >> (count - 1 - i)) & 1)
        s[bit / 8] |= mask;
      else
        s[bit / 8] &= static_cast<uint8_t>(~mask);
    }
    return s;
  };
  // Sized for the largest level, so the cases of lower levels can share it.
  std::vector<uint32_t> table(Bzip2Block::table_bytes(9) / 4);
  struct Case {
    const char* name;
    Bytes stream;
    unsigned level;
  };
  // Offsets from the block's first bit: marker 0, CRC 48, randomised flag 80, start pointer 81 (24
  // bits), map of used byte values 105 (16 bits). The first block starts at bit 32, a whole byte,
  // so the CRC's first byte is simply byte 4 + 6 = 10.
  const Case cases[] = {
      {"randomised", with_bits(b.from + 80, 1, 1), 2},
      {"start pointer past the block", with_bits(b.from + 81, 24, 150000), 2},
      {"start pointer far past", with_bits(b.from + 81, 24, 0xffffff), 2},
      {"no byte values used", with_bits(b.from + 105, 16, 0), 2},
      {"a wrong marker", with_bits(b.from, 8, 0x30), 2},
      {"a wrong CRC", with_bits(b.from + 48, 8, stream[b.from / 8 + 6] ^ 1u), 2},
      // A block of 150000 bytes in a stream whose blocks hold 100000.
      {"larger than its level allows", stream, 1},
      {"a level of none", stream, 0},
      {"a level past 9", stream, 10},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Bzip2Block block;
    // Either step may refuse. Some faults show while the block is read, but a wrong CRC can only
    // be known once the output has been made.
    if (!block.read(c.stream, b.from, b.to, c.level, table.data())) continue;
    Bytes out(1 * MiB);
    size_t made = 0;
    EXPECT_EQ(block.write(out, made), Bzip2Block::Status::Failed);
  }
  Bzip2Block block;
  // The unchanged block is still accepted, with the table the refused ones used, so the refusals
  // above come from the changes.
  ASSERT_TRUE(block.read(stream, b.from, b.to, 2, table.data()));
}

// Archives written by 7-Zip with the bzip2 method, read through the ZIP reader, whole and
// damaged.
TEST(Bzip2Block, ZipEntriesFrom7Zip) {
  const fs::path work = work_folder() / "zip";
  fs::create_directories(work / "in");
  Bytes mixed = text(3 * MiB);
  const Bytes noise = random_bytes(2 * MiB, 5);
  mixed.insert(mixed.begin() + MiB, noise.begin(), noise.end());
  const std::vector<std::pair<std::string, Bytes>> files = {
      {"mixed.bin", mixed}, {"zeros.bin", Bytes(30 * MiB, 0)}, {"small.txt", text(500)}};
  for (const auto& [name, data] : files) write_file(work / "in" / name, data);
  // Running inside the folder stores the plain file names, which the lookups by name below rely
  // on.
  const std::string command = "cd '" + (work / "in").string() + "' && 7zz a -tzip -bd -mm=BZip2 '" +
                              (work / "a.zip").string() + "' . >/dev/null";
  ASSERT_EQ(std::system(command.c_str()), 0);

  auto read_all = [&](const fs::path& path) {
    const int fd = ::open(path.c_str(), O_RDONLY);
    // The descriptor is closed before any entry is opened, so the archive has to manage without it
    // from here on.
    auto zip = ZipArchive::read(fd);
    ::close(fd);
    EXPECT_TRUE(zip);
    // Each entry keeps its own result, bytes or error text, so a damaged one does not hide the
    // others.
    std::vector<std::pair<std::string, Result<Bytes, std::string>>> out;
    for (size_t i = 0; i < zip->entries().size(); ++i) {
      EXPECT_EQ(zip->entries()[i].method, 12);
      auto data = zip->open_entry(i);
      EXPECT_TRUE(data);
      Bytes got;
      auto r = zip->read_entry(i, *data, [&](std::span<const uint8_t> piece) {
        got.insert(got.end(), piece.begin(), piece.end());
        return true;
      });
      if (r)
        out.emplace_back(zip->entries()[i].name, std::move(got));
      else
        out.emplace_back(zip->entries()[i].name, Err{r.error().text()});
    }
    return out;
  };
  const auto whole = read_all(work / "a.zip");
  ASSERT_EQ(whole.size(), files.size());
  for (const auto& [name, got] : whole) {
    SCOPED_TRACE(name);
    ASSERT_TRUE(got) << got.error();
    // The archive may list the files in another order than `files`, so they are matched by name.
    const auto wanted =
        std::find_if(files.begin(), files.end(), [&](const auto& f) { return f.first == name; });
    ASSERT_NE(wanted, files.end());
    EXPECT_TRUE(*got == wanted->second);
  }

  // A byte in the middle of the largest entry changed: its second block is damaged.
  Bytes archive = read_file(work / "a.zip");
  const Bytes needle = {'m', 'i', 'x', 'e', 'd', '.', 'b', 'i', 'n'};
  // The first match is the name in the entry's local header, directly ahead of its data; the
  // central directory repeats it near the end of the archive. The 2 MiB of random bytes do not
  // compress, so 400000 bytes further on is still inside this entry.
  const auto name_at = std::search(archive.begin(), archive.end(), needle.begin(), needle.end());
  ASSERT_NE(name_at, archive.end());
  archive[static_cast<size_t>(name_at - archive.begin()) + 400000] ^= 0x10;
  write_file(work / "damaged.zip", archive);
  for (const auto& [name, got] : read_all(work / "damaged.zip")) {
    if (name != "mixed.bin") continue;
    ASSERT_FALSE(got);
    EXPECT_NE(got.error().find("invalid bzip2 data"), std::string::npos) << got.error();
  }
  // The parent is the folder `work_folder` made, so this removes the archives, the inputs and the
  // folder itself.
  fs::remove_all(work.parent_path());
}

}  // namespace
}  // namespace qv::archive
