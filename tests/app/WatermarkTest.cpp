// The picture watermark with picture paths full of the characters the
// filter graph, the filter's options and the command line take for syntax:
// each such picture is overlaid where its position says, in a real task.
// The watermark's reader, as Start runs it: every still-picture format the
// recorder takes (written by the libraries' own encoders, and a TGA of each
// kind) is read into a plain PNG copy, which the engine overlays; every
// refusal names its cause in the message the user reads, on small files
// made here; a photo with its metadata fits a small recording; a PNG of text
// chunks costs only its pixels; and the reader is held to its limits of
// memory and processor time, and to the window's time, so that a file that
// takes longer is refused in seconds.
#include "AppTestSupport.h"
#include "DecodedFrames.h"
#include "LibAVForTests.h"
#include "PictureFiles.h"
#include "RecorderOptions.h"
#include "TaskRun.h"
#include "WatermarkReading.h"

#include <QImage>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <sys/resource.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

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

// What the reader made of APicture for a recording of AFrameWidth x
// AFrameHeight, its copy going to ACopy.
TWatermarkVerdict ReadFor(const std::string& APicture, int AFrameWidth, int AFrameHeight,
                          const std::string& ACopy) {
  return ReadWatermarkPicture(ProgramFolder(), {APicture, AFrameWidth, AFrameHeight, ACopy},
                              [] { return false; });
}

