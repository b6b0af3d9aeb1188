// The progress report on whole runs: the OnProgress events of a real-time
// run, the status lines the log gets with and without a handler, the
// "-progress" target's lines, an output that received nothing, and a slow
// handler that must not hold up the loop.
#include "LibAVForTests.h"
#include "LogCapture.h"
#include "LoggedTest.h"
#include "MediaFiles.h"
#include "MediaProbe.h"
#include "RecorderStrings.h"
#include "SanitizedBuild.h"
#include "TaskRun.h"
#include "WaitUntil.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

using namespace std::chrono_literals;

namespace {

constexpr int kRate = 15, kSeconds = 2, kFrames = kRate * kSeconds;

struct TEvent {
  TProgressInfo Info;
  std::chrono::steady_clock::duration At; // since the start
};

class ProgressReport : public TLoggedTestOf<testing::Test, TLogLevel::llInfo> {
protected:
  // A real-time run (-re) of the capture-shaped source into mkv.
  void Run(TTaskRun& ARun, const std::string& AFile, const std::string& AExtraOptions = "",
           const TOutputOptions* ARecord = nullptr) {
    ASSERT_TRUE(ARun.Add(LavfiCaptureLike(320, 240, "bgr0", kRate, true, kSeconds),
                         "-f lavfi -re -r 15", AFile,
                         RecorderContainers()[4].Options + AExtraOptions, ARecord))
        << ARun.Error;
    Started = std::chrono::steady_clock::now();
    ARun.Start();
    ASSERT_TRUE(ARun.WaitForEnd());
    ASSERT_EQ(ARun.Notices.size(), 2u);
    EXPECT_FALSE(ARun.Notices[0].Exception) << ARun.Notices[0].ExceptionMsg;
  }
  void Record(TTaskRun& ARun) {
    ARun.Encoder.OnProgress = [this](TCustomEncoder*, PProgressInfo AInfo) {
      Events.push_back({*AInfo, std::chrono::steady_clock::now() - Started});
    };
  }
  static bool IsStatusLine(const std::string& ALine) {
    return ALine.find("size=") != std::string::npos && ALine.find(" time=") != std::string::npos &&
           ALine.find(" bitrate=") != std::string::npos;
  }
  int StatusLines() const {
    int count = 0;
    for (const std::string& line : Log.Texts())
      if (IsStatusLine(line)) ++count;
    return count;
  }
  TTempFolder Folder;
  std::chrono::steady_clock::time_point Started;
  std::vector<TEvent> Events;
};

TEST_F(ProgressReport, EventsOfARealTimeRun) {
  TTaskRun run;
  Record(run);
  const std::string file = Folder.File("progress.mkv");
  Run(run, file);
  // A sanitized build on a busy machine can fall so far behind the source's
  // clock that the run catches up in less than two report intervals.
  ASSERT_GE(Events.size(), kSanitizedBuild ? 2u : 3u);
  EXPECT_GE(Events[0].At, 400ms) << "the first report only starts the clock";
  EXPECT_EQ(Events[0].Info.FPS, 0) << "no rate in the first second";
  for (size_t i = 0; i + 1 < Events.size(); ++i) {
    SCOPED_TRACE(i);
    const TProgressInfo& info = Events[i].Info;
    EXPECT_EQ(info.TaskIndex, 0);
    EXPECT_EQ(info.JoinIndex, 0);
    if (i > 0) {
      EXPECT_GE(info.FrameNumber, Events[i - 1].Info.FrameNumber);
      EXPECT_GE(info.CurrentTime, Events[i - 1].Info.CurrentTime);
      EXPECT_GE(Events[i].At - Events[i - 1].At, 300ms);
    }
  }
  if (Events.size() >= 3) {
    EXPECT_GT(Events[Events.size() - 2].Info.FrameNumber, Events[0].Info.FrameNumber);
  }
  const TProgressInfo& last = Events.back().Info;
  EXPECT_EQ(last.JoinIndex, -1);
  EXPECT_EQ(last.FrameNumber, kFrames);
  EXPECT_GT(last.FPS, 0);
  EXPECT_GT(last.BitRate, 0);
  const auto size = static_cast<double>(std::filesystem::file_size(file));
  EXPECT_NEAR(static_cast<double>(last.TotalSize), size, size * 0.03);
  EXPECT_NEAR(static_cast<double>(last.CurrentTime), kSeconds * 1e6, 0.2e6);
  // The handler stands in for the status line: only the last one is logged.
  EXPECT_EQ(StatusLines(), 1);
  const int summary = Log.Find("muxing overhead");
  ASSERT_GE(summary, 1);
  EXPECT_TRUE(IsStatusLine(Log.Texts()[static_cast<size_t>(summary) - 1]));
}

TEST_F(ProgressReport, WithoutAHandlerTheLogGetsTheStatusLines) {
  TTaskRun run;
  Run(run, Folder.File("stats.mkv"));
  EXPECT_GE(StatusLines(), 2) << "one while running, and the last";
  TTaskRun quiet;
  Log.Clear();
  Run(quiet, Folder.File("nostats.mkv"), " -nostats");
  EXPECT_EQ(StatusLines(), 1) << "the last report is always logged";
}

TEST_F(ProgressReport, DuplicatesReachTheLogWhileAHandlerTakesTheReports) {
  TTaskRun run;
  Record(run);
  // Twice the source's rate: every frame is duplicated.
  Run(run, Folder.File("dup.mkv"), " -r 30");
  int dupLines = 0;
  for (const std::string& line : Log.Texts())
    if (IsStatusLine(line) && line.find(" dup=") != std::string::npos) ++dupLines;
  EXPECT_GE(dupLines, 2) << "during the run and in the last report";
  EXPECT_GE(Events.back().Info.FrameNumber, 2 * kFrames - 2);
}

TEST_F(ProgressReport, TheProgressTargetGetsKeyValueLines) {
  TTaskRun run;
  const std::string target = Folder.File("progress.txt");
  Run(run, Folder.File("target.mkv"), " -progress " + target);
  std::ifstream in(target);
  std::stringstream text;
  text << in.rdbuf();
  const std::string lines = text.str();
  EXPECT_NE(lines.find("progress=continue\n"), std::string::npos) << lines;
  ASSERT_GE(lines.size(), 13u);
  EXPECT_EQ(lines.substr(lines.size() - 13), "progress=end\n");
  const std::string end = lines.substr(lines.rfind("progress=continue"));
  for (const char* key : {"frame=30\n", "fps=", "stream_0_0_q=", "total_size=", "out_time_ms=",
                          "out_time=00:00:0", "dup_frames=0\n", "drop_frames=0\n"})
    EXPECT_NE(end.find(key), std::string::npos) << key;
}

TEST_F(ProgressReport, AnOutputThatReceivedNothingSaysSo) {
  TTaskRun run;
  Record(run);
  ASSERT_TRUE(run.Add(LavfiCaptureLike(320, 240, "bgr0", kRate, false, 1), "-f lavfi -r 15",
                      Folder.File("empty.avi"), " -c:v rawvideo -frames:v 0"))
      << run.Error;
  run.Start();
  ASSERT_TRUE(run.WaitForEnd());
  ASSERT_FALSE(Events.empty());
  const TProgressInfo& last = Events.back().Info;
  EXPECT_EQ(last.JoinIndex, -1);
  EXPECT_EQ(last.FrameNumber, -1);
  EXPECT_EQ(last.FPS, -1);
  EXPECT_EQ(last.CurrentTime, 0) << "no stream was written: no time";
  EXPECT_GE(Log.Find("time=00:00:00.000 "), 0);
  EXPECT_GE(Log.Find("muxing overhead unknown"), 0);
  EXPECT_EQ(Log.LevelOf("Output file is empty, nothing was encoded (check -ss / -t / -frames "
                        "parameters if used)"),
            TLogLevel::llWarning);
}

TEST_F(ProgressReport, ASlowHandlerDoesNotHoldUpTheLoop) {
  TTaskRun run;
  std::atomic<int> hooked{0};
  TOutputOptions record;
  TFFEncoder::InitOutputOptions(record);
  record.VideoInputHook = true;
  run.Encoder.OnVideoInputHook = [&](TCustomEncoder*, PHookInfo) { ++hooked; };
  int calls = 0, framesDuringFirstCall = -1;
  run.Encoder.OnProgress = [&](TCustomEncoder*, PProgressInfo AInfo) {
    ++calls;
    Events.push_back({*AInfo, {}});
    if (calls > 1) return;
    const int before = hooked.load();
    std::this_thread::sleep_for(1s);
    framesDuringFirstCall = hooked.load() - before;
  };
  Run(run, Folder.File("slow.mkv"), "", &record);
  // A loop held up by the handler passes no frame or one; a loaded sanitized
  // build may pass fewer than the source's rate.
  EXPECT_GE(framesDuringFirstCall, 3) << "the loop went on while the handler ran";
  EXPECT_EQ(Events.back().Info.JoinIndex, -1) << "the last report still arrives, last";
  EXPECT_EQ(Events.back().Info.FrameNumber, kFrames);
}

// A handler that stops the recording and waits (Stop(True) serves the
// main-thread queue meanwhile) is not entered again while it waits: not by
// a report the loop posts, nor by the task's last one, which would follow
// its end notice now and is dropped. The file is whole.
TEST_F(ProgressReport, AStopThatWaitsInsideTheHandlerDoesNotEnterItAgain) {
  const std::string file = Folder.File("stopped.mkv");
  TTaskRun run;
  int depth = 0, deepest = 0, calls = 0, afterTheEnd = 0;
  int64_t reported = -1; // the time the first report had reached
  run.Encoder.OnProgress = [&](TCustomEncoder* AEncoder, PProgressInfo AInfo) {
    ++calls;
    deepest = std::max(deepest, ++depth);
    if (!run.Notices.empty()) ++afterTheEnd;
    if (calls == 1) {
      reported = AInfo->CurrentTime;
      AEncoder->Stop(true);
    }
    --depth;
  };
  ASSERT_TRUE(run.Add(LavfiCaptureLike(320, 240, "bgr0", kRate, true, 10), "-f lavfi -re -r 15",
                      file, RecorderContainers()[4].Options))
      << run.Error;
  run.Start();
  ASSERT_TRUE(run.WaitForEnd());
  ASSERT_EQ(run.Notices.size(), 2u);
  EXPECT_FALSE(run.Notices[0].Finished) << "stopped";
  EXPECT_FALSE(run.Notices[0].Exception) << run.Notices[0].ExceptionMsg;
  EXPECT_EQ(deepest, 1) << "the handler was entered while it waited in Stop(True)";
  EXPECT_EQ(afterTheEnd, 0) << "a report came after its task's end notice";
  // Stopped at the first report, half a second in (less of the source on a
  // busy machine): every picture to where that report had come.
  const TProbedFile probe = ProbeFile(file);
  const TProbedStream* video = probe.Find(AVMEDIA_TYPE_VIDEO);
  const TProbedStream* audio = probe.Find(AVMEDIA_TYPE_AUDIO);
  ASSERT_TRUE(video && audio);
  ASSERT_GT(reported, 0);
  EXPECT_GE(video->EndPts, reported / 1e6);
  EXPECT_LT(video->EndPts, 5.0);
  EXPECT_NEAR(video->Packets, video->EndPts * kRate, 1.01);
  EXPECT_NEAR(audio->Samples / 44100.0, video->EndPts, 0.1);
  int decoded = 0;
  ForEachVideoPicture(file, [&](const AVFrame&) { ++decoded; });
  EXPECT_EQ(decoded, video->Packets);
}

// The preview's twin. A preview handler runs in the main thread while the
// worker of its picture's task waits for it. One that serves the main-thread
// queue on its first picture (as a modal box does) while another task's
// pictures keep coming, then stops the recording and waits, is entered
// once: not again from the queue it serves, and for no picture after its
// Stop (a filter that gives its last pictures at the end, as a graph may,
// has each task encode some after it). Its Stop(True) does not wait for
// the task that waits for it.
TEST_F(ProgressReport, AStopThatWaitsInsideThePreviewHandlerDoesNotEnterItAgain) {
  TTaskRun run;
  std::atomic<int> decoded[2] = {0, 0}; // pictures each task decoded
  run.Encoder.OnVideoInputHook = [&](TCustomEncoder*, PHookInfo AInfo) {
    ++decoded[AInfo->TaskIndex & 1];
  };
  TOutputOptions record;
  TFFEncoder::InitOutputOptions(record);
  record.VideoInputHook = true;
  for (const char* name : {"first.mkv", "second.mkv"})
    ASSERT_TRUE(run.Add(
        LavfiCaptureLike(320, 240, "bgr0", kRate, true, 10), "-f lavfi -re -r 15",
        Folder.File(name),
        std::string(RecorderContainers()[4].Options) + " -vf tpad=stop=5:stop_mode=clone", &record))
        << run.Error;
  int depth = 0, deepest = 0, calls = 0;
  run.Encoder.OnPreviewBitmap = [&](TCustomEncoder* AEncoder, const TPreviewInfo& AInfo) {
    ++calls;
    deepest = std::max(deepest, ++depth);
    if (calls == 1) {
      // A preview comes every 100 ms: the other task offers some meanwhile.
      const int other = 1 - (AInfo.TaskIndex & 1), from = decoded[other];
      EXPECT_TRUE(
          WaitUntil([&] { return decoded[other] >= from + 8; }, TWaitMode::ServiceMainThread, 10s));
      AEncoder->Stop(true);
    }
    --depth;
  };
  run.Encoder.SetPreviewBitmap(true);
  run.Encoder.StartTask(2);
  ASSERT_TRUE(run.WaitForEnd());
  ASSERT_EQ(run.Notices.size(), 3u);
  EXPECT_FALSE(run.Notices[0].Exception || run.Notices[1].Exception);
  EXPECT_EQ(deepest, 1) << "the handler was entered from the queue it served";
  EXPECT_EQ(calls, 1) << "a picture was shown after the handler's Stop";
}

} // namespace
