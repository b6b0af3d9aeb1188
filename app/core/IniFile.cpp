// The settings file class (see IniFile.h).
#include "IniFile.h"

#include "BoundedFile.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <new>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Walks the text one sequence at a time. The lead byte sets how many continuation bytes follow:
// none below 0x80, one for 0xC2..0xDF, two for 0xE0..0xEF and three for 0xF0..0xF4. Any other lead
// byte makes the text invalid, including a stray continuation byte or 0xC0/0xC1. An empty text is
// valid.
bool IsValidUtf8(const std::string& AText) {
  size_t i = 0;
  while (i < AText.size()) {
    const auto c = static_cast<unsigned char>(AText[i]);
    int follow = 0;
    if (c < 0x80)
      follow = 0;
    else if (c >= 0xC2 && c <= 0xDF)
      follow = 1;
    else if (c >= 0xE0 && c <= 0xEF)
      follow = 2;
    else if (c >= 0xF0 && c <= 0xF4)
      follow = 3;
    else
      return false;
    // The last continuation byte sits at i + follow, so a sequence that the end of the text cuts
    // off fails here.
    if (i + follow >= AText.size()) return false;
    for (int k = 1; k <= follow; ++k)
      if ((static_cast<unsigned char>(AText[i + k]) & 0xC0) != 0x80) return false;
    i += follow + 1;
  }
  return true;
}

// Encodes one code point in at most three bytes; its callers pass only table entries and Latin-1
// bytes, all below 0x10000. Example: 0xE9 gives 0xC0|3 = 0xC3, then 0x80|0x29 = 0xA9.
void AppendUtf8(std::string& AOut, uint32_t ACode) {
  if (ACode < 0x80) {
    AOut += static_cast<char>(ACode);
  } else if (ACode < 0x800) {
    AOut += static_cast<char>(0xC0 | (ACode >> 6));
    AOut += static_cast<char>(0x80 | (ACode & 0x3F));
  } else {
    AOut += static_cast<char>(0xE0 | (ACode >> 12));
    AOut += static_cast<char>(0x80 | ((ACode >> 6) & 0x3F));
    AOut += static_cast<char>(0x80 | (ACode & 0x3F));
  }
}

