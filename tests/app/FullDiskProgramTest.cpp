// A disk that fills up under the real program: its videos folder on a small
// disk of its own, a counting screen recorded, and another program filling
// the disk two seconds in. The program tells that the disk is full, and the
// file left plays, its duration known, for at least what was recorded up to
// two seconds before the box came, in every container.
#include "AppTestSupport.h"
#include "CountingRegion.h"
#include "IniFile.h"
#include "LibAVForTests.h"
#include "MediaProbe.h"
#include "ProgramCopy.h"
#include "SmallDisk.h"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <string>
#include <vector>

using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

constexpr int kLeft = 100, kTop = 100, kWidth = 320, kHeight = 240;
constexpr int64_t kDiskBytes = 48 << 20;
// What the file may lack of what was recorded before the box came.
constexpr double kBeforeTheBox = 2.0;

struct TFullDiskCase {
  const char* Name;
  int Format; // the container's place in the list
};

// Shown in the test's name.
void PrintTo(const TFullDiskCase& ACase, std::ostream* AOut) {
  *AOut << ACase.Name;
}

class FullDiskProgram : public testing::TestWithParam<TFullDiskCase> {
protected:
  void SetUp() override { LoadLibAVForTest(); }
  TTempFolder Folder;
};

TEST_P(FullDiskProgram, TellsTheDiskIsFullAndLeavesAFileThatPlaysToThen) {
  TSmallDisk disk(Folder.File("disk"), kDiskBytes);
  if (!disk.Mounted()) GTEST_SKIP() << "no disk of its own can be mounted here";
  const std::string videos = Folder.File("disk/videos");
  fs::create_directories(videos);
  TCountingRegion screen(kLeft, kTop, kWidth, kHeight);
  screen.show();
  TProgramCopy program(Folder.File("program"), videos, [](TIniFile& AIni) {
    WriteRegionRecording(AIni, GetParam().Format, kLeft, kTop, kWidth, kHeight);
  });
  ASSERT_TRUE(program.Shown());
  ASSERT_TRUE(PressKey("F9"));
  ASSERT_TRUE(program.Answers());
  const std::vector<fs::path> files = FilesIn(videos);
  ASSERT_EQ(files.size(), 1u) << "F9 started no recording";
  const std::string file = files[0].string();
  screen.Start();
  Serve(2s);
  // Another program leaves the recording about what it wrote so far.
  ASSERT_TRUE(disk.LeaveFree(static_cast<int64_t>(fs::file_size(file)) + 65536));
  ASSERT_TRUE(program.ShowsWindow("Warning", 30s)) << "the full disk is not told";
  const int atTheBox = screen.Count();
  program.Signal(SIGTERM);
  int status = 0;
  ASSERT_TRUE(program.WaitEnd(10s, status));

  const TProbedFile probe = ProbeFile(file);
  EXPECT_GT(probe.Duration, 0) << "the file's duration is unknown";
  const std::vector<TCountedPicture> pictures = CountedPictures(file);
  ASSERT_FALSE(pictures.empty());
  const int last = pictures.back().Count;
  ASSERT_GE(last, 0) << "the last picture shows no count";
  EXPECT_GE(screen.ShownAt(last), screen.ShownAt(atTheBox) - kBeforeTheBox)
      << "the file ends with count " << last << ", shown "
      << screen.ShownAt(atTheBox) - screen.ShownAt(last) << " s before the box came";
}

INSTANTIATE_TEST_SUITE_P(Containers, FullDiskProgram,
                         testing::Values(TFullDiskCase{"mp4", 0}, TFullDiskCase{"swf", 1},
                                         TFullDiskCase{"flv", 2}, TFullDiskCase{"wmv", 3},
                                         TFullDiskCase{"mkv", 4}, TFullDiskCase{"avi", 5},
                                         TFullDiskCase{"webm", 6}),
                         [](const testing::TestParamInfo<TFullDiskCase>& AInfo) {
                           return std::string(AInfo.param.Name);
                         });

} // namespace
