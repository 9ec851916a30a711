/* Faults of the disk and of the file system, for a program loaded with LD_PRELOAD. Only calls on
   paths below QV_FAULT_ROOT are touched; each is one of these steps:
     change  every call that changes the disk: creating, opening for writing, writing, copying,
             flushing, renaming, linking and removing files and folders
     flush   fsync, fdatasync
     copy    write and copy_file_range on regular files
   Settings, all optional:
     QV_FAULT_LOG=file        appends "<class> <n> <call> <path>" for every step of every class
     QV_FAULT_KILL=n          SIGKILL on entering the n-th change (a kill at any moment)
     QV_FAULT_EIO=n           the n-th flush fails with EIO, without flushing (a write-back error)
     QV_FAULT_ENOSPC=n        the n-th copy and every later one fail with ENOSPC (a full disk)
     QV_FAULT_NO_EXCHANGE=1   renameat2 with RENAME_EXCHANGE or RENAME_NOREPLACE fails with EINVAL,
                              as on NTFS through ntfs-3g
     QV_FAULT_PINNED=path     a rename from or to that folder fails with QV_FAULT_PINNED_ERRNO
                              (EXDEV, as in an overlay's lower layer, by default; EBUSY, as for a
                              mount point) */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdarg.h>
#include <stdatomic.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/types.h>
#include <unistd.h>

enum step_class { CHANGE, FLUSH, COPY };
static const char* const class_names[] = {"change", "flush", "copy"};
static atomic_long counts[3];

static long setting(const char* name) {
  const char* value = getenv(name);
  return value && *value ? atol(value) : 0;
}

/* The absolute form of `path` as seen from the folder `dirfd`, into `out`. */
static void full_path(int dirfd, const char* path, char* out, size_t size) {
  if (!path) {
    out[0] = '\0';
    return;
  }
  if (path[0] == '/') {
    snprintf(out, size, "%s", path);
    return;
  }
  char base[4096] = "";
  if (dirfd == AT_FDCWD) {
    if (!getcwd(base, sizeof base)) base[0] = '\0';
  } else {
    char link[64];
    snprintf(link, sizeof link, "/proc/self/fd/%d", dirfd);
    const ssize_t n = readlink(link, base, sizeof base - 1);
    base[n < 0 ? 0 : n] = '\0';
  }
  snprintf(out, size, "%s/%s", base, path);
}

static void fd_path(int fd, char* out, size_t size) {
  char link[64];
  snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  const ssize_t n = readlink(link, out, size - 1);
  out[n < 0 ? 0 : n] = '\0';
}

static int below_root(const char* path) {
  const char* root = getenv("QV_FAULT_ROOT");
  if (!root || !*root) return 0;
  const size_t n = strlen(root);
  return strncmp(path, root, n) == 0 && (path[n] == '/' || path[n] == '\0');
}

static void log_step(enum step_class c, long n, const char* call, const char* path) {
  const char* log = getenv("QV_FAULT_LOG");
  if (!log || !*log) return;
  char line[8300];
  const int length = snprintf(line, sizeof line, "%s %ld %s %s\n", class_names[c], n, call, path);
  const int saved = errno;
  /* Through the system call itself, so that the log is not a step of its own. */
  const int fd = (int)syscall(SYS_openat, AT_FDCWD, log, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC,
                              0644);
  if (fd >= 0) {
    (void)!syscall(SYS_write, fd, line, (size_t)length);
    syscall(SYS_close, fd);
  }
  errno = saved;
}

/* Counts one step of class `c` (and, for a flush or a copy, of `change` too); 1 when it must
   fail with the class's error, after a kill that comes first. */
static int step(enum step_class c, const char* call, const char* path) {
  if (!below_root(path)) return 0;
  const long change = atomic_fetch_add(&counts[CHANGE], 1) + 1;
  log_step(CHANGE, change, call, path);
  if (change == setting("QV_FAULT_KILL")) kill(getpid(), SIGKILL);
  if (c == CHANGE) return 0;
  const long n = atomic_fetch_add(&counts[c], 1) + 1;
  log_step(c, n, call, path);
  if (c == FLUSH) return n == setting("QV_FAULT_EIO");
  const long full_from = setting("QV_FAULT_ENOSPC");
  return full_from > 0 && n >= full_from;
}

static int step_at(enum step_class c, const char* call, int dirfd, const char* path) {
  char full[4096];
  full_path(dirfd, path, full, sizeof full);
  return step(c, call, full);
}

static int step_on_fd(enum step_class c, const char* call, int fd) {
  char path[4096];
  fd_path(fd, path, sizeof path);
  return step(c, call, path);
}

static int is_regular(int fd) {
  struct stat st;
  return fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
}

/* A rename refused as the file system under test refuses it; 0 when it goes through. */
static int refused_rename(int olddirfd, const char* oldpath, int newdirfd, const char* newpath,
                          unsigned flags) {
  char from[4096], to[4096];
  full_path(olddirfd, oldpath, from, sizeof from);
  full_path(newdirfd, newpath, to, sizeof to);
  if (flags && setting("QV_FAULT_NO_EXCHANGE") && (below_root(from) || below_root(to))) {
    errno = EINVAL;
    return 1;
  }
  const char* pinned = getenv("QV_FAULT_PINNED");
  if (pinned && *pinned && (strcmp(from, pinned) == 0 || strcmp(to, pinned) == 0)) {
    const char* error = getenv("QV_FAULT_PINNED_ERRNO");
    errno = error && strcmp(error, "EBUSY") == 0 ? EBUSY : EXDEV;
    return 1;
  }
  return 0;
}