// Windows-1252's 0x80..0x9F; the rest of the upper half is Latin-1.
constexpr uint16_t kCp1252High[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

// Each input byte becomes exactly one character, so the character count equals the byte count.
// Bytes below 0x80 are copied, 0x80..0x9F go through the table, and 0xA0..0xFF are their own code
// points.
std::string Cp1252ToUtf8(const std::string& AText) {
  std::string out;
  // Only a hint: a byte of 0x80..0x9F may take three bytes.
  out.reserve(AText.size() * 2);
  for (const char ch : AText) {
    const auto c = static_cast<unsigned char>(ch);
    if (c < 0x80)
      out += ch;
    else if (c < 0xA0)
      AppendUtf8(out, kCp1252High[c - 0x80]);
    else
      AppendUtf8(out, c);
  }
  return out;
}

struct TKeyLine {
  std::string Key, Value;
};

// "key=value" split and trimmed; false for a line without "=".
bool SplitKeyLine(const std::string& ALine, TKeyLine& AOut) {
  // Splits at the first "=", so "a=b=c" has the key "a" and the value "b=c".
  const size_t eq = ALine.find('=');
  if (eq == std::string::npos) return false;
  AOut.Key = TrimBlanks(ALine.substr(0, eq));
  AOut.Value = TrimBlanks(ALine.substr(eq + 1));
  // One matching pair is removed after trimming: "\"a b\"" gives a b, while "\"a'" or a lone quote
  // stays as it is.
  if (AOut.Value.size() >= 2 && (AOut.Value.front() == '"' || AOut.Value.front() == '\'') &&
      AOut.Value.back() == AOut.Value.front())
    AOut.Value = AOut.Value.substr(1, AOut.Value.size() - 2);
  return true;
}

// The section a "[name]" line opens; false for other lines.
bool SectionOf(const std::string& ALine, std::string& AName) {
  const std::string line = TrimBlanks(ALine);
  // Text after "]" is ignored, so "[a] x" opens a. "[a" without "]" is no section line and does
  // not end the section before it.
  if (line.size() < 2 || line.front() != '[') return false;
  const size_t close = line.find(']');
  if (close == std::string::npos) return false;
  AName = TrimBlanks(line.substr(1, close - 1));
  return true;
}

// Only ";" opens a comment; a "#" line that holds "=" is read as a key line.
bool IsComment(const std::string& ALine) {
  const std::string line = TrimBlanks(ALine);
  return !line.empty() && line.front() == ';';
}

// Index range [begin, end) of the first section named ASection's body;
// false when there is none.
bool FindSection(const std::vector<std::string>& ALines, const std::string& ASection,
                 size_t& ABegin, size_t& AEnd) {
  std::string name;
  for (size_t i = 0; i < ALines.size(); ++i) {
    // The first section of that name wins; keys in a later section of the same name are never read
    // or rewritten.
    if (!SectionOf(ALines[i], name) || !SameText(name, ASection)) continue;
    ABegin = i + 1;
    AEnd = ABegin;
    // The body runs to the next section line or the end of the file, blank and comment lines
    // included.
    while (AEnd < ALines.size() && !SectionOf(ALines[AEnd], name))
      ++AEnd;
    return true;
  }
  return false;
}

bool FindKey(const std::vector<std::string>& ALines, size_t ABegin, size_t AEnd,
             const std::string& AKey, size_t& AAt, std::string& AValue) {
  TKeyLine kv;
  for (size_t i = ABegin; i < AEnd; ++i) {
    if (IsComment(ALines[i]) || !SplitKeyLine(ALines[i], kv)) continue;
    // The first matching key wins; later duplicates stay in the file untouched.
    if (SameText(kv.Key, AKey)) {
      AAt = i;
      AValue = kv.Value;
      return true;
    }
  }
  return false;
}

bool Lookup(const std::string& AFileName, const std::string& ASection, const std::string& AKey,
            std::string& AValue) {
  // Each lookup reads the file again; a missing or refused file has no lines, so the caller gets
  // its default.
  const std::vector<std::string> lines = TIniFile::ReadLines(AFileName);
  size_t begin = 0, end = 0, at = 0;
  return FindSection(lines, ASection, begin, end) && FindKey(lines, begin, end, AKey, at, AValue);
}

// Writes AText beside AFileName and renames it over the file; the file keeps
// its permissions. 0, or the errno of the step that failed (nothing is then
// changed).
int ReplaceFile(const std::string& AFileName, const std::string& AText) {
  // The temporary sits beside the file so that the rename below swaps them in one step; mkstemp
  // replaces the X's and creates the file exclusively.
  std::string temp = AFileName + ".XXXXXX";
  const int fd = mkstemp(temp.data());
  if (fd < 0) return errno;
  // An existing file lends its permission bits; a new one gets what a plain create would, 0666
  // less the umask.
  struct stat old {};
  mode_t mode = 0644;
  if (stat(AFileName.c_str(), &old) == 0)
    mode = old.st_mode & 07777;
  else {
    // The umask can only be read by setting it, so it is set to 0 and restored at once. Example:
    // umask 022 gives 0666 & ~022 = 0644.
    const mode_t mask = umask(0);
    umask(mask);
    mode = 0666 & ~mask;
  }
  int error = fchmod(fd, mode) == 0 ? 0 : errno;
  size_t done = 0;
  while (error == 0 && done < AText.size()) {
    const ssize_t n = write(fd, AText.data() + done, AText.size() - done);
    if (n < 0 && errno == EINTR) continue;
    // A write that stores nothing and reports no error would loop forever, so it counts as ENOSPC.
    if (n <= 0)
      error = n < 0 ? errno : ENOSPC;
    else
      done += static_cast<size_t>(n);
  }
  // The data reaches the disk before the rename, so the name never points at a file whose contents
  // are not yet stored.
  if (error == 0 && fsync(fd) != 0) error = errno;
  // A close error is kept only when no earlier step failed, so the first failure is the one
  // reported.
  if (close(fd) != 0 && error == 0) error = errno;
  if (error == 0 && rename(temp.c_str(), AFileName.c_str()) == 0) return 0;
  if (error == 0) error = errno;
  // Every failure ends here and removes the temporary; AFileName itself was never touched.
  unlink(temp.c_str());
  return error;
}

// The file's text as UTF-8: a leading byte-order mark is dropped, and text
// that is not valid UTF-8 is taken as Windows-1252.
std::string TextAsUtf8(std::string AText) {
  if (AText.compare(0, 3, "\xEF\xBB\xBF") == 0) AText.erase(0, 3);
  // The choice covers the whole file: one invalid sequence anywhere makes every byte above 0x7F
  // read as Windows-1252, valid UTF-8 parts included.
  return IsValidUtf8(AText) ? AText : Cp1252ToUtf8(AText);
}

// Counts every byte that is not a continuation byte (10xxxxxx). Example: "é=1" is C3 A9 3D 31,
// four bytes and three characters.
size_t CharacterCount(const std::string& AUtf8) {
  return static_cast<size_t>(std::count_if(AUtf8.begin(), AUtf8.end(), [](char c) {
    return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  }));
}

enum class TFileState { Missing, Read, Refused };

// Reads AFileName whole, as UTF-8, when it is a regular file within the
// bound; AReason (when given) says why a file is refused. Never blocks on a
// pipe and never reads more than the bound in bytes and one byte.
TFileState ReadSettingsText(const std::string& AFileName, std::string& AText,
                            std::string* AReason = nullptr) {
  // Cleared first so that Missing and Refused both leave an empty text.
  AText.clear();
  const std::string bound = std::to_string(TIniFile::kMaxCharacters);
  auto refuse = [&](const std::string& AWhy) {
    if (AReason) *AReason = AWhy;
    return TFileState::Refused;
  };
  // The byte bound only guards the read. A file within it may still hold too many characters, and
  // those are counted after the conversion below.
  TBoundedFile file = ReadBoundedFile(AFileName, TIniFile::kMaxFileBytes);
  switch (file.State) {
  case TBoundedState::Missing:
    return TFileState::Missing; // missing or unreadable: the defaults
  case TBoundedState::NotRegular:
    return refuse("is not a regular file");
  case TBoundedState::TooLarge:
    return refuse("holds " + std::to_string(file.Size) + " bytes, more than the " + bound +
                  " characters a settings file may hold");
  case TBoundedState::Read:
    break;
  }
  AText = TextAsUtf8(std::move(file.Text));
  // Example: 2 Mi bytes of ASCII pass the 4 Mi byte bound but are 2 Mi characters, more than
  // kMaxCharacters, and are refused here.
  if (const size_t characters = CharacterCount(AText); characters > TIniFile::kMaxCharacters) {
    AText.clear();
    return refuse("holds " + std::to_string(characters) + " characters, more than the " + bound +
                  " a settings file may hold");
  }
  return TFileState::Read;
}

// Adds 32 to ASCII A..Z and to Latin-1 0xC0..0xDE, giving their lower-case forms. 0xD7, the
// multiplication sign, lies in that range but is no letter and is left alone.
uint32_t FoldLatin(uint32_t ACode) {
  if (ACode >= 'A' && ACode <= 'Z') return ACode + 32;
  if (ACode >= 0xC0 && ACode <= 0xDE && ACode != 0xD7) return ACode + 32;
  return ACode;
}

// Next code point of UTF-8 text; an invalid byte stands for itself.
uint32_t NextCode(const std::string& AText, size_t& AAt) {
  // Only two-byte sequences are decoded, which covers Latin-1. Longer sequences and invalid bytes
  // come back byte by byte and so still compare exactly.
  const auto c = static_cast<unsigned char>(AText[AAt]);
  if (c >= 0xC2 && c <= 0xDF && AAt + 1 < AText.size()) {
    const auto d = static_cast<unsigned char>(AText[AAt + 1]);
    if ((d & 0xC0) == 0x80) {
      AAt += 2;
      // Example: "É" (C3 89) gives (3 << 6) | 9 = 0xC9, which FoldLatin turns into 0xE9, the value
      // "é" (C3 A9) decodes to.
      return ((c & 0x1F) << 6) | (d & 0x3F);
    }
  }
  ++AAt;
  return c;
}

} // namespace

