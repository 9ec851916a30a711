// bzip2 decoded in order by libbz2 alone (see detail/bzip2_in_order.h).
#include "archive/detail/bzip2_in_order.h"

#include <bzlib.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "archive/detail/bzip2_format.h"

namespace qv::archive::detail::bzip2 {

// Decodes one or more bzip2 streams laid end to end, carrying unread input from one decoder to the
// next. The first `skip` bytes of output, counted across all the streams, are decoded but not
// handed to `sink`. A false from `sink` ends the work with SinkStopped.
Result<InflateStop, std::string> decode_in_order(const ByteSource& in, uint64_t size,
                                                 const ByteSink& sink, uint64_t skip) {
  in.rewind();
  // At least one byte even for size 0, since a read into no room would look like the end of the
  // data.
  std::vector<uint8_t> input(static_cast<size_t>(std::clamp<uint64_t>(size, 1, kInputPiece)));
  std::vector<uint8_t> buffer(kOutBuffer);
  bool ended = false;
  bz_stream s{};
  do {
    const char* next_in = s.next_in;
    const unsigned avail_in = s.avail_in;  // the next stream starts after this one's last byte
    s = bz_stream{};
    if (BZ2_bzDecompressInit(&s, 0, 0) != BZ_OK) return Err{std::string("cannot start bzip2")};
    // Ends this stream's decoder on every way out of the loop body, so before `s` is cleared for
    // the next one.
    std::unique_ptr<bz_stream, int (*)(bz_stream*)> guard(&s, BZ2_bzDecompressEnd);
    s.next_in = const_cast<char*>(next_in);
    s.avail_in = avail_in;
    for (;;) {
      if (s.avail_in == 0 && !ended) {
        const size_t n = in.read(input.data(), input.size());
        ended = n == 0;
        s.next_in = reinterpret_cast<char*>(input.data());
        s.avail_in = static_cast<unsigned>(n);
      }
      s.next_out = reinterpret_cast<char*>(buffer.data());
      s.avail_out = static_cast<unsigned>(buffer.size());
      const int rc = BZ2_bzDecompress(&s);
      size_t made = buffer.size() - s.avail_out;
      const uint8_t* out = buffer.data();
      // With skip 100 and pieces of 40 and 80 bytes, 40 then 60 are dropped and the sink first
      // gets the last 20.
      const size_t dropped = static_cast<size_t>(std::min<uint64_t>(skip, made));
      skip -= dropped;
      if (made > dropped && !sink({out + dropped, made - dropped})) return InflateStop::SinkStopped;
      if (rc == BZ_STREAM_END) break;
      if (rc != BZ_OK) return Err{data_error(rc)};
      // Running out of input is no error while output still comes.
      if (s.avail_in == 0 && ended && made == 0)
        return Err{std::string("the bzip2 data ends early")};
    }
    if (s.avail_in == 0 && !ended) {
      // Whether another stream follows.
      const size_t n = in.read(input.data(), input.size());
      ended = n == 0;
      s.next_in = reinterpret_cast<char*>(input.data());
      s.avail_in = static_cast<unsigned>(n);
    }
  } while (s.avail_in > 0);
  return InflateStop::Done;
}

}  // namespace qv::archive::detail::bzip2