#define REAL(type, name, ...)                                   \
  static type (*real)(__VA_ARGS__);                             \
  if (!real) real = (type(*)(__VA_ARGS__))dlsym(RTLD_NEXT, #name)

int renameat2(int olddirfd, const char* oldpath, int newdirfd, const char* newpath,
              unsigned flags) {
  REAL(int, renameat2, int, const char*, int, const char*, unsigned);
  step_at(CHANGE, "renameat2", newdirfd, newpath);
  if (refused_rename(olddirfd, oldpath, newdirfd, newpath, flags)) return -1;
  return real(olddirfd, oldpath, newdirfd, newpath, flags);
}

int renameat(int olddirfd, const char* oldpath, int newdirfd, const char* newpath) {
  REAL(int, renameat, int, const char*, int, const char*);
  step_at(CHANGE, "renameat", newdirfd, newpath);
  if (refused_rename(olddirfd, oldpath, newdirfd, newpath, 0)) return -1;
  return real(olddirfd, oldpath, newdirfd, newpath);
}

int rename(const char* oldpath, const char* newpath) {
  REAL(int, rename, const char*, const char*);
  step_at(CHANGE, "rename", AT_FDCWD, newpath);
  if (refused_rename(AT_FDCWD, oldpath, AT_FDCWD, newpath, 0)) return -1;
  return real(oldpath, newpath);
}

int mkdir(const char* path, mode_t mode) {
  REAL(int, mkdir, const char*, mode_t);
  step_at(CHANGE, "mkdir", AT_FDCWD, path);
  return real(path, mode);
}

int mkdirat(int dirfd, const char* path, mode_t mode) {
  REAL(int, mkdirat, int, const char*, mode_t);
  step_at(CHANGE, "mkdirat", dirfd, path);
  return real(dirfd, path, mode);
}

int link(const char* from, const char* to) {
  REAL(int, link, const char*, const char*);
  step_at(CHANGE, "link", AT_FDCWD, to);
  return real(from, to);
}

int linkat(int olddirfd, const char* from, int newdirfd, const char* to, int flags) {
  REAL(int, linkat, int, const char*, int, const char*, int);
  step_at(CHANGE, "linkat", newdirfd, to);
  return real(olddirfd, from, newdirfd, to, flags);
}

int unlink(const char* path) {
  REAL(int, unlink, const char*);
  step_at(CHANGE, "unlink", AT_FDCWD, path);
  return real(path);
}

int unlinkat(int dirfd, const char* path, int flags) {
  REAL(int, unlinkat, int, const char*, int);
  step_at(CHANGE, "unlinkat", dirfd, path);
  return real(dirfd, path, flags);
}

int rmdir(const char* path) {
  REAL(int, rmdir, const char*);
  step_at(CHANGE, "rmdir", AT_FDCWD, path);
  return real(path);
}

int remove(const char* path) {
  REAL(int, remove, const char*);
  step_at(CHANGE, "remove", AT_FDCWD, path);
  return real(path);
}

static int writes(int flags) {
  return (flags & O_ACCMODE) != O_RDONLY || (flags & (O_CREAT | O_TRUNC));
}

#define OPEN(name, dirfd_expr, ...)                                      \
  {                                                                      \
    mode_t mode = 0;                                                     \
    if (flags & (O_CREAT | O_TMPFILE)) {                                 \
      va_list args;                                                      \
      va_start(args, flags);                                             \
      mode = va_arg(args, mode_t);                                       \
      va_end(args);                                                      \
    }                                                                    \
    if (writes(flags)) step_at(CHANGE, #name, dirfd_expr, path);         \
    return real(__VA_ARGS__, mode);                                      \
  }

int open(const char* path, int flags, ...) {
  REAL(int, open, const char*, int, mode_t);
  OPEN(open, AT_FDCWD, path, flags)
}

int open64(const char* path, int flags, ...) {
  REAL(int, open64, const char*, int, mode_t);
  OPEN(open64, AT_FDCWD, path, flags)
}

int openat(int dirfd, const char* path, int flags, ...) {
  REAL(int, openat, int, const char*, int, mode_t);
  OPEN(openat, dirfd, dirfd, path, flags)
}

int openat64(int dirfd, const char* path, int flags, ...) {
  REAL(int, openat64, int, const char*, int, mode_t);
  OPEN(openat64, dirfd, dirfd, path, flags)
}

int fsync(int fd) {
  REAL(int, fsync, int);
  if (step_on_fd(FLUSH, "fsync", fd)) {
    errno = EIO;
    return -1;
  }
  return real(fd);
}

int fdatasync(int fd) {
  REAL(int, fdatasync, int);
  if (step_on_fd(FLUSH, "fdatasync", fd)) {
    errno = EIO;
    return -1;
  }
  return real(fd);
}

ssize_t write(int fd, const void* bytes, size_t size) {
  REAL(ssize_t, write, int, const void*, size_t);
  if (is_regular(fd) && step_on_fd(COPY, "write", fd)) {
    errno = ENOSPC;
    return -1;
  }
  return real(fd, bytes, size);
}

ssize_t copy_file_range(int in, off64_t* in_offset, int out, off64_t* out_offset, size_t size,
                        unsigned flags) {
  REAL(ssize_t, copy_file_range, int, off64_t*, int, off64_t*, size_t, unsigned);
  if (step_on_fd(COPY, "copy_file_range", out)) {
    errno = ENOSPC;
    return -1;
  }
  return real(in, in_offset, out, out_offset, size, flags);
}
