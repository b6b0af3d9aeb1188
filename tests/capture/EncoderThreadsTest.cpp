// A recording's encoder threads are sized for the machine: libx264, left to
// itself, runs one and a half frame threads a processor, each holding
// pictures of its own; a recording runs no more than the processors. The
// file says so itself: libx264 writes the options it ran with into its
// first picture.
#include "RecorderStrings.h"
#include "RecordingFlush.h"
#include "RoadTestSupport.h"
#include "TaskRun.h"
#include "WaitUntil.h"
#include "XTestDisplay.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

using namespace std::chrono_literals;

// The value of AName in each set of encoder options libx264 wrote into
// AFile (one an encoder it opened), in the file's order; -1 where a set
// names none.
std::vector<int> X264Options(const std::string& AFile, const std::string& AName) {
  std::ifstream in(AFile, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<int> values;
  for (size_t options = bytes.find("x264 - core"); options != std::string::npos;
       options = bytes.find("x264 - core", options + 1)) {
    const size_t end = bytes.find('\0', options);
    const size_t at = bytes.find(" " + AName + "=", options);
    values.push_back(at < end ? std::atoi(bytes.c_str() + at + AName.size() + 2) : -1);
  }
  return values;
}

// Records the counting screen, 640x480 at 15 fps, into the mkv AFile: starts,
// lets AWhile do what the case does, then stops and waits for the end.
class EncoderThreads : public TLoggedCaptureTest {
protected:
  void Record(const std::string& AFile, const std::function<void(TTaskRun&)>& AWhile) {
    TXTestDisplay display;
    ASSERT_TRUE(display.Open());
    TCountingScreen screen(display, 640, 480, 20ms);
    TTaskRun run;
    ASSERT_TRUE(run.Add("video=0", RecorderInput(640, 480, 15), AFile,
                        WithSize(RecorderContainer("mkv").Options, 640, 480)))
        << run.Error;
    ASSERT_TRUE(StartRecording(run));
    screen.Start();
    AWhile(run);
    run.Encoder.Stop(true);
    ASSERT_TRUE(run.WaitForEnd());
    screen.Stop();
    EXPECT_FALSE(run.Notices[0].Exception) << run.Notices[0].ExceptionMsg;
  }
};

TEST_F(EncoderThreads, ARecordingsX264RunsNoMoreFrameThreadsThanTheProcessors) {
  const std::string file = Folder.File("threads.mkv");
  Record(file, [](TTaskRun&) { TTaskRun::Serve(500ms); });
  const std::vector<int> threads = X264Options(file, "threads");
  ASSERT_EQ(threads.size(), 1U) << "no options of libx264 in the file";
  EXPECT_GT(threads[0], 0);
  EXPECT_LE(threads[0], ProcessorCount());
}

// A Pause hands on what the encoder holds by opening a fresh one for what
// comes after it, which runs with the same options: it too writes its own
// into the file.
TEST_F(EncoderThreads, TheEncoderOpenedAtAPauseRunsNoMoreThanTheFirst) {
  const std::string file = Folder.File("paused.mkv");
  Record(file, [&](TTaskRun& ARun) {
    // The first encoder's first packet is on the disk (its options come
    // with it): from then on it holds pictures, which the Pause hands on.
    ASSERT_TRUE(WaitUntil([&] { return !X264Options(file, "threads").empty(); },
                          TWaitMode::ServiceMainThread));
    TTaskRun::Serve(300ms);
    ARun.Encoder.Pause();
    TTaskRun::Serve(300ms);
    ARun.Encoder.Resume();
    TTaskRun::Serve(700ms);
  });
  const std::vector<int> threads = X264Options(file, "threads");
  ASSERT_EQ(threads.size(), 2U) << "no fresh encoder after the Pause wrote its options";
  for (const int count : threads) {
    EXPECT_GT(count, 0);
    EXPECT_LE(count, ProcessorCount());
  }
}

} // namespace
