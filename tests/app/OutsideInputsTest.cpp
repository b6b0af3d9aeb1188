// What reaches the window from outside the program, answered within a bound
// or refused with a message that names it: texts from a language file or
// the settings file shown as text (an <img> in them never opens its file),
// settings values checked as the numbers they must be before they become
// options, pasted text in a number edit checked like typed text, a settings
// file over its bound, language captions and overlay texts of any length.
#include "Bitmap.h"
#include "FrameOverlay.h"
#include "ImageButton.h"
#include "Language.h"
#include "RecordingFixture.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QGuiApplication>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QTextDocumentFragment>

#include <ctime>
#include <fstream>
#include <sys/inotify.h>
#include <unistd.h>

using namespace std::chrono_literals;

namespace {

namespace fs = std::filesystem;

// Sees every open and read of one file from the moment it is made.
class TOpenWatch {
public:
  explicit TOpenWatch(const std::string& AFile) : FFd(inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
    EXPECT_GE(inotify_add_watch(FFd, AFile.c_str(), IN_OPEN | IN_ACCESS), 0) << AFile;
  }
  ~TOpenWatch() { close(FFd); }
  TOpenWatch(const TOpenWatch&) = delete;
  TOpenWatch& operator=(const TOpenWatch&) = delete;
  // Opens and reads since the last call.
  int Events() {
    int events = 0;
    alignas(inotify_event) char buffer[4096];
    ssize_t n;
    while ((n = read(FFd, buffer, sizeof buffer)) > 0)
      for (char* at = buffer; at < buffer + n;) {
        const auto* event = reinterpret_cast<const inotify_event*>(at);
        ++events;
        at += sizeof(inotify_event) + event->len;
      }
    return events;
  }

private:
  int FFd;
};

// Processor time of the calling thread, in seconds: what the window's own
// work cost, however busy the machine.
double ThreadSeconds() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

class OutsideInputs : public TRecordingFixture {
protected:
  // A real picture, so that markup naming it would show it.
  std::string Picture() {
    const std::string file = Folder.File("picture.png");
    QImage image(8, 8, QImage::Format_RGB32);
    image.fill(Qt::red);
    EXPECT_TRUE(image.save(QString::fromStdString(file), "PNG"));
    return file;
  }
  static int Starts(TfrmMain& AWindow) {
    AWindow.btnStartClick();
    Serve(300ms);
    const bool started = AWindow.FFEncoder.Working();
    if (started) AWindow.btnStopClick();
    // Stop returns at once; the recording is finished in the engine's threads.
    EXPECT_TRUE(WaitWorking(AWindow, false));
    return started;
  }
};

TEST_F(OutsideInputs, TextsFromALanguageFileAreShownAsTextAndBounded) {
  const std::string picture = Picture();
  const std::string markup = "<img src=\"" + picture + "\">";
  // Three such captions and the keys stay within the file's bound.
  const std::string huge(300'000, 'W');
  struct TCase {
    const char* Name;
    std::string Caption;
    QString Shown;
  } cases[] = {
      {"an <img> caption", markup, QString::fromStdString(markup)},
      // A megabyte froze the window for most of a minute (100 KB: 7 s).
      {"a 300 KB caption", huge, QString(kMaxCaptionLength, 'W')},
  };
  auto window = Open();
  window->arrbtnSetingsClick(); // the pages, whose labels are translated too
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    const std::string file = Folder.File("German.ini");
    std::ofstream(file) << "[Translations]\nlblRecorderStatus.Caption=" << c.Caption
                        << "\nlblSize.Caption=" << c.Caption << "\nbtnOpen.Hint=" << c.Caption
                        << "\n";
    TOpenWatch watch(picture);
    const double before = ThreadSeconds();
    const TLanguageFile language(file);
    EXPECT_EQ(language.Refusal(), "");
    ApplyLanguageFile(window.get(), language);
    window->lblRecorderStatus->repaint();
    Serve(300ms); // laid out and painted
    EXPECT_LT(ThreadSeconds() - before, 2.0) << "processor seconds";
    EXPECT_EQ(window->lblRecorderStatus->text(), c.Shown);
    EXPECT_EQ(window->lblSize->text(), c.Shown);
    EXPECT_EQ(watch.Events(), 0) << "the picture a caption names was opened";
    // A tool tip shows the text as written too.
    EXPECT_EQ(QTextDocumentFragment::fromHtml(window->btnOpen->toolTip()).toPlainText(), c.Shown);
  }
  // A file over its bound is refused whole, with a message that names it.
  const std::string over = Folder.File("French.ini");
  std::ofstream(over) << "[Translations]\nlblSize.Caption="
                      << std::string(TLanguageFile::kMaxFileSize, 'W') << "\n";
  EXPECT_EQ(TLanguageFile(over).Refusal(), "The language file " + over +
                                               " is larger than the 1048576 bytes a language file "
                                               "may hold: it is not applied.");
  EXPECT_EQ(TLanguageFile(over).Read("Translations", "lblSize.Caption"), std::nullopt);
  window->close();
}

struct TSettingCase {
  const char* Name;
  const char* Key;
  std::string Value;
  std::string Message; // the one message Start gives; no recording starts
};

TEST_F(OutsideInputs, SettingsValuesAreCheckedAsNumbersBeforeTheyBecomeOptions) {
  const std::string picture = Picture();
  const std::string markup = "<img src=\"" + picture + "\">";
  const std::string huge(100000, '7');
  // Named by the field's caption, with the limits it must stay within.
  const QSize screen = QGuiApplication::primaryScreen()->geometry().size();
  auto place = [&](const std::string& AShown) {
    return "\"Left, top\" is " + AShown + ": the region must start on the " +
           std::to_string(screen.width()) + "x" + std::to_string(screen.height()) +
           " screen, at a left from 0 to " + std::to_string(screen.width() - 1) +
           " and a top from 0 to " + std::to_string(screen.height() - 1) + ".";
  };
  const std::string sizes = ": mp4 recordings are from 2x2 to 8190x8190 pixels.";
  // clang-format off
  const TSettingCase cases[] = {
      // Once an option string of its own: a 4 s recording claiming 3604 s.
      {"options in left", "left", "0,0 -t 1", place("0,0 -t 1,0")},
      {"options in top", "top", "0 -itsoffset 3600", place("0,0 -itsoffset 3600")},
      {"markup in left", "left", markup, place(markup.substr(0, 40) + "...,0")},
      {"a letter in width", "width", "32O", "\"Size\" is 32Ox240" + sizes},
      {"a number no integer holds", "height", huge,
       "\"Size\" is 320x" + huge.substr(0, 40) + "..." + sizes},
  };
  // clang-format on
  for (const TSettingCase& c : cases) {
    SCOPED_TRACE(c.Name);
    Ini.WriteString("settings", c.Key, c.Value);
    auto window = Open();
    TOpenWatch watch(picture);
    const int messages = window->MessageCount();
    EXPECT_FALSE(Starts(*window)) << "a recording started";
    EXPECT_EQ(window->MessageCount(), messages + 1);
    EXPECT_EQ(window->LastWarning(), c.Message);
    EXPECT_EQ(watch.Events(), 0) << "the picture a message names was opened";
    EXPECT_TRUE(window->btnStart->isEnabled());
    window->close();
    window.reset();
    EXPECT_TRUE(fs::is_empty(Folder.File("videos"))) << "a file was left";
    Ini.WriteString("settings", c.Key, c.Key[0] == 'w' ? "320" : c.Key[0] == 'h' ? "240" : "0");
  }
}

TEST_F(OutsideInputs, WhatIsPastedIntoANumberEditIsCheckedAsTypedTextIs) {
  auto window = Open();
  window->arrbtnSetingsClick(); // the pages with the edits
  window->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(window.get(), 5000));
  const struct {
    const char* Clipboard;
    const char* Left; // the edit afterwards
  } cases[] = {{"42", "42"}, {"7a", "42"}, {"x", "42"}, {" 5", "42"}, {"15", "15"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Clipboard);
    QApplication::clipboard()->setText(c.Clipboard);
    window->edtLeft->setFocus();
    window->edtLeft->selectAll();
    // A real key press: Ctrl+V types no printable character, so the edits'
    // key filter lets it through to the edit.
    ASSERT_TRUE(PressKey("ctrl+v"));
    Serve(50ms);
    EXPECT_EQ(window->edtLeft->text(), c.Left);
    EXPECT_EQ(Ini.ReadString("settings", "left", ""), c.Left);
  }
  window->close();
}

