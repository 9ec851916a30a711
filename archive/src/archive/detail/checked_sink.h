// The check on an entry's output: what a decoder produces is counted against the entry's
// declared size and hashed for its CRC-32 before it reaches the caller's sink, either in
// place or on a helper thread that writes out while the decoder goes on.
#pragma once

#include <array>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <future>
#include <mutex>
#include <span>

#include "archive/zip.h"
#include "common/result.h"

namespace qv::archive::detail {

// How many pieces `CheckedSink::pass_on` lets the writing thread have at once. With two, the
// writer finds the next piece waiting when it finishes one, instead of idling while the
// decoder's thread wakes up to hand it over.
constexpr std::size_t kPiecesInFlight = 2;

// Counts, checks and hashes what a decoder produces before it reaches the caller's sink.
// `operator()` hands a chunk on and returns when the sink has taken it; `pass_on` leaves the
// hashing and the sink to the entry's helper, a background job, while the decoder goes on.
class CheckedSink {
 public:
  CheckedSink(const ZipEntry& entry, const ByteSink& sink) : entry_(entry), sink_(sink) {}
  CheckedSink(const CheckedSink&) = delete;
  CheckedSink& operator=(const CheckedSink&) = delete;
  ~CheckedSink();

  bool operator()(std::span<const std::uint8_t> bytes) { return take(bytes, false); }
  // `bytes` must stay as they are until kPiecesInFlight more calls have returned, or `finish`.
  bool pass_on(std::span<const std::uint8_t> bytes) { return take(bytes, true); }

  // Waits until the helper is done with every piece passed on.
  void finish();
  std::uint64_t declared_size() const { return entry_.uncompressed_size; }
  bool sink_stopped() const { return sink_stopped_; }

  // After decoding ended without a failure of its own, and `finish`.
  Result<ReadStop, ZipError> verdict() const;

 private:
  bool take(std::span<const std::uint8_t> bytes, bool in_background);
  bool queue(std::span<const std::uint8_t> bytes);
  bool start_helper();
  void serve();
  bool hash_and_hand_on(std::span<const std::uint8_t> bytes);

  const ZipEntry& entry_;
  const ByteSink& sink_;
  std::uint64_t produced_ = 0;
  std::uint32_t crc_ = 0;  // written by one side at a time, ordered by mutex_
  bool too_long_ = false;
  bool sink_stopped_ = false;

  std::future<void> helper_;
  std::mutex mutex_;
  std::condition_variable changed_;
  // From next_, queued_ of them.
  std::array<std::span<const std::uint8_t>, kPiecesInFlight> pieces_;
  std::size_t next_ = 0;
  std::size_t queued_ = 0;
  bool closing_ = false;
  bool helper_result_ = true;
};

}  // namespace qv::archive::detail
