// The settings file class: a profile file read and written the way the
// recorder's settings always were. Sections and keys match without regard
// to case and the first match wins; values are trimmed and lose one pair of
// enclosing quotes; nothing is cached, so every call reads (or rewrites) the
// file; lines the class does not understand are kept. A write goes to a
// temporary file that then replaces the old one, so a failure leaves the old
// file whole; writes report failure by their result and never throw.
//
// The file is bounded: a settings file holds a few kilobytes, and reading a
// huge one on every call would cost minutes. The bound counts characters,
// not bytes: a file in the single-byte code page is written back as UTF-8,
// which changes its bytes but not its characters, so a file that is taken
// at start stays writable. A file of more than kMaxCharacters characters,
// or a name that is no regular file (a link to a device, a pipe), is
// refused: it reads as empty (every key its default) and is never written,
// so it is left as it is for its owner to look at.
//
// A write that cannot be made (the file would pass its bound, or cannot be
// written) leaves the file as it was and, besides its result, tells the
// handler given at construction why, in the words the user reads. A value
// the file holds already is not written again, so reading the settings and
// setting the controls to what they hold changes nothing and can fail at
// nothing.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

class TIniFile {
public:
  // 1 Mi characters: hundreds of times what the recorder's settings take.
  static constexpr size_t kMaxCharacters = 1 << 20;
  // No character takes more than four bytes of UTF-8.
  static constexpr size_t kMaxFileBytes = 4 * kMaxCharacters;

  // A write that was refused: which key, and why.
  struct TWriteRefusal {
    std::string Section, Key;
    // Why, naming the file, in the user's words without the key: "the
    // settings file F cannot be written (Permission denied)".
    std::string Reason;
    // The whole text, naming the file, the key and why.
    std::string Message;
  };
  using TWriteRefused = std::function<void(const TWriteRefusal& ARefusal)>;

  explicit TIniFile(std::string AFileName, TWriteRefused AOnWriteRefused = {})
      : FFileName(std::move(AFileName)), FOnWriteRefused(std::move(AOnWriteRefused)) {}

  const std::string& FileName() const { return FFileName; }

  // The value, or ADefault when the section or the key is missing. A key
  // that is present with an empty value reads as the empty text.
  std::string ReadString(const std::string& ASection, const std::string& AKey,
                         const std::string& ADefault) const;
  // Decimal, "$" + hex or "0x" + hex; anything else reads as ADefault.
  int ReadInteger(const std::string& ASection, const std::string& AKey, int ADefault) const;
  // Any non-zero integer is true.
  bool ReadBool(const std::string& ASection, const std::string& AKey, bool ADefault) const;
  bool SectionExists(const std::string& ASection) const;
  bool ValueExists(const std::string& ASection, const std::string& AKey) const;

  // False when the file cannot be written; the old file is then unchanged
  // and the handler is told why.
  bool WriteString(const std::string& ASection, const std::string& AKey, const std::string& AValue);
  bool WriteInteger(const std::string& ASection, const std::string& AKey, int AValue);
  // Stored as "1" or "0".
  bool WriteBool(const std::string& ASection, const std::string& AKey, bool AValue);

  // The file's lines as UTF-8: a file that is not valid UTF-8 is taken as
  // Windows-1252 text. A missing, unreadable or refused file has no lines.
  static std::vector<std::string> ReadLines(const std::string& AFileName);
  // Why AFileName is refused as a settings file (the one message the user
  // reads about it); empty when it is missing or may be used.
  static std::string Refusal(const std::string& AFileName);

private:
  bool Refuse(const std::string& ASection, const std::string& AKey, const std::string& AReason,
              const std::string& AMessage);

  std::string FFileName;
  TWriteRefused FOnWriteRefused;
};

// Integer text as the settings have always held it: optional sign, decimal,
// "$hex" or "0x hex"; false when the text is not wholly a number in range.
bool TryStrToInt(const std::string& AText, int& AValue);
// Equal without regard to case: ASCII and the Latin-1 letters (À..Þ and à..þ)
// fold, which covers the letters a settings key may hold.
bool SameText(const std::string& A, const std::string& B);
std::string TrimBlanks(const std::string& AText);