TEST_F(OutsideInputs, ASettingsFileOverItsBoundIsLeftAsItIsWithOneMessage) {
  fs::remove(IniName);
  std::ofstream(IniName) << "[settings]\nleft=77\n";
  fs::resize_file(IniName, 100'000'000); // sparse: no disk space taken
  const auto written = fs::last_write_time(IniName);
  const double before = ThreadSeconds();
  auto window = Open();
  Serve(200ms);
  EXPECT_LT(ThreadSeconds() - before, 5.0) << "processor seconds to open the window";
  EXPECT_EQ(window->MessageCount(), 1);
  EXPECT_EQ(window->LastWarning(),
            "The settings file " + IniName +
                " holds 100000000 bytes, more than the 1048576 characters a settings file may "
                "hold: it is left as it is, and the recorder runs with its default settings. What "
                "is changed now is kept until the recorder ends.");
  EXPECT_EQ(window->edtLeft->text(), "10") << "the default";
  window->edtLeft->setText("5"); // stores, as every change does
  window->close();
  window.reset();
  EXPECT_EQ(fs::file_size(IniName), 100'000'000u);
  EXPECT_EQ(fs::last_write_time(IniName), written) << "the file was written";
}

// A change the settings file cannot take (it would pass its bound) is told
// once, naming the file and why; the file is left as it was, and later
// refused changes say nothing more.
TEST_F(OutsideInputs, ASettingsChangeThatCannotBeSavedIsToldOnce) {
  // The keys a window stores at its start, then padding up to a few
  // characters under the bound.
  Open()->close();
  std::ofstream(IniName, std::ios::app)
      << "[padding]\n"
      << std::string(TIniFile::kMaxCharacters - 5 - fs::file_size(IniName) - 11, 'x') << "\n";
  ASSERT_EQ(fs::file_size(IniName), TIniFile::kMaxCharacters - 5);
  auto window = Open();
  Serve(100ms);
  const int messages = window->MessageCount();
  const auto written = fs::last_write_time(IniName);
  window->arrbtnSetingsClick(); // the pages with the check boxes
  window->chkMouse->click();
  window->chkHide->click();
  Serve(300ms); // told once the click's handler has returned
  EXPECT_EQ(window->MessageCount(), messages + 1);
  EXPECT_EQ(window->LastWarning(),
            "The change of \"Doesn't capture the mouse.\" is not saved: the settings file " +
                IniName +
                " would hold 1048582 characters, more than the 1048576 a settings file may hold.");
  EXPECT_EQ(fs::last_write_time(IniName), written) << "the file was written";
  window->close();
}