// Every byte up to ' ' is a blank, so tabs, CR and other control bytes count too. Bytes of
// multi-byte UTF-8 are all 0x80 or more and are never trimmed.
std::string TrimBlanks(const std::string& AText) {
  size_t begin = 0, end = AText.size();
  while (begin < end && static_cast<unsigned char>(AText[begin]) <= ' ')
    ++begin;
  while (end > begin && static_cast<unsigned char>(AText[end - 1]) <= ' ')
    --end;
  return AText.substr(begin, end - begin);
}

bool SameText(const std::string& A, const std::string& B) {
  size_t i = 0, j = 0;
  while (i < A.size() && j < B.size())
    if (FoldLatin(NextCode(A, i)) != FoldLatin(NextCode(B, j))) return false;
  // Both texts must end together: "Video" against "Videos" is false.
  return i == A.size() && j == B.size();
}

bool TryStrToInt(const std::string& AText, int& AValue) {
  const std::string text = TrimBlanks(AText);
  size_t at = 0;
  bool negative = false;
  // At most one sign, placed before any "$" or "0x": "-$10" reads as -16, while "$-10" fails on
  // its "-".
  if (at < text.size() && (text[at] == '-' || text[at] == '+')) negative = text[at++] == '-';
  int base = 10;
  if (at < text.size() && text[at] == '$') {
    base = 16;
    ++at;
  } else if (at + 1 < text.size() && text[at] == '0' &&
             (text[at + 1] == 'x' || text[at + 1] == 'X')) {
    base = 16;
    at += 2;
  }
  // A sign or prefix without digits ("-", "$", "0x") fails here, and so does an empty or all-blank
  // text.
  if (at >= text.size()) return false;
  long long value = 0;
  for (; at < text.size(); ++at) {
    const char c = text[at];
    int digit;
    if (c >= '0' && c <= '9')
      digit = c - '0';
    else if (base == 16 && c >= 'a' && c <= 'f')
      digit = c - 'a' + 10;
    else if (base == 16 && c >= 'A' && c <= 'F')
      digit = c - 'A' + 10;
    else
      return false;
    // The limit below keeps value at most 0xFFFFFFFF before each step, so value * 16 + 15 fits in
    // long long.
    value = value * base + digit;
    // Hexadecimal spans the whole 32 bits ("$FFFFFFFF" is -1).
    if (value > (base == 16 ? 0xFFFFFFFFLL : static_cast<long long>(INT_MAX) + 1)) return false;
  }
  // Positive hexadecimal is taken as 32 raw bits: "$80000000" gives INT_MIN.
  if (base == 16 && !negative) {
    AValue = static_cast<int>(static_cast<uint32_t>(value));
    return true;
  }
  // Decimal may reach INT_MAX + 1 in the loop only so that "-2147483648" can be read; "2147483648"
  // fails here. Negative hex is checked the same way: "-$80000000" gives INT_MIN, while
  // "-$FFFFFFFF" fails.
  if (negative) value = -value;
  if (value < INT_MIN || value > INT_MAX) return false;
  AValue = static_cast<int>(value);
  return true;
}

