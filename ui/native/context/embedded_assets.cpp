/*
 * Looks up page files in the compiled-in table and decompresses them on request. `read` finds the
 * entry by key and hands it to `decompress`, which checks the result against the recorded size.
 * Nothing is cached, so each read returns a fresh string.
 */
#include "context/embedded_assets.h"

#include <algorithm>

#include <brotli/decode.h>

namespace qv::ui {

std::string_view asset_error_message(AssetError e) {
  switch (e) {
    case AssetError::NotFound:
      return "no such file in the page";
    case AssetError::Corrupt:
      return "the page's file is damaged";
  }
  return {};
}

const EmbeddedFile* EmbeddedAssets::find(std::string_view key) const {
  // Binary search, which relies on the table being sorted by key.
  auto it = std::lower_bound(files_.begin(), files_.end(), key,
                             [](const EmbeddedFile& f, std::string_view k) { return f.key < k; });
  // The search yields the first key not less than the one asked for, so equality must still be
  // checked.
  return it != files_.end() && it->key == key ? &*it : nullptr;
}

Result<std::string, AssetError> EmbeddedAssets::read(std::string_view key) const {
  const EmbeddedFile* file = find(key);
  if (!file) return Err{AssetError::NotFound};
  return decompress(*file);
}

Result<std::string, AssetError> decompress(const EmbeddedFile& file) {
  std::string out(file.size, '\0');
  // In: the buffer's capacity; out: the bytes written.
  std::size_t decoded = out.size();
  const auto result = BrotliDecoderDecompress(
      file.brotli.size(), reinterpret_cast<const std::uint8_t*>(file.brotli.data()), &decoded,
      reinterpret_cast<std::uint8_t*>(out.data()));
  // A decoder that fills the buffer exactly but has more to give reports an error too, so a
  // wrong recorded size cannot pass as a shorter file.
  if (result != BROTLI_DECODER_RESULT_SUCCESS || decoded != file.size)
    return Err{AssetError::Corrupt};
  return out;
}

const EmbeddedAssets& embedded_assets() {
  static const EmbeddedAssets assets(
      std::span<const EmbeddedFile>(generated::kPageFiles, generated::kPageFileCount));
  return assets;
}

}  // namespace qv::ui
