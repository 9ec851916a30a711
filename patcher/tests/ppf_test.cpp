/*
 * Tests the parsing of PPF 1.0, 2.0 and 3.0 patches and their application to a copy of an image.
 * PpfFile::build lays out a patch byte by byte; tests pass those bytes to the parser whole or
 * damaged, and the ApplyPpf fixture carries a parsed patch on to a 10000-byte source in a scratch
 * folder. Errors are compared as text, so a change of wording in the library must be made here
 * too. Byte positions in those texts follow from the header sizes that build produces: 56 bytes
 * for 1.0, 1084 for 2.0, and 60 or 1084 for 3.0.
 */
#include "patcher/ppf/ppf.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <limits>
#include <thread>

#include "fixtures.h"

namespace qv::patcher {
namespace {

using namespace testing;

// Builds a patch file from the format's layout.
struct PpfFile {
  // The digit as a character; build also derives the method byte and the field widths from it.
  char version = '1';
  std::string description = "Test patch";
  std::uint32_t image_size = 0;  // 2.0
  std::uint8_t image_type = 0;   // 3.0
  bool block_check = false;      // 3.0 (2.0 always has the block)
  // Build appends undo bytes whenever this is set but writes the flag for 3.0 alone, so set it
  // together with version '3'.
  bool undo = false;             // 3.0
  // Pairs of target offset and data, written in this order.
  std::vector<std::pair<std::uint64_t, std::string>> records;
  std::optional<std::string> diz;

