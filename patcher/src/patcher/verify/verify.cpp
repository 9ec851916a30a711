/*
 * Measures a file, digests its content, and turns the two into a verdict and the text shown for
 * it. The length is weighed before the digest, so a file of the wrong size is unrecognized
 * whatever it holds, and Modified means the right size with different content. Both digest
 * functions share one hex formatter, so their results compare equal as plain strings.
 */
#include "patcher/verify/verify.h"

#include <fcntl.h>

#include <memory>

#include <openssl/evp.h>

#include "common/utf8.h"

namespace qv::patcher {
namespace {

constexpr std::size_t kReadBlock = 1 << 20;

// Ties the context to the scope, so the early returns in md5_file release it too.
struct DigestContext {
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  ~DigestContext() { EVP_MD_CTX_free(ctx); }
};

std::string lower_hex(const unsigned char* bytes, unsigned int size) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  out.reserve(size * 2);
  // High nibble first: the byte 0x3c becomes '3' then 'c', so an MD5 digest of 16 bytes gives 32
  // digits.
  for (unsigned int i = 0; i < size; ++i) {
    out += kDigits[bytes[i] >> 4];
    out += kDigits[bytes[i] & 0x0f];
  }
  return out;
}

}  // namespace

Result<std::string, IoError> md5_file(const std::filesystem::path& path) {
  const File file = TRY(File::open_read(path));
  ::posix_fadvise(file.fd(), 0, 0, POSIX_FADV_SEQUENTIAL);

  DigestContext digest;
  if (!digest.ctx || EVP_DigestInit_ex(digest.ctx, EVP_md5(), nullptr) != 1)
    return Err{IoError::os(ENOMEM)};
  auto buffer = std::make_unique<std::uint8_t[]>(kReadBlock);
  for (;;) {
    const std::size_t got = TRY(file.read_some(buffer.get(), kReadBlock));
    // Zero bytes read means the end of the file; an empty file gets here at once and yields the
    // digest of no data.
    if (got == 0) break;
    EVP_DigestUpdate(digest.ctx, buffer.get(), got);
  }
  unsigned char md[EVP_MAX_MD_SIZE];
  unsigned int md_len = 0;
  EVP_DigestFinal_ex(digest.ctx, md, &md_len);
  return lower_hex(md, md_len);
}

std::string md5_hex(std::string_view bytes) {
  unsigned char md[EVP_MAX_MD_SIZE];
  unsigned int md_len = 0;
  EVP_Digest(bytes.data(), bytes.size(), md, &md_len, EVP_md5(), nullptr);
  return lower_hex(md, md_len);
}

Result<Verdict, IoError> verify_image(const std::filesystem::path& path, const CleanImage& clean) {
  const std::uint64_t size = TRY(file_length(path));
  std::string md5 = TRY(md5_file(path));
  if (size != clean.size) return Verdict{Verdict::Kind::Unrecognized, std::move(md5), size};
  if (common::equals_ascii_ci(md5, clean.md5)) return Verdict{Verdict::Kind::Clean};
  return Verdict{Verdict::Kind::Modified, std::move(md5)};
}

std::string verdict_message(const Verdict& verdict) {
  switch (verdict.kind) {
    case Verdict::Kind::Clean:
      return "Verified clean copy of Final Fantasy Tactics: The War of the Lions (USA). Ready "
             "to patch.";
    case Verdict::Kind::Modified:
      return "This looks like the right game, but the file has already been modified — "
             "probably patched with an older release. Patching it again would corrupt it. "
             "Please choose your original, unmodified copy instead.";
    case Verdict::Kind::Unrecognized:
      return "This file isn't recognized as Final Fantasy Tactics: The War of the Lions (USA). "
             "Quorvale requires the USA release (disc ID ULUS-10297).";
  }
  // Reached only if kind holds a value outside the enum.
  return {};
}

}  // namespace qv::patcher
