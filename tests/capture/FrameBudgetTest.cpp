// How many frames a device keeps: within the memory bound at every size, but
// two buffers where a frame fits within it, so that the grab never waits for
// the reader's conversion (two at 1920x1080 and 2560x1440), one for a larger
// frame (3840x2160), and half a second
// of small frames in the queue (eight at least), with buffers beside them
// for the grab and for what the reader holds on to.
#include "FrameBudget.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <ostream>

namespace {

struct TBudgetCase {
  const char* Label;
  int Width, Height;
  AVRational Rate;
  int Buffers, QueuedFrames;
};
void PrintTo(const TBudgetCase& ACase, std::ostream* AStream) {
  *AStream << ACase.Label;
}

// A frame buffer as the device makes it: 4 bytes a pixel and the padding
// packets carry.
int64_t BufferBytes(const TBudgetCase& ACase) {
  return int64_t{ACase.Width} * ACase.Height * 4 + AV_INPUT_BUFFER_PADDING_SIZE;
}

class FrameBudgetTest : public ::testing::TestWithParam<TBudgetCase> {};

TEST_P(FrameBudgetTest, KeepsWhatTheRoadNeedsWithinTheMemoryBound) {
  const TBudgetCase& c = GetParam();
  const TFrameBudget budget = FrameBudgetFor(BufferBytes(c), c.Rate);
  EXPECT_EQ(budget.Buffers, c.Buffers);
  EXPECT_EQ(budget.QueuedFrames, c.QueuedFrames);
  const int64_t bytes = BufferBytes(c);
  EXPECT_LE(budget.Buffers * bytes,
            std::max(kFrameMemory, (bytes <= kFrameMemory ? 2 : 1) * bytes));
  // A buffer beside the queue's for the grab, where there are two.
  EXPECT_LE(budget.QueuedFrames, budget.Buffers);
  if (budget.Buffers > 1) {
    EXPECT_LT(budget.QueuedFrames, budget.Buffers);
  }
}

INSTANTIATE_TEST_SUITE_P(Sizes, FrameBudgetTest,
                         ::testing::Values(TBudgetCase{"HD30", 1920, 1080, {30, 1}, 2, 1},
                                           TBudgetCase{"HD60", 1920, 1080, {60, 1}, 2, 1},
                                           TBudgetCase{"Ntsc", 1920, 1080, {30000, 1001}, 2, 1},
                                           TBudgetCase{"QHD30", 2560, 1440, {30, 1}, 2, 1},
                                           TBudgetCase{"UHD30", 3840, 2160, {30, 1}, 1, 1},
                                           // The largest frame within the bound, and
                                           // the next row.
                                           TBudgetCase{"AtTheBound", 2048, 2047, {30, 1}, 2, 1},
                                           TBudgetCase{"PastTheBound", 2048, 2048, {30, 1}, 1, 1},
                                           TBudgetCase{"Small15", 1280, 720, {15, 1}, 4, 3},
                                           TBudgetCase{"Small5", 640, 480, {5, 1}, 13, 8},
                                           TBudgetCase{"Small30", 1280, 720, {30, 1}, 4, 3},
                                           TBudgetCase{"Quarter60", 320, 240, {60, 1}, 40, 30},
                                           TBudgetCase{"Tiny15", 160, 120, {15, 1}, 18, 8},
                                           TBudgetCase{"Tiny30", 160, 120, {30, 1}, 25, 15},
                                           TBudgetCase{"OneAnHour", 64, 48, {1, 3600}, 18, 8},
                                           TBudgetCase{"FastestRate",
                                                       64,
                                                       48,
                                                       {INT_MAX, 1},
                                                       kMaxQueuedFrames + kUnqueuedFrames,
                                                       kMaxQueuedFrames}),
                         [](const auto& AInfo) { return std::string(AInfo.param.Label); });

} // namespace
