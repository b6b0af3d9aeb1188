// A recording in matroska is written as it goes in clusters of at most half
// a second, unless the user asked for clusters of another length
// ("-cluster_time_limit"), which the recording then keeps. The clusters are
// read from the file itself: the libraries do not tell them.
#include "CaptureTestSupport.h"
#include "MediaFiles.h"
#include "RecorderStrings.h"
#include "RoadTestSupport.h"
#include "TaskRun.h"
#include "XTestDisplay.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

using namespace std::chrono_literals;

constexpr int64_t kFrameMs = 67; // at 15 pictures a second
constexpr uint32_t kSegment = 0x18538067, kCluster = 0x1F43B675, kTimecode = 0xE7;

// An EBML element's header in AData from AAt: its id (with its length
// marker, as the ids are written) and its size; false at the data's end.
// A size of all ones is unknown (a cluster written as it goes): -1.
bool ReadHeader(const std::vector<uint8_t>& AData, size_t& AAt, uint32_t& AId, int64_t& ASize) {
  const auto number = [&](bool AKeepMarker, uint64_t& AValue) {
    if (AAt >= AData.size() || AData[AAt] == 0) return false;
    int length = 1;
    while (!(AData[AAt] & (0x80 >> (length - 1))))
      ++length;
    if (AAt + static_cast<size_t>(length) > AData.size()) return false;
    AValue = AKeepMarker ? AData[AAt] : AData[AAt] & (0xFF >> length);
    bool allOnes = AValue == (0xFFu >> length);
    for (int i = 1; i < length; ++i) {
      AValue = AValue << 8 | AData[AAt + static_cast<size_t>(i)];
      allOnes = allOnes && AData[AAt + static_cast<size_t>(i)] == 0xFF;
    }
    AAt += static_cast<size_t>(length);
    if (!AKeepMarker && allOnes) AValue = UINT64_MAX;
    return true;
  };
  uint64_t id = 0, size = 0;
  if (!number(true, id) || !number(false, size)) return false;
  AId = static_cast<uint32_t>(id);
  ASize = size == UINT64_MAX ? -1 : static_cast<int64_t>(size);
  return true;
}

// The timecodes (milliseconds) of the clusters of the matroska file AFile.
std::vector<int64_t> ClusterTimes(const std::string& AFile) {
  std::ifstream in(AFile, std::ios::binary);
  const std::vector<uint8_t> data((std::istreambuf_iterator<char>(in)),
                                  std::istreambuf_iterator<char>());
  std::vector<int64_t> times;
  size_t at = 0;
  uint32_t id = 0;
  int64_t size = 0;
  while (ReadHeader(data, at, id, size)) {
    // Into the segment and the clusters; past anything else.
    if (id == kSegment || id == kCluster) continue;
    if (id == kTimecode) {
      int64_t time = 0;
      for (int64_t i = 0; i < size; ++i)
        time = time << 8 | data[at + static_cast<size_t>(i)];
      times.push_back(time);
    }
    if (size < 0) break;
    at += static_cast<size_t>(size);
  }
  return times;
}

struct TClusterCase {
  const char* Name;
  const char* Options; // what the user added to the recorder's
  int64_t Longest;     // milliseconds a cluster may last
};

void PrintTo(const TClusterCase& ACase, std::ostream* AOut) {
  *AOut << ACase.Name;
}

class Clusters : public TLoggedCaptureTest, public testing::WithParamInterface<TClusterCase> {};

TEST_P(Clusters, LastAsLongAsTheRecordingOrTheUserAsks) {
  const TClusterCase& c = GetParam();
  TXTestDisplay display;
  ASSERT_TRUE(display.Open());
  // A still screen: a change of scene would start a cluster of its own.
  TColourWindow screen(display, 0, 0, 160, 120, CountColour(5));
  const std::string file = Folder.File("clusters.mkv");
  TTaskRun run;
  ASSERT_TRUE(run.Add("video=0", RecorderInput(160, 120, 15), file,
                      WithSize(RecorderContainer("mkv").Options, 160, 120) + c.Options))
      << run.Error;
  ASSERT_TRUE(StartRecording(run));
  TTaskRun::Serve(4000ms);
  run.Encoder.Stop(true);
  ASSERT_TRUE(run.WaitForEnd());
  ASSERT_FALSE(run.Notices[0].Exception) << run.Notices[0].ExceptionMsg;

  const std::vector<int64_t> times = ClusterTimes(file);
  ASSERT_GE(times.size(), 2u) << "the file's clusters cannot be read";
  int64_t longest = 0;
  for (size_t i = 1; i < times.size(); ++i)
    longest = std::max(longest, times[i] - times[i - 1]);
  // A cluster ends with the first packet past its limit, whose picture may
  // come a frame later still (the encoder orders its pictures anew).
  EXPECT_LE(longest, c.Longest + 2 * kFrameMs) << "a cluster lasts " << longest << " ms";
  EXPECT_GT(longest, c.Longest - kFrameMs) << "the clusters last " << longest << " ms at most";
}

INSTANTIATE_TEST_SUITE_P(Recording, Clusters,
                         testing::Values(TClusterCase{"AsTheRecordingHasThem", "", 500},
                                         TClusterCase{"AsTheUserAsked", " -cluster_time_limit 1500",
                                                      1500}),
                         [](const testing::TestParamInfo<TClusterCase>& AInfo) {
                           return std::string(AInfo.param.Name);
                         });

} // namespace
