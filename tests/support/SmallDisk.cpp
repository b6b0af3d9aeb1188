// A small disk for the tests of a full one (see SmallDisk.h).
#include "SmallDisk.h"

#include <fcntl.h>
#include <filesystem>
#include <sched.h>
#include <sys/mount.h>
#include <sys/statvfs.h>
#include <unistd.h>

TSmallDisk::TSmallDisk(const std::string& AFolder, int64_t ABytes) : FFolder(AFolder) {
  std::filesystem::create_directories(AFolder);
  const std::string size = "size=" + std::to_string(ABytes);
  // A new mount namespace, with every mount made private so the tmpfs does not reach other
  // namespaces, then a tmpfs of ABytes; if any step fails, FMounted stays false and the folder is
  // an ordinary directory.
  FMounted = unshare(CLONE_NEWNS) == 0 &&
             mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
             mount("tmpfs", AFolder.c_str(), "tmpfs", 0, size.c_str()) == 0;
}

TSmallDisk::~TSmallDisk() {
  // MNT_DETACH unmounts even while files in it are still open.
  if (FMounted) umount2(FFolder.c_str(), MNT_DETACH);
}

int64_t TSmallDisk::Free() const {
  struct statvfs info {};
  if (statvfs(FFolder.c_str(), &info) != 0) return -1;
  // Bytes free to unprivileged writers; -1 when statvfs fails.
  return static_cast<int64_t>(info.f_bavail) * static_cast<int64_t>(info.f_frsize);
}

bool TSmallDisk::LeaveFree(int64_t ABytes) {
  // With 1000000 free and ABytes 200000, a ballast file of 800000 is allocated; with none to take,
  // only exact equality counts as success, and a failing Free gives false.
  const int64_t take = Free() - ABytes;
  if (take <= 0) return take == 0;
  // The counter gives each ballast file a new name, and O_EXCL refuses one that already exists.
  const std::string name = FFolder + "/ballast-" + std::to_string(++FBallast);
  const int fd = open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  const bool taken = posix_fallocate(fd, 0, take) == 0;
  close(fd);
  return taken;
}
