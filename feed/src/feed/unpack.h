// The unpacking steps that extract_zip and the package download share: a package is unpacked
// into a folder of its own beside its destination and put in place only once whole.
// Platform calls: mkdir, and renameat2 (RENAME_EXCHANGE, RENAME_NOREPLACE) to put a folder in
// place, with plain renames where the file system has no exchange.
#pragma once

#include <filesystem>
#include <string_view>
#include <system_error>

#include "common/result.h"
#include "common/system_error.h"
#include "feed/feed_error.h"

namespace qv::feed {

inline FeedError io_error(const std::error_code& ec) {
  return FeedError::io(common::SystemError::from(ec).text());
}
inline FeedError io_error(const common::SystemError& e) {
  return FeedError::io(e.text());
}

// A name beside `path` that belongs to this call alone: "{name}.{tag}-{process}-{n}". Two runs
// at once, in this launcher or in a second one, never write the same file.
std::filesystem::path private_sibling(const std::filesystem::path& path, std::string_view tag);

// Removes what runs that ended without tidying up (a launcher killed mid-download or
// mid-unpack) left beside `path`: its private siblings whose process no longer exists and
// which nothing has touched for ten minutes. What cannot be removed stays.
void remove_abandoned_siblings(const std::filesystem::path& path);

// `destination` as one name beside others: absolute, without a trailing separator.
std::filesystem::path destination_form(const std::filesystem::path& destination);

// An unpacked package in a folder beside its destination, removed when dropped: put in place
// only once every entry is whole, so a failed unpack never replaces a good folder.
class StagedFolder {
 public:
  explicit StagedFolder(std::filesystem::path path) : path_(std::move(path)) {}
  StagedFolder(StagedFolder&& other) noexcept : path_(std::exchange(other.path_, {})) {}
  StagedFolder& operator=(StagedFolder&&) = delete;
  ~StagedFolder();

  const std::filesystem::path& path() const { return path_; }
  // `inside` (a path below this folder) as it lies once the folder is at `destination`.
  std::filesystem::path moved_to(const std::filesystem::path& destination,
                                 const std::filesystem::path& inside) const {
    return destination / inside.lexically_relative(path_);
  }
  // Puts the folder at `destination` in one step: whoever looks there sees the earlier whole
  // folder or the new whole one, never a mix nor nothing. What was there goes.
  Status<FeedError> put_in_place(const std::filesystem::path& destination);

 private:
  std::filesystem::path path_;
};

// Any thread; blocks on the disk. Unpacks every entry of the archive into a new folder beside
// `destination` (in its destination_form), by the rules of extract_zip.
Result<StagedFolder, FeedError> unpack_staged(const std::filesystem::path& archive,
                                              const std::filesystem::path& destination);

}  // namespace qv::feed
