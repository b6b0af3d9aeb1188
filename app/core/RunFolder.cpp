// A run's private folder (see RunFolder.h).
#include "RunFolder.h"

#include <cstdlib>
#include <filesystem>
#include <vector>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Where the private folders are made, in the order tried.
std::vector<std::string> Bases() {
  std::vector<std::string> bases;
  for (const char* variable : {"XDG_RUNTIME_DIR", "TMPDIR"})
    if (const char* base = std::getenv(variable); base && *base) bases.emplace_back(base);
  bases.emplace_back("/tmp");
  return bases;
}

int OpenFolder(const std::string& AFolder) {
  return open(AFolder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

// A new private folder in ABase named APrefix and random letters, locked
// for this run (ALock); empty when none can be made there.
std::string MakeLockedFolder(const std::string& ABase, const char* APrefix, int& ALock) {
  for (;;) {
    std::string name = ABase + "/" + APrefix + "XXXXXX";
    if (!mkdtemp(name.data())) return {};
    ALock = OpenFolder(name);
    if (ALock < 0) {
      rmdir(name.c_str());
      return {};
    }
    flock(ALock, LOCK_EX);
    // Another start may have taken it for a leftover before the lock: it
    // removed it then.
    struct stat status {};
    if (fstat(ALock, &status) == 0 && status.st_nlink > 0) return name;
    close(ALock);
    ALock = -1;
  }
}

// AFolder (open) is one of the user's private folders that no live run
// holds; it is locked then.
bool IsLeftover(int AFolder) {
  struct stat status {};
  return fstat(AFolder, &status) == 0 && S_ISDIR(status.st_mode) && status.st_uid == geteuid() &&
         flock(AFolder, LOCK_EX | LOCK_NB) == 0;
}

// The names in AFolder that begin with one of the program's prefixes.
std::vector<std::filesystem::path> PrivateNamesIn(const std::string& AFolder) {
  std::vector<std::filesystem::path> names;
  std::error_code error;
  std::filesystem::directory_iterator entry(AFolder, error), end;
  for (; !error && entry != end; entry.increment(error)) {
    const std::string name = entry->path().filename().string();
    for (const char* prefix : {TRunFolder::kSettingsPrefix, TRunFolder::kCopiesPrefix})
      if (name.rfind(prefix, 0) == 0) names.push_back(entry->path());
  }
  return names;
}

} // namespace

TRunFolder::TRunFolder(const char* APrefix) {
  for (const std::string& base : Bases()) {
    FFolder = MakeLockedFolder(base, APrefix, FLock);
    if (!FFolder.empty()) return;
  }
}

TRunFolder::~TRunFolder() {
  if (FFolder.empty()) return;
  std::error_code ignored;
  std::filesystem::remove_all(FFolder, ignored);
  close(FLock);
}

void TRunFolder::RemoveLeftovers() {
  for (const std::string& base : Bases())
    RemoveLeftoversIn(base);
}

void TRunFolder::RemoveLeftoversIn(const std::string& AFolder) {
  for (const std::filesystem::path& name : PrivateNamesIn(AFolder)) {
    const int folder = OpenFolder(name.string());
    if (folder < 0) continue;
    // Removed while it is locked: a run that starts meanwhile makes another.
    std::error_code ignored;
    if (IsLeftover(folder)) std::filesystem::remove_all(name, ignored);
    close(folder);
  }
}
