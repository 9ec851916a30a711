// bzip2 entries through the ZIP reader, whose blocks are decoded side by side with libbz2:
// streams of many blocks, of several streams, of long runs and damaged ones decode as libbz2
// decodes them in order; the stream's own CRC is checked; an entry that stops early leaves
// nothing running, and neither does a block whose job could not be started.
#include <bzlib.h>
#include <sched.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "archive/detail/block_jobs.h"
#include "archive/detail/bzip2_bits.h"
#include "common/background.h"
#include "common/cpus.h"
#include "reader_testing.h"
#include "testing/sample_bytes.h"

namespace qv::archive {
namespace {

using qv::testing::text;

namespace fs = std::filesystem;
using Bzip2Test = ReaderTest;

// Runs the calling thread (and the threads it starts) on at most `count` of the CPUs it may
// use, so that fewer blocks decode at once than are in flight, and they take turns.
class PinnedTo {
 public:
  explicit PinnedTo(unsigned count) {
    sched_getaffinity(0, sizeof before_, &before_);
    cpu_set_t fewer;
    CPU_ZERO(&fewer);
    for (int cpu = 0; cpu < CPU_SETSIZE && static_cast<unsigned>(CPU_COUNT(&fewer)) < count; ++cpu)
      if (CPU_ISSET(cpu, &before_)) CPU_SET(cpu, &fewer);
    sched_setaffinity(0, sizeof fewer, &fewer);
    EXPECT_LE(common::usable_cpus(), count);
  }
  PinnedTo(const PinnedTo&) = delete;
  PinnedTo& operator=(const PinnedTo&) = delete;
  ~PinnedTo() { sched_setaffinity(0, sizeof before_, &before_); }

