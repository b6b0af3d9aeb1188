// The texts of the user's messages: a text from outside shortened where a
// word ends (never inside a word, nor inside a letter with its marks), and
// the libraries' reason taken from the engine's text without the engine's
// own terms.
#include "MessageText.h"

#include <gtest/gtest.h>

namespace {

TEST(MessageText, ALongTextIsShortenedWhereAWordEnds) {
  const QString accents = QString("a") + QString(300, QChar(0x0301));
  const QString marked = QString("e") + QChar(0x0301) + QString("e") + QChar(0x0301);
  const struct {
    QString Text;
    int Max;
    QString Shown;
  } cases[] = {
      {"short enough", 40, "short enough"},
      {"The recording could not start because", 20, "The recording could..."},
      {"one,two three", 8, "one,two..."},
      {"Averyveryverylongword and more", 10, "Averyveryv..."},
      // A letter under its marks is never parted from them.
      {QString(6, 'x') + marked + " tail", 7, QString(6, 'x') + "..."},
      {accents, 40, "a..."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Text.left(40).toStdString());
    EXPECT_EQ(ShortenedText(c.Text, c.Max), c.Shown);
  }
  EXPECT_EQ(QuotedText("The text of a very long overlay that goes on", 20),
            "\"The text of a very...\"");
}

TEST(MessageText, TheReasonIsTheLibrariesNotTheEngines) {
  const struct {
    std::string EngineText, Reason;
  } cases[] = {
      {"Invalid frame size \"0x0\".\r\nvideo=0:audio=-1: Invalid argument / Invalid data found "
       "when processing input",
       "Invalid frame size \"0x0\"."},
      {"video=0:audio=-1: Input/output error", "Input/output error"},
      {"video=0: Invalid argument / Invalid data found when processing input", "Invalid argument"},
      {"Error setting option b to value -5k: Numerical result out of range",
       "Error setting option b to value -5k: Numerical result out of range"},
      {"", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.EngineText);
    EXPECT_EQ(LibraryReason(c.EngineText), c.Reason);
  }
  EXPECT_EQ(FailureMessage("The recording could not start", "video=0: Input/output error"),
            "The recording could not start:\r\nInput/output error");
  EXPECT_EQ(FailureMessage("The recording could not start", ""), "The recording could not start");
}

} // namespace