namespace {

// The lines of a file's UTF-8 text.
std::vector<std::string> LinesOf(const std::string& AText) {
  // A final line break adds no empty line: "a\nb\n" and "a\nb" both give two lines, while "a\n\nb"
  // keeps its empty middle line.
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < AText.size()) {
    size_t end = AText.find('\n', start);
    if (end == std::string::npos) end = AText.size();
    std::string line = AText.substr(start, end - start);
    // Dropping one CR lets CRLF files split like LF ones; since writes end lines with "\n" only, a
    // rewritten file loses its CRs.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(std::move(line));
    start = end + 1;
  }
  return lines;
}

} // namespace

std::vector<std::string> TIniFile::ReadLines(const std::string& AFileName) {
  std::string text;
  if (ReadSettingsText(AFileName, text) != TFileState::Read) return {};
  return LinesOf(text);
}

std::string TIniFile::Refusal(const std::string& AFileName) {
  std::string text, reason;
  if (ReadSettingsText(AFileName, text, &reason) != TFileState::Refused) return {};
  return "The settings file " + AFileName + " " + reason +
         ": it is left as it is, and the recorder runs with its default settings.";
}

std::string TIniFile::ReadString(const std::string& ASection, const std::string& AKey,
                                 const std::string& ADefault) const {
  std::string value;
  return Lookup(FFileName, ASection, AKey, value) ? value : ADefault;
}

