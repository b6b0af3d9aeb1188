// The real program with a watermark that once cost far more than its bytes,
// for a recording of 800x600: a PNG of a thousand text chunks that each
// inflate to 7.9 MB (7.7 MB of file; once 19 s of a frozen window and
// gigabytes in the engine), a progressive JPEG of 1600x1200 in ten thousand
// scans (once, with a photo's scans, a frozen window that a SIGTERM ended
// only at its 10 s bound), an uncompressed TGA whose header claims
// 16000x16000 (once told it was damaged), and a PNG cut short.
// F9, then 3 s, then SIGTERM, as a user who gives up: the program must end
// by itself within 3 s with status 0, its peak memory (and its reader's)
// under 512 MB; each picture is refused with its box, or drawn in every
// picture of the recording; no private folder is left. And a program killed
// while its reader reads takes its reader with it.
#include "AppTestSupport.h"
#include "DecodedFrames.h"
#include "LibAVForTests.h"
#include "MediaProbe.h"
#include "PictureFiles.h"
#include "ProgramCopy.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <fstream>
#include <functional>
#include <sys/wait.h>
#include <thread>

using namespace std::chrono_literals;
using TClock = std::chrono::steady_clock;
namespace fs = std::filesystem;

namespace {

struct TMarkCase {
  const char* Name;
  const char* File;
  std::function<std::string()> Make;
  bool Drawn; // else refused with a box
};

void PrintTo(const TMarkCase& ACase, std::ostream* AOut) {
  *AOut << ACase.Name;
}

// The peaks of a program's resident set and of each program it runs (its
// reader), watched every few milliseconds while it lives: together they are
// the most memory it took.
class TMemoryWatch {
public:
  explicit TMemoryWatch(pid_t AProgram)
      : FProgram(AProgram), FThread([this] {
          while (!FEnd) {
            Look();
            std::this_thread::sleep_for(5ms);
          }
        }) {}
  ~TMemoryWatch() { Stop(); }
  TMemoryWatch(const TMemoryWatch&) = delete;
  TMemoryWatch& operator=(const TMemoryWatch&) = delete;
  void Stop() {
    FEnd = true;
    if (FThread.joinable()) FThread.join();
  }
  long ProgramKb() const { return FProgramKb; }
  long ChildrenKb() const { return FChildrenKb; }

private:
  void Look() {
    FProgramKb = std::max(FProgramKb.load(), PeakResidentKb(FProgram));
    for (const auto& child : ChildrenOf(FProgram))
      FChildrenKb = std::max(FChildrenKb.load(), PeakResidentKb(child.first));
  }
  pid_t FProgram;
  std::atomic<bool> FEnd{false};
  std::atomic<long> FProgramKb{0}, FChildrenKb{0};
  std::thread FThread;
};

class WatermarkEnd : public testing::TestWithParam<TMarkCase> {
protected:
  void SetUp() override { LoadLibAVForTest(); }
  std::string Videos() const { return Folder.File("videos"); }
  TTempFolder Folder;
};

// The red 16 x 16 watermark in the top left corner of every picture.
void ExpectWatermarked(const std::string& AFile) {
  const std::vector<TBitmap> frames = DecodedFrames(AFile);
  ASSERT_FALSE(frames.empty());
  for (const TBitmap& frame : frames) {
    const uint8_t* p = frame.ScanLine(13) + 3 * 13;
    ASSERT_TRUE(p[0] < 40 && p[1] < 40 && p[2] > 200)
        << "the watermark is not drawn: " << int(p[2]) << "," << int(p[1]) << "," << int(p[0]);
  }
}

TEST_P(WatermarkEnd, F9ThenSigtermEndsWithinThreeSecondsInLessThan512MB) {
  const TMarkCase& c = GetParam();
  const std::string picture = Folder.File(c.File);
  WriteFile(picture, c.Make());
  TProgramCopy program(Folder.File("program"), Videos(), [&](TIniFile& AIni) {
    AIni.WriteBool("settings", "recordwithaudio", false);
    AIni.WriteInteger("settings", "format", 5); // avi: its pictures are read back exactly
    AIni.WriteString("settings", "left", "0");
    AIni.WriteString("settings", "top", "0");
    AIni.WriteString("settings", "width", "800");
    AIni.WriteString("settings", "height", "600");
    AIni.WriteBool("settings", "chkAddWatermark", true);
    AIni.WriteString("imageoptions", "path", picture);
  });
  TMemoryWatch memory(program.Pid());
  ASSERT_TRUE(program.Shown());
  ASSERT_TRUE(PressKey("F9"));
  Serve(3s);
  if (c.Drawn) {
    EXPECT_EQ(FilesIn(Videos()).size(), 1u) << "no recording";
  } else {
    EXPECT_TRUE(program.ShowsWindow("Warning", 1s)) << "no refusal";
  }
  program.Signal(SIGTERM);
  const auto asked = TClock::now();
  int status = 0;
  ASSERT_TRUE(program.WaitEnd(20s, status)) << "the program did not end";
  const auto took = TClock::now() - asked;
  memory.Stop();
  EXPECT_LE(took, 3s) << "it ended late";
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
  // Both at their peaks at once, at worst.
  EXPECT_LT(memory.ProgramKb() + memory.ChildrenKb(), 512 * 1024) << "peak memory";
  std::printf("%s: ended %.2f s after SIGTERM; peak resident set %ld KiB, its reader's %ld KiB\n",
              c.Name, std::chrono::duration<double>(took).count(), memory.ProgramKb(),
              memory.ChildrenKb());
  for (const fs::path& left : FilesIn(program.RuntimeFolder()))
    EXPECT_NE(left.filename().string().rfind("vexmora-", 0), 0u) << "left behind: " << left;
  const std::vector<fs::path> files = FilesIn(Videos());
  if (!c.Drawn) {
    EXPECT_TRUE(files.empty()) << "a file is left: " << files.front();
    return;
  }
  ASSERT_EQ(files.size(), 1u);
  ExpectWatermarked(files[0].string());
}

INSTANTIATE_TEST_SUITE_P(
    Marks, WatermarkEnd,
    testing::Values(
        TMarkCase{"TextChunks", "texts.png", [] { return PngWithTexts(1000, 7'900'000); }, true},
        TMarkCase{"TenThousandScans", "scans.jpg",
                  [] { return ProgressiveJpeg(1600, 1200, 10000); }, false},
        TMarkCase{"HugeTga", "huge.tga", [] { return TgaOf(16000, 16000, false); }, false},
        TMarkCase{"PngCutShort", "short.png",
                  [] {
                    const std::string png = SolidPng(64, 64);
                    return png.substr(0, png.size() / 2);
                  },
                  false}),
    [](const testing::TestParamInfo<TMarkCase>& AInfo) { return std::string(AInfo.param.Name); });

// The state letter of the process APid ('Z' once it has ended, unreaped),
// or 0 when it is gone.
char ProcessState(pid_t APid) {
  std::ifstream stat("/proc/" + std::to_string(APid) + "/stat");
  std::string line;
  std::getline(stat, line);
  const size_t close = line.rfind(')');
  return close == std::string::npos || close + 2 >= line.size() ? 0 : line[close + 2];
}

// The reader goes with the program, however the program ends: killed
// while it reads, the program takes no time to end, and its reader must
// not go on decoding for it.
TEST(WatermarkReader, EndsWithTheProgramKilledWhileItReads) {
  LoadLibAVForTest();
  TTempFolder folder;
  const std::string picture = folder.File("inflating.png");
  WriteFile(picture, PngInflatingPastItsPicture(16, 16, 30ull << 30));
  TProgramCopy program(folder.File("program"), folder.File("videos"), [&](TIniFile& AIni) {
    AIni.WriteBool("settings", "recordwithaudio", false);
    AIni.WriteString("settings", "width", "800");
    AIni.WriteString("settings", "height", "600");
    AIni.WriteBool("settings", "chkAddWatermark", true);
    AIni.WriteString("imageoptions", "path", picture);
  });
  ASSERT_TRUE(program.Shown());
  ASSERT_TRUE(PressKey("F9"));
  pid_t reader = 0;
  ASSERT_TRUE(WaitFor(
      [&] {
        for (const auto& [pid, name] : ChildrenOf(program.Pid()))
          if (name == "watermark-reade") reader = pid;
        return reader > 0;
      },
      5s))
      << "no reader";
  program.Signal(SIGKILL);
  int status = 0;
  ASSERT_TRUE(program.WaitEnd(5s, status));
  EXPECT_TRUE(WaitFor(
      [&] {
        const char state = ProcessState(reader);
        return state == 0 || state == 'Z';
      },
      1s))
      << "the reader goes on without its program";
}

} // namespace
