// Deflate64 ("enhanced deflate", ZIP method 9): deflate with a 64 KiB window, length code 285
// carrying 16 extra bits (lengths 3 to 65538) and distance codes 30 and 31 (up to 65536).
// zlib does not decode it, so the package reader carries this inflater of its own.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>

#include "common/result.h"

namespace qv::archive {

// Receives decoded bytes in order; returns false to stop decoding (the sink's own failure).
using ByteSink = std::function<bool(std::span<const std::uint8_t>)>;

// Hands out compressed data a piece at a time: `read` fills up to `max` bytes at `into` and
// returns how many, 0 at the end; `rewind` starts again from the first byte.
struct ByteSource {
  std::function<size_t(std::uint8_t* into, size_t max)> read;
  std::function<void()> rewind;
};

// A source over bytes in memory, which must outlive it.
ByteSource memory_source(std::span<const std::uint8_t> bytes);

enum class InflateStop { Done, SinkStopped };

// Any thread. Decodes one Deflate64 stream from `in` and hands its output to `sink` in chunks
// of up to 256 KiB. The failure says what was wrong with the data and where ("invalid
// distance 70000 beyond the 1024 bytes written"); data after the final block is ignored.
Result<InflateStop, std::string> inflate64(const ByteSource& in, const ByteSink& sink);

}  // namespace qv::archive
