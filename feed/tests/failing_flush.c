/* Makes flushing one file fail as a disk that cannot write it back does: fsync and fdatasync
   of a descriptor open for writing whose path ends with QV_FAILING_FLUSH fail with EIO. As
   with the kernel's write-back errors, a descriptor opened later only to flush the file (read
   only) sees no error. Every other flush goes through. Loaded into a program with LD_PRELOAD;
   the first refusal creates the file named by QV_FAILING_FLUSH_MARK, so a test can tell that
   it took effect. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

static int refused(int fd) {
  const char* suffix = getenv("QV_FAILING_FLUSH");
  if (!suffix || !*suffix) return 0;
  const int flags = fcntl(fd, F_GETFL);
  if (flags < 0 || (flags & O_ACCMODE) == O_RDONLY) return 0;
  char link[64], path[4096];
  snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  const ssize_t n = readlink(link, path, sizeof path - 1);
  if (n < 0) return 0;
  path[n] = '\0';
  const size_t length = strlen(suffix);
  if ((size_t)n < length || strcmp(path + n - length, suffix) != 0) return 0;
  const char* mark = getenv("QV_FAILING_FLUSH_MARK");
  if (mark) {
    const int m = open(mark, O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    if (m >= 0) close(m);
  }
  errno = EIO;
  return 1;
}

#define FAILING(name)                                        \
  int name(int fd) {                                         \
    static int (*real)(int);                                 \
    if (!real) real = (int (*)(int))dlsym(RTLD_NEXT, #name); \
    return refused(fd) ? -1 : real(fd);                      \
  }

FAILING(fsync)
FAILING(fdatasync)
