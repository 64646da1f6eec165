/* A stat that holds the caller, preloaded (LD_PRELOAD) into a server by the
 * whole-process tests to hold its start at a known point: the first stat of
 * the path named by VQ_TEST_HELD_STAT first opens the FIFO named by
 * VQ_TEST_HELD_STAT_FIFO for reading, which waits until the test opens it
 * for writing. Every other call is the C library's. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <fcntl.h>
#include <stdatomic.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

__attribute__((visibility("default"))) int stat(const char* path, struct stat* info) {
  static atomic_bool held;
  const char* heldPath = getenv("VQ_TEST_HELD_STAT");
  const char* fifo = getenv("VQ_TEST_HELD_STAT_FIFO");
  if (heldPath != NULL && fifo != NULL && strcmp(path, heldPath) == 0 && !atomic_exchange(&held, 1)) {
    const int fd = open(fifo, O_RDONLY | O_CLOEXEC);
    if (fd >= 0) close(fd);
  }
  int (*real)(const char*, struct stat*) = (int (*)(const char*, struct stat*))dlsym(RTLD_NEXT, "stat");
  return real(path, info);
}
