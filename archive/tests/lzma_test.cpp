// The LZMA decoder against liblzma: streams that liblzma's encoder wrote with several
// parameters decode to the original bytes; cut, damaged and hand-made hostile streams give
// the decoder's texts. Also through the ZIP reader, on archives that 7-Zip wrote.
#include "archive/lzma.h"

#include <fcntl.h>
#include <lzma.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <deque>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "archive/zip.h"
#include "testing/liblzma_reference.h"
#include "testing/sample_bytes.h"

namespace qv::archive {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

using qv::testing::random_bytes;
using qv::testing::text;

// A block repeated with small changes: long matches at the same few distances.
Bytes repeats(size_t n, unsigned seed) {
  std::mt19937 rng(seed);
  const Bytes block = random_bytes(5000, seed);
  Bytes out;
  while (out.size() < n) {
    out.insert(out.end(), block.begin(), block.begin() + 3000 + rng() % 2000);
    out.push_back(static_cast<uint8_t>(rng()));
  }
  out.resize(n);
  return out;
}
Bytes mixed(size_t n) {
  Bytes out;
  for (unsigned i = 0; out.size() < n; ++i) {
    const Bytes part = i % 3 == 0   ? text(40000)
                       : i % 3 == 1 ? random_bytes(30000, i)
                                    : repeats(60000, i);
    out.insert(out.end(), part.begin(), part.end());
  }
  out.resize(n);
  return out;
}

struct Params {
  uint32_t lc, lp, pb, dictionary;
  bool end_marker;
};

// liblzma's raw LZMA1 encoder; without an end marker the stream stops after the last byte.
Bytes encode(const Bytes& data, const Params& p) {
  lzma_options_lzma options{};
  EXPECT_FALSE(lzma_lzma_preset(&options, 6));
  options.lc = p.lc;
  options.lp = p.lp;
  options.pb = p.pb;
  options.dict_size = p.dictionary;
  options.ext_flags = p.end_marker ? LZMA_LZMA1EXT_ALLOW_EOPM : 0;
  lzma_filter filters[2] = {{LZMA_FILTER_LZMA1EXT, &options}, {LZMA_VLI_UNKNOWN, nullptr}};
  Bytes out(data.size() + data.size() / 2 + 4096);
  size_t out_pos = 0;
  EXPECT_EQ(lzma_raw_buffer_encode(filters, nullptr, data.data(), data.size(), out.data(), &out_pos,
                                   out.size()),
            LZMA_OK);
  out.resize(out_pos);
  return out;
}

// What liblzma's raw decoder makes of a stream, stopped at `size` bytes as ours is.
std::optional<Bytes> liblzma_decode(const Bytes& stream, const Params& p, size_t size) {
  return qv::testing::liblzma_decode(stream, {p.lc, p.lp, p.pb, p.dictionary}, size);
}

// Hands the stream out in pieces of at most `step` bytes, as a file read in pieces may.
ByteSource stepped_source(const Bytes& bytes, size_t step, size_t& at) {
  return ByteSource{[&bytes, step, &at](uint8_t* into, size_t max) {
                      const size_t n = std::min({max, step, bytes.size() - at});
                      std::memcpy(into, bytes.data() + at, n);
                      at += n;
                      return n;
                    },
                    [&at] { at = 0; }};
}

// Collects the output and holds the decoder to its promise: a piece stays as it was until
// `in_flight` more pieces or `finish`.
struct Collector {
  Bytes output;
  std::deque<std::pair<std::span<const uint8_t>, Bytes>> held;  // pieces and their copies
  size_t in_flight = 1;
  size_t pieces = 0;
  size_t stop_after = SIZE_MAX;

