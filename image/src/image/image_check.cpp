#include "image/image_check.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <utility>

#include "common/file_io.h"
#include "common/json_out.h"
#include "common/system_error.h"
#include "common/utf8.h"
#include "core/paths.h"
#include "patcher/iso/iso.h"

namespace qv::image {
namespace {

namespace fs = std::filesystem;

constexpr const char* kSearchedFolders[] = {"Documents", "Downloads", "Desktop", "Games", "Videos"};
constexpr int kDeepestLevel = 4;  // an entry directly inside a searched folder is level 1

// The path without trailing separators (a lone root stays), so that its last component is
// the name and not an empty text.
fs::path without_trailing_separators(const fs::path& path) {
  std::string text = path.native();
  while (text.size() > 1 && text.back() == '/') text.pop_back();
  return text;
}

IsoStatus status_of(patcher::Verdict::Kind kind) {
  switch (kind) {
    case patcher::Verdict::Kind::Clean:
      return IsoStatus::Clean;
    case patcher::Verdict::Kind::Modified:
      return IsoStatus::Modified;
    case patcher::Verdict::Kind::Unrecognized:
      return IsoStatus::Unrecognized;
  }
  return IsoStatus::Unrecognized;
}

// Reading folders for the search, straight from the system (readdir): the listing already
// gives each entry's type (d_type), so a folder, a link or a plain file costs no system call of
// its own. Only an entry the file system lists without a type (DT_UNKNOWN, as some file systems
// do) is examined, with one lstat, and only a name that could be an image has its length read.
// Subfolders are opened relative to their parent, never through a link, so a folder swapped
// for a link while the walk runs is not followed either.

enum class EntryKind { Folder, PlainFile, Other };  // Other: a link, a device, a pipe, a socket

EntryKind kind_of_mode(mode_t mode) {
  if (S_ISDIR(mode)) return EntryKind::Folder;
  if (S_ISREG(mode)) return EntryKind::PlainFile;
  return EntryKind::Other;
}

// The entry's kind as the listing gives it; none when the listing does not say.
std::optional<EntryKind> listed_kind(unsigned char type) {
  switch (type) {
    case DT_UNKNOWN:
      return std::nullopt;
    case DT_DIR:
      return EntryKind::Folder;
    case DT_REG:
      return EntryKind::PlainFile;
    default:
      return EntryKind::Other;
  }
}

// The metadata of `name` inside the folder open as `folder_fd`; a link is not followed.
Result<struct stat, common::SystemError> lstat_at(int folder_fd, const char* name) {
  struct stat st {};
  if (::fstatat(folder_fd, name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
    return Err{common::SystemError::last()};
  }
  return st;
}

// An open folder listing that closes itself.
class Listing {
 public:
  // Opens the folder `name` relative to the folder open as `at` (AT_FDCWD: the current
  // folder); with `links` NotFollowed, a link there is refused rather than followed.
  enum class Links { Followed, NotFollowed };
  static Result<Listing, common::SystemError> open(int at, const char* name, Links links) {
    const int flags =
        O_RDONLY | O_DIRECTORY | O_CLOEXEC | (links == Links::NotFollowed ? O_NOFOLLOW : 0);
    int fd;
    do {
      fd = ::openat(at, name, flags);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return Err{common::SystemError::last()};
    DIR* dir = ::fdopendir(fd);
    if (!dir) {
      const common::SystemError error = common::SystemError::last();
      ::close(fd);
      return Err{error};
    }
    return Listing(dir);
  }

  Listing(Listing&& other) noexcept : dir_(std::exchange(other.dir_, nullptr)) {}
  Listing& operator=(Listing&&) = delete;
  Listing(const Listing&) = delete;
  Listing& operator=(const Listing&) = delete;
  ~Listing() {
    if (dir_) ::closedir(dir_);
  }

  int fd() const { return ::dirfd(dir_); }

  // The next entry other than "." and "..", in the order the file system lists them; null at
  // the end, and where the listing cannot be read further.
  const dirent* next() {
    while (const dirent* entry = ::readdir(dir_)) {
      const char* name = entry->d_name;
      if (name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'))) continue;
      return entry;
    }
    return nullptr;
  }

 private:
  explicit Listing(DIR* dir) : dir_(dir) {}
  DIR* dir_;
};

// A plain file met by the walk: its path, and where to ask for its metadata.
struct ListedFile {
  const std::string& path;
  int folder_fd;
  const char* name;
  const struct stat* examined;  // the metadata when the walk had to read it already, else null

  // The entry's own metadata (a link is not followed); an entry that is no longer a plain file
  // has none.
  Result<std::optional<struct stat>, common::SystemError> metadata() const {
    if (examined) return std::optional<struct stat>(*examined);  // the walk found a plain file
    const struct stat st = TRY(lstat_at(folder_fd, name));
    if (!S_ISREG(st.st_mode)) return std::optional<struct stat>();
    return std::optional<struct stat>(st);
  }
};

// Depth-first, in listing order, a folder's contents right after the folder, down to
// kDeepestLevel (`level` is that of the entries of `folder`); `visit` sees each plain file.
// Links are not followed. A folder that cannot be opened or listed further, or an entry that
// cannot be examined, is passed over and the walk goes on. `path` is the folder's path; it is
// extended for each entry and left as it was.
template <class Visit>
void walk_files(Listing& folder, std::string& path, int level, Visit& visit) {
  const std::size_t folder_length = path.size();
  while (const dirent* entry = folder.next()) {
    path.resize(folder_length);
    path += '/';
    path += entry->d_name;
    std::optional<EntryKind> kind = listed_kind(entry->d_type);
    std::optional<struct stat> examined;
    if (!kind) {
      auto st = lstat_at(folder.fd(), entry->d_name);
      if (!st) continue;  // vanished, or not ours to examine
      examined = *st;
      kind = kind_of_mode(st->st_mode);
    }
    if (*kind == EntryKind::Folder && level < kDeepestLevel) {
      auto inner = Listing::open(folder.fd(), entry->d_name, Listing::Links::NotFollowed);
      if (inner) walk_files(*inner, path, level + 1, visit);
    } else if (*kind == EntryKind::PlainFile) {
      visit(ListedFile{path, folder.fd(), entry->d_name, examined ? &*examined : nullptr});
    }
  }
  path.resize(folder_length);
}

// Whether a name may end in ".iso", any case: a cheap first look before the name's extension
// is judged properly.
bool may_end_in_iso(std::string_view name) {
  return name.size() > 4 && name[name.size() - 4] == '.' &&
         common::equals_ascii_ci(name.substr(name.size() - 3), "iso");
}

bool names_regular_file(const std::string& path) {
  if (path.find('\0') != std::string::npos) return false;
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

}  // namespace

patcher::CleanImage clean_image(const core::Config& config) {
  return {config.clean_image_size, config.clean_image_md5};
}

IsoCheck inspect_iso(const fs::path& path, const patcher::CleanImage& clean) {
  IsoCheck check;
  check.path = core::path_text(path);
  const fs::path trimmed = without_trailing_separators(path);
  check.file_name = core::path_text(trimmed.filename());
  check.folder = core::path_text(
      trimmed.has_filename() ? without_trailing_separators(trimmed.parent_path()) : fs::path());
  auto size = patcher::file_length(path);
  check.size = size ? *size : 0;

  auto verdict = patcher::verify_image(path, clean);
  if (!verdict) {
    check.status = IsoStatus::Unrecognized;
    check.message = "Could not read this file: " + verdict.error().text();
  } else {
    check.status = status_of(verdict->kind);
    check.message = patcher::verdict_message(*verdict);
    if (verdict->kind != patcher::Verdict::Kind::Clean) check.md5 = verdict->md5;
  }

  if (auto info = patcher::read_iso(path)) check.disc_id = info->disc_id;
  return check;
}

Result<IsoCheck, ImageError> verify_iso(const std::string& path, const patcher::CleanImage& clean) {
  if (!names_regular_file(path)) return Err{ImageError::not_a_file(path)};
  return inspect_iso(fs::path(path), clean);
}

std::vector<IsoCheck> scan_for_isos(const patcher::CleanImage& clean) {
  const char* profile = std::getenv("USERPROFILE");
  if (!profile) return {};

  std::vector<IsoCheck> found;
  // The images listed so far, by what they are rather than by path: a searched folder may be
  // a link into another (Downloads -> Documents/dl), and a file may have several names. The
  // candidates are few, so a list is enough.
  std::vector<common::FileId> taken;
  auto visit = [&](const ListedFile& file) {
    if (!may_end_in_iso(file.name)) return;
    const fs::path path(file.path);
    if (!core::has_extension(path, "iso")) return;
    auto metadata = file.metadata();
    if (!metadata || !metadata->has_value()) return;
    const struct stat& st = **metadata;
    if (static_cast<std::uint64_t>(st.st_size) != clean.size) return;
    const auto image = common::FileId::of(st);
    if (std::find(taken.begin(), taken.end(), image) != taken.end()) return;
    taken.push_back(image);
    found.push_back(inspect_iso(path, clean));
  };

  std::vector<common::FileId> walked_roots;
  for (const char* name : kSearchedFolders) {
    // A searched folder may itself be a link (a Documents folder moved elsewhere).
    const fs::path root = fs::path(profile) / name;
    auto listing = Listing::open(AT_FDCWD, root.c_str(), Listing::Links::Followed);
    if (!listing) continue;
    // A root that is a folder already walked from its top (Desktop -> Documents) would only
    // meet the same files again. A root inside one walked (Downloads -> Documents/dl) is
    // walked: it reaches deeper there; the images the two share are skipped above.
    struct stat root_st {};
    if (::fstat(listing->fd(), &root_st) == 0) {
      const auto folder = common::FileId::of(root_st);
      if (std::find(walked_roots.begin(), walked_roots.end(), folder) != walked_roots.end())
        continue;
      walked_roots.push_back(folder);
    }
    std::string path = root.native();
    walk_files(*listing, path, 1, visit);
  }

  std::stable_sort(found.begin(), found.end(), [](const IsoCheck& a, const IsoCheck& b) {
    return static_cast<int>(a.status) < static_cast<int>(b.status);
  });
  return found;
}

std::string_view iso_status_name(IsoStatus status) {
  switch (status) {
    case IsoStatus::Clean:
      return "clean";
    case IsoStatus::Modified:
      return "modified";
    case IsoStatus::Unrecognized:
      return "unrecognized";
  }
  return "unrecognized";
}

nlohmann::ordered_json iso_check_to_json(const IsoCheck& check) {
  nlohmann::ordered_json out;
  out["path"] = check.path;
  out["fileName"] = check.file_name;
  out["folder"] = check.folder;
  out["size"] = check.size;
  out["status"] = iso_status_name(check.status);
  out["message"] = check.message;
  out["md5"] = common::optional_text(check.md5);
  out["discId"] = common::optional_text(check.disc_id);
  return out;
}

}  // namespace qv::image
