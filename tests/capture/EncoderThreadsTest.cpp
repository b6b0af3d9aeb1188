// A recording's encoder threads are sized for the machine: libx264, left to
// itself, runs one and a half frame threads a processor, each holding
// pictures of its own; a recording runs no more than the processors. The
// file says so itself: libx264 writes the options it ran with into its
// first picture.
#include "RecorderStrings.h"
#include "RecordingFlush.h"
#include "RoadTestSupport.h"
#include "TaskRun.h"
#include "XTestDisplay.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

namespace {

using namespace std::chrono_literals;

// The value of AName in the encoder options libx264 wrote into AFile; -1
// when it wrote none.
int X264Option(const std::string& AFile, const std::string& AName) {
  std::ifstream in(AFile, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const size_t options = bytes.find("x264 - core");
  if (options == std::string::npos) return -1;
  const size_t at = bytes.find(" " + AName + "=", options);
  if (at == std::string::npos) return -1;
  return std::atoi(bytes.c_str() + at + AName.size() + 2);
}

class EncoderThreads : public TLoggedCaptureTest {};

TEST_F(EncoderThreads, ARecordingsX264RunsNoMoreFrameThreadsThanTheProcessors) {
  TXTestDisplay display;
  ASSERT_TRUE(display.Open());
  TCountingScreen screen(display, 640, 480, 20ms);
  const std::string file = Folder.File("threads.mkv");
  TTaskRun run;
  ASSERT_TRUE(run.Add("video=0", RecorderInput(640, 480, 15), file,
                      WithSize(RecorderContainer("mkv").Options, 640, 480)))
      << run.Error;
  ASSERT_TRUE(StartRecording(run));
  screen.Start();
  TTaskRun::Serve(500ms);
  run.Encoder.Stop(true);
  ASSERT_TRUE(run.WaitForEnd());
  screen.Stop();
  EXPECT_FALSE(run.Notices[0].Exception) << run.Notices[0].ExceptionMsg;
  const int threads = X264Option(file, "threads");
  ASSERT_GT(threads, 0) << "no options of libx264 in the file";
  EXPECT_LE(threads, ProcessorCount());
}

} // namespace
