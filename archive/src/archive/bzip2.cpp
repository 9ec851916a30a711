// bzip2 entries (ZIP method 12): a stream's blocks found, decoded side by side on background
// threads and handed on in order, with the stream's own CRC checked over them.
#include "archive/bzip2.h"

#include <algorithm>
#include <memory>
#include <optional>
#include <vector>

#include "archive/detail/block_decoder.h"
#include "archive/detail/block_jobs.h"
#include "archive/detail/block_memory.h"
#include "archive/detail/bzip2_bits.h"
#include "archive/detail/bzip2_format.h"
#include "archive/detail/bzip2_in_order.h"
#include "common/cpus.h"

namespace qv::archive {
namespace {

using namespace detail::bzip2;

enum class Delivery { Done, SinkStopped, Failed };

// Hands a decoded block to `sink`, decoding through `buffer` what the job left over.
// Counts what was handed on in `delivered`.
Delivery deliver_block(BlockOutput& block, const ByteSink& sink, std::vector<uint8_t>& buffer,
                       uint64_t& delivered) {
  if (!sink({block.bytes.get(), block.size})) return Delivery::SinkStopped;
  delivered += block.size;
  if (block.state == BlockOutput::State::Done) return Delivery::Done;
  block.bytes = HeldBytes();
  buffer.resize(kOutBuffer);
  for (;;) {
    size_t made = 0;
    const BlockDecoder::Status status = block.decoder->write(buffer, made);
    if (made && !sink({buffer.data(), made})) return Delivery::SinkStopped;
    delivered += made;
    if (status == BlockDecoder::Status::Done) return Delivery::Done;
    if (status == BlockDecoder::Status::Failed) return Delivery::Failed;
  }
}

// The stream's CRC as its blocks' CRCs make it, in order.
uint32_t combine_crc(uint32_t stream_crc, uint32_t block_crc) {
  return ((stream_crc << 1) | (stream_crc >> 31)) ^ block_crc;
}

}  // namespace

Result<InflateStop, std::string> bunzip2(const ByteSource& in, uint64_t size, const ByteSink& sink,
                                         Bzip2Memory* kept) {
  const unsigned decoders = std::min(kMaxDecoders, common::usable_cpus());
  if (decoders < 2) return decode_in_order(in, size, sink, 0);
  std::unique_ptr<Bzip2Memory> own;
  if (!kept) {
    own = std::make_unique<Bzip2Memory>();
    kept = own.get();
  }
  in.rewind();
  Window window(in, kept->window);
  bool stream_header = window.has(13) && window[0] == 'B' && window[1] == 'Z' && window[2] == 'h' &&
                       window[3] >= '1' && window[3] <= '9';
  MarkerScanner markers(window);
  const auto first = stream_header ? markers.next() : std::nullopt;
  if (!first || first->at != 32 || first->end) return decode_in_order(in, size, sink, 0);

  // Blocks are decoded ahead on background threads, at most `decoders` at a time and
  // kBlocksInFlight taken on, each holding at most kHeldPerBlock of output, and handed on in
  // order. Data of any other shape (several streams, a marker that is a chance match inside a
  // block, damage) is decoded in order after what was already handed on.
  const char level = static_cast<char>(window[3]);
  uint64_t from = first->at;
  window.drop_before(from / 8);
  bool scanning = true, whole_stream = false, in_order = false;
  uint32_t blocks_crc = 0, stream_crc = 0;
  uint64_t delivered = 0;
  std::vector<uint8_t> buffer;  // for what a job left over
  // The memory outlives the jobs and every output taken from them.
  BlockJobs jobs(kept->blocks, decoders);
  while (!in_order) {
    while (scanning && jobs.size() < kBlocksInFlight) {
      const auto marker = markers.next();
      // A block holds at least its marker, CRC and start pointer.
      if (!marker || marker->at - from < 48 + 32 + 24) {
        scanning = false;
        break;
      }
      blocks_crc = combine_crc(blocks_crc, static_cast<uint32_t>(window.bits(from + 48, 32)));
      const std::span<const uint8_t> bytes =
          window.from(from / 8).first(static_cast<size_t>((marker->at + 7) / 8 - from / 8));
      std::vector<uint8_t> block;
      block.reserve(kStreamHeader + bytes.size() + kStreamEnd);
      block.resize(kStreamHeader);
      block.insert(block.end(), bytes.begin(), bytes.end());
      const uint64_t base = from / 8 * 8;
      if (!jobs.start(std::move(block), from - base, marker->at - base, level)) {
        in_order = true;  // no thread to be had: the rest is decoded in order
        break;
      }
      from = marker->at;
      window.drop_before(from / 8);
      if (marker->end) {
        scanning = false;
        // The end marker, the stream's CRC and padding must close the data.
        const uint64_t last = (marker->at + 48 + 32 + 7) / 8 - 1;
        whole_stream = window.has(last) && !window.has(last + 1);
        if (whole_stream) stream_crc = static_cast<uint32_t>(window.bits(marker->at + 48, 32));
      }
    }
    if (in_order || jobs.size() == 0) break;
    BlockOutput block = jobs.next();
    if (block.state == BlockOutput::State::Failed) {
      in_order = true;
      break;
    }
    switch (deliver_block(block, sink, buffer, delivered)) {
      case Delivery::Done:
        break;
      case Delivery::SinkStopped:
        return InflateStop::SinkStopped;
      case Delivery::Failed:
        in_order = true;
        break;
    }
  }
  if (!in_order && whole_stream) {
    // Each block matched its own CRC; the stream's end holds the CRC of them all.
    if (blocks_crc != stream_crc) return Err{data_error(BZ_DATA_ERROR)};
    return InflateStop::Done;
  }
  return decode_in_order(in, size, sink, delivered);
}

}  // namespace qv::archive
