// What the engine's error texts mean (see FFErrorMeaning.h). The engine
// words a failure as ErrorToString does, "what failed: the table's text",
// after the libraries' own first line (TLibAVErrorLines::WithCause) when
// they gave one, and a few of its texts point to its log.
#include "FFErrorMeaning.h"

#include "FFErrors.h"

namespace {

// What the engine adds after a reason of the libraries: where its log is.
const std::string kLogPointer =
    ". Please check error log message(reported by FFLogger) to find out more detail information.";

// The engine's words before the reason of a write that failed.
const char* const kWriting[] = {
    "av_interleaved_write_frame(): ",
    "Could not write header for output file #",
    "Error writing the trailer of output file #",
};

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

bool StartsWith(const std::string& AText, const std::string& APrefix) {
  return AText.compare(0, APrefix.size(), APrefix) == 0;
}

// The table's text at the end of ALine, after the engine's APrefix ends
// with ": " (the first such one at or after AFrom).
std::string TableText(const std::string& ALine, size_t AFrom = 0) {
  std::string text = ALine;
  if (text.size() >= kLogPointer.size() &&
      text.compare(text.size() - kLogPointer.size(), kLogPointer.size(), kLogPointer) == 0)
    text.erase(text.size() - kLogPointer.size());
  const size_t colon = text.find(": ", AFrom);
  return colon == std::string::npos ? text : text.substr(colon + 2);
}

// The filter graph's description in a line that names one; false for none.
bool GraphOf(const std::string& ALine, std::string& ADescription, size_t& AEnd) {
  const std::string opening = "the filter graph \"";
  const size_t start = ALine.find(opening);
  if (start == std::string::npos) return false;
  // The description may hold quotes: it ends at the last quote before the reason.
  const size_t end = ALine.rfind("\": ");
  if (end == std::string::npos || end < start + opening.size()) return false;
  ADescription = ALine.substr(start + opening.size(), end - start - opening.size());
  AEnd = end + 1;
  return true;
}

// The engine's own line (the last) read into AMeaning; its reason is the
// table's text after what failed.
void ReadEngineLine(const std::string& ALine, const std::vector<std::string>& ANames,
                    TEngineErrorMeaning& AMeaning) {
  for (const char* prefix : kWriting)
    if (StartsWith(ALine, prefix)) {
      AMeaning.Failure = TEngineFailure::Writing;
      AMeaning.Reason = TableText(ALine, std::string(prefix) == kWriting[0] ? 0 : 1);
      return;
    }
  size_t end = 0;
  if (GraphOf(ALine, AMeaning.Subject, end)) {
    AMeaning.Failure = TEngineFailure::FilterGraph;
    AMeaning.Reason = TableText(ALine, end);
    return;
  }
  for (const std::string& name : ANames)
    if (!name.empty() && StartsWith(ALine, name + ": ")) {
      AMeaning.Failure = TEngineFailure::File;
      AMeaning.Subject = name;
      AMeaning.Reason = ALine.substr(name.size() + 2);
      return;
    }
  AMeaning.Reason = TableText(ALine, ALine.size());
}

} // namespace

TEngineErrorMeaning EngineErrorMeaning(const std::string& AText,
                                       const std::vector<std::string>& ANames) {
  TEngineErrorMeaning meaning;
  const std::vector<std::string> lines = LinesOf(AText);
  if (lines.empty()) return meaning;
  ReadEngineLine(lines.back(), ANames, meaning);
  if (const int code = ErrorCodeOf(meaning.Reason); code < 0 && -code < 4096)
    meaning.SystemError = -code;
  // The table's details after " / " say the same again in other words.
  if (const size_t details = meaning.Reason.find(" / "); details != std::string::npos)
    meaning.Reason.erase(details);
  // The libraries' own first line is nearer the cause than the engine's.
  if (lines.size() > 1) meaning.Reason = lines.front();
  return meaning;
}
