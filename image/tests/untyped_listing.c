/* Makes every folder listing look like one from a file system that does not give entry types:
   each entry readdir returns has d_type DT_UNKNOWN, so a reader has to examine entries itself.
   Loaded into a program with LD_PRELOAD; on first use it creates the file named by
   QV_UNTYPED_MARK, so a test can tell that it took effect. */
#define _GNU_SOURCE
#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

static void mark_used(void) {
  static int done;
  if (done) return;
  done = 1;
  const char* path = getenv("QV_UNTYPED_MARK");
  if (!path) return;
  int fd = open(path, O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
  if (fd >= 0) close(fd);
}

/* readdir and readdir64 alike: the real one's entry, with its type taken away. */
#define UNTYPED(name, entry_type)                                       \
  entry_type* name(DIR* dir) {                                          \
    static entry_type* (*real)(DIR*);                                   \
    if (!real) real = (entry_type * (*)(DIR*)) dlsym(RTLD_NEXT, #name); \
    entry_type* entry = real(dir);                                      \
    if (entry) {                                                        \
      entry->d_type = DT_UNKNOWN;                                       \
      mark_used();                                                      \
    }                                                                   \
    return entry;                                                       \
  }

UNTYPED(readdir, struct dirent)
UNTYPED(readdir64, struct dirent64)
