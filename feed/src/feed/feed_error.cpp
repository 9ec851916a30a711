/*
 * Turns a failure's kind into the sentence the player reads, filling fixed wording with the fields
 * that the factories in the header set. A transport reason kept in `http` is not added here.
 */
#include "feed/feed_error.h"

namespace qv::feed {

std::string FeedError::text() const {
  switch (kind) {
    case FeedErrorKind::Unreachable:
      return "Couldn't reach the Quorvale download server: " + detail;
    case FeedErrorKind::BadManifest:
      return "The Quorvale's release information couldn't be read: " + detail;
    case FeedErrorKind::Corrupt:
      return "The download didn't arrive intact (expected " + expected + ", got " + got +
             "). This is usually a network problem \xE2\x80\x94 trying again normally fixes it.";
    case FeedErrorKind::Io:
      // The text passes through without a prefix, so whoever builds an Io failure supplies the
      // whole message.
      return detail;
    case FeedErrorKind::BadPackage:
      return "The downloaded package couldn't be opened: " + detail;
    case FeedErrorKind::NoPatch:
      return "The downloaded package didn't contain a .ppf patch file.";
    case FeedErrorKind::NoInstallerPublished:
      return "The Quorvale hasn't published an installer to update to.";
    case FeedErrorKind::AlreadyCurrent:
      // The program's version sits in `got`: already_current("2.1", "2.0") reads "You're already
      // on 2.1; the published version is 2.0."
      return "You're already on " + got + "; the published version is " + expected + ".";
    case FeedErrorKind::NotADownloadedUpdate:
      return "That isn't a downloaded update: " + detail + ". Try the update again.";
    case FeedErrorKind::UpdateNotStarted:
      return "Downloaded the update but couldn't start it: " + detail;
    case FeedErrorKind::InstallerNotStarted:
      return "Downloaded PPSSPP but couldn't start the installer: " + detail;
    case FeedErrorKind::SettingsNotSaved:
      return "Could not save settings: " + detail;
  }
  // Reached only if `kind` holds no listed value; without a default case, compilers can warn about
  // an unhandled new kind.
  return detail;
}

}  // namespace qv::feed