  void check_held() {
    for (const auto& [piece, copy] : held) {
      EXPECT_TRUE(std::equal(piece.begin(), piece.end(), copy.begin()))
          << "a piece changed before it was finished with";
    }
  }
  LzmaOutput output_for_decoder() {
    return LzmaOutput{[this](std::span<const uint8_t> piece) {
                        check_held();
                        EXPECT_FALSE(piece.empty());
                        EXPECT_LE(piece.size(), size_t{256} << 10);
                        output.insert(output.end(), piece.begin(), piece.end());
                        held.emplace_back(piece, Bytes(piece.begin(), piece.end()));
                        if (held.size() > in_flight) held.pop_front();
                        return ++pieces < stop_after;
                      },
                      [this] {
                        check_held();
                        held.clear();
                      },
                      in_flight};
  }
};

struct Decoded {
  Status<std::string> result;
  Bytes output;
};

Decoded decode(const Bytes& stream, const Params& p, uint64_t size, LzmaBuffers& buffers,
               size_t step = SIZE_MAX, size_t in_flight = 1) {
  size_t at = 0;
  const ByteSource in = stepped_source(stream, step, at);
  Collector c;
  c.in_flight = in_flight;
  auto r =
      decode_raw_lzma({p.lc, p.lp, p.pb, p.dictionary}, size, in, buffers, c.output_for_decoder());
  return {std::move(r), std::move(c.output)};
}

std::string failure(const Decoded& d) {
  return d.result ? "(decoded " + std::to_string(d.output.size()) + " bytes)" : d.result.error();
}

constexpr uint32_t KiB = 1024, MiB = 1024 * 1024;

struct StreamCase {
  const char* name;
  Bytes data;
  Params params;
};

std::vector<StreamCase> stream_cases() {
  return {
      {"text", text(300 * KiB), {3, 0, 2, 1 * MiB, true}},
      {"text, lc0 lp4 pb4", text(300 * KiB), {0, 4, 4, 64 * KiB, false}},
      {"random, lc4 pb0", random_bytes(200 * KiB, 1), {4, 0, 0, 1 * MiB, false}},
      {"zeros wrapping a 4 KiB ring", Bytes(2 * MiB), {3, 0, 2, 4 * KiB, true}},
      {"long repeats, lc1 lp2 pb1", repeats(1 * MiB, 2), {1, 2, 1, 64 * KiB, false}},
      {"mixed, wrapping many times", mixed(3 * MiB), {3, 1, 3, 16 * KiB, true}},
      {"one byte", Bytes{0x41}, {3, 0, 2, 4 * KiB, false}},
      {"nothing", Bytes{}, {3, 0, 2, 4 * KiB, true}},
  };
}

TEST(LzmaDecoder, DecodesWhatLiblzmaEncoded) {
  // One set of buffers for all, as an archive keeps them from entry to entry.
  LzmaBuffers buffers;
  for (const auto& c : stream_cases()) {
    SCOPED_TRACE(c.name);
    const Bytes stream = encode(c.data, c.params);
    // Read whole or in small pieces; one or two pieces of output held by the writer.
    for (const auto& [step, in_flight] :
         {std::pair{SIZE_MAX, size_t{1}}, {size_t{1000}, size_t{1}}, {size_t{1000}, size_t{2}}}) {
      SCOPED_TRACE(::testing::Message() << "step " << step << ", in flight " << in_flight);
      const Decoded d = decode(stream, c.params, c.data.size(), buffers, step, in_flight);
      ASSERT_TRUE(d.result) << d.result.error();
      ASSERT_EQ(d.output.size(), c.data.size());
      EXPECT_TRUE(d.output == c.data);
    }
  }
}

TEST(LzmaDecoder, TheDeclaredSizeBoundsTheOutput) {
  LzmaBuffers buffers;
  const Bytes data = text(100 * KiB);
  const Params p{3, 0, 2, 1 * MiB, true};
  const Bytes stream = encode(data, p);
  // An end marker before the declared size ends the output short; the caller judges it.
  Decoded longer = decode(stream, p, data.size() + 5000, buffers);
  ASSERT_TRUE(longer.result) << longer.result.error();
  EXPECT_TRUE(longer.output == data);
  // A declared size short of the stream stops the decoder there.
  Decoded shorter = decode(stream, p, 60000, buffers);
  ASSERT_TRUE(shorter.result) << shorter.result.error();
  EXPECT_TRUE(shorter.output == Bytes(data.begin(), data.begin() + 60000));
}

TEST(LzmaDecoder, AnOutputThatRefusesMoreStopsTheDecoder) {
  LzmaBuffers buffers;
  const Bytes data = mixed(2 * MiB);
  const Params p{3, 0, 2, 64 * KiB, false};
  const Bytes stream = encode(data, p);
  size_t at = 0;
  Collector c;
  c.stop_after = 2;
  auto r = decode_raw_lzma({3, 0, 2, 64 * KiB}, data.size(), stepped_source(stream, SIZE_MAX, at),
                           buffers, c.output_for_decoder());
  EXPECT_TRUE(r);
  EXPECT_EQ(c.pieces, 2u);
}

TEST(LzmaDecoder, CutStreamsEndEarly) {
  LzmaBuffers buffers;
  const Bytes data = mixed(600 * KiB);
  const Params p{3, 0, 2, 64 * KiB, false};
  const Bytes stream = encode(data, p);
  for (size_t cut : {size_t{0}, size_t{1}, size_t{4}, size_t{40}, stream.size() / 3,
                     stream.size() / 2, stream.size() - 64}) {
    SCOPED_TRACE(cut);
    const Bytes head(stream.begin(), stream.begin() + static_cast<std::ptrdiff_t>(cut));
    EXPECT_EQ(failure(decode(head, p, data.size(), buffers, 777)), "the LZMA data ends early");
  }
}

// A range encoder for hand-made streams whose every bit has a probability used for the
// first time (one half): enough for the first symbols of a stream.
class FreshBits {
 public:
  FreshBits& bits(std::string_view ones_and_zeros) {
    for (char c : ones_and_zeros) bit(c == '1');
    return *this;
  }
  Bytes finish() {
    for (int i = 0; i < 5; ++i) shift_low();
    return out_;
  }

