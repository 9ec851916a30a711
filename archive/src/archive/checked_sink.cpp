// The check on an entry's output and the helper thread that writes it out (see
// detail/checked_sink.h).
#include "archive/detail/checked_sink.h"

#include <isa-l/crc.h>

#include <string>
#include <system_error>

#include "archive/detail/zip_errors.h"
#include "common/background.h"

namespace qv::archive::detail {

CheckedSink::~CheckedSink() {
  finish();
  if (helper_.valid()) {
    {
      std::lock_guard lock(mutex_);
      closing_ = true;
    }
    changed_.notify_all();
    helper_.wait();
  }
}

void CheckedSink::finish() {
  if (!helper_.valid()) return;
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [this] { return queued_ == 0; });
  if (!helper_result_) sink_stopped_ = true;
}

Result<ReadStop, ZipError> CheckedSink::verdict() const {
  if (sink_stopped_) return ReadStop::SinkStopped;
  const std::string name = quoted(entry_.name);
  if (too_long_) return invalid("entry " + name + " holds more data than its declared size");
  if (produced_ != entry_.uncompressed_size)
    return invalid("entry " + name + " holds less data than its declared size");
  if (crc_ != entry_.crc32) return invalid("the CRC-32 of entry " + name + " does not match");
  return ReadStop::Done;
}

bool CheckedSink::take(std::span<const uint8_t> bytes, bool in_background) {
  if (bytes.size() > entry_.uncompressed_size - produced_) {
    too_long_ = true;
    return false;
  }
  produced_ += bytes.size();
  if (in_background && start_helper()) return queue(bytes);
  finish();  // the hash takes the pieces in order
  if (sink_stopped_) return false;
  if (!hash_and_hand_on(bytes)) sink_stopped_ = true;
  return !sink_stopped_;
}

bool CheckedSink::queue(std::span<const uint8_t> bytes) {
  {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return queued_ < kPiecesInFlight; });
    if (!helper_result_) sink_stopped_ = true;
    if (sink_stopped_) return false;
    pieces_[(next_ + queued_) % kPiecesInFlight] = bytes;
    ++queued_;
  }
  changed_.notify_all();
  return true;
}

bool CheckedSink::start_helper() {
  if (helper_.valid()) return true;
  try {
    helper_ = common::start_in_background([this] { serve(); });
    return true;
  } catch (const std::system_error&) {
    return false;  // no thread to be had: everything is done in place
  }
}

void CheckedSink::serve() {
  std::unique_lock lock(mutex_);
  for (;;) {
    changed_.wait(lock, [this] { return queued_ > 0 || closing_; });
    if (queued_ == 0) return;
    const auto bytes = pieces_[next_];
    // After the sink refused a piece, the ones queued behind it are dropped.
    bool taken = false;
    if (helper_result_) {
      lock.unlock();
      try {
        taken = hash_and_hand_on(bytes);
      } catch (...) {
        // Out of memory while handing on: the entry stops here.
      }
      lock.lock();
    }
    helper_result_ = helper_result_ && taken;
    next_ = (next_ + 1) % kPiecesInFlight;
    --queued_;
    lock.unlock();
    changed_.notify_all();
    lock.lock();
  }
}

// ISA-L's CRC-32 picks the processor's widest carry-less multiplication at run time.
bool CheckedSink::hash_and_hand_on(std::span<const uint8_t> bytes) {
  crc_ = crc32_gzip_refl(crc_, bytes.data(), bytes.size());
  return sink_(bytes);
}

}  // namespace qv::archive::detail
