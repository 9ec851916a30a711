// Deflate64 ("enhanced deflate", ZIP method 9): deflate with a 64 KiB window, length code 285
// carrying 16 extra bits (lengths 3 to 65538) and distance codes 30 and 31 (up to 65536).
// zlib does not decode it, so the package reader carries this inflater of its own.
#pragma once

#include <cstdint>
#include <string>

#include "archive/bytes.h"
#include "common/result.h"

namespace qv::archive {

// Any thread. Decodes one Deflate64 stream from `in` and hands its output to `sink` in chunks
// of up to 256 KiB. The failure says what was wrong with the data and where ("invalid
// distance 70000 beyond the 1024 bytes written"); data after the final block is ignored.
Result<InflateStop, std::string> inflate64(const ByteSource& in, const ByteSink& sink);

}  // namespace qv::archive
