// The reader of a skin file: extracts the "SKINDATA.SK2" member and keeps its
// chained entries as named bitmaps, integers, Booleans and texts. Entries that
// name the same picture data share one decoded picture, and everything a
// skin's entries keep together stays within SkinBudgetBytes.
#pragma once

#include "Bitmap.h"

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <utility>
#include <vector>

class Tsk2SkinFileReader {
public:
  // An empty reader, not ready.
  Tsk2SkinFileReader() = default;
  // Loads the file at once; a file that is no skin archive raises
  // Exception("Failed to read skin file!").
  Tsk2SkinFileReader(const std::string& AFileName, const std::string& APassword);
  Tsk2SkinFileReader(const Tsk2SkinFileReader&) = delete;
  Tsk2SkinFileReader& operator=(const Tsk2SkinFileReader&) = delete;

  // The reader stays not ready when the member is encrypted and the password
  // is missing or wrong, or when the member does not decode whole or does
  // not match its CRC-32.
  void Load(const std::string& AFileName, const std::string& APassword);

  // Parses an extracted member. A chain that leaves the member, or a bitmap
  // that is no BMP file, raises Exception("Failed to read skin file!"); an
  // entry that would take the skin past SkinBudgetBytes raises an Exception
  // that names the entry and the limit, and memory running out raises
  // SkinOutOfMemory.
  void LoadMember(std::span<const uint8_t> AMember);

  bool Ready() const { return FReady; }
  // Why the last Load left the reader not ready, when the archive said more
  // than that the member was not extracted; else empty.
  const std::string& NotReadyReason() const { return FNotReadyReason; }

  // Lookups ignore letter case; the first entry of a name wins.
  const TBitmap* GetBitmap(const std::string& AName) const; // borrowed; null when absent
  int GetInt(const std::string& AName) const;               // -1 when absent
  int GetBool(const std::string& AName) const;              // 0 when absent

  size_t BitmapCount() const { return FBitmaps.size(); }
  size_t IntCount() const { return FInts.size(); }
  size_t BoolCount() const { return FBools.size(); }
  size_t TextCount() const { return FTexts.size(); }

private:
  void Clear();
  void ReadChain(std::span<const uint8_t> AMember);

  // Entries that name the same data hold the same picture.
  std::vector<std::pair<std::string, std::shared_ptr<const TBitmap>>> FBitmaps;
  std::vector<std::pair<std::string, int32_t>> FInts;
  std::vector<std::pair<std::string, int>> FBools;
  std::vector<std::pair<std::string, std::string>> FTexts;
  bool FReady = false;
  std::string FNotReadyReason;
};

// The member that holds a skin's entries.
inline constexpr const char* SkinMemberName = "SKINDATA.SK2";

// The most bytes a skin's entries may keep together: each decoded picture's
// pixels (32 bits each) and its own cost, each text's bytes, and each
// entry's place in the reader's lists (two pictures of 4000 x 4000; the
// main window's skin keeps under 1 MB). The member's own bound does not
// bound them: one picture's or text's data may be named by any number of
// entries, or by entries that each name it with a byte more, and a million
// entries fit in it when they overlap.
inline constexpr int64_t SkinBudgetBytes = int64_t{1} << 27;

// Why a skin was not taken, as the file theme's answer gives it.
inline constexpr const char* SkinReadFailure = "Failed to read skin file!";
inline constexpr const char* SkinOutOfMemory = "Out of memory reading skin file";
inline constexpr const char* SkinNotExtracted =
    "Skin data cannot be extracted: wrong or missing password, damaged data, or more than "
    "16 MiB";
// Followed by the reader's NotReadyReason.
inline constexpr const char* SkinNotExtractedBecause = "Skin data cannot be extracted: ";
