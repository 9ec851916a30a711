/*
 * Builds the image errors and turns them into the player's sentence. Each factory sets the kind
 * and just the fields that kind needs, leaving the others at their defaults; text() then switches
 * on the kind and reads those same fields. A new kind therefore needs its factory and its case to
 * agree on the fields.
 */
#include "image/image_error.h"

namespace qv::image {

ImageError ImageError::with_path(Kind kind, std::string path) {
  // Aggregate initialisation: the value goes to the first member, so `kind` has to stay first in
  // the struct.
  ImageError e{kind};
  e.path = std::move(path);
  return e;
}

ImageError ImageError::with_io(Kind kind, patcher::IoError io) {
  ImageError e{kind};
  e.io = io;
  return e;
}

ImageError ImageError::source_not_clean(patcher::Verdict verdict) {
  ImageError e{Kind::SourceNotClean};
  e.verdict = std::move(verdict);
  return e;
}

ImageError ImageError::bad_patch(patcher::PpfError ppf) {
  ImageError e{Kind::BadPatch};
  e.ppf = ppf;
  return e;
}

ImageError ImageError::output_rejected(patcher::IsoError iso) {
  ImageError e{Kind::OutputRejected};
  e.iso = iso;
  return e;
}

// Both texts have the same type, so swapped arguments would compile and reverse the sentence's
// "Expected" and "got".
ImageError ImageError::digest_mismatch(std::string expected, std::string got) {
  ImageError e{Kind::DigestMismatch};
  e.expected = std::move(expected);
  e.got = std::move(got);
  return e;
}

ImageError ImageError::folder_not_created(std::string folder, common::SystemError system) {
  ImageError e = with_path(Kind::FolderNotCreated, std::move(folder));
  e.system = system;
  return e;
}

std::string ImageError::text() const {
  switch (kind) {
    case Kind::NotAFile:
      return path + " is not a file";
    case Kind::SourceUnreadable:
      return "Could not read your game file: " + io.text();
    case Kind::SourceNotClean:
      return patcher::verdict_message(verdict);
    case Kind::OutputExists:
      return path + " already exists.";
    // Also covers failures to create or publish the output, which patch_game wraps as a PpfError.
    case Kind::BadPatch:
      return patcher::fmt_ppf_error(ppf);
    case Kind::OutputRejected:
      return "The patched file failed its safety check and was discarded: " +
             patcher::fmt_iso_error(iso);
    case Kind::OutputUnverifiable:
      return "Could not verify the patched game: " + io.text();
    case Kind::DigestMismatch:
      return "The patched game doesn't match the Quorvale's official version.\n\nThe download "
             "was intact, so the most likely cause is that the copy of the game you chose isn't "
             "the standard USA release (ULUS-10297).\n\nExpected " +
             expected + ", got " + got + ".";
    case Kind::FolderNotCreated:
      return "Could not create " + path + ": " + system.text();
  }
  // Reached only if `kind` holds a value outside the enumerators, since each of them returns
  // above.
  return path;
}

}  // namespace qv::image
