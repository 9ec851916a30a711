// Raw LZMA, the stream of a ZIP entry of method 14: a range-coded LZ77 stream over a
// dictionary of up to 4 GiB. The decoder writes straight into a ring of memory that holds the
// dictionary and is also the output: pieces of it are handed on in place, so no byte is
// copied between the decoder and the file. The ring is kept from one entry to the next.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "archive/inflate64.h"
#include "archive/large_buffer.h"
#include "common/result.h"

namespace qv::archive {

// A stream's coding parameters, from its 5 property bytes.
struct LzmaProperties {
  unsigned literal_context_bits = 3;   // lc, 0 to 8
  unsigned literal_position_bits = 0;  // lp, 0 to 4
  unsigned position_bits = 2;          // pb, 0 to 4
  std::uint32_t dictionary_size = 0;
};

// None when the first byte names lc, lp or pb beyond what the format allows.
std::optional<LzmaProperties> parse_lzma_properties(std::span<const std::uint8_t, 5> bytes);

// Where decoded output goes. `pass_on` takes a piece that stays unchanged until
// `pieces_in_flight` more calls of it have returned, or `finish`, and returns false to stop
// decoding; `finish` returns once every piece is done with.
struct LzmaOutput {
  std::function<bool(std::span<const std::uint8_t>)> pass_on;
  std::function<void()> finish;
  std::size_t pieces_in_flight = 1;
};

// What a decoder keeps from one stream to the next: the ring (dictionary and output, in huge
// pages) and the input buffer.
struct LzmaBuffers {
  LargeBuffer ring;
  std::vector<std::uint8_t> input;
};

// Any thread; `buffers` belong to this call while it runs. Decodes the raw stream read from
// `in` until `size` bytes are made, an end marker comes, or `out` refuses more; the output
// holds no more than `size` bytes. Calls `out.finish()` before returning. Fails with "the LZMA
// data ends early" or "invalid LZMA data ({reason})".
Status<std::string> decode_raw_lzma(const LzmaProperties& properties, std::uint64_t size,
                                    const ByteSource& in, LzmaBuffers& buffers,
                                    const LzmaOutput& out);

// Any thread. ZIP's form of the stream: the encoder's version (2 bytes), the length of the
// properties (2 bytes, 5) and the properties, then the raw stream of `size` bytes. The
// dictionary is never made larger than `size` needs; one that must still be larger than
// `max_dictionary` is refused ("the LZMA data needs a dictionary of N MiB, more than the M MiB
// allowed"), as are unknown properties ("invalid LZMA properties").
Status<std::string> decode_zip_lzma(const ByteSource& in, std::uint64_t size,
                                    std::uint64_t max_dictionary, LzmaBuffers& buffers,
                                    const LzmaOutput& out);

}  // namespace qv::archive
