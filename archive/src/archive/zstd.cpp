// Zstandard entries (ZIP methods 93 and 20) through libzstd's block-by-block interface,
// which lets the decoder write into a buffer of ours.
#define ZSTD_STATIC_LINKING_ONLY
#include <zstd.h>
#include <zstd_errors.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "archive/detail/decoder_buffers.h"
#include "archive/detail/decoders.h"
#include "archive/large_buffer.h"

namespace qv::archive::detail {
namespace {

// A decoder that writes into a ring of its own hands it on in larger pieces: the decoder is
// the slower side there, and each piece costs it a wake-up of the writing thread.
constexpr size_t kRingPiece = size_t{1} << 20;
constexpr int kZstdWindowLogMax = 27;
static_assert(uint64_t{1} << kZstdWindowLogMax == kMaxWindow);

Err<std::string> zstd_failure(size_t code) {
  return Err{"invalid Zstandard data (" + std::string(ZSTD_getErrorName(code)) + ")"};
}

}  // namespace

// Zstandard through its block-by-block interface: each block is decoded straight into a ring
// buffer that holds the window and the pieces being written out, so no byte is copied between
// the decoder and the file, and the ring is reused from entry to entry.
DecodeResult decode_zstd(const ByteSource& in, CheckedSink& out, Scratch* scratch) {
  std::unique_ptr<ZSTD_DCtx, size_t (*)(ZSTD_DCtx*)> ctx(ZSTD_createDCtx(), ZSTD_freeDCtx);
  if (!ctx) return Err{std::string("cannot start Zstandard")};
  LargeBuffer own_ring;
  LargeBuffer& ring = scratch ? scratch->ring : own_ring;
  std::vector<uint8_t> own_block;
  std::vector<uint8_t>& block = scratch ? scratch->input : own_block;
  block.resize(ZSTD_BLOCKSIZE_MAX + 3);  // a block and the next one's 3-byte header
  // What was handed on out of the ring is written out before the ring can go.
  struct Finish {
    CheckedSink& out;
    ~Finish() { out.finish(); }
  } finish_first{out};

  // Bytes read ahead to learn each frame's window; the decoder is given them first.
  std::array<uint8_t, ZSTD_FRAMEHEADERSIZE_MAX> ahead{};
  size_t ahead_from = 0, ahead_to = 0;
  for (bool first = true;; first = false) {
    std::memmove(ahead.data(), ahead.data() + ahead_from, ahead_to - ahead_from);
    ahead_to -= ahead_from;
    ahead_from = 0;
    ahead_to += read_up_to(in, ahead.data() + ahead_to, ahead.size() - ahead_to);
    if (ahead_to == 0 && !first) return Ok{};
    ZSTD_frameHeader frame{};
    const size_t short_by = ZSTD_getFrameHeader(&frame, ahead.data(), ahead_to);
    if (ZSTD_isError(short_by)) return zstd_failure(short_by);
    if (short_by != 0) return Err{std::string("the Zstandard data ends early")};
    if (frame.frameType == ZSTD_frame && frame.windowSize > kMaxWindow)
      return zstd_failure(static_cast<size_t>(-ZSTD_error_frameParameter_windowTooLarge));
    if (frame.frameType == ZSTD_frame) {
      const size_t needed = ZSTD_decodingBufferSize_min(frame.windowSize, frame.frameContentSize);
      if (ZSTD_isError(needed)) return zstd_failure(needed);
      // Beside the window: the pieces in flight and the one being made, each up to a block
      // longer than kRingPiece.
      const size_t pieces = (kPiecesInFlight + 1) * (kRingPiece + ZSTD_BLOCKSIZE_MAX);
      if (ring.size() < needed + pieces) ring = LargeBuffer(needed + pieces);
      if (!ring.data()) return Err{std::string("cannot start Zstandard")};
    }
    if (ZSTD_isError(ZSTD_decompressBegin(ctx.get())))
      return Err{std::string("cannot start Zstandard")};
    size_t at = 0, pending_from = 0;  // where the next block goes; what is not yet handed on
    for (;;) {
      const size_t next = ZSTD_nextSrcSizeToDecompress(ctx.get());
      if (next == 0) break;
      if (next > block.size()) return Err{std::string("invalid Zstandard data (block too large)")};
      const size_t from_ahead = std::min(next, ahead_to - ahead_from);
      std::memcpy(block.data(), ahead.data() + ahead_from, from_ahead);
      ahead_from += from_ahead;
      if (read_up_to(in, block.data() + from_ahead, next - from_ahead) != next - from_ahead)
        return Err{std::string("the Zstandard data ends early")};
      if (ring.size() - at < frame.blockSizeMax) {
        // The next block goes to the start: what lies before the end is handed on first.
        if (at > pending_from && !out.pass_on({ring.data() + pending_from, at - pending_from}))
          return Ok{};
        at = pending_from = 0;
      }
      const size_t made = ZSTD_decompressContinue(ctx.get(), ring.data() + at, ring.size() - at,
                                                  block.data(), next);
      if (ZSTD_isError(made)) return zstd_failure(made);
      at += made;
      if (at - pending_from >= kRingPiece) {
        if (!out.pass_on({ring.data() + pending_from, at - pending_from})) return Ok{};
        pending_from = at;
      }
    }
    if (at > pending_from && !out.pass_on({ring.data() + pending_from, at - pending_from}))
      return Ok{};
    out.finish();  // before the next frame may need a larger ring
  }
}

}  // namespace qv::archive::detail
