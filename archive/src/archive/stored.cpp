// Stored entries (ZIP method 0): the data copied out as it lies in the archive.
#include "archive/detail/decoder_buffers.h"
#include "archive/detail/decoders.h"

namespace qv::archive::detail {

DecodeResult decode_stored(const ByteSource& in, CheckedSink& out, Scratch* scratch) {
  OutputBuffers buffer(out, out.declared_size(), scratch);
  for (;;) {
    const size_t n = in.read(buffer.data(), buffer.size());
    if (n == 0 || !buffer.pass_on(n)) return Ok{};
  }
}

}  // namespace qv::archive::detail