// The chunk types of the PNG file AFile, in order.
std::vector<std::string> PngChunkTypes(const std::string& AFile) {
  std::ifstream in(AFile, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<std::string> types;
  for (size_t at = 8; at + 8 <= bytes.size();) {
    const uint32_t length =
        static_cast<uint8_t>(bytes[at]) << 24 | static_cast<uint8_t>(bytes[at + 1]) << 16 |
        static_cast<uint8_t>(bytes[at + 2]) << 8 | static_cast<uint8_t>(bytes[at + 3]);
    types.push_back(bytes.substr(at + 4, 4));
    at += 12 + length;
  }
  return types;
}

// The chunks of the copy the reader writes: its size, its pixel's aspect,
// its pixels; no text, no profile.
const std::vector<std::string> kPlainPng = {"IHDR", "pHYs", "IDAT", "IEND"};

struct TFormatCase {
  const char* File;
  const char* Options;    // the encoder's, after "-vframes 1"; null: Bytes
  std::string Bytes = {}; // the file, when no encoder writes it
};

TEST(Watermark, EachFormatIsReadIntoAPlainCopyThatTheEngineOverlays) {
  LoadLibAVForTest();
  TTempFolder folder;
  const TFormatCase cases[] = {
      {"mark.png", "-c:v png"},
      {"mark.jpg", "-c:v mjpeg -pix_fmt yuvj444p -q:v 2"},
      {"mark.bmp", "-c:v bmp"},
      {"mark.gif", "-c:v gif"},
      {"mark.tif", "-c:v tiff"},
      {"run-length.tga", "-c:v targa"},
      {"mark.webp", "-c:v libwebp -lossless 1"},
      // An uncompressed TGA starts as an icon does; colour-mapped ones,
      // plain and run-length, are TGAs too.
      {"uncompressed.tga", nullptr, UncompressedTga(16)},
      {"mapped.tga", nullptr, ColourMappedTga(16, false)},
      {"mapped-run-length.tga", nullptr, ColourMappedTga(16, true)},
  };
  for (const TFormatCase& c : cases) {
    SCOPED_TRACE(c.File);
    const std::string picture = folder.File(c.File);
    if (c.Options)
      WriteRedPicture(picture, c.Options);
    else
      WriteFile(picture, c.Bytes);
    const std::string copy = folder.File(std::string(c.File) + ".copy.png");
    const TWatermarkVerdict verdict = ReadFor(picture, 320, 240, copy);
    ASSERT_EQ(verdict.State, TWatermarkState::Drawn) << VerdictLine(verdict);
    EXPECT_EQ(verdict.Width, 16);
    EXPECT_EQ(verdict.Height, 16);
    // The engine gets a plain picture of the program's own making.
    EXPECT_EQ(PngChunkTypes(copy), kPlainPng);
    const std::string filter = BuildWatermarkFilter(copy, 1);
    ASSERT_FALSE(filter.empty());
    ExpectOverlaid(filter, folder.File(std::string(c.File) + ".avi"), 1);
  }
}

struct TRefusalCase {
  const char* Name;
  const char* File;
  std::string Bytes;
  // The message after "The watermark picture " and the file's path.
  std::string Message;
};

const std::string kTooLarge =
    " pixels, more than twice the 320x240 recorded: it would show only a corner of itself. "
    "Use a smaller picture.";

std::string CutShort(const char* AFormat) {
  return std::string(" cannot be used: it is cut short: the file ends before its ") + AFormat +
         " picture does.";
}

// A whole file less its last ABytes bytes.
std::string Cut(const std::string& AFile, size_t ABytes) {
  return AFile.substr(0, AFile.size() - ABytes);
}

std::vector<TRefusalCase> RefusalCases() {
  const std::string gif = GifOf(4, 4);
  // clang-format off
  return {
      // Too large, each way round, whatever the format says it with.
      {"a wide PNG", "wide.png", PngOf(16000, 100, ""), " is 16000x100" + kTooLarge},
      {"a high PNG", "high.png", PngOf(100, 16000, ""), " is 100x16000" + kTooLarge},
      {"a wide TIFF", "wide.tif", TiffOf(16000, 100), " is 16000x100" + kTooLarge},
      {"a high TIFF", "high.tif", TiffOf(100, 16000), " is 100x16000" + kTooLarge},
      {"a huge TIFF", "huge.tif", TiffOf(16000, 16000), " is 16000x16000" + kTooLarge},
      {"a wide TGA", "wide.tga", TgaOf(16000, 100), " is 16000x100" + kTooLarge},
      {"a high TGA", "high.tga", TgaOf(100, 16000), " is 100x16000" + kTooLarge},
      {"a huge TGA", "huge.tga", TgaOf(16000, 16000), " is 16000x16000" + kTooLarge},
      {"a huge uncompressed TGA", "huge2.tga", TgaOf(16000, 16000, false),
       " is 16000x16000" + kTooLarge},
      {"a wide WebP", "wide.webp", WebpOf(16000, 100), " is 16000x100" + kTooLarge},
      {"a high WebP", "high.webp", WebpOf(100, 16000), " is 100x16000" + kTooLarge},
      {"a huge JPEG", "huge.jpg", JpegOf(65535, 65535), " is 65535x65535" + kTooLarge},
      {"a wide BMP", "wide.bmp", BmpOf(641, 1), " is 641x1" + kTooLarge},
      {"a high GIF", "high.gif", GifOf(1, 481), " is 1x481" + kTooLarge},
      // Cut short, in each format.
      {"a PNG cut short", "short.png", Cut(SolidPng(64, 64), 40), CutShort("PNG")},
      {"a PNG cut in its header", "header.png", SolidPng(64, 64).substr(0, 20), CutShort("PNG")},
      {"a JPEG cut short", "short.jpg", Cut(ProgressiveJpeg(64, 64, 3), 3), CutShort("JPEG")},
      {"a run-length TGA cut short", "short.tga", Cut(ColourMappedTga(64, true), 2),
       CutShort("TGA")},
      {"an uncompressed TGA cut short", "short2.tga", Cut(UncompressedTga(16), 1), CutShort("TGA")},
      {"a TIFF cut short", "short.tif", TiffOf(16, 16, 100), CutShort("TIFF")},
      {"a GIF cut short", "short.gif", gif.substr(0, gif.size() - 3), CutShort("GIF")},
      {"a BMP cut short", "short.bmp", BmpOf(4, 4, std::string(40, '\0')), CutShort("BMP")},
      {"a WebP cut short", "short.webp", Cut(WebpOf(4, 4), 2), CutShort("WebP")},
      // Whole, and no picture of its format.
      {"a PNG whose data is damaged", "broken.png", PngOf(16, 16, "these bytes inflate to nothing"),
       " cannot be used: its PNG picture data is damaged."},
      {"a JPEG of ten thousand scans", "scans.jpg", ProgressiveJpeg(640, 480, 10000),
       " cannot be used: its JPEG picture is stored in 10000 scans, more than the 100 the "
       "recorder reads. Save it as a PNG or a baseline JPEG."},
      {"a text", "text.png", "not a picture, only a line of text\n",
       " cannot be used: it is no PNG, JPEG, BMP, GIF, TIFF, TGA or WebP picture."},
      {"more bytes than a picture may hold", "large.png",
       SolidPng(16, 16) + std::string(MaxWatermarkBytes(320, 240) - SolidPng(16, 16).size() + 1,
                                      '\0'),
       " cannot be used: it holds 19234817 bytes, more than the 19234816 a picture for the "
       "320x240 recorded may hold."},
  };
  // clang-format on
}

TEST(Watermark, EveryRefusalNamesItsCauseInTheUsersWords) {
  TTempFolder folder;
  for (const TRefusalCase& c : RefusalCases()) {
    SCOPED_TRACE(c.Name);
    const std::string picture = folder.File(c.File);
    WriteFile(picture, c.Bytes);
    const TWatermarkVerdict verdict = ReadFor(picture, 320, 240, folder.File("copy.png"));
    EXPECT_EQ(WatermarkVerdictText(verdict, picture, 320, 240),
              "The watermark picture " + picture + c.Message);
    EXPECT_FALSE(std::filesystem::exists(folder.File("copy.png")));
  }
}

TEST(Watermark, WhatIsNoFileOrCannotBeReadIsToldAsItIsAndAMissingOneIsLeftOut) {
  TTempFolder folder;
  const std::string pipe = folder.File("pipe.png");
  ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
  const std::string missing = folder.File("no-such.png");
  const struct {
    std::string Picture, Message;
    bool LeftOut;
  } cases[] = {
      {missing, " is missing: the recording goes without it.", true},
      {folder.File("no-such-folder/mark.png"), " is missing: the recording goes without it.", true},
      {pipe, " cannot be used: it is a named pipe, not a picture file.", false},
      {folder.Path(), " cannot be used: it is a folder, not a picture file.", false},
      {"/dev/null", " cannot be used: it is a device, not a picture file.", false},
      // A file that is there and cannot be read: the kernel answers its
      // read with an error.
      {"/proc/self/mem", " cannot be used: it cannot be read (Input/output error).", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Picture);
    const TWatermarkVerdict verdict = ReadFor(c.Picture, 320, 240, folder.File("copy.png"));
    EXPECT_EQ(WatermarkVerdictText(verdict, c.Picture, 320, 240),
              "The watermark picture " + c.Picture + c.Message);
    EXPECT_EQ(LeftOut(verdict), c.LeftOut);
  }
}

// A camera's photo holds a thumbnail and a colour profile beside its
// pixels: for a small recording, that may be far more than its pixels.
TEST(Watermark, APhotoWithItsMetadataFitsASmallRecording) {
  LoadLibAVForTest();
  TTempFolder folder;
  const std::string plain = folder.File("plain.jpg");
  {
    TTaskRun run;
    ASSERT_TRUE(run.Add("color=c=red:size=32x32:rate=1:duration=1", "-f lavfi", plain,
                        "-vframes 1 -c:v mjpeg -pix_fmt yuvj444p"))
        << run.Error;
    run.Start();
    ASSERT_TRUE(run.WaitForEnd());
  }
  std::ifstream in(plain, std::ios::binary);
  const std::string jpeg((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const std::string photo = folder.File("photo.jpg");
  WriteFile(photo, JpegWithMetadata(jpeg, 1 << 20));
  const TWatermarkVerdict verdict = ReadFor(photo, 16, 16, folder.File("copy.png"));
  EXPECT_EQ(verdict.State, TWatermarkState::Drawn) << VerdictLine(verdict);
}

// The largest resident set of any child this process has waited for, in KiB.
long ChildrenPeakKb() {
  rusage usage{};
  getrusage(RUSAGE_CHILDREN, &usage);
  return usage.ru_maxrss;
}

// A PNG of a hundred text chunks, each inflating to 8 MB (once 832 MB in
// the engine's decoder, and 19 s in the check at Start).
TEST(Watermark, TheTextChunksOfAPngCostNothing) {
  TTempFolder folder;
  const std::string picture = folder.File("texts.png");
  WriteFile(picture, PngWithTexts(100, 8 << 20));
  const auto start = std::chrono::steady_clock::now();
  const TWatermarkVerdict verdict = ReadFor(picture, 800, 600, folder.File("copy.png"));
  const auto seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  EXPECT_EQ(verdict.State, TWatermarkState::Drawn) << VerdictLine(verdict);
  EXPECT_LT(seconds, 2.0);
  // The reader holds the file and the libraries, not the texts (the largest
  // reader of this suite so far, on the test's few-megabyte files).
  EXPECT_LT(ChildrenPeakKb(), 128 * 1024);
  EXPECT_EQ(PngChunkTypes(folder.File("copy.png")), kPlainPng);
}

// The limits of the process APid as the system shows them: "Max cpu
// time", "Max data size", "Max core file size" with their soft values.
std::map<std::string, std::string> SoftLimits(pid_t APid) {
  std::ifstream limits("/proc/" + std::to_string(APid) + "/limits");
  std::map<std::string, std::string> soft;
  std::string line;
  while (std::getline(limits, line)) {
    if (line.size() < 26) continue;
    std::istringstream values(line.substr(26));
    std::string value;
    values >> value;
    std::string name = line.substr(0, 26);
    name.erase(name.find_last_not_of(' ') + 1);
    soft[name] = value;
  }
  return soft;
}

// Watches for the reader while a reading runs: once it is there, AOnReader
// runs with its pid, in the watch's thread.
class TReaderWatch {
public:
  explicit TReaderWatch(std::function<void(pid_t)> AOnReader)
      : FThread([this, AOnReader] {
          for (; !FEnd; std::this_thread::sleep_for(std::chrono::milliseconds(1)))
            if (const pid_t reader = ChildNamed("watermark-reader"); reader > 0) {
              AOnReader(reader);
              return;
            }
        }) {}
  ~TReaderWatch() {
    FEnd = true;
    FThread.join();
  }
  TReaderWatch(const TReaderWatch&) = delete;
  TReaderWatch& operator=(const TReaderWatch&) = delete;

private:
  std::atomic<bool> FEnd{false};
  std::thread FThread;
};

double SecondsSince(std::chrono::steady_clock::time_point AStart) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - AStart).count();
}

// A PNG whose picture data inflates to 30 GB of zeros past its picture,
// in 29 MB: every decoder inflates it all, for ten seconds or more. The
// reader is held to its processor time (and to the window's time, which a
// busy machine may reach first), within the memory its picture may take.
TEST(Watermark, TheReaderIsHeldToItsLimitsOfMemoryAndProcessorTime) {
  TTempFolder folder;
  const std::string picture = folder.File("inflating.png");
  WriteFile(picture, PngInflatingPastItsPicture(16, 16, 30ull << 30));
  std::map<std::string, std::string> limits;
  const auto start = std::chrono::steady_clock::now();
  TWatermarkVerdict verdict;
  {
    const TReaderWatch watch([&](pid_t AReader) {
      std::this_thread::sleep_for(std::chrono::milliseconds(100)); // past its start
      limits = SoftLimits(AReader);
    });
    verdict = ReadFor(picture, 800, 600, folder.File("copy.png"));
  }
  const double seconds = SecondsSince(start);
  ASSERT_EQ(verdict.State, TWatermarkState::TooSlow) << VerdictLine(verdict);
  EXPECT_EQ(WatermarkVerdictText(verdict, picture, 800, 600),
            "The watermark picture " + picture + " cannot be used: reading it takes more than " +
                std::to_string(verdict.Limit) + " seconds.");
  EXPECT_LT(seconds, kWatermarkSeconds + 0.5);
  EXPECT_EQ(limits["Max cpu time"], std::to_string(kWatermarkCpuSeconds));
  EXPECT_EQ(limits["Max data size"], std::to_string(MaxWatermarkMemory(800, 600)));
  EXPECT_EQ(limits["Max core file size"], "0");
  EXPECT_EQ(ChildNamed("watermark-reader"), 0) << "the reader outlives its reading";
}

// A reader that takes no processor time and does not end (stopped here,
// as a reader waiting on a disk that stopped answering would be) is ended
// by the window's time.
TEST(Watermark, AReaderThatDoesNotEndIsEndedAtTheWindowsTime) {
  TTempFolder folder;
  // Large enough that the watch sees its reader before it is done.
  const std::string picture = folder.File("mark.png");
  WriteFile(picture, SolidPng(1600, 1200));
  const auto start = std::chrono::steady_clock::now();
  TWatermarkVerdict verdict;
  {
    const TReaderWatch watch([](pid_t AReader) { kill(AReader, SIGSTOP); });
    verdict = ReadFor(picture, 800, 600, folder.File("copy.png"));
  }
  const double seconds = SecondsSince(start);
  EXPECT_EQ(WatermarkVerdictText(verdict, picture, 800, 600),
            "The watermark picture " + picture + " cannot be used: reading it takes more than " +
                std::to_string(kWatermarkSeconds) + " seconds.");
  EXPECT_GE(seconds, kWatermarkSeconds - 0.1);
  EXPECT_LT(seconds, kWatermarkSeconds + 0.5);
  EXPECT_EQ(ChildNamed("watermark-reader"), 0) << "the stopped reader is left";
}

} // namespace
