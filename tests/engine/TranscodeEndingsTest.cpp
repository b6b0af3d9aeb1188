// How runs end: the limits an output sets ("frames", "t", "fs", "shortest"),
// a stop in the middle, a pause, a start-up that fails, a join of two
// inputs, and a write error under a file-size limit.
#include "LibAVForTests.h"
#include "LogCapture.h"
#include "LoggedTest.h"
#include "MediaFiles.h"
#include "MediaProbe.h"
#include "RecorderStrings.h"
#include "TaskRun.h"
#include "WaitUntil.h"

#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

class RunEndings : public TLoggedTest {
protected:
  TTempFolder Folder;
};

TEST_F(RunEndings, AnOutputsLimitsEndItsStreams) {
  // 2 s of 15 fps video with 2 s of sound; or with 1 s of sound from a
  // second input, whose end "shortest" follows.
  const std::string both = LavfiCaptureLike(320, 240, "bgr0", 15, true, 2);
  const std::string video = LavfiCaptureLike(320, 240, "bgr0", 15, false, 2);
  const std::string shortSound =
      "sine=frequency=440:sample_rate=44100:duration=1,aformat=sample_fmts=s16:channel_layouts="
      "stereo,asettb=AVTB";
  struct TCase {
    const char* Options;
    std::vector<std::string> Inputs;
    int64_t MinFrames, MaxFrames; // video frames written
    double MaxSoundSeconds;       // sound written, at most
  };
  const TCase cases[] = {
      // One stream reaching its count closes every stream of the file.
      {"-frames:v 10", {both}, 10, 10, 10 / 15.0 + 0.2},
      {"-t 1", {both}, 15, 15, 1.05},
      {"-shortest", {video, shortSound}, 14, 17, 1.05},
      {"", {video, shortSound}, 30, 30, 1.05},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Options);
    const std::string file = Folder.File("limits.mkv");
    TCustomFFmpegOpt task;
    for (const std::string& input : c.Inputs)
      ASSERT_GE(task.AddInput("-f lavfi", input, ""), 0) << task.LastErrMsg;
    ASSERT_GE(
        task.AddOutput(std::string(" -c:v mpeg4 -c:a pcm_s16le ") + c.Options, false, file, ""), 0)
        << task.LastErrMsg;
    EXPECT_TRUE(task.RunTranscode());
    task.FreeTranscodeState();
    const TProbedFile probe = ProbeFile(file);
    const TProbedStream* picture = probe.Find(AVMEDIA_TYPE_VIDEO);
    const TProbedStream* sound = probe.Find(AVMEDIA_TYPE_AUDIO);
    ASSERT_TRUE(picture && sound);
    EXPECT_GE(picture->Packets, c.MinFrames);
    EXPECT_LE(picture->Packets, c.MaxFrames);
    EXPECT_LE(sound->Samples / 44100.0, c.MaxSoundSeconds);
  }
}

TEST_F(RunEndings, AFileSizeLimitStopsTheOutputOnceItsPositionReachesIt) {
  // Raw pictures of 320x240x4 bytes: the limit falls inside the fourth one,
  // and what the encoder's threads still hold at the end stays out.
  const std::string file = Folder.File("limited.avi");
  TTaskRun run;
  ASSERT_TRUE(run.Add(LavfiCaptureLike(320, 240, "bgr0", 15, false, 2), "-f lavfi -r 15", file,
                      " -c:v rawvideo -fs 1000000"))
      << run.Error;
  run.Start();
  ASSERT_TRUE(run.WaitForEnd());
  EXPECT_TRUE(run.Notices[0].Finished);
  const auto size = fs::file_size(file);
  EXPECT_GE(size, 1000000u);
  EXPECT_LE(size, 1000000u + 320 * 240 * 4 + 64 * 1024);
  EXPECT_LT(ProbeFile(file).Find(AVMEDIA_TYPE_VIDEO)->Packets, 30);
}

