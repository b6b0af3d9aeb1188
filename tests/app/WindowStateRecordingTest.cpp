// What the window shows is what is recorded: the region's size and the
// sound's channels come from the window, whether the settings file is
// refused (the window then runs on its defaults and keeps the user's changes
// for the run) or another copy of the recorder writes other values into the
// shared file meanwhile. Each file is read back: its picture's size, its
// sound's channels, its name. An empty left or top edit is the screen's
// edge, as the capture device reads an empty number.
#include "RecordingFixture.h"
#include "ScreenPattern.h"

#include <QCheckBox>
#include <QGuiApplication>
#include <QLineEdit>
#include <QRadioButton>
#include <QScreen>
#include <QTabWidget>

#include <filesystem>

using namespace std::chrono_literals;

namespace {

namespace fs = std::filesystem;

class WindowStateRecording : public TRecordingFixture {
protected:
  // Records about a second through AWindow; the file it wrote.
  static std::string RecordASecond(TfrmMain& AWindow) {
    AWindow.lblRecorderStatus->clear();
    AWindow.btnStartClick();
    EXPECT_TRUE(WaitFirstPicture(AWindow)) << AWindow.LastWarning();
    EXPECT_TRUE(AWindow.FFEncoder.Working()) << AWindow.LastWarning();
    Serve(1000ms);
    AWindow.btnStopClick();
    EXPECT_TRUE(WaitWorking(AWindow, false));
    return AWindow.LastOutputFile();
  }
  static void ExpectFile(const std::string& AFile, int AWidth, int AHeight, int AChannels) {
    SCOPED_TRACE(AFile);
    const std::string name =
        "Vexmora-" + std::to_string(AWidth) + "-" + std::to_string(AHeight) + "_(new";
    EXPECT_NE(fs::path(AFile).filename().string().find(name), std::string::npos);
    TProbedFile probe;
    ASSERT_NO_THROW(probe = ProbeFile(AFile));
    const TProbedStream* video = probe.Find(AVMEDIA_TYPE_VIDEO);
    ASSERT_TRUE(video && video->Packets > 0);
    EXPECT_EQ(video->Width, AWidth);
    EXPECT_EQ(video->Height, AHeight);
    int pictures = 0, otherSize = 0;
    ForEachVideoPicture(AFile, [&](const AVFrame& AFrame) {
      ++pictures;
      otherSize += AFrame.width != AWidth || AFrame.height != AHeight;
    });
    EXPECT_GT(pictures, 0);
    EXPECT_EQ(otherSize, 0) << "of " << pictures << " pictures";
    const TProbedStream* sound = probe.Find(AVMEDIA_TYPE_AUDIO);
    if (AChannels == 0) {
      EXPECT_EQ(sound, nullptr);
      return;
    }
    ASSERT_NE(sound, nullptr);
    AVFormatContext* context = nullptr;
    ASSERT_EQ(AV.avformat_open_input(&context, AFile.c_str(), nullptr, nullptr), 0);
    ASSERT_GE(AV.avformat_find_stream_info(context, nullptr), 0);
    int channels = 0;
    for (unsigned i = 0; i < context->nb_streams; ++i)
      if (context->streams[i]->codecpar->codec_type == AVMEDIA_TYPE_AUDIO)
        channels = context->streams[i]->codecpar->ch_layout.nb_channels;
    AV.avformat_close_input(&context);
    EXPECT_EQ(channels, AChannels);
  }
};

TEST_F(WindowStateRecording, ARefusedSettingsFileRecordsWhatTheWindowShowsAndKeepsTheChanges) {
  // A settings file that is no regular file: the recorder says so, leaves
  // it as it is and shows its defaults (10,10 800x600, mp4, sound, stereo).
  fs::remove(IniName);
  fs::create_symlink("/dev/zero", IniName);
  auto window = Open();
  EXPECT_EQ(window->MessageCount(), 1);
  EXPECT_NE(window->LastWarning().find("is not a regular file"), std::string::npos)
      << window->LastWarning();
  ASSERT_EQ(window->edtW->text(), "800");
  ASSERT_EQ(window->edtH->text(), "600");
  window->chk_audio->setChecked(false);
  // The videos folder of the fixture: the default one lies outside the test.
  window->edtDir->setText(QString::fromStdString(Folder.File("videos")));
  ExpectFile(RecordASecond(*window), 800, 600, 0);

  // A change lives on for the run: the size typed, and a page's setting
  // that the page reads again each time it is shown.
  window->edtW->setText("640");
  window->edtH->setText("480");
  window->chkMouse->setChecked(true);
  window->PageControl1->setCurrentWidget(window->kivtempTabSheet2);
  window->PageControl1->setCurrentWidget(window->TabSheet1);
  window->PageControl1->setCurrentWidget(window->kivtempTabSheet2);
  EXPECT_TRUE(window->chkMouse->isChecked());
  ExpectFile(RecordASecond(*window), 640, 480, 0);
  EXPECT_EQ(window->MessageCount(), 1);
  window.reset();
  EXPECT_TRUE(fs::is_symlink(IniName));
  EXPECT_EQ(fs::read_symlink(IniName), "/dev/zero");
}

TEST_F(WindowStateRecording, ASecondCopyChangingTheSharedFileChangesNothingOfTheFirstsRecording) {
  Ini.WriteString("settings", "width", "640");
  Ini.WriteString("settings", "height", "480");
  Ini.WriteBool("settings", "recordwithaudio", true);
  Ini.WriteBool("settings", "stereo", true);
  Ini.WriteInteger("settings", "format", 4); // mkv
  auto first = Open();
  auto second = Open();
  // The second copy's user types another size and picks mono.
  second->edtW->setText("1200");
  second->rdoMono->setChecked(true);
  ASSERT_EQ(Ini.ReadString("settings", "width", ""), "1200");
  ASSERT_FALSE(Ini.ReadBool("settings", "stereo", true));
  ExpectFile(RecordASecond(*first), 640, 480, 2);
}

TEST_F(WindowStateRecording, AnEmptyLeftOrTopIsTheScreensEdge) {
  Ini.WriteBool("settings", "recordwithaudio", false);
  Ini.WriteInteger("settings", "format", 5); // avi: every pixel as the screen had it
  Ini.WriteBool("settings", "chkMouse", true);
  TScreenPattern pattern(0, 0);
  pattern.show();
  // A busy machine paints the pattern late: the recordings begin once the
  // screen shows it.
  ASSERT_TRUE(WaitFor(
      [] {
        return QGuiApplication::primaryScreen()
                   ->grabWindow(0, 40, 40, 1, 1)
                   .toImage()
                   .pixelColor(0, 0) == TScreenPattern::Colours()[0];
      },
      10s));
  const struct { const char *Left, *Top; } rows[] = {{"", "0"}, {"0", ""}, {"", ""}};
  for (const auto& row : rows) {
    SCOPED_TRACE(std::string("left '") + row.Left + "', top '" + row.Top + "'");
    auto window = Open();
    window->move(1200, 700); // away from the pattern
    ASSERT_TRUE(WaitFor([&] { return window->pos() == QPoint(1200, 700); }, 3s));
    window->edtLeft->setText(row.Left);
    window->edtTop->setText(row.Top);
    const int messages = window->MessageCount();
    const std::string file = RecordASecond(*window);
    EXPECT_EQ(window->MessageCount(), messages) << window->LastWarning();
    EXPECT_EQ(window->edtLeft->text(), row.Left);
    window.reset();
    ASSERT_FALSE(file.empty());
    int pictures = 0;
    ForEachVideoPicture(file, [&](const AVFrame& AFrame) {
      ++pictures;
      EXPECT_GE(MatchPattern(AFrame).Psnr, 40) << "picture " << pictures;
    });
    EXPECT_GT(pictures, 0);
  }
}

// "Doesn't capture the mouse" as the box shows it at Start: a flat region
// with the pointer in its middle holds no pointer pixel when the box is
// ticked, and the pointer's pixels when it is not.
class PointerBox : public WindowStateRecording, public testing::WithParamInterface<bool> {};

TEST_P(PointerBox, DecidesWhetherThePointerIsRecorded) {
  const bool hide = GetParam();
  constexpr int kLeft = 400, kTop = 300;
  const QColor flat(60, 120, 180);
  QWidget region;
  region.setWindowFlags(Qt::FramelessWindowHint);
  region.setGeometry(kLeft, kTop, 320, 240);
  region.setStyleSheet("background-color: rgb(60, 120, 180)");
  region.show();
  ASSERT_TRUE(WaitFor(
      [&] {
        return QGuiApplication::primaryScreen()
                   ->grabWindow(0, kLeft + 40, kTop + 40, 1, 1)
                   .toImage()
                   .pixelColor(0, 0) == flat;
      },
      10s));
  ASSERT_TRUE(Xdotool({"mousemove", std::to_string(kLeft + 160), std::to_string(kTop + 120)}));
  Ini.WriteBool("settings", "recordwithaudio", false);
  Ini.WriteInteger("settings", "format", 5); // avi: every pixel as the screen had it
  Ini.WriteBool("settings", "chkMouse", !hide);
  auto window = Open();
  window->move(1200, 700); // away from the region and the pointer
  window->edtLeft->setText(QString::number(kLeft));
  window->edtTop->setText(QString::number(kTop));
  window->chkMouse->setChecked(hide);
  const std::string file = RecordASecond(*window);
  window.reset();
  ASSERT_FALSE(file.empty());
  // The pixels of the middle (where the pointer stands) unlike the region.
  std::vector<int> pointer;
  ForEachVideoPicture(file, [&](const AVFrame& AFrame) {
    const std::vector<uint8_t> bgr = PackedPicture(AFrame, AV_PIX_FMT_BGR24);
    int unlike = 0;
    for (int y = 80; y < 200; ++y)
      for (int x = 100; x < 220; ++x) {
        const uint8_t* pixel = bgr.data() + (static_cast<size_t>(y) * AFrame.width + x) * 3;
        unlike += std::abs(pixel[2] - flat.red()) + std::abs(pixel[1] - flat.green()) +
                      std::abs(pixel[0] - flat.blue()) >
                  30;
      }
    pointer.push_back(unlike);
  });
  ASSERT_FALSE(pointer.empty());
  for (size_t i = 0; i < pointer.size(); ++i)
    if (hide)
      EXPECT_EQ(pointer[i], 0) << "picture " << i << " holds the pointer, though the box is ticked";
    else
      EXPECT_GE(pointer[i], 20) << "picture " << i << " holds no pointer";
}

INSTANTIATE_TEST_SUITE_P(Box, PointerBox, testing::Bool(),
                         [](const testing::TestParamInfo<bool>& AInfo) {
                           return AInfo.param ? "Ticked" : "NotTicked";
                         });

} // namespace
