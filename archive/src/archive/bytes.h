// The byte streams between an archive, its decoders and the caller: compressed data handed
// out a piece at a time, decoded data handed on in order.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>

namespace qv::archive {

// Receives decoded bytes in order; returns false to stop decoding (the sink's own failure).
using ByteSink = std::function<bool(std::span<const std::uint8_t>)>;

// Hands out compressed data a piece at a time: `read` fills up to `max` bytes at `into` and
// returns how many, 0 at the end; `rewind` starts again from the first byte.
struct ByteSource {
  std::function<std::size_t(std::uint8_t* into, std::size_t max)> read;
  std::function<void()> rewind;
};

// A source over bytes in memory, which must outlive it.
ByteSource memory_source(std::span<const std::uint8_t> bytes);

// How a decoder that feeds a ByteSink ended without a failure of the data.
enum class InflateStop { Done, SinkStopped };

}  // namespace qv::archive
