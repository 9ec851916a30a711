// bzip2 decoding for the package reader. A stream's blocks are independent, each with its own
// CRC; a stream of several blocks is decoded on several threads (as many as the CPUs the
// process may use, three at most), block by block, and its output handed on in order. Memory
// stays bounded whatever the data: three blocks are in flight, each holding a few MiB of its
// output at most. Anything unusual (several streams, a block boundary that turns out to be a
// chance match inside the data) is decoded in order after what was already handed on.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "archive/bytes.h"
#include "common/result.h"

namespace qv::archive {

// Memory one call leaves to the next: the blocks' tables and held output, and the compressed
// data read ahead. Mapping it anew for every entry of a package costs a page fault per page
// each time. Defined in detail/block_memory.h.
struct Bzip2Memory;

// Any thread; may start helper threads. Decodes the bzip2 data `in` of `size` bytes (one
// stream, or several one after another) into `sink`, in `kept` where the caller keeps memory
// from call to call (one call at a time), else in memory of its own. The failure says what
// was wrong with the data.
Result<InflateStop, std::string> bunzip2(const ByteSource& in, std::uint64_t size,
                                         const ByteSink& sink, Bzip2Memory* kept = nullptr);

}  // namespace qv::archive
