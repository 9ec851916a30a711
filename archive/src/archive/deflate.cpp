// Deflate entries (ZIP method 8) through ISA-L's inflater: on the unpacking bench a deflate
// package unpacks in about 0.8 of the time that zlib's inflate takes.
#include <isa-l/igzip_lib.h>

#include <memory>
#include <string>

#include "archive/detail/decoder_buffers.h"
#include "archive/detail/decoders.h"

namespace qv::archive::detail {

// Inflates one raw deflate entry piece by piece into `out`. Ok also covers output that was
// refused, so it does not prove the entry whole: CheckedSink::verdict() tells by length and CRC.
DecodeResult decode_deflate(const ByteSource& source, CheckedSink& out, uint64_t size,
                            Scratch* scratch) {
  std::unique_ptr<inflate_state> own;
  // A reference, so a state made here stays in `scratch` for later calls; without one, `own` frees
  // it on return.
  std::unique_ptr<inflate_state>& state = scratch ? scratch->inflate : own;
  if (!state) state = std::make_unique<inflate_state>();
  // Needed each time, as a reused state still holds the previous entry's progress.
  isal_inflate_init(state.get());
  Input in(source, size, scratch);
  OutputBuffers buffer(out, out.declared_size(), scratch);
  bool ended = false;
  for (;;) {
    if (state->avail_in == 0 && !ended) {
      const auto piece = in.next();
      ended = piece.empty();
      state->next_in = const_cast<uint8_t*>(piece.data());
      state->avail_in = static_cast<uint32_t>(piece.size());
    }
    state->next_out = buffer.data();
    state->avail_out = static_cast<uint32_t>(buffer.size());
    const int rc = isal_inflate(state.get());
    const size_t made = buffer.size() - state->avail_out;
    // Passed on before `rc` is looked at, so bytes made ahead of an error or the end still go out.
    if (!buffer.pass_on(made)) return Ok{};
    if (rc == ISAL_INVALID_LOOKBACK)
      return Err{std::string("invalid deflate data (invalid distance too far back)")};
    if (rc == ISAL_INVALID_SYMBOL) return Err{std::string("invalid deflate data (invalid symbol)")};
    if (rc < 0) return Err{std::string("invalid deflate data (invalid block)")};
    if (state->block_state == ISAL_BLOCK_FINISH) return Ok{};
    // Fails only when a call without input makes nothing, since the inflater may still hold
    // output.
    if (ended && state->avail_in == 0 && made == 0)
      return Err{std::string("the deflate data ends early")};
  }
}

}  // namespace qv::archive::detail
