// What the program keeps of a recording once it has ended: ten recordings
// of the whole 1920x1080 screen through the main window, one container
// after another; after each, at rest, its resident memory is back within a
// margin of what it was at rest after the first.
#include "RecordingFixture.h"
#include "SanitizedBuild.h"

#include <QComboBox>
#include <QLineEdit>

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>

using namespace std::chrono_literals;

namespace {

// What a finished recording may leave behind: the C library's and the
// libraries' small caches. Ten recordings used to keep 130 MB more than
// the first, thirty half a gigabyte.
constexpr double kMarginMegabytes = 16;
// What the first recording adds to the program at rest before it, once:
// the encoders' code and tables, the device's and the libraries' first use.
constexpr double kFirstRecordingMegabytes = 32;

double ResidentMegabytes() {
  std::ifstream statm("/proc/self/statm");
  long pages = 0, resident = 0;
  statm >> pages >> resident;
  return static_cast<double>(resident) * static_cast<double>(sysconf(_SC_PAGESIZE)) / 1048576.0;
}

class RecordingMemory : public TRecordingFixture {};

TEST_F(RecordingMemory, ComesBackToItsIdleSizeAfterEachRecording) {
  if (kSanitizedBuild) GTEST_SKIP() << "the sanitizer's allocator holds freed memory back";
  Ini.WriteBool("settings", "recordwithaudio", false);
  Ini.WriteString("settings", "width", "1920");
  Ini.WriteString("settings", "height", "1080");
  auto window = Open();
  ASSERT_EQ(window->edtW->text(), "1920");
  ASSERT_EQ(window->edtH->text(), "1080");
  Serve(300ms);
  const double beforeFirst = ResidentMegabytes();
  std::vector<double> atRest;
  // Every container, the ones with the largest encoders twice.
  for (const int format : {0, 4, 6, 1, 2, 3, 5, 0, 4, 6}) {
    window->cmbFormat->setCurrentIndex(format);
    window->btnStartClick();
    ASSERT_TRUE(WaitWorking(*window, true, 10s)) << window->LastWarning();
    Serve(1500ms);
    window->btnStopClick();
    ASSERT_TRUE(WaitWorking(*window, false));
    const std::string file = window->LastOutputFile();
    EXPECT_NE(file.find("Vexmora-1920-1080"), std::string::npos) << file;
    std::remove(file.c_str());
    Serve(300ms);
    atRest.push_back(ResidentMegabytes());
  }
  std::ostringstream figures;
  figures << "MB at rest before the first: " << beforeFirst << ", after each:";
  for (const double each : atRest)
    figures << " " << each;
  EXPECT_LE(atRest.front(), beforeFirst + kFirstRecordingMegabytes) << figures.str();
  for (size_t i = 1; i < atRest.size(); ++i)
    EXPECT_LE(atRest[i], atRest.front() + kMarginMegabytes)
        << "after recording " << i + 1 << "; " << figures.str();
}

} // namespace
