// bzip2 entries through the ZIP reader, whose blocks are decoded side by side: streams of
// many blocks, of several streams, of long runs and damaged ones decode as libbz2 decodes
// them in order.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "reader_testing.h"
#include "testing/sample_bytes.h"

namespace qv::archive {
namespace {

using qv::testing::text;

namespace fs = std::filesystem;
using Bzip2Test = ReaderTest;

// bzip2 data of many small blocks (decoded on several threads), of two streams one after the
// other, of blocks whose runs expand far beyond what a job holds, and damaged.
TEST_F(Bzip2Test, BlocksStreamsRunsAndDamage) {
  const struct {
    const char* archive;
    std::string verdict;
  } cases[] = {
      {"bzip2_blocks.zip", "(read 1787780 bytes)"},
      {"bzip2_streams.zip", "(read 1787780 bytes)"},
      {"bzip2_runs.zip", "(read " + std::to_string((17u << 20) + 300000u) + " bytes)"},
      {"bzip2_damaged.zip", "invalid Zip archive: entry `big.bin`: invalid bzip2 data (error -4)"},
  };
  std::optional<Data> blocks;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.archive);
    const ZipArchive zip = open_archive(fixture(c.archive));
    const Read got = read_entry(zip, 0);
    EXPECT_EQ(got.verdict(), c.verdict);
    if (!blocks) {
      blocks = got.bytes;
    } else if (std::string(c.archive) == "bzip2_streams.zip") {
      EXPECT_TRUE(got.bytes == *blocks);
    }
  }
}

}  // namespace
}  // namespace qv::archive
