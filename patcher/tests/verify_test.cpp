/*
 * Checks MD5 hashing of files, the verdict on a disc image and the sentence shown for each
 * verdict. The tests write small files into a temporary folder and hash them with the code under
 * test. Apart from two fixed digests, the expected values come from the system's md5sum program,
 * so the tests need it on the search path. Failures are compared by their exact error text, which
 * carries Linux error numbers.
 */
#include "patcher/verify/verify.h"

#include <gtest/gtest.h>

#include <cstdio>

#include "fixtures.h"

namespace qv::patcher {
namespace {

using namespace testing;

// The digest is the first 32 characters md5sum prints. The zeroed 64-byte buffer keeps that copy
// in bounds even for a short line; if nothing can be read the result is empty.
std::string md5sum_of(const fs::path& path) {
  std::string out;
  FILE* pipe = ::popen(("md5sum " + quoted(path.string())).c_str(), "r");
  char buffer[64] = {};
  if (pipe && std::fgets(buffer, sizeof buffer, pipe)) out.assign(buffer, 32);
  if (pipe) ::pclose(pipe);
  return out;
}

// Folds success and failure into one string, so a single comparison covers both and an unexpected
// error shows up as text.
std::string digest_or_error(const fs::path& path) {
  auto md5 = md5_file(path);
  return md5 ? *md5 : md5.error().text();
}

TEST(Md5File, MatchesKnownDigestsAndTheRealTool) {
  TempDir dir;
  write_file(dir / "empty", "");
  write_file(dir / "abc", "abc");
  // Crosses the 1 MiB read blocks, with a ragged end.
  std::string big(3 * (1 << 20) + 17, '\0');
  // The product's low byte repeats every 256 bytes, and the shift adds one every 4096, so
  // neighbouring 4 KiB stretches differ: byte 0 is 0, byte 4096 is 1.
  for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i * 131 + (i >> 12));
  write_file(dir / "big", big);

  EXPECT_EQ(digest_or_error(dir / "empty"), "d41d8cd98f00b204e9800998ecf8427e");
  EXPECT_EQ(digest_or_error(dir / "abc"), "900150983cd24fb0d6963f7d28e17f72");
  EXPECT_EQ(digest_or_error(dir / "big"), md5sum_of(dir / "big"));
  EXPECT_EQ(digest_or_error(dir / "missing"), "No such file or directory (os error 2)");
  EXPECT_EQ(digest_or_error(dir.path()), "Is a directory (os error 21)");
}

TEST(VerifyImage, Verdicts) {
  TempDir dir;
  const std::string clean_bytes(40000, 'c');
  write_file(dir / "clean.iso", clean_bytes);
  const std::string clean_md5 = md5sum_of(dir / "clean.iso");
  std::string modified = clean_bytes;
  // Same size, one byte changed: only the digest can tell it from the clean image.
  modified[12345] = 'x';
  write_file(dir / "modified.iso", modified);
  write_file(dir / "longer.iso", clean_bytes + "c");
  write_file(dir / "zeros.iso", std::string(clean_bytes.size(), '\0'));
  write_file(dir / "empty.iso", "");
  fs::create_symlink(dir / "clean.iso", dir / "link.iso");

  std::string upper_md5 = clean_md5;
  for (char& c : upper_md5) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));

  // The size is expected to be filled in only for Unrecognized; other verdicts leave it 0.
  struct Case {
    std::string file;
    CleanImage clean;
    Verdict::Kind kind;
    bool has_md5;
    std::uint64_t size;
  };
  const CleanImage expected{clean_bytes.size(), clean_md5};
  const Case cases[] = {
      {"clean.iso", expected, Verdict::Kind::Clean, false, 0},
      {"clean.iso", CleanImage{clean_bytes.size(), upper_md5}, Verdict::Kind::Clean, false, 0},
      {"link.iso", expected, Verdict::Kind::Clean, false, 0},
      {"modified.iso", expected, Verdict::Kind::Modified, true, 0},
      {"zeros.iso", expected, Verdict::Kind::Modified, true, 0},
      {"longer.iso", expected, Verdict::Kind::Unrecognized, true, clean_bytes.size() + 1},
      {"empty.iso", expected, Verdict::Kind::Unrecognized, true, 0},
      // A digest text of the wrong length never matches.
      {"clean.iso", CleanImage{clean_bytes.size(), clean_md5 + "0"}, Verdict::Kind::Modified, true,
       0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    auto verdict = verify_image(dir / c.file, c.clean);
    // The checks below dereference the verdict, so an error must end the test here.
    ASSERT_TRUE(verdict) << verdict.error().text();
    EXPECT_EQ(verdict->kind, c.kind);
    EXPECT_EQ(verdict->md5, c.has_md5 ? md5sum_of(dir / c.file) : "");
    EXPECT_EQ(verdict->size, c.size);
  }

  auto missing = verify_image(dir / "missing.iso", expected);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().text(), "No such file or directory (os error 2)");
  auto folder = verify_image(dir.path(), expected);
  ASSERT_FALSE(folder);
  EXPECT_EQ(folder.error().text(), "Is a directory (os error 21)");
}

// The digest and size passed in appear in none of the sentences.
TEST(VerdictMessage, Sentences) {
  EXPECT_EQ(verdict_message({Verdict::Kind::Clean}),
            "Verified clean copy of Final Fantasy Tactics: The War of the Lions (USA). Ready to "
            "patch.");
  EXPECT_EQ(verdict_message({Verdict::Kind::Modified, "abc"}),
            "This looks like the right game, but the file has already been modified — probably "
            "patched with an older release. Patching it again would corrupt it. Please choose "
            "your original, unmodified copy instead.");
  EXPECT_EQ(verdict_message({Verdict::Kind::Unrecognized, "abc", 5}),
            "This file isn't recognized as Final Fantasy Tactics: The War of the Lions (USA). "
            "Quorvale requires the USA release (disc ID ULUS-10297).");
}

}  // namespace
}  // namespace qv::patcher