// At its start the window sets its controls to what the settings hold,
// storing the defaults of keys the file lacks: a file near its bound that
// cannot take them says nothing then, since the user changed nothing. The
// user's first change that it cannot take is told, naming the control.
TEST_F(OutsideInputs, AStartTellsOfNoChangeTheUserDidNotMake) {
  Open()->close();
  // The window's keys without the size, then padding up to a few
  // characters under the bound.
  std::vector<std::string> lines;
  {
    std::ifstream in(IniName);
    for (std::string line; std::getline(in, line);)
      if (line.rfind("width=", 0) != 0 && line.rfind("height=", 0) != 0) lines.push_back(line);
  }
  {
    std::ofstream out(IniName);
    for (const std::string& line : lines)
      out << line << "\n";
  }
  std::ofstream(IniName, std::ios::app)
      << "[padding]\n"
      << std::string(TIniFile::kMaxCharacters - 5 - fs::file_size(IniName) - 11, 'x') << "\n";
  ASSERT_EQ(fs::file_size(IniName), TIniFile::kMaxCharacters - 5);
  auto window = Open();
  Serve(300ms); // a message would be told by now
  EXPECT_EQ(window->MessageCount(), 0) << window->LastWarning();
  EXPECT_EQ(window->edtW->text(), "800") << "the default, shown though not stored";
  window->edtW->setText("400");
  Serve(300ms);
  EXPECT_EQ(window->MessageCount(), 1);
  EXPECT_EQ(window->LastWarning(),
            "The change of \"Size\" is not saved: the settings file " + IniName + " would hold " +
                std::to_string(TIniFile::kMaxCharacters - 5 + std::string("width=400\n").size()) +
                " characters, more than the 1048576 a settings file may hold.");
  window->close();
}

// The overlay's cost per frame does not grow with its text: a text is
// measured once, and one that does not fit is not drawn.
TEST_F(OutsideInputs, AnOverlayTextCostsTheSameAtTwiceItsLength) {
  struct TCase {
    const char* Name;
    bool Label; // the timestamp's label rather than the text
  } cases[] = {{"text", false}, {"timestamp label", true}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    double seconds[2] = {};
    for (int size : {0, 1}) {
      TOverlayState state;
      const QString text(size ? 4 << 20 : 2 << 20, 'W');
      state.DrawText = !c.Label;
      state.OverlayText = c.Label ? "" : text;
      state.DrawTimestamp = c.Label;
      state.TimestampLabel = c.Label ? text : "";
      state.TextFont.Font = state.TimestampFont.Font = QFont("DejaVu Sans", 12);
      TBitmap bitmap(320, 240, 32);
      const double before = ThreadSeconds();
      for (int frame = 1; frame <= 30; ++frame)
        DrawOverlays(state, bitmap, frame);
      seconds[size] = ThreadSeconds() - before;
    }
    // 30 frames of a 4 MB text once took 15 s: the recording ran at 2 fps.
    EXPECT_LT(seconds[1], 1.5 * seconds[0] + 0.05) << seconds[0] << " s, then " << seconds[1];
    EXPECT_LT(seconds[1], 1.0) << "for 30 frames";
  }
}

} // namespace
