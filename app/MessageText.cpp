// Texts for the user's messages (see MessageText.h).
#include "MessageText.h"

#include <QTextBoundaryFinder>

namespace {

// The last boundary of AType at or before AMax, after the start; 0 when none.
int LastBoundary(const QString& AText, QTextBoundaryFinder::BoundaryType AType, int AMax) {
  QTextBoundaryFinder finder(AType, AText);
  finder.setPosition(AMax);
  if (!finder.isAtBoundary()) finder.toPreviousBoundary();
  // A word's end, not the start of the next one: blanks before it go too.
  int at = std::max(0, static_cast<int>(finder.position()));
  while (at > 0 && AText[at - 1].isSpace())
    --at;
  return at;
}

} // namespace

QString ShortenedText(const QString& AText, int AMaxCharacters) {
  if (AText.size() <= AMaxCharacters) return AText;
  int at = LastBoundary(AText, QTextBoundaryFinder::Word, AMaxCharacters);
  if (at == 0) at = LastBoundary(AText, QTextBoundaryFinder::Grapheme, AMaxCharacters);
  // One letter longer than the whole room (a letter under thousands of
  // marks): the letter alone stands for it.
  if (at == 0) at = AText[0].isHighSurrogate() && AText.size() > 1 ? 2 : 1;
  return AText.left(at) + "...";
}

std::string QuotedText(const QString& AText, int AMaxCharacters) {
  std::string quoted(1, '"');
  quoted += ShortenedText(AText, AMaxCharacters).toStdString();
  quoted += '"';
  return quoted;
}

namespace {

// The longest line of a message, in characters: what a message box shows
// without wrapping a path into many lines.
constexpr int kMaxLine = 160;

} // namespace

std::string FailureMessage(const std::string& AWhat, const std::string& AReason) {
  const auto shortened = [](const std::string& ALine) {
    return ShortenedText(QString::fromStdString(ALine), kMaxLine).toStdString();
  };
  return AReason.empty() ? shortened(AWhat) : shortened(AWhat) + ":\r\n" + shortened(AReason);
}

std::string KeptText(int64_t AMicroseconds) {
  const int64_t seconds = std::max<int64_t>(AMicroseconds, 0) / 1000000;
  if (seconds == 0) return "less than a second";
  if (seconds == 1) return "its first second";
  return "its first " + std::to_string(seconds) + " seconds";
}