TEST_F(RunEndings, AStopInTheMiddleLeavesAPlayableFileThatIsNotFinished) {
  for (const char* extension : {"mp4", "mkv"}) {
    SCOPED_TRACE(extension);
    const TRecorderContainer& c = *std::find_if(
        RecorderContainers().begin(), RecorderContainers().end(),
        [&](const TRecorderContainer& AC) { return std::string(AC.Extension) == extension; });
    const std::string file = Folder.File(std::string("stopped.") + extension);
    TTaskRun run;
    // Read at the pace of a device, for longer than the test may wait.
    constexpr int kInputSeconds = 60;
    ASSERT_TRUE(run.Add(LavfiCaptureLike(320, 240, "bgr0", 15, true, kInputSeconds),
                        "-f lavfi -re -r 15", file, c.Options))
        << run.Error;
    run.Start();
    // Until the recording is under way: a sanitizer and a loaded machine
    // make the start slow, and the encoders hold their first output back.
    ASSERT_TRUE(WaitUntil(
        [&] {
          std::error_code error;
          return fs::file_size(file, error) > 40 * 1024 && !error;
        },
        TWaitMode::ServiceMainThread, std::chrono::seconds(kInputSeconds - 10)));
    TTaskRun::Serve(500ms);
    run.Encoder.Stop(true);
    ASSERT_TRUE(run.WaitForEnd());
    ASSERT_EQ(run.Notices.size(), 2u);
    EXPECT_FALSE(run.Notices[0].Finished);
    EXPECT_FALSE(run.Notices[0].Exception) << run.Notices[0].ExceptionMsg;
    const TProbedFile probe = ProbeFile(file);
    const TProbedStream* video = probe.Find(AVMEDIA_TYPE_VIDEO);
    ASSERT_NE(video, nullptr);
    EXPECT_GT(video->Packets, 5);
    EXPECT_LT(video->Packets, 15 * (kInputSeconds - 5)) << "stopped short of the input's end";
    EXPECT_TRUE(video->DtsIncreasing);
    ASSERT_NE(probe.Find(AVMEDIA_TYPE_AUDIO), nullptr);
  }
}

// Filters that give nothing before the end of their input (reverse,
// areverse) hold every frame at a stop: what was decoded before it is still
// written, picture for picture and sample for sample.
TEST_F(RunEndings, AStopWritesWhatTheFilterGraphsHold) {
  const std::string file = Folder.File("held.mkv");
  TTaskRun run;
  TOutputOptions record;
  TFFEncoder::InitOutputOptions(record);
  record.VideoInputHook = record.AudioInputHook = true;
  ASSERT_TRUE(run.Add(LavfiCaptureLike(320, 240, "bgr0", 15, true, 20), "-f lavfi", file,
                      " -c:v mpeg4 -c:a pcm_s16le -vf reverse -af areverse", &record))
      << run.Error;
  std::atomic<int> pictures{0};
  std::atomic<int64_t> samples{0};
  run.Encoder.OnVideoInputHook = [&](TCustomEncoder* AEncoder, PHookInfo) {
    if (++pictures == 20) AEncoder->Stop(false);
  };
  run.Encoder.OnAudioInputHook = [&](TCustomEncoder*, int, int64_t, uint8_t*, int ASize, int,
                                     int AChannels, AVSampleFormat AFormat) {
    samples += ASize / AChannels / AV.av_get_bytes_per_sample(AFormat);
  };
  run.Start();
  ASSERT_TRUE(run.WaitForEnd());
  EXPECT_FALSE(run.Notices[0].Finished);
  EXPECT_FALSE(run.Notices[0].Exception) << run.Notices[0].ExceptionMsg;
  ASSERT_GE(pictures, 20);
  const TProbedFile probe = ProbeFile(file);
  const TProbedStream* video = probe.Find(AVMEDIA_TYPE_VIDEO);
  const TProbedStream* audio = probe.Find(AVMEDIA_TYPE_AUDIO);
  ASSERT_TRUE(video && audio);
  EXPECT_EQ(video->Packets, pictures);
  EXPECT_EQ(audio->Samples, samples);
}

