// Why an image or patching command failed: the kind, with the lower library's own error kept
// whole (which read, which record, which check), and the one sentence the player reads.
#pragma once

#include <string>

#include "common/system_error.h"
#include "patcher/io/file.h"
#include "patcher/iso/iso.h"
#include "patcher/ppf/ppf.h"
#include "patcher/verify/verify.h"

namespace qv::image {

struct ImageError {
  enum class Kind {
    NotAFile,            // path: as the player gave it
    SourceUnreadable,    // io: reading the player's game file
    SourceNotClean,      // verdict: on the player's game file
    OutputExists,        // path: the output as text
    BadPatch,            // ppf: reading or applying the patch
    OutputRejected,      // iso: the patched output's check; the output was deleted
    OutputUnverifiable,  // io: digesting the patched output
    DigestMismatch,      // expected, got: the output's digests; the output was deleted
    FolderNotCreated,    // path: the folder as text; system: why
  };
  Kind kind;
  std::string path;
  patcher::IoError io;
  patcher::Verdict verdict;
  patcher::PpfError ppf;
  patcher::IsoError iso;
  common::SystemError system;
  std::string expected;
  std::string got;

  static ImageError not_a_file(std::string path) { return with_path(Kind::NotAFile, path); }
  static ImageError output_exists(std::string path) { return with_path(Kind::OutputExists, path); }
  static ImageError source_unreadable(patcher::IoError io) {
    return with_io(Kind::SourceUnreadable, io);
  }
  static ImageError output_unverifiable(patcher::IoError io) {
    return with_io(Kind::OutputUnverifiable, io);
  }
  static ImageError source_not_clean(patcher::Verdict verdict);
  static ImageError bad_patch(patcher::PpfError ppf);
  static ImageError output_rejected(patcher::IsoError iso);
  static ImageError digest_mismatch(std::string expected, std::string got);
  static ImageError folder_not_created(std::string folder, common::SystemError system);

  // The sentence the player reads; the commands reply with it unchanged.
  std::string text() const;

 private:
  static ImageError with_path(Kind kind, std::string path);
  static ImageError with_io(Kind kind, patcher::IoError io);
};

}  // namespace qv::image
