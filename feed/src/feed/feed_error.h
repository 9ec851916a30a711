// The failures of the release feed, the downloads and the unpacking, each shown to the player
// as one fixed sentence around its detail.
#pragma once

#include <string>

namespace qv::feed {

enum class FeedErrorKind {
  Unreachable,  // detail: the HTTP client's one-line text, or the caller's
  BadManifest,  // detail: the manifest reader's line, or the caller's
  Corrupt,      // expected: the published digest; got: the computed one
  Io,           // detail: the system's (or the archive reader's) own text
  BadPackage,   // detail: the archive reader's text
  NoPatch,
};

struct FeedError {
  FeedErrorKind kind;
  std::string detail;
  std::string expected;  // Corrupt only
  std::string got;       // Corrupt only

  static FeedError unreachable(std::string detail) {
    return {FeedErrorKind::Unreachable, std::move(detail)};
  }
  static FeedError bad_manifest(std::string detail) {
    return {FeedErrorKind::BadManifest, std::move(detail)};
  }
  static FeedError corrupt(std::string expected, std::string got) {
    return {FeedErrorKind::Corrupt, {}, std::move(expected), std::move(got)};
  }
  static FeedError io(std::string text) { return {FeedErrorKind::Io, std::move(text)}; }
  static FeedError bad_package(std::string detail) {
    return {FeedErrorKind::BadPackage, std::move(detail)};
  }
  static FeedError no_patch() { return {FeedErrorKind::NoPatch}; }

  // The sentence the player reads; commands reply with it unchanged.
  std::string text() const;
};

}  // namespace qv::feed
