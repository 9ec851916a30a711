// bzip2 decoded in order, one stream after another, by libbz2 alone: the decoder for data of
// any shape, and where no second thread is to be had.
#pragma once

#include <cstdint>
#include <string>

#include "archive/bytes.h"
#include "common/result.h"

namespace qv::archive::detail::bzip2 {

// Decodes in order, one stream after another, from the first byte of `in`, handing
// everything after the first `skip` bytes to `sink`.
Result<InflateStop, std::string> decode_in_order(const ByteSource& in, uint64_t size,
                                                 const ByteSink& sink, uint64_t skip);

}  // namespace qv::archive::detail::bzip2