  // Writes the header, the optional check block, the records and the optional FILE_ID.DIZ trailer,
  // in that order. It checks nothing, so tests can also build patches that the parser must reject.
  Bytes build() const {
    // Version '3' gives "PPF30" followed by the method byte 2. With the 50-byte description this
    // makes the 56 bytes that the three versions share.
    Bytes b = {'P', 'P',
               'F', static_cast<std::uint8_t>(version),
               '0', static_cast<std::uint8_t>(version - '1')};
    std::string desc = description;
    // Pads a short description with blanks and cuts a long one, because the field has a fixed
    // width.
    desc.resize(50, ' ');
    b.insert(b.end(), desc.begin(), desc.end());
    // Little-endian: put(0x1234, 4) appends 34 12 00 00.
    auto put = [&b](std::uint64_t v, int width) {
      for (int i = 0; i < width; ++i) b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
    };
    const bool block = version == '2' || (version == '3' && block_check);
    if (version == '2') put(image_size, 4);
    if (version == '3') {
      b.push_back(image_type);
      b.push_back(block_check ? 1 : 0);
      b.push_back(undo ? 1 : 0);
      b.push_back(0);
    }
    // Filler: the parser accepts the block whatever it holds, so any byte will do.
    if (block) b.insert(b.end(), 1024, 0xAB);
    for (const auto& [offset, data] : records) {
      // Offsets take 8 bytes in 3.0 and 4 in the older versions, where higher bits would be
      // dropped. Tests with offsets beyond 32 bits therefore use 3.0.
      put(offset, version == '3' ? 8 : 4);
      // A single length byte limits a record to 255 bytes of data; a longer string would store a
      // wrapped length.
      b.push_back(static_cast<std::uint8_t>(data.size()));
      b.insert(b.end(), data.begin(), data.end());
      // Undo data is as long as the record's data and has no length byte of its own.
      if (undo) b.insert(b.end(), data.size(), 0xEE);
    }
    if (diz) {
      const std::string text = "@BEGIN_FILE_ID.DIZ" + *diz + "@END_FILE_ID.DIZ";
      b.insert(b.end(), text.begin(), text.end());
      // The text's length follows the end marker in 4 bytes for 2.0 and in 2 bytes for 3.0; 1.0
      // stores none.
      if (version == '2') put(diz->size(), 4);
      if (version == '3') put(diz->size(), 2);
    }
    return b;
  }
};

Bytes bytes_of(const std::string& s) {
  return Bytes(s.begin(), s.end());
}
std::string text_of(const std::vector<std::uint8_t>& b) {
  return std::string(b.begin(), b.end());
}

std::string parse_error(const Bytes& file) {
  auto patch = parse_ppf(file);
  return patch ? "ok" : fmt_ppf_error(patch.error());
}

TEST(ParsePpf, ThreeVersions) {
  struct Case {
    std::string name;
    PpfFile file;
    PpfVersion version;
    std::optional<std::uint64_t> image_size;
    bool block_check;
    bool undo;
  };
  // Covers an ordinary record, one without data, and the highest offset that fits into 4 bytes.
  const std::vector<std::pair<std::uint64_t, std::string>> records = {
      {0x10, "abc"}, {0x20, ""}, {0xFFFFFFFF, "z"}};
  auto ppf3_big = records;
  // Needs more than 32 bits, so it shows that all 8 offset bytes of 3.0 are used.
  ppf3_big.emplace_back(0x1'2345'6789ull, "far");
  const Case cases[] = {
      {"1.0", {.version = '1', .records = records}, PpfVersion::Ppf1, {}, false, false},
      {"1.0 with FILE_ID.DIZ",
       {.version = '1', .records = records, .diz = "hello"},
       PpfVersion::Ppf1,
       {},
       false,
       false},
      {"2.0",
       {.version = '2', .image_size = 4096, .records = records},
       PpfVersion::Ppf2,
       4096,
       true,
       false},
      {"2.0 with FILE_ID.DIZ",
       {.version = '2', .image_size = 4096, .records = records, .diz = "some text"},
       PpfVersion::Ppf2,
       4096,
       true,
       false},
      {"3.0",
       {.version = '3', .image_type = 1, .records = ppf3_big},
       PpfVersion::Ppf3,
       {},
       false,
       false},
      {"3.0 block check",
       {.version = '3', .block_check = true, .records = ppf3_big},
       PpfVersion::Ppf3,
       {},
       true,
       false},
      {"3.0 undo",
       {.version = '3', .undo = true, .records = ppf3_big, .diz = "x"},
       PpfVersion::Ppf3,
       {},
       false,
       true},
      {"3.0 block check and undo",
       {.version = '3', .block_check = true, .undo = true, .records = ppf3_big},
       PpfVersion::Ppf3,
       {},
       true,
       true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto patch = parse_ppf(c.file.build());
    ASSERT_TRUE(patch) << fmt_ppf_error(patch.error());
    EXPECT_EQ(patch->version, c.version);
    EXPECT_EQ(patch->description, "Test patch");
    // Only 2.0 stores the size of the image it was made for; the other versions must leave it
    // absent, not 0.
    EXPECT_EQ(patch->image_size, c.image_size);
    EXPECT_EQ(patch->block_check, c.block_check);
    EXPECT_EQ(patch->undo, c.undo);
    EXPECT_EQ(patch->image_type, c.file.image_type);
    ASSERT_EQ(patch->records.size(), c.file.records.size());
    for (std::size_t i = 0; i < c.file.records.size(); ++i) {
      EXPECT_EQ(patch->records[i].offset, c.file.records[i].first);
      EXPECT_EQ(text_of(patch->records[i].data), c.file.records[i].second);
    }
  }
  EXPECT_EQ(fmt_ppf_version(PpfVersion::Ppf1), "PPF 1.0");
  EXPECT_EQ(fmt_ppf_version(PpfVersion::Ppf2), "PPF 2.0");
  EXPECT_EQ(fmt_ppf_version(PpfVersion::Ppf3), "PPF 3.0");
  // Counts data bytes and not records: 3 + 0 + 1.
  EXPECT_EQ(total_bytes(*parse_ppf(PpfFile{.records = records}.build())), 4u);
}

TEST(ParsePpf, Descriptions) {
  // NUL bytes, blanks and tabs are removed from the end but not from the start, and an invalid
  // byte becomes U+FFFD. The length 18 in the first case includes the literal's own closing NUL.
  const std::pair<std::string, std::string> cases[] = {
      {std::string("Quorvale 1.2\0\0 \0\t", 18), "Quorvale 1.2"},
      {std::string(50, '\0'), ""},
      {"  leading blanks stay", "  leading blanks stay"},
      {"bad \xff byte", "bad \xEF\xBF\xBD byte"},
  };
  for (const auto& [field, expected] : cases) {
    auto patch = parse_ppf(PpfFile{.description = field, .records = {{0, "a"}}}.build());
    ASSERT_TRUE(patch);
    EXPECT_EQ(patch->description, expected);
  }
}

TEST(ParsePpf, Failures) {
  const PpfFile one{.records = {{0, "abc"}}};
  // Takes the bytes by value, so an edit leaves the caller's patch as it was.
  auto with = [](Bytes b, auto edit) {
    edit(b);
    return b;
  };
  // A 3.0 header followed by records with the 4-byte offsets of the older versions. The parser
  // takes 8 bytes as the offset, which swallows the length byte and "abc", then reads 'd' (100) as
  // the length. Data would start at byte 69, and far fewer than 100 bytes are left.
  Bytes v3_four_byte_offsets = PpfFile{.version = '3'}.build();
  for (const auto& [offset, data] :
       {std::pair<std::uint32_t, std::string>{0x10, "abcdef"}, {0x20, "ghijkl"}}) {
    for (int i = 0; i < 4; ++i) v3_four_byte_offsets.push_back((offset >> (8 * i)) & 0xff);
    v3_four_byte_offsets.push_back(static_cast<std::uint8_t>(data.size()));
    v3_four_byte_offsets.insert(v3_four_byte_offsets.end(), data.begin(), data.end());
  }
  // Two FILE_ID.DIZ markers; a record's data runs across both, past the last one.
  Bytes crossing = PpfFile{}.build();
  {
    // The length 0x20 asks for 32 bytes from byte 61, up to byte 93. The file has 97 bytes, but
    // the second marker starts at 79 and the records end there, so the record is refused although
    // the file is long enough.
    const std::string tail =
        std::string("\x00\x00\x00\x00\x20", 5) + "@BEGIN_FILE_ID.DIZ" + "@BEGIN_FILE_ID.DIZ";
    crossing.insert(crossing.end(), tail.begin(), tail.end());
  }
  Bytes undo_cut = PpfFile{.version = '3', .undo = true, .records = {{0, "abcd"}}}.build();
  // The record's data is complete at byte 73, where its undo bytes start; dropping the last byte
  // leaves three of those four.
  undo_cut.resize(undo_cut.size() - 1);

  // Sizes of 55, 1083 and 59 are each one byte short of the header that the version needs. In the
  // overrun messages the position is where the missing bytes should begin, not where the record
  // starts: 56 + 4 + 1 = 61 for 1.0. The magic covers five bytes, so a changed '0' after the
  // version digit is refused as well.
  const std::pair<std::string, Bytes> cases[] = {
      {"file is too short to be a PPF patch (55 bytes)",
       with(one.build(), [](Bytes& b) { b.resize(55); })},
      {"file is too short to be a PPF patch (0 bytes)", Bytes{}},
      {"not a PPF patch (bad magic: [112, 112, 102, 49, 48])",
       with(one.build(), [](Bytes& b) { b[0] = 'p', b[1] = 'p', b[2] = 'f'; })},
      {"not a PPF patch (bad magic: [80, 80, 70, 52, 48])",
       with(one.build(), [](Bytes& b) { b[3] = '4'; })},
      {"not a PPF patch (bad magic: [80, 80, 70, 49, 49])",
       with(one.build(), [](Bytes& b) { b[4] = '1'; })},
      {"file is too short to be a PPF patch (1083 bytes)",
       with(PpfFile{.version = '2'}.build(), [](Bytes& b) { b.resize(1083); })},
      {"file is too short to be a PPF patch (59 bytes)",
       with(PpfFile{.version = '3'}.build(), [](Bytes& b) { b.resize(59); })},
      {"file is too short to be a PPF patch (1000 bytes)",
       with(PpfFile{.version = '3', .block_check = true}.build(),
            [](Bytes& b) { b.resize(1000); })},
      {"patch contains no records", PpfFile{}.build()},
      {"patch contains no records", PpfFile{.version = '2'}.build()},
      {"patch contains no records", PpfFile{.version = '3', .block_check = true}.build()},
      {"patch contains no records",  // four bytes cannot reach a length byte
       with(PpfFile{}.build(),
            [](Bytes& b) {
              // These are as long as a 1.0 offset but leave no length byte, so they are passed
              // over as leftovers and not reported as a broken record.
              b.insert(b.end(), {1, 2, 3, 4});
            })},
      {"patch contains no records", PpfFile{.diz = "only text"}.build()},
      {"patch record at byte 61 runs past the end of the patch file",
       with(one.build(), [](Bytes& b) { b.pop_back(); })},
      {"patch record at byte 61 runs past the end of the patch file", crossing},
      {"patch record at byte 73 runs past the end of the patch file", undo_cut},
      {"patch record at byte 69 runs past the end of the patch file", v3_four_byte_offsets},
  };
  for (const auto& [expected, file] : cases) {
    SCOPED_TRACE(expected);
    EXPECT_EQ(parse_error(file), expected);
  }
}

TEST(ParsePpf, RecordsEndAtTheLastMarker) {
  // The first marker sits inside a record's data; only the last one ends the records.
  PpfFile file{.records = {{1, "@BEGIN_FILE_ID.DIZ"}, {2, "x"}}, .diz = "about"};
  auto patch = parse_ppf(file.build());
  ASSERT_TRUE(patch) << fmt_ppf_error(patch.error());
  ASSERT_EQ(patch->records.size(), 2u);
  EXPECT_EQ(text_of(patch->records[0].data), "@BEGIN_FILE_ID.DIZ");
}

TEST(ParsePpfFile, ReadsTheWholeFile) {
  TempDir dir;
  write_bytes(dir / "p.ppf", PpfFile{.records = {{3, "xyz"}}}.build());
  auto patch = parse_ppf_file(dir / "p.ppf");
  ASSERT_TRUE(patch);
  EXPECT_EQ(patch->records.size(), 1u);
  // Long enough for any header, so the refusal comes from the magic; short.ppf is the reverse,
  // with a good magic and too few bytes.
  write_file(dir / "image.iso", std::string(100000, '\0'));
  write_file(dir / "short.ppf", "PPF30");
  const std::pair<std::string, std::string> failures[] = {
      {"image.iso", "not a PPF patch (bad magic: [0, 0, 0, 0, 0])"},
      {"short.ppf", "file is too short to be a PPF patch (5 bytes)"},
  };
  for (const auto& [name, expected] : failures) {
    auto failed = parse_ppf_file(dir / name);
    ASSERT_FALSE(failed);
    EXPECT_EQ(fmt_ppf_error(failed.error()), expected);
  }
  auto missing = parse_ppf_file(dir / "none.ppf");
  ASSERT_FALSE(missing);
  EXPECT_EQ(fmt_ppf_error(missing.error()), "No such file or directory (os error 2)");
}

// A patch handed over through a named pipe (a download tool or an archive viewer that streams
// into one) reports no length: it is read to its end all the same.
TEST(ParsePpfFile, ReadsAPipeToItsEnd) {
  TempDir dir;
  PpfFile large{.version = '3'};
  // Each record takes 8 + 1 + 200 = 209 bytes, so the patch is about 418 KB, well above the 64 KiB
  // that a Linux pipe holds by default. The writer can finish only while the parser keeps reading.
  for (std::uint64_t i = 0; i < 2000; ++i)
    large.records.push_back({i * 300, std::string(200, 'q')});
  struct Case {
    const char* name;
    Bytes bytes;
    std::string expected;
  };
  const Case cases[] = {
      {"patch larger than a pipe holds", large.build(), "2000 records"},
      {"patch in one piece", PpfFile{.records = {{3, "xyz"}}}.build(), "1 records"},
      {"short file", bytes_of("PPF30 too short"), "file is too short to be a PPF patch (15 bytes)"},
  };
  for (const auto& c : cases) {
    const fs::path fifo = dir / "patch.ppf";
    // Removes the pipe of the previous case, since mkfifo fails on a path that exists.
    fs::remove(fifo);
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // The writer hands the bytes over in pieces, as a program streaming them would. A reader
    // that stops early makes its writes fail (EPIPE) rather than end the test.
    std::thread writer([&] {
      sigset_t pipe_signal;
      sigemptyset(&pipe_signal);
      sigaddset(&pipe_signal, SIGPIPE);
      // Blocks the signal in this thread alone. SIGPIPE from a write goes to the thread that
      // wrote, so the test process keeps its usual handling elsewhere.
      pthread_sigmask(SIG_BLOCK, &pipe_signal, nullptr);
      // Opening a pipe for writing waits until a reader opens it, which is why the writer needs
      // its own thread.
      const int out = ::open(fifo.c_str(), O_WRONLY | O_CLOEXEC);
      for (std::size_t at = 0; out >= 0 && at < c.bytes.size(); at += 7000) {
        if (::write(out, c.bytes.data() + at, std::min<std::size_t>(7000, c.bytes.size() - at)) < 0)
          break;
      }
      // Closing the last write end is what gives the reader its end of file.
      if (out >= 0) ::close(out);
    });
    auto patch = parse_ppf_file(fifo);
    // The thread refers to `c` and `fifo`, so it must end before this pass of the loop does.
    writer.join();
    EXPECT_EQ(
        patch ? std::to_string(patch->records.size()) + " records" : fmt_ppf_error(patch.error()),
        c.expected)
        << c.name;
  }
}

// Gives each test a fresh folder with a source image in it, and keeps the same bytes in memory to
// show what a patch changed or left alone.
class ApplyPpf : public ::testing::Test {
 protected:
  void SetUp() override {
    source_.resize(10000);
    // Bytes repeat 0 to 255, so data written at a wrong place is likely to show in the comparison.
    for (std::size_t i = 0; i < source_.size(); ++i) source_[i] = static_cast<std::uint8_t>(i);
    write_bytes(dir_ / "source.iso", source_);
  }

  // Goes through build and parse_ppf instead of filling in a patch by hand. The output is out.iso
  // in the test's folder, where the tests look for it.
  Result<ApplyReport, PpfError> apply(const PpfFile& file) {
    auto patch = parse_ppf(file.build());
    EXPECT_TRUE(patch);
    return apply_ppf(*patch, dir_ / "source.iso", dir_ / "out.iso");
  }

  TempDir dir_;
  Bytes source_;
};

TEST_F(ApplyPpf, WritesRecordsInFileOrderOntoACopy) {
  auto report = apply(
      PpfFile{.version = '3', .records = {{100, "abcd"}, {102, "XY"}, {50, ""}, {9997, "end"}}});
  ASSERT_TRUE(report) << fmt_ppf_error(report.error());
  EXPECT_EQ(report->records, 4u);
  // Data bytes are summed per record, 4 + 2 + 0 + 3, so the two overlapping ones count twice. The
  // empty record adds nothing here but is among the 4 records.
  EXPECT_EQ(report->bytes_written, 9u);
  EXPECT_EQ(report->output_len, 10000u);

  Bytes expected = source_;
  std::copy_n("abXY", 4, expected.begin() + 100);  // the later record wins where they overlap
  std::copy_n("end", 3, expected.begin() + 9997);
  EXPECT_EQ(read_bytes(dir_ / "out.iso"), expected);
  EXPECT_EQ(read_bytes(dir_ / "source.iso"), source_) << "the source must stay byte-identical";
}

TEST_F(ApplyPpf, ReplacesAFileAlreadyAtTheOutput) {
  // Twice as long as the source, so a leftover tail would make the comparison fail.
  write_file(dir_ / "out.iso", std::string(20000, 'z'));
  auto report = apply(PpfFile{.records = {{0, "A"}}});
  ASSERT_TRUE(report) << fmt_ppf_error(report.error());
  Bytes expected = source_;
  expected[0] = 'A';
  EXPECT_EQ(read_bytes(dir_ / "out.iso"), expected);
}

TEST_F(ApplyPpf, RefusesBeforeWritingAnything) {
  const std::uint64_t max = std::numeric_limits<std::uint64_t>::max();
  // The first case has a record that fits before the one that does not, so all offsets must be
  // checked before the output is created. It also names the first record that fails, not the one
  // at 20000. The third case starts at max - 1 and its end would overflow, so the end is held at
  // the highest 64-bit value instead of wrapping to a small number that seems to fit. The last
  // case shows that the size stored in a 2.0 patch is compared before any record.
  const std::pair<std::string, PpfFile> cases[] = {
      {"patch does not fit the supplied image: record writes bytes 9997..10001 but the image is "
       "only 10000 bytes. This is almost always the wrong base image.",
       PpfFile{.records = {{0, "ok"}, {9997, "four"}, {20000, "x"}}}},
      {"patch does not fit the supplied image: record writes bytes 10000..10001 but the image is "
       "only 10000 bytes. This is almost always the wrong base image.",
       PpfFile{.records = {{10000, "x"}}}},
      {"patch does not fit the supplied image: record writes bytes 18446744073709551614.." +
           std::to_string(max) +
           " but the image is only 10000 bytes. This is almost always the wrong base image.",
       PpfFile{.version = '3', .records = {{max - 1, "wrap"}}}},
      {"patch expects a 10001-byte image but this one is 10000 bytes. Wrong or already-modified "
       "base image.",
       PpfFile{.version = '2', .image_size = 10001, .records = {{99999, "never looked at"}}}},
  };
  for (const auto& [expected, file] : cases) {
    SCOPED_TRACE(expected);
    auto report = apply(file);
    ASSERT_FALSE(report);
    EXPECT_EQ(fmt_ppf_error(report.error()), expected);
    EXPECT_FALSE(fs::exists(dir_ / "out.iso"));
  }
  // Bytes 9997 to 9999 are the last of the image, so a record ending exactly at its length is
  // accepted.
  auto fits = apply(PpfFile{.version = '2', .image_size = 10000, .records = {{9997, "abc"}}});
  EXPECT_TRUE(fits);
}

// The patch goes onto a copy, never onto the source: an output that is the source under
// another name is refused before anything is written.
TEST_F(ApplyPpf, RefusesAnOutputThatIsTheSource) {
  auto patch = parse_ppf(PpfFile{.records = {{0, "A"}}}.build());
  ASSERT_TRUE(patch);
  fs::create_symlink(dir_ / "source.iso", dir_ / "link.iso");
  // A hard link is a second name with a path of its own, so comparing paths, even resolved ones,
  // would not reveal that it is the source.
  fs::create_hard_link(dir_ / "source.iso", dir_ / "hard.iso");
  // The folder must exist for the system to resolve "sub/..".
  fs::create_directories(dir_ / "sub");
  for (const fs::path& out : {dir_ / "source.iso", dir_ / "link.iso", dir_ / "hard.iso",
                              dir_ / "sub" / ".." / "source.iso"}) {
    auto report = apply_ppf(*patch, dir_ / "source.iso", out);
    ASSERT_FALSE(report) << out;
    EXPECT_EQ(fmt_ppf_error(report.error()), "File exists (os error 17)") << out;
    // An error alone is not enough: opening the output could already have emptied the source.
    EXPECT_EQ(read_bytes(dir_ / "source.iso"), source_) << out;
  }
}

TEST_F(ApplyPpf, SystemErrors) {
  auto patch = parse_ppf(PpfFile{.records = {{0, "A"}}}.build());
  ASSERT_TRUE(patch);
  auto no_source = apply_ppf(*patch, dir_ / "missing.iso", dir_ / "out.iso");
  ASSERT_FALSE(no_source);
  EXPECT_EQ(fmt_ppf_error(no_source.error()), "No such file or directory (os error 2)");
  // Missing parent folders are not created for the output.
  auto no_folder = apply_ppf(*patch, dir_ / "source.iso", dir_ / "no/such/out.iso");
  ASSERT_FALSE(no_folder);
  EXPECT_EQ(fmt_ppf_error(no_folder.error()), "No such file or directory (os error 2)");
}

TEST(CopyWholeFile, CopiesEveryByteOverAnOlderFile) {
  TempDir dir;
  // The 3 bytes beyond 5 MiB leave a partial block at the end for any power-of-two block size.
  std::string big(5 * (1 << 20) + 3, '\0');
  // 251 is prime, so the pattern does not line up with power-of-two blocks, and a repeated or
  // misplaced block changes the content.
  for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i % 251);
  write_file(dir / "in", big);
  // Longer than the input, so the copy is right only if the old tail is gone.
  write_file(dir / "out", std::string(7 << 20, 'q'));
  ASSERT_TRUE(copy_whole_file(dir / "in", dir / "out"));
  EXPECT_EQ(read_bytes(dir / "out"), bytes_of(big));

  // From another file system the kernel may refuse to copy; reading and writing takes over.
  if (!fs::is_directory("/dev/shm")) GTEST_SKIP() << "no /dev/shm";
  // This folder is shared by the whole system; the process id keeps test runs at the same time
  // from using one file.
  const fs::path shm = fs::path("/dev/shm") / ("qv-copy-" + std::to_string(::getpid()));
  write_file(shm, big);
  auto copied = copy_whole_file(shm, dir / "from-shm");
  // Removed before the assertion, which leaves the test on failure and would otherwise leave the
  // file behind.
  fs::remove(shm);
  ASSERT_TRUE(copied);
  EXPECT_EQ(read_bytes(dir / "from-shm"), bytes_of(big));
}

}  // namespace
}  // namespace qv::patcher
