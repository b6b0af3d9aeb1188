// Language files (see LanguageFile.h).
#include "LanguageFile.h"

#include "BoundedFile.h"

#include <algorithm>
#include <sstream>

namespace {

// Lower-cases only the ASCII letters A to Z, byte by byte, so UTF-8 sequences in section and key
// names pass unchanged; the cast to unsigned char keeps bytes above 127 out of the comparison's
// sign.
std::string Lower(std::string AText) {
  std::transform(AText.begin(), AText.end(), AText.begin(), [](unsigned char c) {
    return static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  });
  return AText;
}

// All blanks gives an empty string; otherwise the slice from the first to the last non-blank, e.g.
// " a b\r" gives "a b", so lines ending in CRLF lose the carriage return here.
std::string Trim(const std::string& AText) {
  const char* blanks = " \t\r\n";
  const size_t first = AText.find_first_not_of(blanks);
  if (first == std::string::npos) return {};
  return AText.substr(first, AText.find_last_not_of(blanks) - first + 1);
}

} // namespace

// A missing file leaves both the sections and the refusal empty, so it reads like an empty file
// with no message; the other failing states set the refusal and parse nothing.
TLanguageFile::TLanguageFile(const std::string& AFileName) {
  const TBoundedFile file = ReadBoundedFile(AFileName, kMaxFileSize);
  const auto refuse = [&](const std::string& AWhy) {
    FRefusal = "The language file " + AFileName + " " + AWhy + ": it is not applied.";
  };
  switch (file.State) {
  case TBoundedState::Missing:
    return;
  case TBoundedState::NotRegular:
    refuse("is not a regular file");
    return;
  case TBoundedState::TooLarge:
    refuse("is larger than the " + std::to_string(kMaxFileSize) +
           " bytes a language file may hold");
    return;
  case TBoundedState::Read:
    Parse(file.Text);
    return;
  }
}

TLanguageFile TLanguageFile::FromText(const std::string& AText) {
  TLanguageFile file;
  file.Parse(AText);
  return file;
}

void TLanguageFile::Parse(const std::string& AText) {
  std::string text = AText;
  if (text.compare(0, 3, "\xEF\xBB\xBF") == 0) text.erase(0, 3);
  std::istringstream lines(text);
  std::string line;
  // Null until a first new section header: key lines before any header, or under a repeated one,
  // are skipped.
  std::map<std::string, std::string>* section = nullptr;
  while (std::getline(lines, line)) {
    const std::string trimmed = Trim(line);
    if (trimmed.empty() || trimmed[0] == ';') continue;
    if (trimmed[0] == '[') {
      const size_t close = trimmed.find(']');
      if (close == std::string::npos) continue;
      // A section that comes again adds nothing: the first one is read.
      const std::string name = Lower(Trim(trimmed.substr(1, close - 1)));
      section = FSections.count(name) ? nullptr : &FSections[name];
      continue;
    }
    const size_t equals = trimmed.find('=');
    if (!section || equals == std::string::npos) continue;
    std::string value = Trim(trimmed.substr(equals + 1));
    // Only a matching pair is removed: "Hi" in double quotes gives Hi, a double quote closed by a
    // single one stays as written, and a lone quote character is kept.
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
        value.back() == value.front())
      value = value.substr(1, value.size() - 2);
    section->emplace(Lower(Trim(trimmed.substr(0, equals))), value); // the first one stays
  }
}

std::optional<std::string> TLanguageFile::Read(const std::string& ASection,
                                               const std::string& AKey) const {
  // Both names are lower-cased as Parse stored them, so "Translations" and "TRANSLATIONS" find the
  // same section.
  const auto section = FSections.find(Lower(ASection));
  if (section == FSections.end()) return std::nullopt;
  const auto value = section->second.find(Lower(AKey));
  if (value == section->second.end()) return std::nullopt;
  return value->second;
}
