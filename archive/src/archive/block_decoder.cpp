// One bzip2 block decoded on its own (see detail/block_decoder.h).
#include "archive/detail/block_decoder.h"

#include "archive/detail/bzip2_bits.h"

namespace qv::archive::detail::bzip2 {

BlockOutput decode_block(std::vector<uint8_t> block, uint64_t from, uint64_t to, char level,
                         BlockMemory& memory) {
  BlockOutput out;
  // Rewrites the block in place, which needs the kStreamHeader spare bytes that bunzip2 leaves in
  // front of the data.
  make_single_block_stream(block, level, from, to);
  auto decoder = std::make_unique<BlockDecoder>(memory);
  if (!decoder->read(block)) return out;
  // Frees the compressed copy before the output memory is taken; clear() would keep its capacity.
  block = std::vector<uint8_t>();

  out.bytes = HeldBytes(memory, kHeldPerBlock);
  if (!out.bytes.get()) return out;
  switch (decoder->write({out.bytes.get(), kHeldPerBlock}, out.size)) {
    case BlockDecoder::Status::Done:
      out.state = BlockOutput::State::Done;
      break;
    case BlockDecoder::Status::More:
      out.state = BlockOutput::State::Partial;
      // deliver_block calls this same decoder for the bytes that follow the first kHeldPerBlock.
      out.decoder = std::move(decoder);
      break;
    case BlockDecoder::Status::Failed:
      break;
  }
  return out;
}

}  // namespace qv::archive::detail::bzip2
