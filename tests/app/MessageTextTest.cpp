// The texts of the user's messages: a text from outside shortened where a
// word ends (never inside a word, nor inside a letter with its marks), and
// a failure told as what failed with the libraries' reason on its own line,
// and what a file keeps of a recording, in whole seconds.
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

TEST(MessageText, AFailureIsWhatFailedThenTheReasonOnALineOfItsOwn) {
  EXPECT_EQ(FailureMessage("The recording could not start", "Input/output error"),
            "The recording could not start:\r\nInput/output error");
  EXPECT_EQ(FailureMessage("The recording could not start", ""), "The recording could not start");
  const std::string path(300, 'p');
  const std::string shown = FailureMessage("The folder " + path + " is full.", "");
  EXPECT_EQ(shown.find('\n'), std::string::npos);
  EXPECT_LT(shown.size(), 200u);
}

TEST(MessageText, WhatAFileKeepsIsItsWholeSecondsRecorded) {
  EXPECT_EQ(KeptText(14'999'999), "its first 14 seconds");
  EXPECT_EQ(KeptText(2'000'000), "its first 2 seconds");
  EXPECT_EQ(KeptText(1'999'999), "its first second");
  EXPECT_EQ(KeptText(1'000'000), "its first second");
  EXPECT_EQ(KeptText(999'999), "less than a second");
  EXPECT_EQ(KeptText(-1), "less than a second");
}

} // namespace