 private:
  void bit(bool one) {
    const uint32_t bound = (range_ >> 11) * 1024;
    if (one) {
      low_ += bound;
      range_ -= bound;
    } else {
      range_ = bound;
    }
    while (range_ < (1u << 24)) {
      range_ <<= 8;
      shift_low();
    }
  }
  void shift_low() {
    if (static_cast<uint32_t>(low_) < 0xFF000000u || (low_ >> 32) != 0) {
      const auto carry = static_cast<uint8_t>(low_ >> 32);
      uint8_t byte = cache_;
      do {
        out_.push_back(static_cast<uint8_t>(byte + carry));
        byte = 0xFF;
      } while (--pending_ != 0);
      cache_ = static_cast<uint8_t>(low_ >> 24);
    }
    ++pending_;
    low_ = (low_ & 0x00FFFFFF) << 8;
  }

  uint64_t low_ = 0;
  uint32_t range_ = 0xFFFFFFFF;
  uint8_t cache_ = 0;
  uint64_t pending_ = 1;
  Bytes out_;
};

TEST(LzmaDecoder, HostileStreamsGiveClearErrors) {
  // Symbols, bit by bit: a match is "1" (is a match) "0" (not a repeat), a length of 2
  // "0000", then a 6-bit distance slot; a literal "0" then its 8 bits.
  const std::string literal_a =
      "0"
      "01000001";
  const std::string match_slot_0 =
      "1"
      "0"
      "0000"
      "000000";
  struct Case {
    const char* name;
    Bytes stream;
    uint64_t size;
    std::string expected;
  };
  Bytes nonzero_start = FreshBits{}.bits(literal_a).finish();
  nonzero_start[0] = 1;
  const Case cases[] = {
      {"a literal and a match at distance 1", FreshBits{}.bits(literal_a + match_slot_0).finish(),
       3, "(decoded 3 bytes)"},
      {"a match before any data",
       FreshBits{}
           .bits("1"
                 "0"
                 "0000"
                 "000011")
           .finish(),
       3, "invalid LZMA data (a distance beyond the data decoded so far)"},
      {"a match reaching before the start",
       FreshBits{}
           .bits(literal_a + "1"
                             "0"
                             "0000"
                             "000001")
           .finish(),
       3, "invalid LZMA data (a distance beyond the data decoded so far)"},
      {"a repeated match before any data",
       FreshBits{}
           .bits("1"
                 "1")
           .finish(),
       3, "invalid LZMA data (a repeated match before any data)"},
      {"a first byte that is not zero", nonzero_start, 1,
       "invalid LZMA data (the range coder does not start with a zero byte)"},
  };
  LzmaBuffers buffers;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Decoded d = decode(c.stream, {3, 0, 2, 4096, false}, c.size, buffers);
    EXPECT_EQ(failure(d), c.expected);
  }
  EXPECT_TRUE(decode(cases[0].stream, {3, 0, 2, 4096, false}, 3, buffers).output ==
              (Bytes{'A', 'A', 'A'}));
}

TEST(LzmaDecoder, DamagedStreamsDecodeAsLiblzmaDoesOrFail) {
  LzmaBuffers buffers;
  const Bytes data = mixed(400 * KiB);
  const Params p{3, 0, 2, 64 * KiB, false};
  const Bytes stream = encode(data, p);
  std::mt19937 rng(7);
  int liblzma_decoded = 0;
  for (int i = 0; i < 40; ++i) {
    Bytes damaged = stream;
    // Half anywhere, half near the end, where damage may go unnoticed by both.
    const size_t from = i % 2 ? damaged.size() - 40 : 1;
    damaged[from + rng() % (damaged.size() - from)] ^= static_cast<uint8_t>(1 + rng() % 255);
    const Decoded ours = decode(damaged, p, data.size(), buffers);
    const auto theirs = liblzma_decode(damaged, p, data.size());
    // Both read the same symbols, so both fail at the same damage or neither does.
    ASSERT_EQ(ours.result.ok(), theirs.has_value()) << failure(ours);
    if (theirs) {
      ++liblzma_decoded;
      EXPECT_TRUE(ours.output == *theirs);
    } else {
      EXPECT_TRUE(ours.result.error() == "the LZMA data ends early" ||
                  ours.result.error().starts_with("invalid LZMA data ("))
          << ours.result.error();
    }
  }
  EXPECT_GT(liblzma_decoded, 0);
}

