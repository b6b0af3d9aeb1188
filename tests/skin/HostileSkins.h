// Skin members of a few kilobytes once compressed that ask the reader for far
// more than they hold: one 4000 x 4000 1-bit picture (2 MB of zeros, which
// Deflate keeps in 2 KB) named by many entries, one text of 16 MiB named by
// two thousand entries, made byte for byte as tests/fuzz/make-skin-corpora
// writes them for the fuzz targets' seeds; and hundreds of thousands of
// one-pixel pictures in overlapping entries.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace hostile_skin {

inline void Put32(std::vector<uint8_t>& AOut, uint32_t AValue) {
  for (int i = 0; i < 4; ++i)
    AOut.push_back(static_cast<uint8_t>(AValue >> (8 * i)));
}

inline void Put16(std::vector<uint8_t>& AOut, uint32_t AValue) {
  AOut.push_back(static_cast<uint8_t>(AValue));
  AOut.push_back(static_cast<uint8_t>(AValue >> 8));
}

// A black 4000 x 4000 BMP of 1 bit per pixel: 2,000,062 bytes.
inline std::vector<uint8_t> BlackBmp() {
  constexpr uint32_t side = 4000, stride = 500, pixels = stride * side;
  std::vector<uint8_t> out = {'B', 'M'};
  Put32(out, 62 + pixels);
  Put32(out, 0);
  Put32(out, 62);
  Put32(out, 40);
  Put32(out, side);
  Put32(out, side);
  Put16(out, 1);
  Put16(out, 1);
  Put32(out, 0);
  Put32(out, pixels);
  Put32(out, 2835);
  Put32(out, 2835);
  Put32(out, 2);
  Put32(out, 0);
  out.insert(out.end(), {0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0});
  out.resize(out.size() + pixels, 0);
  return out;
}

// The header of a member whose first entry lies at AFirst.
inline std::vector<uint8_t> MemberHeader(uint32_t AFirst) {
  std::vector<uint8_t> out = {'T', 'A', 'R', 'V', 'E', 'L', 'I', 'N', '_', 'S', 'K', '2'};
  Put32(out, 24);
  Put32(out, 2);
  Put32(out, AFirst);
  return out;
}

inline void PutEntry(std::vector<uint8_t>& AOut, const std::string& AName, uint8_t AKind,
                     uint32_t AOffset, uint32_t ASize, uint32_t ANext) {
  std::string name = AName;
  name.resize(64, '\0');
  AOut.insert(AOut.end(), name.begin(), name.end());
  AOut.push_back(AKind);
  Put32(AOut, AOffset);
  Put32(AOut, ASize);
  Put32(AOut, ANext);
}

// AEntries text entries "TEXT0", "TEXT1", ... that all name one text of
// zeros, which fills the member up to the bound of what a member may hold
// (16 MiB): 2048 entries ask for 32 GiB.
inline std::vector<uint8_t> SharedTextMember(int AEntries) {
  constexpr uint32_t headerSize = 24, entrySize = 77, memberSize = 16u << 20;
  const uint32_t data = headerSize + entrySize * static_cast<uint32_t>(AEntries + 1);
  std::vector<uint8_t> out = MemberHeader(headerSize);
  for (int i = 0; i < AEntries; ++i)
    PutEntry(out, "TEXT" + std::to_string(i), 3, data, memberSize - data,
             headerSize + entrySize * static_cast<uint32_t>(i + 1));
  PutEntry(out, "", 2, 0, 0, 0);
  out.resize(memberSize, 0);
  return out;
}

// AEntries bitmap entries, each naming a white 1 x 1 picture with one byte
// more than the entry before (so that no two share it), 16 bytes apart: each
// entry's kind, offsets and size lie in the entry four places on, and its
// name is empty. A 16 MiB member holds a million of them.
inline std::vector<uint8_t> OnePixelPicturesMember(int AEntries) {
  std::vector<uint8_t> bmp = {'B', 'M'};
  Put32(bmp, 58);
  Put32(bmp, 0);
  Put32(bmp, 54);
  for (const uint32_t value : {40u, 1u, 1u})
    Put32(bmp, value);
  Put16(bmp, 1);
  Put16(bmp, 24);
  for (const uint32_t value : {0u, 4u, 2835u, 2835u, 0u, 0u, 0x00FFFFFFu})
    Put32(bmp, value);
  const uint32_t first = 24 + static_cast<uint32_t>(bmp.size());
  std::vector<uint8_t> out = MemberHeader(first);
  out.insert(out.end(), bmp.begin(), bmp.end());
  out.resize(first + 16 * static_cast<size_t>(AEntries + 5), 0);
  auto put32 = [](uint8_t* AAt, uint32_t AValue) {
    for (int b = 0; b < 4; ++b)
      AAt[b] = static_cast<uint8_t>(AValue >> (8 * b));
  };
  for (int i = 0; i <= AEntries; ++i) {
    // Entry i (the last one the terminator) reads its fields from record i + 4.
    uint8_t* record = out.data() + first + 16 * static_cast<size_t>(i + 4);
    const bool last = i == AEntries;
    record[0] = last ? 2 : 0;
    put32(record + 1, last ? 0 : 24);
    put32(record + 5, last ? 0 : static_cast<uint32_t>(bmp.size()) + static_cast<uint32_t>(i));
    put32(record + 9, last ? 0 : first + 16 * static_cast<uint32_t>(i + 1));
  }
  return out;
}

// AEntries bitmap entries "PICTURE0", "PICTURE1", ... that all name the one
// picture behind them. With ADistinct each names it with one byte more than
// the entry before (bytes the BMP reader does not read), so that no two
// entries name the same data.
inline std::vector<uint8_t> SharedPictureMember(int AEntries, bool ADistinct) {
  constexpr uint32_t headerSize = 24, entrySize = 77;
  const std::vector<uint8_t> bmp = BlackBmp();
  std::vector<uint8_t> out = MemberHeader(headerSize);
  const uint32_t data = headerSize + entrySize * static_cast<uint32_t>(AEntries + 1);
  for (int i = 0; i < AEntries; ++i) {
    const uint32_t size = static_cast<uint32_t>(bmp.size()) + (ADistinct ? i : 0);
    PutEntry(out, "PICTURE" + std::to_string(i), 0, data, size,
             headerSize + entrySize * static_cast<uint32_t>(i + 1));
  }
  PutEntry(out, "", 2, 0, 0, 0);
  out.insert(out.end(), bmp.begin(), bmp.end());
  if (ADistinct) out.resize(out.size() + static_cast<size_t>(AEntries), 0);
  return out;
}

} // namespace hostile_skin
