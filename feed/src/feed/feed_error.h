// The failures of the release feed, the downloads, the unpacking and the self-update, each
// shown to the player as one fixed sentence around its detail. The commands word them with
// `text()`; the HTTP client's failure behind an Unreachable stays inside, its transport reason
// included, for tests and logs.
#pragma once

#include <optional>
#include <string>

#include "common/system_error.h"
#include "feed/http.h"

namespace qv::feed {

enum class FeedErrorKind {
  Unreachable,  // detail: the HTTP client's one-line text, or the caller's
  BadManifest,  // detail: the manifest reader's line, or the caller's
  Corrupt,      // expected: the published digest; got: the computed one
  Io,           // detail: the system's (or the archive reader's) own text
  BadPackage,   // detail: the archive reader's text
  NoPatch,
  // The plain sentences of the command bodies, beside the feed's own.
  NoInstallerPublished,
  AlreadyCurrent,        // expected: the published version; got: this program's
  NotADownloadedUpdate,  // detail: the installer path as the page sent it
  UpdateNotStarted,      // detail: the system's text
  InstallerNotStarted,   // detail: the system's text
  SettingsNotSaved,      // detail: the system's text
};

struct FeedError {
  FeedErrorKind kind;
  std::string detail;
  std::string expected;           // Corrupt, AlreadyCurrent
  std::string got;                // Corrupt, AlreadyCurrent
  std::optional<HttpError> http;  // the request that failed, for an Unreachable from one

  static FeedError unreachable(std::string detail) {
    return {FeedErrorKind::Unreachable, std::move(detail)};
  }
  static FeedError unreachable(HttpError http) {
    return {FeedErrorKind::Unreachable, http.text(), {}, {}, std::move(http)};
  }
  static FeedError bad_manifest(std::string detail) {
    return {FeedErrorKind::BadManifest, std::move(detail)};
  }
  static FeedError corrupt(std::string expected, std::string got) {
    return {FeedErrorKind::Corrupt, {}, std::move(expected), std::move(got)};
  }
  static FeedError io(std::string text) { return {FeedErrorKind::Io, std::move(text)}; }
  // The mappings for TRY_MAP: a request that failed (Unreachable, its failure kept), and a
  // system failure (Io, in the system's words).
  static FeedError from_http(HttpError http) { return unreachable(std::move(http)); }
  static FeedError from_system(const common::SystemError& e) { return io(e.text()); }
  static FeedError bad_package(std::string detail) {
    return {FeedErrorKind::BadPackage, std::move(detail)};
  }
  static FeedError no_patch() { return {FeedErrorKind::NoPatch}; }
  static FeedError no_installer_published() { return {FeedErrorKind::NoInstallerPublished}; }
  static FeedError already_current(std::string program_version, std::string published) {
    return {FeedErrorKind::AlreadyCurrent, {}, std::move(published), std::move(program_version)};
  }
  static FeedError not_a_downloaded_update(std::string installer) {
    return {FeedErrorKind::NotADownloadedUpdate, std::move(installer)};
  }
  static FeedError update_not_started(std::string system_text) {
    return {FeedErrorKind::UpdateNotStarted, std::move(system_text)};
  }
  static FeedError installer_not_started(std::string system_text) {
    return {FeedErrorKind::InstallerNotStarted, std::move(system_text)};
  }
  static FeedError settings_not_saved(std::string system_text) {
    return {FeedErrorKind::SettingsNotSaved, std::move(system_text)};
  }

  // The sentence the player reads; commands reply with it unchanged.
  std::string text() const;
  // Why the transport gave up, when a request failed and it said; empty otherwise.
  std::string reason() const { return http ? http->reason : std::string(); }
};

}  // namespace qv::feed
