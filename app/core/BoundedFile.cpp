// The one bounded reader of outside files (see BoundedFile.h).
#include "BoundedFile.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

class TFd {
public:
  explicit TFd(int AFd) : FFd(AFd) {}
  ~TFd() {
    if (FFd >= 0) close(FFd);
  }
  TFd(const TFd&) = delete;
  TFd& operator=(const TFd&) = delete;
  int Get() const { return FFd; }

private:
  int FFd;
};

// Reads up to AMaxBytes and one byte more into AOut.Text; false on a read error.
bool ReadUpTo(int AFd, size_t AMaxBytes, TBoundedFile& AOut) {
  AOut.Text.resize(static_cast<size_t>(std::min<uint64_t>(AOut.Size, AMaxBytes)) + 1);
  size_t done = 0;
  for (;;) {
    if (done == AOut.Text.size()) {
      // It grew since it was measured: read on up to the bound.
      if (done > AMaxBytes) return true;
      AOut.Text.resize(std::min(done * 2, AMaxBytes + 1));
    }
    const ssize_t n = read(AFd, AOut.Text.data() + done, AOut.Text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) break;
    done += static_cast<size_t>(n);
  }
  AOut.Text.resize(done);
  return true;
}

} // namespace

namespace {

// Opens AFileName once and judges what was opened: a regular file's
// descriptor (AOut.Size its size), or -1 with AOut saying why not.
int OpenRegular(const std::string& AFileName, TBoundedFile& AOut) {
  // Non-blocking: opening a pipe nobody writes to would wait for ever.
  const int fd = open(AFileName.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) {
    AOut.Error = errno;
    return -1;
  }
  struct stat info {};
  if (fstat(fd, &info) != 0) {
    AOut.Error = errno;
  } else if (!S_ISREG(info.st_mode)) {
    AOut.State = TBoundedState::NotRegular;
    AOut.Type = info.st_mode & S_IFMT;
  } else {
    AOut.Size = static_cast<uint64_t>(info.st_size);
    return fd;
  }
  close(fd);
  return -1;
}

} // namespace

TBoundedFile ReadBoundedFile(const std::string& AFileName, size_t AMaxBytes) {
  TBoundedFile result;
  const TFd fd(OpenRegular(AFileName, result));
  if (fd.Get() < 0) return result;
  if (result.Size > AMaxBytes) {
    result.State = TBoundedState::TooLarge;
    return result;
  }
  if (!ReadUpTo(fd.Get(), AMaxBytes, result)) {
    result.Error = errno;
    result.Text.clear();
    return result;
  }
  if (result.Text.size() > AMaxBytes) {
    result.Size = std::max<uint64_t>(result.Size, result.Text.size());
    result.Text.clear();
    result.State = TBoundedState::TooLarge;
    return result;
  }
  result.Size = result.Text.size();
  result.State = TBoundedState::Read;
  return result;
}

TBoundedFile ReadFileHead(const std::string& AFileName, size_t AHeadBytes) {
  TBoundedFile result;
  const TFd fd(OpenRegular(AFileName, result));
  if (fd.Get() < 0) return result;
  const uint64_t size = result.Size;
  // Read as a file of the head's size would be: no more than that is taken.
  result.Size = std::min<uint64_t>(size, AHeadBytes);
  if (!ReadUpTo(fd.Get(), AHeadBytes, result)) {
    result.Error = errno;
    result.Text.clear();
    return result;
  }
  if (result.Text.size() > AHeadBytes) result.Text.resize(AHeadBytes);
  result.Size = std::max<uint64_t>(size, result.Text.size());
  result.State = TBoundedState::Read;
  return result;
}
