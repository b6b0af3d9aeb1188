// How recordings that cannot be made, or end early, meet the user: a region
// of no size, off the screen or past the limits of its container, an output
// folder that cannot be made (with a fallback that works, and without one),
// a disk that fills up, a watermark picture that is missing, no picture,
// broken, far larger than the recording (in a format Qt reads or in one only
// the engine reads), a named pipe, a playlist or a list of files naming
// one, an uncompressed TGA (drawn), webm with a transparent watermark, an
// overlay text too wide for the picture or too slow to lay out, and a Stop
// right after Start; the engine's failures again with the engine's text
// reworded on its way to the window, which words its message from the
// failure's facts. Each says what happened and why in one message of the
// user's words (or records a good file), without waiting on a pipe, leaves
// every control as after a Stop and no file without a picture. One ctest
// entry a row.
#include "AlsaTestConfig.h"
#include "DecodedFrames.h"
#include "GlobalObject.h"
#include "ImageButton.h"
#include "PictureFiles.h"
#include "RecordingFixture.h"
#include "SmallDisk.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>

#include <algorithm>
#include <array>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <fstream>
#include <functional>
#include <optional>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

using namespace std::chrono_literals;

namespace {

namespace fs = std::filesystem;

class RecordingFailures : public TRecordingFixture {
protected:
  // The controls as a Stop leaves them.
  static void ExpectIdle(TfrmMain& AWindow) {
    for (QWidget* w : std::initializer_list<QWidget*>{
             AWindow.btnStart, AWindow.btnSelect, AWindow.btnDesktop, AWindow.btnShow,
             AWindow.btnClose, AWindow.btnBrowse, AWindow.edtW, AWindow.edtH, AWindow.edtTop,
             AWindow.edtLeft, AWindow.cmbFormat, AWindow.cmbFrameRate, AWindow.cmbQuality,
             AWindow.chk_audio, AWindow.cmbSampleRate, AWindow.rdoStereo, AWindow.rdoMono})
      EXPECT_TRUE(w->isEnabled()) << w->objectName().toStdString() << " stays disabled";
    for (QWidget* w : std::initializer_list<QWidget*>{AWindow.btnPause, AWindow.btnResume,
                                                      AWindow.btnStop, AWindow.edtDir})
      EXPECT_FALSE(w->isEnabled()) << w->objectName().toStdString() << " stays enabled";
  }
  // Every file in AFolder holds pictures.
  static int GoodFilesIn(const std::string& AFolder) {
    int good = 0;
    if (!fs::is_directory(AFolder)) return 0;
    for (const auto& entry : fs::directory_iterator(AFolder)) {
      SCOPED_TRACE(entry.path().string());
      TProbedFile probe;
      EXPECT_NO_THROW(probe = ProbeFile(entry.path().string()));
      const TProbedStream* video = probe.Find(AVMEDIA_TYPE_VIDEO);
      EXPECT_TRUE(video && video->Packets > 0) << "a file without a picture is left";
      good += video && video->Packets > 0;
    }
    return good;
  }
};

struct TFailureCase {
  const char* Name;
  // The settings before the window opens, and after (Start reads them anew).
  std::function<void(TIniFile&, TTempFolder&)> Setup, AfterOpen;
  std::chrono::milliseconds RecordFor; // then Stop, unless it has ended
  // Empty: no message; else where the one message starts and what it holds.
  std::string MessageStart, MessagePart;
  bool GoodFile;
  std::string Status;        // the status line after it, when it matters
  bool FailingSound = false; // the sound device fails a moment into the recording
  // A named pipe in the test's folder that nothing may open.
  const char* Pipe = nullptr;
  // The file's pictures show the red watermark at their top left corner.
  bool Watermarked = false;
  // The videos folder is a small disk of this many bytes (0: none), which
  // has no room for the recording, or which another program fills a second
  // into it (AFillsUp).
  int64_t DiskBytes = 0;
  bool FillsUp = false;
  // Undoes what the setup made outside the test's folder.
  std::function<void()> Cleanup = {};
  // The engine's text of the end is reworded on its way to the window: the
  // message, worded from the failure's facts, stays as it is.
  bool Reworded = false;
};

using TSetup = std::function<void(TIniFile&, TTempFolder&)>;

// Writes the keys of "settings" AKeys.
TSetup Settings(std::vector<std::pair<const char*, const char*>> AKeys) {
  return [AKeys](TIniFile& AIni, TTempFolder&) {
    for (const auto& [key, value] : AKeys)
      AIni.WriteString("settings", key, value);
  };
}

// A watermark from the picture AName in the test's folder, which AMake writes
// (none: it is missing).
TSetup Watermark(const char* AName, std::function<void(const std::string&)> AMake = {}) {
  return [AName, AMake](TIniFile& AIni, TTempFolder& AFolder) {
    if (AMake) AMake(AFolder.File(AName));
    AIni.WriteBool("settings", "chkAddWatermark", true);
    AIni.WriteString("imageoptions", "path", AFolder.File(AName));
  };
}

// A watermark whose file is AList, naming a named pipe "segment.ts" beside it.
TSetup ListNamingAPipe(const char* AName, const std::string& AList) {
  return Watermark(AName, [AList](const std::string& AFile) {
    const std::string pipe = std::filesystem::path(AFile).parent_path() / "segment.ts";
    ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
    std::ofstream(AFile) << AList;
  });
}

// Watches a named pipe that nothing may open: it opens the pipe's writing
// end whenever a reader has opened the other (a reader blocked in opening
// it goes on, and reads its end), so that a recorder that waits on the
// pipe fails the test instead of hanging it.
class TPipeWatch {
public:
  explicit TPipeWatch(std::string APipe) : FPipe(std::move(APipe)), FThread([this] { Watch(); }) {}
  ~TPipeWatch() { Join(); }
  TPipeWatch(const TPipeWatch&) = delete;
  TPipeWatch& operator=(const TPipeWatch&) = delete;
  // Ends the watch; whether a reader opened the pipe meanwhile.
  bool Join() {
    FEnd = true;
    if (FThread.joinable()) FThread.join();
    return FOpened;
  }

private:
  void Watch() {
    while (!FEnd) {
      // Without a reader, a non-blocking open for writing fails at once.
      const int fd = open(FPipe.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
      if (fd >= 0) {
        FOpened = true;
        close(fd);
      }
      std::this_thread::sleep_for(10ms);
    }
  }
  std::string FPipe;
  std::atomic<bool> FEnd{false}, FOpened{false};
  std::thread FThread;
};

// The region's limits, checked before the engine sees the region: the
// field as the window labels it, what it holds, and the limit.
std::vector<TFailureCase> RegionCases() {
  // clang-format off
  return {
      {"a region of no size", Settings({{"width", "0"}, {"height", "0"}}), {}, 1000ms,
       "\"Size\" is 0x0: mp4 recordings are from 2x2 to 8190x8190 pixels.", "", false, ""},
      {"a region off the screen", Settings({{"left", "3000"}, {"top", "3000"}}), {}, 1000ms,
       "\"Left, top\" is 3000,3000: the region must start on the ",
       " screen, at a left from 0 to ", false, ""},
      {"a left at the largest integer", Settings({{"left", "2147483647"}}), {}, 1000ms,
       "\"Left, top\" is 2147483647,0: the region must start on the ",
       " screen, at a left from 0 to ", false, ""},
      {"a left past the largest integer", Settings({{"left", "2147483648"}}), {}, 1000ms,
       "\"Left, top\" is 2147483648,0: the region must start on the ",
       " screen, at a left from 0 to ", false, ""},
      {"a size no picture can have", Settings({{"width", "100000"}, {"height", "100000"}}), {},
       1000ms, "\"Size\" is 100000x100000: mp4 recordings are from 2x2 to 8190x8190 pixels.", "",
       false, ""},
      {"a width at the largest integer", Settings({{"width", "2147483647"}}), {}, 1000ms,
       "\"Size\" is 2147483647x240: mp4 recordings are from 2x2 to 8190x8190 pixels.", "", false,
       ""},
  };
  // clang-format on
}

// Where the file goes: a folder that cannot be made, with a fallback and
// without one, and a disk that fills up.
std::vector<TFailureCase> FolderCases(TTempFolder& AFolder) {
  // The window shows the folder AFolder when it opens (made then); a file
  // takes its place before Start.
  auto shown = [](const std::string& AFolder) -> TSetup {
    return [AFolder](TIniFile& AIni, TTempFolder&) {
      fs::create_directories(AFolder);
      AIni.WriteString("settings", "OutPutDir", AFolder);
    };
  };
  auto blocked = [](const std::string& AFolder) -> TSetup {
    return [AFolder](TIniFile&, TTempFolder&) {
      fs::remove_all(AFolder);
      std::ofstream(AFolder) << "x";
    };
  };
  const std::string later = AFolder.File("later");
  // The default folder, when that is the one blocked: there is no folder to
  // fall back to.
  const std::string videos = DefaultVideoFolder();
  // The videos folder on the small disk (mounted at its parent, where the
  // other program's file goes).
  const TSetup smallDisk = [](TIniFile& AIni, TTempFolder& AFolder) {
    AIni.WriteString("settings", "OutPutDir", AFolder.File("small-disk/videos"));
  };
  // clang-format off
  return {
      // The window takes another folder at its start: the one it shows goes bad later.
      {"an output folder that cannot be made", shown(later), blocked(later), 1000ms,
       "Cannot create output directory:" + later + ".It will create default directory ", "!",
       true, ""},
      // The folder that cannot be made is the one it would fall back to: one message.
      {"the default output folder that cannot be made", shown(videos), blocked(videos), 1000ms,
       "Cannot create an output file in " + videos, "", false, "", false, nullptr, false, 0, false,
       [videos] { fs::remove(videos); }},
      {"a disk with no room for the recording", smallDisk, {}, 0ms,
       "The recording cannot be set up: the disk that holds " + AFolder.File("small-disk/videos") +
       " is full.", "", false, "", false, nullptr, false, 64 << 10},
      {"a disk that fills up", smallDisk, {}, 1000ms,
       "The disk that holds " + AFolder.File("small-disk/videos") + " is full: the recording was "
       "stopped there, and the file keeps its first ", " seconds.", true, "", false, nullptr,
       false, 16 << 20, true},
      {"a disk that fills up, its engine text reworded", smallDisk, {}, 1000ms,
       "The disk that holds " + AFolder.File("small-disk/videos") + " is full: the recording was "
       "stopped there, and the file keeps its first ", " seconds.", true, "", false, nullptr,
       false, 16 << 20, true, {}, true},
  };
  // clang-format on
}

// What is not a picture the recorder takes is refused at once, without
// opening what it names; an uncompressed TGA is drawn.
std::vector<TFailureCase> WatermarkFileCases(TTempFolder& AFolder) {
  const TSetup notPicture = Watermark("bad.png", [](const std::string& AFile) {
    std::ofstream(AFile) << "not a picture, only a line of text\n";
  });
  const std::string formats = "it is no PNG, JPEG, BMP, GIF, TIFF, TGA or WebP picture.";
  const TSetup pipe = Watermark(
      "pipe.png", [](const std::string& AFile) { ASSERT_EQ(mkfifo(AFile.c_str(), 0600), 0); });
  const TSetup hls = ListNamingAPipe(
      "list.m3u8", "#EXTM3U\n#EXT-X-TARGETDURATION:1\n#EXTINF:1,\nsegment.ts\n#EXT-X-ENDLIST\n");
  const TSetup concat = ListNamingAPipe("list.ffconcat", "ffconcat version 1.0\nfile segment.ts\n");
  const TSetup uncompressedTga = [](TIniFile& AIni, TTempFolder& AFolder) {
    Watermark("small.tga", [](const std::string& AFile) { WriteFile(AFile, UncompressedTga(16)); })(
        AIni, AFolder);
    AIni.WriteInteger("settings", "format", 5); // avi: its pictures are read back exactly
  };
  const std::string name = "The watermark picture ";
  // clang-format off
  return {
      {"a missing watermark picture, which is left out", Watermark("no-such.png"), {}, 1000ms,
       name + AFolder.File("no-such.png") + " is missing: the recording goes without it.", "",
       true, ""},
      {"a watermark that is a text file", notPicture, {}, 1000ms,
       name + AFolder.File("bad.png") + " cannot be used: " + formats, "", false, ""},
      {"a watermark that is a named pipe", pipe, {}, 1000ms,
       name + AFolder.File("pipe.png") + " cannot be used: it is a named pipe, not a picture file.",
       "", false, "", false, "pipe.png"},
      {"a watermark that is a playlist naming a pipe", hls, {}, 1000ms,
       name + AFolder.File("list.m3u8") + " cannot be used: " + formats, "", false, "", false,
       "segment.ts"},
      {"a watermark that is a list of files naming a pipe", concat, {}, 1000ms,
       name + AFolder.File("list.ffconcat") + " cannot be used: " + formats, "", false, "", false,
       "segment.ts"},
      {"an uncompressed TGA watermark", uncompressedTga, {}, 1000ms, "", "", true, "", false,
       nullptr, true},
  };
  // clang-format on
}

// Pictures far larger than the recording, in a format Qt reads and in ones
// only the engine reads, broken data, and a transparent one in webm.
std::vector<TFailureCase> WatermarkPictureCases(TTempFolder& AFolder) {
  // A 16000 x 16000 picture: once 1.8 GB and the first 4 s of the recording.
  const std::string huge = AFolder.File("huge.png");
  const TSetup hugePicture = Watermark("huge.png", [](const std::string& AFile) {
    WriteFile(AFile, PngOf(16000, 16000, std::string("\x78\x9c\x03\x00\x00\x00\x00\x01", 8)));
  });
  // The same in formats only the engine reads: once 0.9 and 1.4 GB in a 2 s
  // recording of 1920x1080, and its first seconds.
  const std::string hugeTiff = AFolder.File("huge.tif");
  const TSetup hugeTiffPicture = Watermark(
      "huge.tif", [](const std::string& AFile) { WriteFile(AFile, TiffOf(16000, 16000)); });
  const std::string hugeTga = AFolder.File("huge.tga");
  const TSetup hugeTgaPicture = Watermark(
      "huge.tga", [](const std::string& AFile) { WriteFile(AFile, TgaOf(16000, 16000)); });
  const std::string broken = AFolder.File("broken.png");
  const TSetup brokenPicture = Watermark("broken.png", [](const std::string& AFile) {
    WriteFile(AFile, PngOf(16, 16, "these bytes inflate to nothing"));
  });
  const TSetup transparentWebm = [](TIniFile& AIni, TTempFolder& AFolder) {
    Watermark("half.png",
              [](const std::string& AFile) { WritePng(AFile, 32, 255, 0, 0, 128); })(AIni, AFolder);
    AIni.WriteInteger("settings", "format", 6);
  };
  // clang-format off
  return {
      {"a watermark far larger than the recording", hugePicture, {}, 1000ms,
       "The watermark picture " + huge + " is 16000x16000 pixels, more than twice the 320x240 "
       "recorded", "", false, ""},
      {"a TIFF watermark far larger than the recording", hugeTiffPicture, {}, 1000ms,
       "The watermark picture " + hugeTiff + " is 16000x16000 pixels, more than twice the "
       "320x240 recorded", "", false, ""},
      {"a TGA watermark far larger than the recording", hugeTgaPicture, {}, 1000ms,
       "The watermark picture " + hugeTga + " is 16000x16000 pixels, more than twice the "
       "320x240 recorded", "", false, ""},
      {"a watermark whose picture data is broken", brokenPicture, {}, 1000ms,
       "The watermark picture " + broken + " cannot be used: its PNG picture data is damaged.", "",
       false, ""},
      {"webm with a transparent watermark", transparentWebm, {}, 1000ms, "", "", true, ""},
  };
  // clang-format on
}

// Overlay texts, a Stop right after Start and a sound device that fails.
std::vector<TFailureCase> RecordingCases() {
  // Overlay texts: one wider than the 320x240 picture, and a letter under
  // 32,766 combining marks, one glyph wide but slow to lay out.
  const std::string line57 = "A line of fifty-seven characters written over the screen.";
  const std::string accents = QString(QString("a") + QString(32766, QChar(0x0301))).toStdString();
  const TSetup wideText = [line57](TIniFile& AIni, TTempFolder&) {
    AIni.WriteBool("settings", "chkAddText", true);
    AIni.WriteString("settings", "edtAddText", line57);
    AIni.WriteInteger("fontoptions", "font-size", 14);
  };
  const TSetup slowText = [accents](TIniFile& AIni, TTempFolder&) {
    AIni.WriteBool("settings", "chkAddText", true);
    AIni.WriteString("settings", "edtAddText", accents);
  };
  const TSetup slowLabel = [accents](TIniFile& AIni, TTempFolder&) {
    AIni.WriteBool("settings", "chkAddTimestamp", true);
    AIni.WriteString("settings", "edtAddTimestamp", accents);
  };
  // clang-format off
  return {
      {"a text wider than the picture, which is left out", wideText, {}, 1000ms,
       "The text \"A line of fifty-seven characters written...\" is ",
       " pixels and does not fit the 320x240 picture recorded: it is left out.", true, ""},
      {"a text too slow to lay out", slowText, {}, 0ms, "The text \"a...\" takes ",
       " ms to lay out, more than the 50 ms a text may take", false, ""},
      {"a timestamp label too slow to lay out", slowLabel, {}, 0ms,
       "The timestamp's label \"a...\" takes ",
       " ms to lay out, more than the 50 ms a text may take", false, ""},
      {"a Stop right after Start", {}, {}, 0ms, "", "", false,
       "Recorder Status: Nothing was recorded"},
      // What failed in the user's words, then the libraries' reason.
      {"a sound device that fails while recording", {}, {}, 3000ms,
       "The recording ended early: the screen or the sound could no longer be captured:\r\n"
       "Input/output error", "", true, "", true},
      {"a sound device that fails while recording, its engine text reworded", {}, {}, 3000ms,
       "The recording ended early: the screen or the sound could no longer be captured:\r\n"
       "Input/output error", "", true, "", true, nullptr, false, 0, false, {}, true},
  };
  // clang-format on
}

std::vector<TFailureCase> FailureCases(TTempFolder& AFolder) {
  std::vector<TFailureCase> cases = RegionCases();
  for (auto&& group : {FolderCases(AFolder), WatermarkFileCases(AFolder),
                       WatermarkPictureCases(AFolder), RecordingCases()})
    cases.insert(cases.end(), group.begin(), group.end());
  return cases;
}

// The rows' names, as ctest lists them.
std::vector<std::string> FailureCaseNames() {
  TTempFolder folder;
  std::vector<std::string> names;
  for (const TFailureCase& c : FailureCases(folder))
    names.push_back(c.Name);
  return names;
}

class RecordingFailure : public RecordingFailures,
                         public ::testing::WithParamInterface<std::string> {
protected:
  // The row of this test's name.
  TFailureCase Row() {
    const std::vector<TFailureCase> cases = FailureCases(Folder);
    const auto found = std::find_if(cases.begin(), cases.end(), [](const TFailureCase& ACase) {
      return GetParam() == ACase.Name;
    });
    if (found == cases.end()) ADD_FAILURE() << "no row " << GetParam();
    return found == cases.end() ? TFailureCase{} : *found;
  }
  // Since AMessages, nothing was said, or one message as ACase says: in a
  // line or two of the user's words, none of the engine's own terms,
  // nothing cut inside a word.
  static void ExpectMessage(const TfrmMain& AWindow, int AMessages, const TFailureCase& ACase) {
    const std::string& text = AWindow.LastWarning();
    if (ACase.MessageStart.empty()) {
      EXPECT_EQ(AWindow.MessageCount(), AMessages) << text;
      return;
    }
    EXPECT_EQ(AWindow.MessageCount(), AMessages + 1);
    EXPECT_EQ(text.rfind(ACase.MessageStart, 0), 0u) << text;
    EXPECT_NE(text.find(ACase.MessagePart), std::string::npos) << text;
    EXPECT_LE(std::count(text.begin(), text.end(), '\n'), 1) << text;
    for (const char* term : {"video=0", "Error opening filters", "filter graph", " ... ",
                             "Invalid data found when processing input", "Setting \"", "()",
                             "FFLogger", "Capture offset", "Rescaled"})
      EXPECT_EQ(text.find(term), std::string::npos) << term << " in " << text;
  }
  // The file in AFolder keeps as many seconds as AMessage says ("its first N
  // seconds"): at least N, and less than a second more.
  static void ExpectKeeps(const std::string& AFolder, const std::string& AMessage) {
    int seconds = -1;
    const size_t at = AMessage.find("its first ");
    ASSERT_NE(at, std::string::npos) << AMessage;
    ASSERT_EQ(std::sscanf(AMessage.c_str() + at, "its first %d seconds", &seconds), 1) << AMessage;
    const std::vector<fs::path> files = FilesIn(AFolder);
    ASSERT_EQ(files.size(), 1u);
    const TProbedFile probe = ProbeFile(files[0].string());
    EXPECT_GE(probe.Duration, seconds) << AMessage;
    EXPECT_LT(probe.Duration, seconds + 1 + kFrame) << AMessage;
  }
  // The engine's text of a task's end, as another wording of it would be,
  // reaches the window's handler with the facts unchanged.
  static void RewordEngineText(TfrmMain& AWindow) {
    AWindow.FFEncoder.OnTerminate = [&AWindow](TCustomEncoder*, const TTerminateInfo& AInfo) {
      TTerminateInfo reworded = AInfo;
      if (!reworded.ExceptionMsg.empty())
        reworded.ExceptionMsg =
            "The engine says it otherwise now: " +
            std::string(reworded.ExceptionMsg.rbegin(), reworded.ExceptionMsg.rend());
      AWindow.FFEncoderTerminate(reworded);
    };
  }
  // The red watermark at the top left of every picture of AFile.
  static void ExpectWatermarked(const std::string& AFile) {
    const std::vector<TBitmap> frames = DecodedFrames(AFile);
    ASSERT_FALSE(frames.empty());
    for (const TBitmap& frame : frames) {
      const uint8_t* p = frame.ScanLine(13) + 3 * 13;
      EXPECT_TRUE(p[0] < 40 && p[1] < 40 && p[2] > 200)
          << "the watermark is not drawn: " << int(p[2]) << "," << int(p[1]) << "," << int(p[0]);
    }
  }
};

TEST_P(RecordingFailure, IsToldOnceAndLeavesTheWindowIdleAndNoEmptyFile) {
  Ini.WriteBool("settings", "recordwithaudio", true);
  const TFailureCase c = Row();
  if (c.Setup) c.Setup(Ini, Folder);
  std::optional<TSmallDisk> disk;
  if (c.DiskBytes > 0) {
    disk.emplace(fs::path(Ini.ReadString("settings", "OutPutDir", "")).parent_path().string(),
                 c.DiskBytes);
    if (!disk->Mounted()) GTEST_SKIP() << "no disk of its own can be mounted here";
    fs::create_directories(Ini.ReadString("settings", "OutPutDir", ""));
  }
  std::optional<TFailingSoundDevice> failing;
  if (c.FailingSound) failing.emplace();
  auto window = Open();
  if (c.Reworded) RewordEngineText(*window);
  if (c.AfterOpen) c.AfterOpen(Ini, Folder);
  const int messages = window->MessageCount();
  std::optional<TPipeWatch> pipeWatch;
  if (c.Pipe) pipeWatch.emplace(Folder.File(c.Pipe));
  window->btnStartClick();
  if (c.RecordFor > 0ms) {
    // From its first picture: a loaded machine may take a while to it, and
    // a recording stopped before it leaves no file.
    ASSERT_TRUE(WaitFirstPicture(*window));
    if (window->FFEncoder.Working()) Serve(c.RecordFor);
    // Another program leaves the recording about what it wrote so far.
    if (c.FillsUp) {
      const auto written = static_cast<int64_t>(fs::file_size(window->LastOutputFile()));
      ASSERT_TRUE(disk->LeaveFree(written + 65536));
      ASSERT_TRUE(WaitWorking(*window, false)) << "the recording went on on a full disk";
    }
  }
  if (window->FFEncoder.Working()) window->btnStopClick();
  ASSERT_TRUE(WaitWorking(*window, false));
  Serve(200ms); // a late notice would arrive by now
  ExpectMessage(*window, messages, c);
  if (!c.Status.empty()) {
    EXPECT_EQ(window->lblRecorderStatus->text().toStdString(), c.Status);
  }
  ExpectIdle(*window);
  EXPECT_FALSE(pipeWatch && pipeWatch->Join()) << "the named pipe " << c.Pipe << " was opened";
  // Only the sound device's failure asks about the sound.
  EXPECT_TRUE(window->chk_audio->isChecked());
  EXPECT_TRUE(Ini.ReadBool("settings", "recordwithaudio", false));
  const std::string told = window->LastWarning();
  window->close();
  window.reset();
  const std::string videos = Ini.ReadString("settings", "OutPutDir", "");
  EXPECT_EQ(GoodFilesIn(videos), c.GoodFile ? 1 : 0);
  if (c.FillsUp) ExpectKeeps(videos, told);
  if (c.Watermarked && fs::is_directory(videos))
    for (const auto& entry : fs::directory_iterator(videos))
      ExpectWatermarked(entry.path().string());
  if (c.Cleanup) c.Cleanup();
}

INSTANTIATE_TEST_SUITE_P(Rows, RecordingFailure, ::testing::ValuesIn(FailureCaseNames()),
                         [](const ::testing::TestParamInfo<std::string>& AInfo) {
                           std::string name;
                           bool upper = true;
                           for (const char ch : AInfo.param) {
                             if (!std::isalnum(static_cast<unsigned char>(ch))) {
                               upper = true;
                               continue;
                             }
                             name += upper ? static_cast<char>(std::toupper(ch)) : ch;
                             upper = false;
                           }
                           return name;
                         });

} // namespace
