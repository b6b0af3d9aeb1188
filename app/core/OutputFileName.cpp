// The name of a recording's file (see OutputFileName.h).
#include "OutputFileName.h"

#include <cerrno>
#include <fcntl.h>
#include <filesystem>
#include <unistd.h>

namespace fs = std::filesystem;

// The error from create_directories is ignored, and is_directory decides, so an existing folder
// counts and a path naming a file does not.
bool ForceDirectories(const std::string& AFolder) {
  if (AFolder.empty()) return false;
  std::error_code error;
  fs::create_directories(AFolder, error);
  return fs::is_directory(AFolder, error);
}

bool CanFallBackTo(const std::string& AFolder, const std::string& ADefaultFolder) {
  // The comparison is lexical, with no file-system lookup: "/v/./rec/" equals "/v/rec". Equal
  // paths mean the default is the folder that failed, so there is nothing to fall back to.
  const auto normal = [](const std::string& APath) {
    std::string text = fs::path(APath).lexically_normal().string();
    while (text.size() > 1 && text.back() == '/')
      text.pop_back();
    return text;
  };
  return normal(AFolder) != normal(ADefaultFolder) && ForceDirectories(ADefaultFolder);
}

namespace {

// 1: created, 0: the name is taken, -1: nothing can be created there.
int CreateExclusively(const std::string& AName) {
  // O_EXCL makes "create if absent" one atomic step. The descriptor is closed at once, and the
  // empty file stays to hold the name.
  const int fd = open(AName.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd >= 0) {
    close(fd);
    return 1;
  }
  // Only EEXIST moves on to the next number; any other error, such as no permission, ends the
  // search.
  return errno == EEXIST ? 0 : -1;
}

} // namespace

std::string MakeOutputFileName(std::string& AFolder, const std::string& ABase,
                               const std::string& AExtension, const std::string& ADefaultFolder,
                               const TFolderWarning& AWarn) {
  if (AFolder.empty()) AFolder = ADefaultFolder;
  if (!ForceDirectories(AFolder)) {
    // The folder promised in its place is one that can be made.
    if (!CanFallBackTo(AFolder, ADefaultFolder)) return "";
    if (AWarn)
      AWarn("Cannot create output directory:" + AFolder + ".It will create default directory " +
            ADefaultFolder + "!");
    AFolder = ADefaultFolder;
  }
  std::string folder = AFolder;
  if (folder.empty() || folder.back() != '/') folder += '/';
  // npos + 1 wraps to 0, so a base without "/" is used whole. The extension is cut at the last dot
  // unless the name starts with it, so ".hidden" stays.
  std::string name = ABase.substr(ABase.find_last_of('/') + 1);
  if (const size_t dot = name.find_last_of('.'); dot != std::string::npos && dot > 0)
    name.erase(dot);
  const std::string stem = folder + name;
  std::string candidate = stem + "_(new)" + AExtension;
  // Example: folder "/v", base "a/clip.mp4" and ".mkv" try "/v/clip_(new).mkv", then
  // "/v/clip_(new_1).mkv", and so on. Once "_(new_100000)" is taken too, the result is empty.
  for (int n = 1;; ++n) {
    const int made = CreateExclusively(candidate);
    if (made > 0) return candidate;
    if (made < 0 || n > 100000) return "";
    candidate = stem + "_(new_" + std::to_string(n) + ")" + AExtension;
  }
}
