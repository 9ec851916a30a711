// LZMA and XZ entries (ZIP methods 14 and 95) through liblzma, its dictionary kept in the
// archive's scratch from entry to entry.
#include <lzma.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <limits>
#include <memory>
#include <string>

#include "archive/detail/decoder_buffers.h"
#include "archive/detail/decoders.h"
#include "archive/detail/little_endian.h"
#include "archive/large_buffer.h"

namespace qv::archive::detail {
namespace {

// What an LZMA or XZ decoder needs beside its dictionary.
constexpr uint64_t kLzmaDecoderOverhead = uint64_t{1} << 20;

std::string mib(uint64_t bytes) {
  return std::to_string(bytes >> 20) + " MiB";
}

// liblzma's allocator: its dictionary, the one large piece it asks for, in huge pages (fresh
// small pages would cost a fault each) and kept in the archive's scratch from entry to entry;
// everything else from malloc. Used by one decoder on one thread.
class LzmaMemory {
 public:
  explicit LzmaMemory(Scratch* scratch)
      : dictionary_(scratch ? scratch->dictionary : own_), allocator_{allocate, release, this} {}
  LzmaMemory(const LzmaMemory&) = delete;
  LzmaMemory& operator=(const LzmaMemory&) = delete;

  const lzma_allocator* allocator() const { return &allocator_; }

 private:
  static constexpr size_t kLargePiece = size_t{1} << 20;

  static void* allocate(void* self, size_t count, size_t size) {
    auto& m = *static_cast<LzmaMemory*>(self);
    if (size != 0 && count > std::numeric_limits<size_t>::max() / size) return nullptr;
    const size_t bytes = count * size;
    if (bytes >= kLargePiece && !m.dictionary_in_use_) {
      if (m.dictionary_.size() < bytes) m.dictionary_ = LargeBuffer(bytes);
      if (m.dictionary_.data()) {
        m.dictionary_in_use_ = true;
        return m.dictionary_.data();
      }
    }
    return std::malloc(bytes);
  }
  static void release(void* self, void* p) {
    auto& m = *static_cast<LzmaMemory*>(self);
    if (p && p == m.dictionary_.data()) {
      m.dictionary_in_use_ = false;
      return;
    }
    std::free(p);
  }

  LargeBuffer own_;
  LargeBuffer& dictionary_;
  bool dictionary_in_use_ = false;
  lzma_allocator allocator_;
};

// Runs a liblzma decoder over all of the input, for `what` data ("LZMA", "XZ"). A decoder
// that knows the entry's size stops there by itself.
DecodeResult run_lzma(lzma_stream& s, Input& in, CheckedSink& out, const char* what,
                      Scratch* scratch) {
  OutputBuffers buffer(out, out.declared_size(), scratch);
  bool ended = false;
  for (;;) {
    if (s.avail_in == 0 && !ended) {
      const auto piece = in.next();
      ended = piece.empty();
      s.next_in = piece.data();
      s.avail_in = piece.size();
    }
    s.next_out = buffer.data();
    s.avail_out = buffer.size();
    const lzma_ret rc = lzma_code(&s, ended ? LZMA_FINISH : LZMA_RUN);
    const size_t made = buffer.size() - s.avail_out;
    if (!buffer.pass_on(made)) return Ok{};
    if (rc == LZMA_STREAM_END) return Ok{};
    if (rc == LZMA_MEMLIMIT_ERROR)
      return Err{"the " + std::string(what) + " data needs a dictionary larger than the " +
                 mib(kMaxWindow) + " allowed"};
    if (rc == LZMA_BUF_ERROR || (rc == LZMA_OK && ended && s.avail_in == 0 && made == 0))
      return Err{"the " + std::string(what) + " data ends early"};
    if (rc != LZMA_OK)
      return Err{"invalid " + std::string(what) + " data (error " + std::to_string(rc) + ")"};
  }
}

}  // namespace

// A ZIP entry of method 14: the encoder's version (2 bytes), the length of the properties
// (2 bytes, 5) and the properties, then a raw LZMA stream, with or without an end marker.
// liblzma's .lzma decoder takes it behind a header rebuilt from the properties and the
// entry's size, so that it stops at that size by itself and checks that the stream ends
// there. liblzma refuses properties whose lc + lp exceeds 4 ("invalid LZMA properties").
DecodeResult decode_lzma(const ByteSource& source, CheckedSink& out, uint64_t size,
                         Scratch* scratch) {
  std::array<uint8_t, 13> header{};  // the .lzma header: properties, then the size
  std::array<uint8_t, 4> zip_header{};
  if (read_up_to(source, zip_header.data(), zip_header.size()) < zip_header.size() ||
      u16(zip_header.data() + 2) != 5 || read_up_to(source, header.data(), 5) < 5)
    return Err{std::string("invalid LZMA properties")};
  lzma_filter filter{LZMA_FILTER_LZMA1, nullptr};
  if (lzma_properties_decode(&filter, nullptr, header.data(), 5) != LZMA_OK)
    return Err{std::string("invalid LZMA properties")};
  const uint32_t dictionary = static_cast<lzma_options_lzma*>(filter.options)->dict_size;
  std::free(filter.options);
  // A dictionary larger than the whole output is never used; none is allocated.
  const uint64_t needed =
      std::min<uint64_t>(dictionary, std::max<uint64_t>(out.declared_size(), LZMA_DICT_SIZE_MIN));
  if (needed > kMaxWindow)
    return Err{"the LZMA data needs a dictionary of " + mib(needed) + ", more than the " +
               mib(kMaxWindow) + " allowed"};
  for (int i = 0; i < 4; ++i) header[1 + i] = static_cast<uint8_t>(needed >> (8 * i));
  for (int i = 0; i < 8; ++i) header[5 + i] = static_cast<uint8_t>(out.declared_size() >> (8 * i));

  LzmaMemory memory(scratch);
  lzma_stream s = LZMA_STREAM_INIT;
  s.allocator = memory.allocator();
  if (lzma_alone_decoder(&s, kMaxWindow + kLzmaDecoderOverhead) != LZMA_OK)
    return Err{std::string("cannot start LZMA")};
  std::unique_ptr<lzma_stream, void (*)(lzma_stream*)> guard(&s, lzma_end);
  s.next_in = header.data();
  s.avail_in = header.size();
  Input in(source, size, scratch);
  return run_lzma(s, in, out, "LZMA", scratch);
}

DecodeResult decode_xz(const ByteSource& source, CheckedSink& out, uint64_t size,
                       Scratch* scratch) {
  LzmaMemory memory(scratch);
  lzma_stream s = LZMA_STREAM_INIT;
  s.allocator = memory.allocator();
  // The entry's CRC-32 covers the same bytes as the stream's own check, which is left aside
  // (its headers' checks still hold).
  if (lzma_stream_decoder(&s, kMaxWindow + kLzmaDecoderOverhead,
                          LZMA_CONCATENATED | LZMA_IGNORE_CHECK) != LZMA_OK)
    return Err{std::string("cannot start XZ")};
  std::unique_ptr<lzma_stream, void (*)(lzma_stream*)> guard(&s, lzma_end);
  Input in(source, size, scratch);
  return run_lzma(s, in, out, "XZ", scratch);
}

}  // namespace qv::archive::detail
