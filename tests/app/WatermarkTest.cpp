// The picture watermark with picture paths full of the characters the
// filter graph, the filter's options and the command line take for syntax:
// each such picture is overlaid where its position says, in a real task.
// Every still-picture format the recorder takes, written by the libraries'
// own encoders, is accepted by the check at Start (an uncompressed TGA was
// once taken for an icon) and overlaid by the engine. And the check: a
// picture more than twice as large as the recording in either direction
// is refused with its message.
#include "AppTestSupport.h"
#include "DecodedFrames.h"
#include "LibAVForTests.h"
#include "RecorderOptions.h"
#include "TaskRun.h"
#include "WatermarkPicture.h"

#include <QImage>

#include <gtest/gtest.h>

namespace {

// Records 0.4 s of black at 320x240 into AFile through the watermark's
// graph AFilter: the 16 x 16 red picture sits 5 pixels from the edges at
// APosition 1 or 9 (its middle 13 in) in every picture, and nowhere else.
void ExpectOverlaid(const std::string& AFilter, const std::string& AFile, int APosition) {
  TTaskRun run;
  ASSERT_TRUE(run.Add("color=c=black:size=320x240:rate=15:duration=0.4", "-f lavfi", AFile,
                      "-c:v rawvideo -pix_fmt bgr24 -vf \"" + AFilter + "\""))
      << run.Error;
  run.Start();
  ASSERT_TRUE(run.WaitForEnd());
  ASSERT_FALSE(run.Notices[0].Exception) << run.Notices[0].ExceptionMsg;
  const int x = APosition == 1 ? 13 : 320 - 13, y = APosition == 1 ? 13 : 240 - 13;
  const std::vector<TBitmap> frames = DecodedFrames(AFile);
  ASSERT_EQ(frames.size(), 6u);
  for (const TBitmap& frame : frames) {
    const uint8_t* p = frame.ScanLine(y) + 3 * x;
    EXPECT_TRUE(p[0] < 40 && p[1] < 40 && p[2] > 200)
        << "the watermark is not in its corner: " << int(p[2]) << "," << int(p[1]) << ","
        << int(p[0]);
    EXPECT_EQ(frame.ScanLine(120)[3 * 160 + 2], 0) << "nor anywhere else";
  }
}

TEST(Watermark, PicturesWithSyntaxCharactersInTheirPathAreOverlaid) {
  LoadLibAVForTest();
  TTempFolder folder;
  const char* const names[] = {
      "plain.png",     "with blank.png",  "quote'd.png",     "a,b;c.png",    "[brackets].png",
      "key=value.png", "drive:colon.png", "back\\slash.png", "dq\"uote.png", " lead and trail .png",
  };
  QImage mark(16, 16, QImage::Format_RGB32);
  mark.fill(QColor(255, 0, 0));
  int index = 0;
  for (const char* name : names) {
    for (const int position : {1, 9}) {
      SCOPED_TRACE(std::string(name) + " at " + std::to_string(position));
      const std::string picture = folder.File(name);
      ASSERT_TRUE(mark.save(QString::fromStdString(picture), "PNG"));
      const std::string filter = BuildWatermarkFilter(picture, position);
      ASSERT_FALSE(filter.empty());
      ExpectOverlaid(filter, folder.File("out" + std::to_string(index++) + ".avi"), position);
    }
  }
}

// A red picture of 16 x 16 in AFile, written by the libraries' encoder as
// AOptions say.
void WriteRedPicture(const std::string& AFile, const std::string& AOptions) {
  TTaskRun run;
  ASSERT_TRUE(run.Add("color=c=red:size=16x16:rate=1:duration=1", "-f lavfi", AFile,
                      "-vframes 1 " + AOptions))
      << run.Error;
  run.Start();
  ASSERT_TRUE(run.WaitForEnd());
  ASSERT_FALSE(run.Notices.empty());
  ASSERT_FALSE(run.Notices[0].Exception) << run.Notices[0].ExceptionMsg;
}

struct TFormatCase {
  const char* File;
  const char* Options; // the encoder's, after "-vframes 1"
};

TEST(Watermark, EachFormatTheRecorderTakesIsAcceptedAndOverlaid) {
  LoadLibAVForTest();
  TTempFolder folder;
  const TFormatCase cases[] = {
      {"mark.png", "-c:v png"},         {"mark.jpg", "-c:v mjpeg -pix_fmt yuvj444p -q:v 2"},
      {"mark.bmp", "-c:v bmp"},         {"mark.gif", "-c:v gif"},
      {"mark.tif", "-c:v tiff"},        {"uncompressed.tga", "-c:v targa -rle 0"},
      {"run-length.tga", "-c:v targa"}, {"mark.webp", "-c:v libwebp -lossless 1"},
  };
  for (const TFormatCase& c : cases) {
    SCOPED_TRACE(c.File);
    const std::string picture = folder.File(c.File);
    WriteRedPicture(picture, c.Options);
    EXPECT_EQ(WatermarkRefusal(picture, 320, 240), "");
    const std::string filter = BuildWatermarkFilter(picture, 1);
    ASSERT_FALSE(filter.empty());
    ExpectOverlaid(filter, folder.File(std::string(c.File) + ".avi"), 1);
  }
}

struct TSizeCase {
  int Width, Height;
  bool Refused;
};

// On a 320x240 recording: too wide alone, too high alone, both, just over
// each bound, and exactly twice the recording in both directions.
TEST(Watermark, APictureMoreThanTwiceTheRecordingInEitherDirectionIsRefused) {
  TTempFolder folder;
  const TSizeCase cases[] = {
      {16000, 400, true}, {400, 16000, true}, {16000, 16000, true},
      {641, 240, true},   {320, 481, true},   {640, 480, false},
  };
  for (const TSizeCase& c : cases) {
    const std::string size = std::to_string(c.Width) + "x" + std::to_string(c.Height);
    SCOPED_TRACE(size);
    const std::string picture = folder.File(size + ".png");
    QImage mark(c.Width, c.Height, QImage::Format_Mono);
    mark.fill(1);
    ASSERT_TRUE(mark.save(QString::fromStdString(picture), "PNG"));
    const std::string refusal = WatermarkRefusal(picture, 320, 240);
    if (c.Refused)
      EXPECT_EQ(refusal, "The watermark picture " + picture + " is " + size +
                             " pixels, more than twice the 320x240 recorded: it would show only "
                             "a corner of itself. Use a smaller picture.");
    else
      EXPECT_EQ(refusal, "");
  }
}

} // namespace