 private:
  cpu_set_t before_;
};

// The CPU counts the side-by-side decoding is tried with: as many blocks decoding as are in
// flight, and fewer.
constexpr unsigned kCpuCounts[] = {CPU_SETSIZE, 2};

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
  for (const unsigned cpus : kCpuCounts)
    for (const auto& c : cases) {
      SCOPED_TRACE(::testing::Message() << c.archive << " on " << cpus << " CPUs at most");
      const PinnedTo pinned(cpus);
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

// `content` as a bzip2 stream made by libbz2 at its smallest block size (100 kB blocks).
Data libbz2_stream(const Data& content) {
  unsigned size = static_cast<unsigned>(content.size() + content.size() / 100 + 1000);
  Data out(size);
  EXPECT_EQ(
      BZ2_bzBuffToBuffCompress(reinterpret_cast<char*>(out.data()), &size,
                               const_cast<char*>(reinterpret_cast<const char*>(content.data())),
                               static_cast<unsigned>(content.size()), 1, 0, 0),
      BZ_OK);
  out.resize(size);
  return out;
}

// Flips the first bit of the stream's own CRC, which follows the end marker (the last one in
// the data, at any bit position).
void flip_stream_crc(Data& stream) {
  uint64_t window = 0;
  std::optional<uint64_t> end_at;
  for (uint64_t bit = 0; bit < stream.size() * 8; ++bit) {
    window = (window << 1 | ((stream[bit / 8] >> (7 - bit % 8)) & 1)) & 0xffffffffffff;
    if (bit >= 47 && window == 0x177245385090) end_at = bit + 1;
  }
  ASSERT_TRUE(end_at);
  stream[*end_at / 8] ^= static_cast<uint8_t>(0x80 >> (*end_at % 8));
}

// Each block's CRC and the entry's CRC-32 hold, but the CRC at the stream's end does not:
// libbz2 refuses such a stream, and so must the blocks decoded side by side.
TEST_F(Bzip2Test, StreamCrcIsChecked) {
  const Data many = text(450 * KiB);  // five blocks of 100 kB
  const Data one = text(50 * KiB);
  const std::string refused =
      "invalid Zip archive: entry `data.bin`: invalid bzip2 data (error -4)";
  for (const auto& [name, content] :
       {std::pair{"five blocks", many}, std::pair{"one block", one}}) {
    SCOPED_TRACE(name);
    Data stream = libbz2_stream(content);
    EXPECT_EQ(read_entry(open_archive(archive_of("whole", 12, stream, content)), 0).verdict(),
              "(read " + std::to_string(content.size()) + " bytes)");
    flip_stream_crc(stream);
    const fs::path archive = archive_of("flipped", 12, stream, content);
    EXPECT_EQ(read_entry(open_archive(archive), 0).verdict(), refused);
    const ZipArchive zip = open_archive(archive);
    EXPECT_FALSE(reference(archive, zip, 0).bytes);
  }
  const fs::path found = crash_input("bzip2-stream-crc-wrong.zip");
  EXPECT_EQ(read_entry(open_archive(found), 0).verdict(), refused);
}

// An entry whose blocks are still being decoded side by side when it stops: its output goes
// past its declared size, or the sink refuses a piece. Nothing of it may run on after the
// read returns (under AddressSanitizer a job that did would touch memory of a call that has
// returned; it is a race, so it is tried many times).
TEST_F(Bzip2Test, EntryThatStopsEarlyLeavesNothingRunning) {
  if (common::usable_cpus() < 2) GTEST_SKIP() << "one CPU: the blocks are decoded in order";
  const ZipArchive declared_short = open_archive(crash_input("bzip2-entry-stops-early.zip"));
  const Data content = text(450 * KiB);
  const Data stream = libbz2_stream(content);
  const ZipArchive whole = open_archive(archive_of("whole", 12, stream, content));
  for (int round = 0; round < 100; ++round) {
    const PinnedTo pinned(kCpuCounts[round % 2]);
    ASSERT_EQ(read_entry(declared_short, 0).verdict(),
              "invalid Zip archive: entry `data.bin` holds more data than its declared size");
    const int refuse_at = 1 + round % 3;
    const Read stopped = read_entry(whole, 0, refuse_at);
    ASSERT_EQ(stopped.verdict(), "(stopped)");
    ASSERT_EQ(stopped.pieces, refuse_at);
    ASSERT_TRUE(std::equal(stopped.bytes.begin(), stopped.bytes.end(), content.begin()));
  }
}

// A block whose job could not be started (no thread, or no memory to start one) is no job of
// the set: the set's end does not wait for it, while a job started before it is waited for
// and its output taken. The set runs on a thread of its own, so that a wait that never ends
// fails the test instead of hanging it.
TEST(BlockJobsTest, BlockThatCouldNotStartIsNotWaitedFor) {
  using detail::bzip2::BlockJobs;
  using detail::bzip2::BlockMemory;
  using detail::bzip2::BlockOutput;
  static std::atomic<int> calls;
  const struct {
    const char* name;
    BlockJobs::Starter starter;
    size_t started;  // of two blocks
  } cases[] = {
      {"no thread", [](std::function<void()>&&) { return false; }, 0},
      {"no memory", [](std::function<void()>&&) -> bool { throw std::bad_alloc(); }, 0},
      {"refused thread",
       [](std::function<void()>&&) -> bool {
         throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
       },
       0},
      {"no memory for the second",
       [](std::function<void()>&& job) -> bool {
         if (calls++ == 0) return common::run_in_background(std::move(job));
         throw std::bad_alloc();
       },
       1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    calls = 0;
    struct Seen {
      std::vector<bool> started;
      size_t held = 0;
      std::vector<BlockOutput::State> outputs;
    };
    auto seen = std::make_shared<Seen>();
    auto ended = std::make_shared<std::promise<void>>();
    auto done = ended->get_future();
    std::thread([seen, ended, starter = c.starter] {
      BlockMemory memory;
      {
        BlockJobs jobs(memory, 2, starter);
        // Not bzip2 data: a started job fails to decode it, which is all this needs.
        for (int i = 0; i < 2; ++i)
          seen->started.push_back(jobs.start(Data(64, 0x5a), 0, 400, '1'));
        seen->held = jobs.size();
        if (jobs.size()) seen->outputs.push_back(jobs.next().state);
      }
      ended->set_value();
    }).detach();
    ASSERT_EQ(done.wait_for(std::chrono::seconds(20)), std::future_status::ready)
        << "the set still waits for a block that never started";
    EXPECT_EQ(seen->held, c.started);
    EXPECT_EQ(seen->started, std::vector<bool>({c.started > 0, false}));
    EXPECT_EQ(seen->outputs.size(), c.started);
    for (const auto state : seen->outputs) EXPECT_EQ(state, BlockOutput::State::Failed);
  }
}

// The markers are found where a search bit by bit finds them: at every bit position of a
// byte, next to one another, across the pieces the data is read in, and chance matches in
// random data alike.
TEST(MarkerScannerTest, FindsWhatASearchBitByBitFinds) {
  using detail::bzip2::kBlockMagic;
  using detail::bzip2::kEndMagic;
  using detail::bzip2::kInputPiece;
  using Found = std::vector<std::pair<uint64_t, bool>>;
  std::mt19937_64 random(2026);
  Data data(kInputPiece + 40000);
  for (auto& b : data) b = static_cast<uint8_t>(random());
  const auto plant = [&data](uint64_t at, uint64_t magic) {
    for (int i = 0; i < 48; ++i) {
      const uint64_t bit = at + static_cast<uint64_t>(i);
      const auto mask = static_cast<uint8_t>(0x80 >> (bit % 8));
      if ((magic >> (47 - i)) & 1) {
        data[bit / 8] |= mask;
      } else {
        data[bit / 8] &= static_cast<uint8_t>(~mask);
      }
    }
  };
  for (uint64_t at = 32; at < 32 + 8 * 61; at += 61) plant(at, kBlockMagic);  // all 8 positions
  plant(1000, kBlockMagic);
  plant(1048, kEndMagic);                  // right after another
  for (int shift = 0; shift < 8; ++shift)  // across the end of the first piece read
    plant(kInputPiece * 8 - 24 + static_cast<uint64_t>(shift) * 101, kEndMagic);
  plant(data.size() * 8 - 48, kBlockMagic);  // the very end

  Found expected;
  uint64_t window = 0;
  for (uint64_t bit = 0; bit < data.size() * 8; ++bit) {
    window = ((window << 1) | ((data[bit / 8] >> (7 - bit % 8)) & 1)) & detail::bzip2::kMagicMask;
    const uint64_t at = bit + 1 - 48;
    if (bit >= 47 && at >= 32 && (window == kBlockMagic || window == kEndMagic))
      expected.emplace_back(at, window == kEndMagic);
  }
  ASSERT_GE(expected.size(), 19u);
  std::set<uint64_t> positions;
  for (const auto& [at, end] : expected) positions.insert(at % 8);
  ASSERT_EQ(positions.size(), 8u);

  const ByteSource source = memory_source(data);
  std::vector<uint8_t> room;
  detail::bzip2::Window held(source, room);
  detail::bzip2::MarkerScanner scanner(held);
  Found found;
  while (const auto marker = scanner.next()) {
    found.emplace_back(marker->at, marker->end);
    held.drop_before(marker->at / 8);  // as the decoder lets go of each block
  }
  EXPECT_EQ(found, expected);
}

// More blocks are taken on than decode at once: at most `decoders` decode at a time, they
// take their turns in block order, every block is decoded once, and the outputs come out in
// block order. Blocks still
// waiting for a turn when the set goes are not decoded. The decoding is a stand-in that
// records what runs, and is told the block by `from`.
TEST(BlockJobsTest, BlocksTakeTurnsInOrderAndWaitingOnesEndWithTheSet) {
  using detail::bzip2::BlockJobs;
  using detail::bzip2::BlockMemory;
  using detail::bzip2::BlockOutput;
  static std::mutex mutex;
  static std::condition_variable changed;
  static int decoding, most_at_once;
  static std::vector<uint64_t> turns;
  static bool set_going;                // the owner is about to drop the set
  static std::optional<uint64_t> hold;  // a block that decodes only once the set is going
  const BlockJobs::Decode stand_in = [](std::vector<uint8_t>, uint64_t from, uint64_t, char,
                                        BlockMemory&) {
    {
      std::unique_lock lock(mutex);
      turns.push_back(from);
      most_at_once = std::max(most_at_once, ++decoding);
      changed.notify_all();
      if (hold == from) changed.wait(lock, [] { return set_going; });
    }
    // Long enough that the turns would overlap if more than allowed were let through, and
    // that the owner is inside the set's end before the held block finishes.
    std::this_thread::sleep_for(std::chrono::milliseconds(hold == from ? 200 : 20));
    std::lock_guard lock(mutex);
    --decoding;
    BlockOutput out;
    out.state = BlockOutput::State::Done;
    out.size = static_cast<size_t>(from);
    return out;
  };
  const struct {
    unsigned decoders;
    uint64_t blocks;
    std::optional<uint64_t> held;  // dropped while this block decodes, none: all taken
    std::vector<uint64_t> decoded;
  } cases[] = {
      {1, 4, std::nullopt, {0, 1, 2, 3}},
      {2, 6, std::nullopt, {0, 1, 2, 3, 4, 5}},
      {3, 6, std::nullopt, {0, 1, 2, 3, 4, 5}},
      {1, 3, 0, {0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.decoders << " decoders, " << c.blocks << " blocks");
    decoding = most_at_once = 0;
    turns.clear();
    set_going = false;
    hold = c.held;
    std::vector<size_t> outputs;
    {
      BlockMemory memory;
      BlockJobs jobs(memory, c.decoders, common::run_in_background, stand_in);
      for (uint64_t b = 0; b < c.blocks; ++b) ASSERT_TRUE(jobs.start({}, b, 0, '9'));
      if (!c.held) {
        while (jobs.size()) outputs.push_back(jobs.next().size);
      }
      std::unique_lock lock(mutex);
      changed.wait(lock, [] { return !turns.empty(); });  // the held block is decoding
      set_going = true;
      changed.notify_all();
    }
    std::lock_guard lock(mutex);
    EXPECT_EQ(decoding, 0);
    // One at a time, the order of the turns shows; with more, two turns given one after the
    // other may be recorded the other way round.
    if (c.decoders > 1) std::sort(turns.begin(), turns.end());
    EXPECT_EQ(turns, c.decoded);
    EXPECT_EQ(most_at_once, static_cast<int>(std::min<uint64_t>(c.decoders, c.blocks)));
    if (!c.held) {
      EXPECT_EQ(outputs, std::vector<size_t>(c.decoded.begin(), c.decoded.end()));
    }
  }
}

}  // namespace
}  // namespace qv::archive
