// Texts for the user's messages (see MessageText.h).
#include "MessageText.h"

#include <QTextBoundaryFinder>

#include <vector>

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

std::vector<std::string> LinesOf(const std::string& AText) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start <= AText.size()) {
    size_t end = AText.find('\n', start);
    if (end == std::string::npos) end = AText.size();
    std::string line = AText.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.find_first_not_of(" \t") != std::string::npos) lines.push_back(line);
    start = end + 1;
  }
  return lines;
}

// A line of the engine's that tells which input failed ("video=0:audio=-1:
// Invalid argument / Invalid data found when processing input"): the error
// alone.
std::string WithoutEngineTerms(std::string ALine) {
  if (ALine.rfind("video=", 0) == 0 || ALine.rfind("audio=", 0) == 0) {
    const size_t colon = ALine.find(": ");
    if (colon != std::string::npos) ALine.erase(0, colon + 2);
  }
  if (const size_t details = ALine.find(" / "); details != std::string::npos) ALine.erase(details);
  return ALine;
}

} // namespace

std::string LibraryReason(const std::string& AEngineText) {
  const std::vector<std::string> lines = LinesOf(AEngineText);
  if (lines.empty()) return {};
  return lines.size() > 1 ? lines.front() : WithoutEngineTerms(lines.front());
}

std::string FailureMessage(const std::string& AWhat, const std::string& AEngineText) {
  const std::string reason = LibraryReason(AEngineText);
  const auto shortened = [](const std::string& ALine) {
    return ShortenedText(QString::fromStdString(ALine), kMaxLine).toStdString();
  };
  return reason.empty() ? shortened(AWhat) : shortened(AWhat) + ":\r\n" + shortened(reason);
}
