// Skin members of a few kilobytes once compressed that ask the reader for far
// more than they hold: one 4000 x 4000 1-bit picture (2 MB of zeros, which
// Deflate keeps in 2 KB) named by many entries, made byte for byte as
// tests/fuzz/make-skin-corpora writes them for the fuzz targets' seeds.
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

// AEntries bitmap entries "PICTURE0", "PICTURE1", ... that all name the one
// picture behind them. With ADistinct each names it with one byte more than
// the entry before (bytes the BMP reader does not read), so that no two
// entries name the same data.
inline std::vector<uint8_t> SharedPictureMember(int AEntries, bool ADistinct) {
  constexpr uint32_t headerSize = 24, entrySize = 77;
  const std::vector<uint8_t> bmp = BlackBmp();
  std::vector<uint8_t> out = {'T', 'A', 'R', 'V', 'E', 'L', 'I', 'N', '_', 'S', 'K', '2'};
  Put32(out, headerSize);
  Put32(out, 2);
  Put32(out, headerSize);
  const uint32_t data = headerSize + entrySize * static_cast<uint32_t>(AEntries + 1);
  auto entry = [&](const std::string& AName, uint8_t AKind, uint32_t AOffset, uint32_t ASize,
                   uint32_t ANext) {
    std::string name = AName;
    name.resize(64, '\0');
    out.insert(out.end(), name.begin(), name.end());
    out.push_back(AKind);
    Put32(out, AOffset);
    Put32(out, ASize);
    Put32(out, ANext);
  };
  for (int i = 0; i < AEntries; ++i) {
    const uint32_t size = static_cast<uint32_t>(bmp.size()) + (ADistinct ? i : 0);
    entry("PICTURE" + std::to_string(i), 0, data, size,
          headerSize + entrySize * static_cast<uint32_t>(i + 1));
  }
  entry("", 2, 0, 0, 0);
  out.insert(out.end(), bmp.begin(), bmp.end());
  if (ADistinct) out.resize(out.size() + static_cast<size_t>(AEntries), 0);
  return out;
}

} // namespace hostile_skin
