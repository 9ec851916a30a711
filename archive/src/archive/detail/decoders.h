// The ZIP reader's decoders as the container reader calls them: one entry point per method
// that a library of ours does not already cover, and the scratch buffers that an archive keeps
// for them from one entry to the next.
#pragma once

#include <isa-l/igzip_lib.h>

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "archive/bzip2.h"
#include "archive/detail/block_memory.h"
#include "archive/detail/checked_sink.h"
#include "archive/large_buffer.h"
#include "archive/zip.h"
#include "common/result.h"

namespace qv::archive {

// Buffers an archive keeps from one entry to the next, made on first use.
struct ZipArchive::Scratch {
  std::mutex in_use;
  // The output buffers, kOutBuffer each, in ordinary pages: a huge page would hold more memory
  // than they need.
  std::unique_ptr<std::uint8_t[]> output;
  std::vector<std::uint8_t> input;
  LargeBuffer ring;                        // Zstandard's window
  LargeBuffer dictionary;                  // liblzma's, for LZMA and XZ entries
  std::unique_ptr<inflate_state> inflate;  // ISA-L's, about 100 kB
  std::unique_ptr<Bzip2Memory> bzip2;
};

namespace detail {

using Scratch = ZipArchive::Scratch;

// Each decoder returns a failure text of its own about the data, or feeds `out` until the
// data ends or `out` refuses more. `scratch` is null where another thread holds the archive's
// scratch: the decoder then makes buffers of its own.
using DecodeResult = Status<std::string>;

DecodeResult decode_stored(const ByteSource& in, CheckedSink& out, Scratch* scratch);
DecodeResult decode_deflate(const ByteSource& source, CheckedSink& out, std::uint64_t size,
                            Scratch* scratch);
DecodeResult decode_lzma(const ByteSource& source, CheckedSink& out, std::uint64_t size,
                         Scratch* scratch);
DecodeResult decode_xz(const ByteSource& source, CheckedSink& out, std::uint64_t size,
                       Scratch* scratch);
DecodeResult decode_zstd(const ByteSource& in, CheckedSink& out, Scratch* scratch);

}  // namespace detail
}  // namespace qv::archive
