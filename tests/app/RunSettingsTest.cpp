// The private folders of a run (its settings, the copies it hands the
// engine): made in the runtime folder and locked while the run lives,
// removed with it; what a run ended by SIGKILL or a crash left is removed
// at the next start, and only that: the folders of runs that live, and
// everything not the recorder's, stay. A run whose new folder another start
// took for a leftover, before the run could lock it, makes another.
#include "RunSettings.h"
#include "MediaFiles.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <dlfcn.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <sys/file.h>
#include <utility>
#include <vector>

namespace {

namespace fs = std::filesystem;

// Runs once, just before the next lock this process takes on a folder:
// what another program does in that moment.
std::function<void()> GBeforeNextLock;

} // namespace

// Every flock of this test program comes here first (the libraries' own
// stays behind it): a start of another copy of the program can be put
// between a run's making of its folder and its lock on it.
extern "C" int flock(int AFd, int AOperation) {
  static const auto real = reinterpret_cast<int (*)(int, int)>(dlsym(RTLD_NEXT, "flock"));
  if (GBeforeNextLock && AOperation == LOCK_EX) std::exchange(GBeforeNextLock, nullptr)();
  return real(AFd, AOperation);
}

namespace {

// XDG_RUNTIME_DIR set to AFolder while it lives.
class TRuntimeFolder {
public:
  explicit TRuntimeFolder(const std::string& AFolder) {
    if (const char* old = std::getenv("XDG_RUNTIME_DIR")) FOld = old;
    setenv("XDG_RUNTIME_DIR", AFolder.c_str(), 1);
  }
  ~TRuntimeFolder() {
    if (FOld.empty())
      unsetenv("XDG_RUNTIME_DIR");
    else
      setenv("XDG_RUNTIME_DIR", FOld.c_str(), 1);
  }

private:
  std::string FOld;
};

// A private folder with a settings file, as a run leaves it.
void MakeFolder(const std::string& AFolder) {
  fs::create_directories(AFolder);
  fs::permissions(AFolder, fs::perms::owner_all);
  std::ofstream(AFolder + "/vexmora.ini") << "[settings]\nleft=5\n";
}

TEST(RunSettings, TheNextStartRemovesOnlyWhatEndedRunsLeft) {
  const TTempFolder runtime;
  const TRuntimeFolder set(runtime.Path());
  auto live = std::make_unique<TRunSettings>();
  ASSERT_EQ(fs::path(live->Folder()).parent_path(), fs::path(runtime.Path()));
  std::ofstream(live->FileName()) << "[settings]\ntop=7\n";
  const std::string ended = runtime.File("vexmora-settings-ended");
  MakeFolder(ended);
  // The copies an ended run handed its engine (a watermark's pixels).
  const std::string copies = runtime.File("vexmora-copies-ended");
  MakeFolder(copies);
  auto liveCopies = std::make_unique<TRunFolder>(TRunFolder::kCopiesPrefix);
  std::ofstream(liveCopies->Folder() + "/watermark.png") << "pixels";
  const std::string other = runtime.File("another-program");
  MakeFolder(other);

  TRunSettings::RemoveLeftoversIn(runtime.Path());
  EXPECT_FALSE(fs::exists(ended)) << "what an ended run left stays";
  EXPECT_FALSE(fs::exists(copies)) << "the copies an ended run left stay";
  EXPECT_TRUE(fs::exists(live->FileName())) << "a live run's settings are gone";
  EXPECT_TRUE(fs::exists(liveCopies->Folder() + "/watermark.png")) << "a live run's copy is gone";
  EXPECT_TRUE(fs::exists(other)) << "a folder not the recorder's is gone";

  // A run removes its own at its end.
  const std::string folder = live->Folder(), copiesFolder = liveCopies->Folder();
  live.reset();
  liveCopies.reset();
  EXPECT_FALSE(fs::exists(folder));
  EXPECT_FALSE(fs::exists(copiesFolder));
}

// Another start removes the leftovers between the making of a run's folder
// and its lock: the run's settings must still have a folder of their own.
TEST(RunSettings, AFolderAnotherStartRemovedBeforeTheLockIsMadeAgain) {
  const TTempFolder runtime;
  const TRuntimeFolder set(runtime.Path());
  std::vector<fs::path> removed;
  GBeforeNextLock = [&] {
    for (const fs::directory_entry& entry : fs::directory_iterator(runtime.Path()))
      removed.push_back(entry.path());
    TRunSettings::RemoveLeftoversIn(runtime.Path());
  };
  const TRunSettings run;
  ASSERT_EQ(GBeforeNextLock, nullptr) << "the run took no lock";
  ASSERT_EQ(removed.size(), 1u) << "no folder was made before the lock";
  EXPECT_FALSE(fs::exists(removed[0])) << "the other start did not remove it";
  ASSERT_FALSE(run.Folder().empty());
  EXPECT_TRUE(fs::is_directory(run.Folder())) << "the run's settings go nowhere";
  std::ofstream(run.FileName()) << "[settings]\ntop=7\n";
  EXPECT_TRUE(fs::exists(run.FileName()));
}

} // namespace