int TIniFile::ReadInteger(const std::string& ASection, const std::string& AKey,
                          int ADefault) const {
  int value = 0;
  // The string default is "", which TryStrToInt rejects, so a missing key and a non-numeric value
  // both give ADefault.
  return TryStrToInt(ReadString(ASection, AKey, ""), value) ? value : ADefault;
}

bool TIniFile::ReadBool(const std::string& ASection, const std::string& AKey, bool ADefault) const {
  // Any non-zero number is true, e.g. "2" or "-1"; text that is no number falls back to ADefault
  // through the integer default of 1 or 0.
  return ReadInteger(ASection, AKey, ADefault ? 1 : 0) != 0;
}

bool TIniFile::SectionExists(const std::string& ASection) const {
  size_t begin = 0, end = 0;
  return FindSection(ReadLines(FFileName), ASection, begin, end);
}

bool TIniFile::ValueExists(const std::string& ASection, const std::string& AKey) const {
  std::string value;
  return Lookup(FFileName, ASection, AKey, value);
}

bool TIniFile::Refuse(const std::string& ASection, const std::string& AKey,
                      const std::string& AReason, const std::string& AMessage) {
  if (FOnWriteRefused) FOnWriteRefused(TWriteRefusal{ASection, AKey, AReason, AMessage});
  return false;
}

namespace {

// AValue as a line holds it: a line break in a value would end up as a
// line of its own, and is made a blank.
std::string OneLine(std::string AValue) {
  // Example: "a\r\nb" becomes "a  b", with two blanks inside that a read keeps.
  for (char& c : AValue)
    if (c == '\r' || c == '\n') c = ' ';
  return AValue;
}

// Whether AKey of ASection in ALines reads as the line "AKey=AValue" would.
bool HoldsValue(const std::vector<std::string>& ALines, const std::string& ASection,
                const std::string& AKey, const std::string& AValue) {
  size_t begin = 0, end = 0, at = 0;
  std::string old;
  TKeyLine wanted;
  // The wanted value comes from splitting the very line SetKey would write, so both sides are
  // trimmed and unquoted alike. A stored Key = "abc" matches a write of "abc" or " abc ", and
  // nothing is written. Values compare exactly; only the key ignores case.
  return FindSection(ALines, ASection, begin, end) && FindKey(ALines, begin, end, AKey, at, old) &&
         SplitKeyLine(AKey + "=" + OneLine(AValue), wanted) && wanted.Value == old;
}

// ALines with AKey of ASection set to AValue.
void SetKey(std::vector<std::string>& ALines, const std::string& ASection, const std::string& AKey,
            const std::string& AValue) {
  size_t begin = 0, end = 0, at = 0;
  std::string old;
  const std::string line = AKey + "=" + OneLine(AValue);
  if (!FindSection(ALines, ASection, begin, end)) {
    // A new section goes at the end, after one blank line unless the file is empty or already ends
    // blank.
    if (!ALines.empty() && !TrimBlanks(ALines.back()).empty()) ALines.emplace_back();
    ALines.push_back("[" + ASection + "]");
    ALines.push_back(line);
  } else if (FindKey(ALines, begin, end, AKey, at, old)) {
    // The whole line is replaced, so the key takes this call's case and the value loses its
    // spacing and quotes.
    ALines[at] = line;
  } else {
    // After the section's last non-blank line, so a blank separator stays.
    size_t insert = end;
    while (insert > begin && TrimBlanks(ALines[insert - 1]).empty())
      --insert;
    ALines.insert(ALines.begin() + static_cast<std::ptrdiff_t>(insert), line);
  }
}

} // namespace