// pcm_rechunk holds what does not fill a packet of 10000 samples until it
// is told the stream ends (2 s at 44100 Hz leave 8200 samples in it), for
// encoded and for copied sound.
TEST_F(RunEndings, BitstreamFiltersGiveWhatTheyHoldAtTheEnd) {
  const std::string source = Folder.File("source.mkv");
  WriteMediaFile(source, MediaSpec("matroska", AV_CODEC_ID_NONE, AV_CODEC_ID_PCM_S16LE));
  struct TCase {
    const char* Name;
    std::string Input, InputOptions;
    const char* Codec;
    int64_t Samples;
  };
  const TCase cases[] = {
      {"encoded", "sine=frequency=440:sample_rate=44100:duration=2", "-f lavfi", "pcm_s16le",
       2 * 44100},
      {"copied", source, "", "copy", ProbeFile(source).Find(AVMEDIA_TYPE_AUDIO)->Samples},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    const std::string file = Folder.File("rechunked.mkv");
    TCustomFFmpegOpt task;
    ASSERT_GE(task.AddInput(c.InputOptions, c.Input, ""), 0) << task.LastErrMsg;
    ASSERT_GE(task.AddOutput(std::string(" -c:a ") + c.Codec +
                                 " -bsf:a pcm_rechunk=nb_out_samples=10000:pad=0",
                             false, file, ""),
              0)
        << task.LastErrMsg;
    EXPECT_TRUE(task.RunTranscode());
    task.FreeTranscodeState();
    const TProbedFile probe = ProbeFile(file);
    const TProbedStream* audio = probe.Find(AVMEDIA_TYPE_AUDIO);
    ASSERT_NE(audio, nullptr);
    EXPECT_EQ(audio->Samples, c.Samples);
    EXPECT_EQ(audio->Packets, (c.Samples + 9999) / 10000);
  }
}

// Stop(False) only asks: it returns while the task is still inside a slow
// hook, with the encoder still working, and the run ends afterwards.
TEST_F(RunEndings, AStopWithoutWaitingReturnsWhileTheTaskStillRuns) {
  const std::string file = Folder.File("unwaited.mkv");
  TTaskRun run;
  TOutputOptions record;
  TFFEncoder::InitOutputOptions(record);
  record.VideoInputHook = true;
  std::atomic<bool> inHook{false}, hookReturned{false};
  run.Encoder.OnVideoInputHook = [&](TCustomEncoder*, PHookInfo) {
    if (inHook.exchange(true)) return;
    std::this_thread::sleep_for(1s);
    hookReturned = true;
  };
  ASSERT_TRUE(run.Add(LavfiCaptureLike(320, 240, "bgr0", 15, true, 20), "-f lavfi -re -r 15", file,
                      " -c:v mpeg4 -c:a pcm_s16le", &record))
      << run.Error;
  run.Start();
  ASSERT_TRUE(WaitUntil([&] { return inHook.load(); }, TWaitMode::ServiceMainThread));
  run.Encoder.Stop(false);
  EXPECT_FALSE(hookReturned) << "Stop(False) waited for the task";
  EXPECT_TRUE(run.Encoder.Working());
  ASSERT_TRUE(run.WaitForEnd());
  EXPECT_TRUE(hookReturned);
  ASSERT_EQ(run.Notices.size(), 2u);
  EXPECT_FALSE(run.Notices[0].Finished);
  EXPECT_FALSE(run.Notices[0].Exception) << run.Notices[0].ExceptionMsg;
  const TProbedFile probe = ProbeFile(file);
  EXPECT_NE(probe.Find(AVMEDIA_TYPE_VIDEO), nullptr);
}