TEST(LzmaDecoder, ZipPropertiesAndDictionaryCap) {
  // A zero stream decodes to zero bytes under any properties: every bit is a 0.
  const auto zip_stream = [](uint8_t properties, uint32_t dictionary, uint16_t length = 5) {
    Bytes s{9, 20, static_cast<uint8_t>(length), static_cast<uint8_t>(length >> 8), properties};
    for (int i = 0; i < 4; ++i) s.push_back(static_cast<uint8_t>(dictionary >> (8 * i)));
    s.resize(s.size() + 2000);
    return s;
  };
  struct Case {
    const char* name;
    Bytes stream;
    uint64_t size;
    std::string expected;
  };
  const Case cases[] = {
      {"lc 8, lp 4, pb 4", zip_stream(224, 1 * MiB), 100, "(decoded 100 bytes)"},
      {"lc 9", zip_stream(225, 1 * MiB), 100, "invalid LZMA properties"},
      {"properties of 4 bytes", zip_stream(93, 1 * MiB, 4), 100, "invalid LZMA properties"},
      {"a short header", Bytes{9, 20, 5, 0, 93, 0, 0}, 100, "invalid LZMA properties"},
      {"a 1 GiB dictionary for 100 bytes", zip_stream(93, 1u << 30), 100, "(decoded 100 bytes)"},
      {"a 200 MiB dictionary for 300 MiB", zip_stream(93, 200 * MiB), 300 * MiB,
       "the LZMA data needs a dictionary of 200 MiB, more than the 128 MiB allowed"},
  };
  LzmaBuffers buffers;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    size_t at = 0;
    Collector out;
    auto r = decode_zip_lzma(stepped_source(c.stream, SIZE_MAX, at), c.size, uint64_t{128} << 20,
                             buffers, out.output_for_decoder());
    EXPECT_EQ(r ? "(decoded " + std::to_string(out.output.size()) + " bytes)" : r.error(),
              c.expected);
    if (r) {
      EXPECT_TRUE(out.output == Bytes(c.size));
    }
  }
}

// Archives written by 7-Zip with the LZMA method, read through the ZIP reader.
TEST(LzmaDecoder, ZipEntriesFrom7Zip) {
  const fs::path work = fs::temp_directory_path() / ("qv-lzma-test-" + std::to_string(::getpid()));
  fs::remove_all(work);
  fs::create_directories(work / "in");
  const std::vector<std::pair<std::string, Bytes>> files = {
      {"mixed.bin", mixed(3 * MiB)}, {"text.txt", text(200 * KiB)}, {"small.txt", text(500)}};
  for (const auto& [name, data] : files)
    std::ofstream(work / "in" / name, std::ios::binary)
        .write(reinterpret_cast<const char*>(data.data()),
               static_cast<std::streamsize>(data.size()));
  const std::pair<const char*, const char*> archives[] = {
      {"default.zip", "-mm=LZMA"},
      // A 64 KiB dictionary: the ring wraps many times over the largest file.
      {"small_dictionary.zip", "-mm=LZMA -md=64k -mlc=1 -mlp=2 -mpb=1"},
  };
  for (const auto& [archive, switches] : archives) {
    SCOPED_TRACE(archive);
    const std::string command = "cd '" + (work / "in").string() + "' && 7zz a -tzip -bd " +
                                switches + " '" + (work / archive).string() + "' . >/dev/null";
    ASSERT_EQ(std::system(command.c_str()), 0);
    const int fd = ::open((work / archive).c_str(), O_RDONLY);
    auto zip = ZipArchive::read(fd);
    ::close(fd);
    ASSERT_TRUE(zip) << zip.error().text();
    ASSERT_EQ(zip->entries().size(), files.size());
    for (size_t i = 0; i < zip->entries().size(); ++i) {
      const ZipEntry& e = zip->entries()[i];
      SCOPED_TRACE(e.name);
      EXPECT_EQ(e.method, 14);
      auto data = zip->open_entry(i);
      ASSERT_TRUE(data) << data.error().text();
      Bytes got;
      auto r = zip->read_entry(i, *data, [&](std::span<const uint8_t> b) {
        got.insert(got.end(), b.begin(), b.end());
        return true;
      });
      ASSERT_TRUE(r) << r.error().text();
      EXPECT_EQ(*r, ReadStop::Done);
      const auto wanted = std::find_if(files.begin(), files.end(),
                                       [&](const auto& f) { return f.first == e.name; });
      ASSERT_NE(wanted, files.end());
      EXPECT_TRUE(got == wanted->second);
    }
  }
  fs::remove_all(work);
}

}  // namespace
}  // namespace qv::archive
