// The bzip2 format's markers, and the sizes that its decoding works in.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace qv::archive::detail::bzip2 {

constexpr uint64_t kBlockMagic = 0x314159265359;
constexpr uint64_t kEndMagic = 0x177245385090;
constexpr uint64_t kMagicMask = (uint64_t{1} << 48) - 1;
constexpr size_t kOutBuffer = size_t{1} << 20;
// Output a job decodes ahead of the writer before it hands the rest of its block over: a
// block of the largest size holds 900 kB before its runs are expanded.
constexpr size_t kHeldPerBlock = size_t{2} << 20;
// Blocks decoded at once at the most; no more than the CPUs the process may use, and with
// one the stream is decoded in order. Each of libbz2's decoders holds a table of 4 bytes per
// byte of its block (3.6 MB at the largest block size), most of the memory decoding takes.
constexpr unsigned kMaxDecoders = 3;
// Blocks taken on at once, decoding, decoded or waiting for a decoder, which bounds the
// output held. With fewer decoders than this, a decoder that is done before the oldest block
// goes on with a later one: CPUs of unequal speed (a busy neighbour, a throttled core) would
// otherwise leave the faster waiting for the slower.
constexpr unsigned kBlocksInFlight = 3;
static_assert(kBlocksInFlight >= kMaxDecoders, "every decoder has a block to decode");
constexpr size_t kInputPiece = size_t{256} << 10;
// The most compressed data held for one block: a block of 900 kB takes little more.
constexpr size_t kMaxHeldInput = size_t{2} << 20;
// The stream header ("BZh" and the level) that a block is given to decode it on its own.
constexpr size_t kStreamHeader = 4;
// What follows a block in a stream of its own: the end marker, the stream's CRC, padding.
constexpr size_t kStreamEnd = 11;

inline std::string data_error(int code) {
  return "invalid bzip2 data (error " + std::to_string(code) + ")";
}

}  // namespace qv::archive::detail::bzip2
