// Sound and picture in step in every container, at every sound rate its
// list offers: a click and a flash made at the same instant, near the start
// and near the end of a recording written with the window's own output
// string, come out of the decoded file together (well within a frame),
// each where its time stamps put it. (The sound encoder of avi and swf starts
// with a delay those containers cannot state.)
#include "IniFile.h"
#include "LibAVForTests.h"
#include "MediaFiles.h"
#include "MediaProbe.h"
#include "RecorderOptions.h"
#include "TaskRun.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace {

constexpr int kRate = 15;
constexpr double kFrame = 1.0 / kRate;
// The instants of the two clicks and flashes, and the recording's length.
constexpr double kFirst = 1.0, kSecond = 3.0, kLength = 4.0;
// How far apart they may come out: a frame is what a user sees on lips, but
// each container places its sound to the sample, so the test holds it to
// far less (an mp3 encoder's delay is 25 ms at 44100 Hz).
constexpr double kApart = 0.010;

struct TStepCase {
  int Format;
  std::string SampleRate;
};

std::vector<TStepCase> StepCases() {
  std::vector<TStepCase> cases;
  for (size_t i = 0; i < Containers().size(); ++i)
    for (const char* rate : Containers()[i].SampleRates)
      cases.push_back({static_cast<int>(i), rate});
  return cases;
}

// A black picture that is white for one frame at each instant, and silence
// with a 5 ms click of a 1 kHz tone at each: both made by the libraries.
std::string FlashesAndClicks(const std::string& ASampleRate) {
  const auto at = [](double AFrom, double ALength) {
    return "between(t," + std::to_string(AFrom) + "," + std::to_string(AFrom + ALength) + ")";
  };
  const std::string flash = at(kFirst, kFrame / 2) + "+" + at(kSecond, kFrame / 2);
  const std::string click = at(kFirst, 0.005) + "+" + at(kSecond, 0.005);
  return "color=c=black:s=160x120:r=" + std::to_string(kRate) + ":d=" + std::to_string(kLength) +
         ",format=yuv420p,drawbox=c=white:t=fill:enable='" + flash + "'[out0];aevalsrc='if(" +
         click + ",0.9*sin(2*PI*1000*t),0)|if(" + click +
         ",0.9*sin(2*PI*1000*t),0)':s=" + ASampleRate + ":d=" + std::to_string(kLength) + "[out1]";
}

// The times (seconds) of the pictures that are white, by their time stamps.
std::vector<double> Flashes(const std::string& AFile) {
  std::vector<double> times;
  ForEachVideoPicture(AFile, [&](const AVFrame& AFrame) {
    const std::vector<uint8_t> grey = PackedPicture(AFrame, AV_PIX_FMT_GRAY8);
    if (grey[grey.size() / 2] > 128)
      times.push_back(static_cast<double>(AFrame.best_effort_timestamp) * av_q2d(AFrame.time_base));
  });
  return times;
}

// Sample AIndex of AFrame's first channel, from -1 to 1.
double FirstChannel(const AVFrame& AFrame, int AIndex) {
  const auto format = static_cast<AVSampleFormat>(AFrame.format);
  const int channels = AFrame.ch_layout.nb_channels;
  const size_t at =
      static_cast<size_t>(AV.av_sample_fmt_is_planar(format) ? AIndex : AIndex * channels);
  const uint8_t* data = AFrame.extended_data[0];
  switch (AV.av_get_packed_sample_fmt(format)) {
  case AV_SAMPLE_FMT_S16:
    return reinterpret_cast<const int16_t*>(data)[at] / 32768.0;
  case AV_SAMPLE_FMT_S32:
    return reinterpret_cast<const int32_t*>(data)[at] / 2147483648.0;
  case AV_SAMPLE_FMT_FLT:
    return reinterpret_cast<const float*>(data)[at];
  case AV_SAMPLE_FMT_DBL:
    return reinterpret_cast<const double*>(data)[at];
  default:
    return 0;
  }
}

// The times (seconds) where a click starts, by the frames' time stamps.
std::vector<double> Clicks(const std::string& AFile) {
  std::vector<double> times;
  double next = 0;     // where a frame without a time stamp starts
  double quietTo = -1; // a click lasts 5 ms: one is one
  ForEachSoundFrame(AFile, [&](const AVFrame& AFrame) {
    const double start = AFrame.best_effort_timestamp != AV_NOPTS_VALUE
                             ? AFrame.best_effort_timestamp * av_q2d(AFrame.time_base)
                             : next;
    for (int i = 0; i < AFrame.nb_samples; ++i) {
      const double time = start + static_cast<double>(i) / AFrame.sample_rate;
      if (std::fabs(FirstChannel(AFrame, i)) > 0.3 && time > quietTo) {
        times.push_back(time);
        quietTo = time + 0.5;
      }
    }
    next = start + static_cast<double>(AFrame.nb_samples) / AFrame.sample_rate;
  });
  return times;
}

// Shown in the test's name.
void PrintTo(const TStepCase& ACase, std::ostream* AOut) {
  *AOut << ContainerAt(ACase.Format).Item << " at " << ACase.SampleRate << " Hz";
}

class SoundInStep : public testing::TestWithParam<TStepCase> {
protected:
  void SetUp() override { LoadLibAVForTest(); }
  TTempFolder Folder;
};

TEST_P(SoundInStep, AClickAndAFlashMadeTogetherComeOutTogether) {
  const TContainer& container = ContainerAt(GetParam().Format);
  TRecorderControls controls;
  controls.Width = "160";
  controls.Height = "120";
  controls.FormatIndex = GetParam().Format;
  controls.Audio = true;
  controls.SampleRate = GetParam().SampleRate;
  controls.FrameRate = std::to_string(kRate);
  const TIniFile ini(Folder.File("vexmora.ini"));
  const std::string file = Folder.File(std::string("step") + container.Extension);
  TTaskRun run;
  ASSERT_TRUE(run.Add(FlashesAndClicks(GetParam().SampleRate), "-f lavfi", file,
                      BuildOutputOptions(controls, ini, 2)))
      << run.Error;
  run.Start();
  ASSERT_TRUE(run.WaitForEnd());
  ASSERT_FALSE(run.Notices[0].Exception) << run.Notices[0].ExceptionMsg;

  const std::vector<double> flashes = Flashes(file), clicks = Clicks(file);
  ASSERT_EQ(flashes.size(), 2u);
  ASSERT_EQ(clicks.size(), 2u);
  for (size_t i = 0; i < 2; ++i) {
    SCOPED_TRACE(i == 0 ? "at the start" : "at the end");
    EXPECT_NEAR(clicks[i], flashes[i], kApart)
        << "the click comes " << (clicks[i] - flashes[i]) * 1000 << " ms after the flash";
  }
}

INSTANTIATE_TEST_SUITE_P(EveryRate, SoundInStep, testing::ValuesIn(StepCases()),
                         [](const testing::TestParamInfo<TStepCase>& AInfo) {
                           return std::string(ContainerAt(AInfo.param.Format).Item) +
                                  AInfo.param.SampleRate;
                         });

} // namespace
