// The memory a recording holds while it runs: on the road of the fast
// conversion to yuv420p each picture comes from a pool and goes back to it
// once encoded, so the heap in use at the 300th picture is what it was at
// the 30th; a picture kept per frame would add its size with every one.
#include "LoggedTest.h"
#include "MediaFiles.h"
#include "TaskRun.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstddef>
#include <string>

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
// The sanitizers' allocators count what they hand out (their runtime has it;
// the compiler ships no header that declares it).
extern "C" size_t __sanitizer_get_current_allocated_bytes();
#else
#include <malloc.h>
#endif

namespace {

// Bytes of the process's heap in use now (the C library's count takes in
// every arena and every mapped block).
size_t HeapInUse() {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  return __sanitizer_get_current_allocated_bytes();
#else
  const struct mallinfo2 info = mallinfo2();
  return info.uordblks + info.hblkhd;
#endif
}

constexpr int kWidth = 640, kHeight = 480;
constexpr size_t kPictureBytes = size_t{kWidth} * kHeight * 3 / 2; // yuv420p
constexpr int kEarly = 30, kLate = 300;

class ConversionMemory : public TLoggedTest {};

TEST_F(ConversionMemory, StaysFlatWhilePicturesAreConvertedAndEncoded) {
  TTempFolder folder;
  TTaskRun run;
  // Measured where the pictures go to the encoder, in the loop's thread.
  std::atomic<size_t> early{0}, late{0};
  run.Encoder.OnFrameOutputHook = [&](TCustomEncoder*, PFrameHookInfo AInfo) {
    if (AInfo->FrameNumber == kEarly) early = HeapInUse();
    if (AInfo->FrameNumber == kLate) late = HeapInUse();
  };
  TOutputOptions record;
  TFFEncoder::InitOutputOptions(record);
  record.FrameOutputHook = true;
  // B,G,R,0 pictures, as the capture device gives them, into yuv420p at
  // their own size: the fast conversion's road. One encoder thread: a frame
  // thread holds a picture of its own, and how many of them are busy at
  // once depends on the machine's load.
  const std::string input = "testsrc2=size=" + std::to_string(kWidth) + "x" +
                            std::to_string(kHeight) + ":rate=25,format=bgr0";
  ASSERT_TRUE(run.Add(input, "-f lavfi", folder.File("pictures.nut"),
                      "-frames:v " + std::to_string(kLate + 10) +
                          " -c:v rawvideo -threads 1 -pix_fmt yuv420p -f null",
                      &record))
      << run.Error;
  run.Start();
  ASSERT_TRUE(run.WaitForEnd());
  ASSERT_EQ(run.Notices.size(), 2u);
  EXPECT_TRUE(run.Notices[0].Finished) << run.Notices[0].ExceptionMsg;
  ASSERT_GE(Log.Find("pictures as yuv420p from libyuv"), 0) << "the fast conversion's road";
  ASSERT_GT(early, 0u);
  ASSERT_GT(late, 0u);
  // 270 pictures later: a picture held per frame would be 270 pictures (124
  // MB) more.
  const double grown = static_cast<double>(late) - static_cast<double>(early);
  EXPECT_LT(grown, 2.0 * kPictureBytes) << "the heap grew by " << grown / kPictureBytes
                                        << " pictures in " << kLate - kEarly << " frames";
}

} // namespace