TEST_F(RunEndings, APausedFileInputGoesOnWhereItStoodAndLosesNothing) {
  const std::string file = Folder.File("paused.mkv");
  TTaskRun run;
  ASSERT_TRUE(run.Add(LavfiCaptureLike(320, 240, "bgr0", 15, true, 2), "-f lavfi -re -r 15", file,
                      " -c:v mpeg4 -c:a pcm_s16le"))
      << run.Error;
  run.Start();
  TTaskRun::Serve(500ms);
  run.Encoder.Pause();
  TTaskRun::Serve(1000ms);
  run.Encoder.Resume();
  ASSERT_TRUE(run.WaitForEnd());
  EXPECT_TRUE(run.Notices[0].Finished);
  const TProbedFile probe = ProbeFile(file);
  EXPECT_EQ(probe.Find(AVMEDIA_TYPE_VIDEO)->Packets, 30);
  EXPECT_NEAR(probe.Find(AVMEDIA_TYPE_AUDIO)->Samples, 88200, 1024);
  EXPECT_EQ(Log.Count("*** drop!"), 0);
  EXPECT_EQ(Log.Find(" dup!"), -1);
}

TEST_F(RunEndings, AStartUpThatFailsLeavesNoEmptyFileAndSaysWhy) {
  const std::string missing = Folder.File("no-such-logo.png");
  struct TCase {
    const char* Name;
    const char* PixelFormat;
    std::string Options;
    std::string MessageStart, MessagePart, LogLine;
  } cases[] = {
      // libvpx refuses the alpha channel of bgra pictures, and says so first.
      {"refused alpha", "bgra", " -c:v libvpx",
       "Transparency encoding with auto_alt_ref does not work\r\nError while opening encoder for "
       "output stream #0:0 (video)",
       "", "Error while opening encoder for output stream #0:0 (video)"},
      // The graph's own message names the picture that cannot be read.
      {"missing watermark", "bgr0",
       " -c:v libvpx -vf \"movie=" + missing + " [watermark]; [in] [watermark] overlay [out]\"",
       "Failed to avformat_open_input '" + missing +
           "'\r\nError opening filters! Error parsing the filter graph ",
       missing + " [watermark]", "No such file or directory"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    const std::string file = Folder.File(std::string(c.Name) + ".webm");
    TTaskRun run;
    ASSERT_TRUE(run.Add(LavfiCaptureLike(320, 240, c.PixelFormat, 15, false, 2), "-f lavfi -r 15",
                        file, c.Options))
        << run.Error;
    EXPECT_TRUE(fs::exists(file)) << "opening the output creates it";
    run.Start();
    ASSERT_TRUE(run.WaitForEnd());
    EXPECT_FALSE(run.Notices[0].Finished);
    EXPECT_TRUE(run.Notices[0].Exception);
    EXPECT_EQ(run.Notices[0].ExceptionMsg.rfind(c.MessageStart, 0), 0u)
        << run.Notices[0].ExceptionMsg;
    EXPECT_NE(run.Notices[0].ExceptionMsg.find(c.MessagePart), std::string::npos)
        << run.Notices[0].ExceptionMsg;
    EXPECT_GE(Log.Find(c.LogLine), 0);
    EXPECT_FALSE(fs::exists(file)) << "an output that received nothing is deleted";
  }
}

TEST_F(RunEndings, AJoinWritesTheSecondInputAfterTheFirst) {
  const std::string first = Folder.File("first.mkv"), second = Folder.File("second.mkv");
  WriteMediaFile(first, MediaSpec("matroska", AV_CODEC_ID_MPEG4, AV_CODEC_ID_PCM_S16LE));
  WriteMediaFile(second, MediaSpec("matroska", AV_CODEC_ID_MPEG4, AV_CODEC_ID_PCM_S16LE));
  const std::string joined = Folder.File("joined.mkv");
  TCustomFFmpegOpt task;
  ASSERT_EQ(task.AddInput("", first, ""), 0) << task.LastErrMsg;
  ASSERT_EQ(task.AddInput("", second, ""), 1) << task.LastErrMsg;
  ASSERT_GE(task.AddOutput(" -c:v mpeg4 -c:a pcm_s16le", true, joined, ""), 0) << task.LastErrMsg;
  EXPECT_TRUE(task.RunTranscode());
  task.FreeTranscodeState();
  const TProbedFile probe = ProbeFile(joined);
  const TProbedStream* video = probe.Find(AVMEDIA_TYPE_VIDEO);
  const TProbedStream* audio = probe.Find(AVMEDIA_TYPE_AUDIO);
  ASSERT_TRUE(video && audio);
  EXPECT_EQ(video->Packets, 60);
  EXPECT_TRUE(video->DtsIncreasing);
  EXPECT_NEAR(video->EndPts, 4.0, 1.0 / 15 + 1e-3);
  EXPECT_NEAR(audio->Samples, 4 * 44100, 2048);
  // The second part's pictures follow the first part's without a gap.
  ASSERT_EQ(video->PacketTimes.size(), 60u);
  EXPECT_NEAR(video->PacketTimes[30] - video->PacketTimes[29], 1.0 / 15, 1e-3);
}

// ---- A write error: recorded in a child process under a file-size limit --

const char* const kLimitedOutput = "VEXMORA_TEST_LIMITED_OUTPUT";
const char* const kLimitedOptions = "VEXMORA_TEST_LIMITED_OPTIONS";

// Runs only in the child that the test below starts: records into the file
// the environment names and writes the terminate notice beside it.
TEST(WriteFailureChild, DISABLED_RecordUnderTheLimit) {
  const char* output = std::getenv(kLimitedOutput);
  const char* options = std::getenv(kLimitedOptions);
  if (!output || !options) GTEST_SKIP() << "run by WriteFailure only";
  LoadLibAVForTest();
  TTaskRun run;
  ASSERT_TRUE(run.Add(LavfiCaptureLike(640, 480, "bgr0", 15, true, 20), "-f lavfi -r 15", output,
                      WithSize(options, 640, 480)))
      << run.Error;
  run.Start();
  // As long as the test that runs it may take: a loaded machine and a
  // sanitizer make the encoders slow.
  ASSERT_TRUE(run.WaitForEnd(std::chrono::seconds(110)));
  std::ofstream notice(std::string(output) + ".notice");
  notice << run.Notices[0].Finished << "\n"
         << run.Notices[0].Exception << "\n"
         << run.Notices[0].ExceptionMsg << "\n";
}

TEST_F(RunEndings, AWriteErrorEndsTheRunWithItsTextAndWhatWasWrittenStaysReadable) {
  constexpr rlim_t kLimit = 600 * 1024;
  for (const char* extension : {"mkv", "mp4"}) {
    SCOPED_TRACE(extension);
    const TRecorderContainer& c = *std::find_if(
        RecorderContainers().begin(), RecorderContainers().end(),
        [&](const TRecorderContainer& AC) { return std::string(AC.Extension) == extension; });
    const std::string file = Folder.File(std::string("limited.") + extension);
    std::fflush(nullptr);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      // A write past the limit fails with EFBIG instead of killing the child.
      std::signal(SIGXFSZ, SIG_IGN);
      const rlimit limit{kLimit, kLimit};
      setrlimit(RLIMIT_FSIZE, &limit);
      setenv(kLimitedOutput, file.c_str(), 1);
      setenv(kLimitedOptions, c.Options, 1);
      execl("/proc/self/exe", "engine_tests",
            "--gtest_filter=WriteFailureChild.DISABLED_RecordUnderTheLimit",
            "--gtest_also_run_disabled_tests", static_cast<char*>(nullptr));
      _exit(127);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "child status " << status;

    std::ifstream notice(file + ".notice");
    std::string finished, exception, message;
    std::getline(notice, finished);
    std::getline(notice, exception);
    std::getline(notice, message);
    EXPECT_EQ(finished, "0");
    EXPECT_EQ(exception, "1");
    EXPECT_NE(message.find("av_interleaved_write_frame(): File too large"), std::string::npos)
        << message;
    EXPECT_LE(fs::file_size(file), kLimit);
    if (std::string(extension) == "mkv") {
      // Matroska needs no index at the end: every whole cluster reads back.
      const TProbedFile probe = ProbeFile(file);
      ASSERT_NE(probe.Find(AVMEDIA_TYPE_VIDEO), nullptr);
      EXPECT_GT(probe.Find(AVMEDIA_TYPE_VIDEO)->Packets, 5);
    }
  }
}

} // namespace
