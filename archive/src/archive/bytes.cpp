// A byte source over memory (see archive/bytes.h).
#include "archive/bytes.h"

#include <algorithm>
#include <cstring>
#include <memory>

namespace qv::archive {

ByteSource memory_source(std::span<const std::uint8_t> bytes) {
  // Shared by both lambdas and their copies, so that rewind resets the position read advances.
  auto at = std::make_shared<std::size_t>(0);
  return ByteSource{[bytes, at](std::uint8_t* into, std::size_t max) {
                      // With 10 bytes and a max of 4, successive reads return 4, 4, 2, then 0.
                      const std::size_t n = std::min(max, bytes.size() - *at);
                      std::memcpy(into, bytes.data() + *at, n);
                      *at += n;
                      return n;
                    },
                    [at] { *at = 0; }};
}

}  // namespace qv::archive
