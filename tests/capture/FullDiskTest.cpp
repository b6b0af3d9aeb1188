// A disk that fills up during a recording loses nothing that was recorded:
// a recording of a counting screen with sound on a small disk of its own,
// which another program fills a second in, stops where the disk filled up
// and says so; its file plays from its start to that moment, picture and
// sound, its duration known, in every container. A disk with no room for
// the recording's end refuses the recording at its start.
#include "RecordingRoad.h"

#include "SmallDisk.h"
#include "XTestDisplay.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <string>
#include <vector>

namespace {

using namespace std::chrono_literals;
using namespace road;

constexpr int64_t kDiskBytes = 16 << 20;
// The screen counts about a picture at a time, in 64 colours: the count
// after 63 is 0 again.
constexpr auto kTick = 70ms;

class FullDisk : public RecordingRoad, public testing::WithParamInterface<const char*> {};

TEST_P(FullDisk, StopsTheRecordingWithAFileThatPlaysToWhereTheDiskFilled) {
  const std::string extension = GetParam();
  TSmallDisk disk(Folder.File("disk"), kDiskBytes);
  if (!disk.Mounted()) GTEST_SKIP() << "no disk of its own can be mounted here";
  TXTestDisplay display;
  ASSERT_TRUE(display.Open());
  TCountingScreen screen(display, 160, 120, kTick);
  const std::string file = Folder.File("disk/full." + extension);
  TTaskRun run;
  TStarted start;
  ASSERT_TRUE(Begin(run, file, RecorderInput(160, 120, kRate, RecorderSound()),
                    WithSize(RecorderContainer(extension).Options, 160, 120), start));
  screen.Start();
  TTaskRun::Serve(1000ms);
  // Another program leaves the recording about what it wrote in its first
  // second.
  ASSERT_TRUE(disk.LeaveFree(static_cast<int64_t>(std::filesystem::file_size(file)) + 65536));
  ASSERT_TRUE(run.WaitForEnd(30s)) << "the recording went on on a full disk";
  screen.Stop();
  ASSERT_EQ(run.Notices.size(), 2u);
  EXPECT_TRUE(run.Notices[0].Exception) << "the full disk is not told";
  EXPECT_EQ(run.Notices[0].Failure.Kind, TFailureKind::DiskFilled) << run.Notices[0].ExceptionMsg;
  EXPECT_EQ(run.Notices[0].Failure.SystemError(), ENOSPC);
  const double end = StopOnTheDevice(run, start.Device);

  const TProbedFile probe = ProbeFile(file);
  const TProbedStream* video = probe.Find(AVMEDIA_TYPE_VIDEO);
  const TProbedStream* audio = probe.Find(AVMEDIA_TYPE_AUDIO);
  ASSERT_TRUE(video && audio);
  EXPECT_NEAR(probe.Duration, video->EndPts, 2 * kFrame + kRounding)
      << "the file's duration is unknown";
  // From the first picture (wmv puts its sound's delay before it).
  const double pictures = video->EndPts - video->FirstPts;
  EXPECT_GT(pictures, end - kPlacing) << "the pictures to where the disk filled up";
  EXPECT_LE(pictures, end + kFrame + kRounding) << "no picture past it";
  ExpectSoundEndsAt(*audio, end);
  std::vector<int> counts;
  ForEachVideoPicture(file, [&](const AVFrame& AFrame) { counts.push_back(CountOf(AFrame)); });
  EXPECT_EQ(static_cast<int64_t>(counts.size()), video->Packets) << "every picture decodes";
  for (size_t i = 0; i < counts.size(); ++i) {
    ASSERT_NE(counts[i], -1) << "picture " << i << " shows no count";
    if (i > 0) {
      EXPECT_LT((counts[i] - counts[i - 1] + 64) % 64, 32)
          << "picture " << i << " shows count " << counts[i] << " after " << counts[i - 1];
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Containers, FullDisk,
                         testing::Values("mp4", "swf", "flv", "wmv", "mkv", "avi", "webm"),
                         [](const testing::TestParamInfo<const char*>& AInfo) {
                           return std::string(AInfo.param);
                         });

} // namespace