bool TIniFile::WriteString(const std::string& ASection, const std::string& AKey,
                           const std::string& AValue) {
  const std::string change = "the change of \"" + AKey + "\" in [" + ASection + "]";
  const std::string file = "The settings file " + FFileName;
  const std::string theFile = "the settings file " + FFileName;
  auto unwritable = [&](const std::string& AWhy) {
    return Refuse(ASection, AKey, theFile + " cannot be written (" + AWhy + ")",
                  file + " cannot be written (" + AWhy + "): " + change + " is not saved.");
  };
  try {
    // A refused file is left as it is.
    std::string old, reason;
    // A write reads the file by the same rules as a read, so a refused file is never overwritten.
    // A missing file starts with no lines and is created.
    const TFileState state = ReadSettingsText(FFileName, old, &reason);
    if (state == TFileState::Refused)
      return Refuse(ASection, AKey, theFile + " " + reason,
                    file + " " + reason + ": " + change + " is not saved.");
    std::vector<std::string> lines = LinesOf(old);
    // An unchanged value returns before anything is written, so even a read-only file accepts a
    // value it already holds.
    if (HoldsValue(lines, ASection, AKey, AValue)) return true;
    SetKey(lines, ASection, AKey, AValue);
    std::string text;
    // Each line ends with "\n", the last one too. Text that was read as Windows-1252 is written
    // back as UTF-8.
    for (const std::string& l : lines)
      text += l + "\n";
    // What would be refused when read back is not written.
    if (const size_t characters = CharacterCount(text); characters > kMaxCharacters) {
      // The new text is counted as a read would count it, so every saved file can be read again. A
      // file near the bound still takes changes that keep it within.
      const std::string hold = "would hold " + std::to_string(characters) +
                               " characters, more than the " + std::to_string(kMaxCharacters) +
                               " a settings file may hold";
      return Refuse(ASection, AKey, theFile + " " + hold,
                    file + " cannot take " + change + ": it " + hold +
                        ". Changes that make it larger are not saved.");
    }
    // On failure ReplaceFile leaves the old file whole; its errno becomes the user's text, e.g.
    // "Permission denied".
    if (const int error = ReplaceFile(FFileName, text); error != 0)
      return unwritable(std::strerror(error));
    return true;
  } catch (const std::bad_alloc&) {
    // Building the text or the line list can run out of memory; this is reported like a failed
    // write, and the file is unchanged.
    return unwritable("out of memory");
  }
}

bool TIniFile::WriteInteger(const std::string& ASection, const std::string& AKey, int AValue) {
  // Written in decimal, so a value read from "$FF" is stored back as "255".
  return WriteString(ASection, AKey, std::to_string(AValue));
}

bool TIniFile::WriteBool(const std::string& ASection, const std::string& AKey, bool AValue) {
  return WriteString(ASection, AKey, AValue ? "1" : "0");
}
