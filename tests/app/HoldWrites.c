/* A stand-in for a disk that stops answering, loaded into a copy of the
   recorder (LD_PRELOAD): while the file named by VEXMORA_HOLD_WRITES exists,
   a write into a file of the folder named by VEXMORA_HOLD_FOLDER waits. So a
   test holds the finishing of a recording up for as long as it wants. Only
   what is safe in a signal handler is used: the program's signal handler
   writes too (into a pipe and the terminal, which are never held). */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

typedef ssize_t (*TWrite)(int, const void*, size_t);

static TWrite GWrite;
static const char* GHold;
static const char* GFolder;

__attribute__((constructor)) static void Load(void) {
  /* POSIX: a function pointer may be read through an object pointer. */
  *(void**)&GWrite = dlsym(RTLD_NEXT, "write");
  GHold = getenv("VEXMORA_HOLD_WRITES");
  GFolder = getenv("VEXMORA_HOLD_FOLDER");
}

/* AFd is a file in the held folder. */
static int Held(int AFd) {
  if (!GHold || !GFolder || AFd < 0) return 0;
  char link[32] = "/proc/self/fd/", digits[12];
  int count = 0;
  for (unsigned value = (unsigned)AFd; value > 0 || count == 0; value /= 10)
    digits[count++] = (char)('0' + value % 10);
  size_t at = strlen(link);
  while (count > 0)
    link[at++] = digits[--count];
  link[at] = 0;
  char path[4096];
  const ssize_t length = readlink(link, path, sizeof path - 1);
  const size_t folder = strlen(GFolder);
  return length > (ssize_t)folder && strncmp(path, GFolder, folder) == 0 && path[folder] == '/';
}

ssize_t write(int AFd, const void* ABuffer, size_t ACount) {
  if (Held(AFd)) {
    const struct timespec pause = {0, 10 * 1000 * 1000};
    while (access(GHold, F_OK) == 0)
      nanosleep(&pause, NULL);
  }
  return GWrite(AFd, ABuffer, ACount);
}
