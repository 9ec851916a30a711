// The page's web files compiled into the program (`EmbeddedAssets`): each file of the page's
// build, keyed by its URL path with a leading "/", stored brotli-compressed by itself and
// decompressed on each read. The table is generated at build time from the page's build.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>

#include "common/result.h"

namespace qv::ui {

struct EmbeddedFile {
  std::string_view key;     // "/index.html", "/assets/index-<hash>.js", ...
  std::string_view brotli;  // the file's bytes, brotli-compressed
  std::size_t size;         // length of the decoded file
};

enum class AssetError { NotFound, Corrupt };
std::string_view asset_error_message(AssetError e);

class EmbeddedAssets {
 public:
  // `files` sorted by key (bytewise), as the generator writes them.
  explicit EmbeddedAssets(std::span<const EmbeddedFile> files) : files_(files) {}

  // Any thread (the table is immutable).
  std::span<const EmbeddedFile> files() const { return files_; }
  const EmbeddedFile* find(std::string_view key) const;
  // The decoded bytes of the file with that key.
  Result<std::string, AssetError> read(std::string_view key) const;

 private:
  std::span<const EmbeddedFile> files_;
};

// The decoded bytes of one entry; Corrupt when the stored bytes do not decode to its size.
Result<std::string, AssetError> decompress(const EmbeddedFile& file);

// The page compiled into this program.
const EmbeddedAssets& embedded_assets();

namespace generated {
extern const EmbeddedFile kPageFiles[];
extern const std::size_t kPageFileCount;
}  // namespace generated

}  // namespace qv::ui
