// BMP decoding and encoding for skin pictures. Sizes and offsets in the file
// are checked against the file's length before any pixel is read.
#include "BmpFile.h"

#include "SkinColor.h"

#include <cstring>

namespace {

// 2^24 = 16,777,216 pixels at most. This also keeps each side within int for the casts in LoadBmp.
constexpr int64_t MaxPixels = int64_t{1} << 24;

// Values in the file are little-endian.
uint16_t U16(const uint8_t* p) {
  return static_cast<uint16_t>(p[0] | (p[1] << 8));
}
uint32_t U32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
         (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

// Scales a masked field to 8 bits.
uint8_t Field(uint32_t AValue, uint32_t AMask) {
  // A zero mask gives a zero channel. It also keeps the shift loop below from running forever.
  if (AMask == 0) return 0;
  int shift = 0;
  while (((AMask >> shift) & 1) == 0)
    ++shift;
  int bits = 0;
  // Only the run of set bits starting at the lowest one counts; bits above a gap are ignored.
  while (shift + bits < 32 && ((AMask >> (shift + bits)) & 1))
    ++bits;
  const uint32_t v = (AValue & AMask) >> shift;
  const uint32_t max = bits >= 32 ? 0xFFFFFFFFu : (1u << bits) - 1;
  // Rounds to the nearest value. With the 5-bit mask 0x7C00, a field of 31 gives (7905+15)/31 =
  // 255 and a field of 16 gives (4080+15)/31 = 132.
  return static_cast<uint8_t>((uint64_t{v} * 255 + max / 2) / max);
}

void PutLE16(std::vector<uint8_t>& AOut, uint32_t AValue) {
  AOut.push_back(static_cast<uint8_t>(AValue));
  AOut.push_back(static_cast<uint8_t>(AValue >> 8));
}
void PutLE32(std::vector<uint8_t>& AOut, uint32_t AValue) {
  PutLE16(AOut, AValue & 0xFFFF);
  PutLE16(AOut, AValue >> 16);
}

// The fields of the file and info headers that decoding needs.
struct TBmpHeader {
  uint32_t PixelOffset = 0;
  uint32_t HeaderSize = 0;
  int64_t Width = 0;
  int64_t Height = 0;
  bool TopDown = false;
  int Bpp = 0;
  uint32_t Compression = 0;
  uint32_t ColorsUsed = 0;
  int PaletteEntrySize = 4;
};

bool ReadHeader(std::span<const uint8_t> AFile, TBmpHeader& AHeader) {
  const size_t size = AFile.size();
  const uint8_t* f = AFile.data();
  // 14 bytes of file header, plus the smallest info header of 12 bytes.
  if (size < 14 + 12 || f[0] != 'B' || f[1] != 'M') return false;
  AHeader.PixelOffset = U32(f + 10);
  AHeader.HeaderSize = U32(f + 14);
  // The info header must fit inside the file. size is at least 26 here, so size - 14 cannot wrap.
  if (AHeader.HeaderSize < 12 || AHeader.HeaderSize > size - 14) return false;
  // The 12-byte core header has 16-bit sides and 3-byte palette entries.
  if (AHeader.HeaderSize == 12) {
    AHeader.Width = U16(f + 18);
    AHeader.Height = static_cast<int16_t>(U16(f + 20));
    AHeader.Bpp = U16(f + 24);
    AHeader.PaletteEntrySize = 3;
  } else {
    // Sizes from 13 to 39 are rejected. A header of 40 or more bytes holds every field read below.
    if (AHeader.HeaderSize < 40) return false;
    AHeader.Width = static_cast<int32_t>(U32(f + 18));
    AHeader.Height = static_cast<int32_t>(U32(f + 22));
    AHeader.Bpp = U16(f + 28);
    AHeader.Compression = U32(f + 30);
    AHeader.ColorsUsed = U32(f + 46);
  }
  AHeader.TopDown = AHeader.Height < 0;
  // A negative height means the rows are stored top down. The value is held in int64, so negating
  // INT32_MIN does not overflow.
  if (AHeader.TopDown) AHeader.Height = -AHeader.Height;
  // Both sides fit in int32, so their product cannot overflow int64.
  return AHeader.Width > 0 && AHeader.Height > 0 && AHeader.Width * AHeader.Height <= MaxPixels;
}

} // namespace

bool BmpSize(std::span<const uint8_t> AFile, int& AWidth, int& AHeight) {
  TBmpHeader header;
  if (!ReadHeader(AFile, header)) return false;
  AWidth = static_cast<int>(header.Width);
  AHeight = static_cast<int>(header.Height);
  return true;
}

bool LoadBmp(std::span<const uint8_t> AFile, TBitmap& ABitmap) {
  const size_t size = AFile.size();
  const uint8_t* f = AFile.data();
  TBmpHeader header;
  if (!ReadHeader(AFile, header)) return false;
  const uint32_t pixelOffset = header.PixelOffset;
  const uint32_t headerSize = header.HeaderSize;
  const int64_t width = header.Width;
  const int64_t height = header.Height;
  const bool topDown = header.TopDown;
  const int bpp = header.Bpp;
  const uint32_t compression = header.Compression;
  const uint32_t colorsUsed = header.ColorsUsed;
  const int paletteEntrySize = header.PaletteEntrySize;

  // Masks for 16 and 32 bits: from the header or the three words after it.
  uint32_t masks[3] = {0, 0, 0};
  if (compression == 3) {
    if (bpp != 16 && bpp != 32) return false;
    // With a 40-byte header, the three masks follow it at offset 54. Headers of 52 bytes or more
    // hold them at those same offsets.
    const size_t at = headerSize >= 52 ? 14 + 40 : 14 + headerSize;
    if (at + 12 > size) return false;
    for (int i = 0; i < 3; ++i)
      masks[i] = U32(f + at + 4 * i);
  } else if (compression != 0) {
    // Any other compression, run-length coding included, is rejected.
    return false;
  } else if (bpp == 16) {
    // Without masks, 16 bits means 5 bits each of red, green and blue.
    masks[0] = 0x7C00;
    masks[1] = 0x03E0;
    masks[2] = 0x001F;
  } else if (bpp == 32) {
    masks[0] = 0x00FF0000;
    masks[1] = 0x0000FF00;
    masks[2] = 0x000000FF;
  }

  std::vector<uint32_t> palette;
  if (bpp <= 8) {
    if (bpp != 1 && bpp != 4 && bpp != 8) return false;
    // Example: 8 bits per pixel with ColorsUsed 0 (or above 256) gives 256 entries.
    uint32_t count = colorsUsed == 0 || colorsUsed > (1u << bpp) ? (1u << bpp) : colorsUsed;
    const size_t at = 14 + headerSize;
    // at is at most size, because HeaderSize was bounded by size - 14. The palette is cut to the
    // entries the file holds; indexes past it give black.
    const size_t available = (size - at) / paletteEntrySize;
    if (count > available) count = static_cast<uint32_t>(available);
    palette.resize(count);
    for (uint32_t i = 0; i < count; ++i) {
      const uint8_t* e = f + at + i * paletteEntrySize;
      // Entries are stored blue, green, red.
      palette[i] = PackPixel(e[2], e[1], e[0]);
    }
  } else if (bpp != 16 && bpp != 24 && bpp != 32) {
    return false;
  }

  // Rows are padded to 4 bytes: 3 pixels at 24 bits give (72+31)/32*4 = 12 bytes.
  const uint64_t stride = ((static_cast<uint64_t>(width) * bpp + 31) / 32) * 4;
  // Dividing rather than multiplying stride by height avoids overflow. stride is never 0, because
  // width and bpp are positive.
  if (pixelOffset > size || (size - pixelOffset) / stride < static_cast<uint64_t>(height))
    return false;

  const int w = static_cast<int>(width);
  const int h = static_cast<int>(height);
  ABitmap.SetSize(w, h, 32);
  for (int y = 0; y < h; ++y) {
    // Rows stored bottom up put the file's last row at y = 0.
    const uint8_t* row = f + pixelOffset + stride * static_cast<uint64_t>(topDown ? y : h - 1 - y);
    auto* out = reinterpret_cast<uint32_t*>(ABitmap.ScanLine(y));
    for (int x = 0; x < w; ++x) {
      uint32_t pixel = 0;
      switch (bpp) {
      case 1:
      case 4:
      case 8: {
        const int bitPos = x * bpp;
        // The highest bits come first. Example: 4 bits, x = 3 gives bitPos 12, byte 1 and a shift
        // of 0, so the low nibble.
        const int index = (row[bitPos / 8] >> (8 - bpp - bitPos % 8)) & ((1 << bpp) - 1);
        pixel = static_cast<size_t>(index) < palette.size() ? palette[index] : PackPixel(0, 0, 0);
        break;
      }
      case 16: {
        const uint32_t v = U16(row + 2 * x);
        pixel = PackPixel(Field(v, masks[0]), Field(v, masks[1]), Field(v, masks[2]));
        break;
      }
      case 24:
        pixel = PackPixel(row[3 * x + 2], row[3 * x + 1], row[3 * x]);
        break;
      // Only 32 bits per pixel reaches here, since every other depth was rejected above.
      default: {
        const uint32_t v = U32(row + 4 * x);
        pixel = PackPixel(Field(v, masks[0]), Field(v, masks[1]), Field(v, masks[2]));
        break;
      }
      }
      out[x] = pixel;
    }
  }
  return true;
}

std::vector<uint8_t> SaveBmp(const TBitmap& ABitmap) {
  const int w = ABitmap.Width();
  const int h = ABitmap.Height();
  // The output is always 24-bit and uncompressed, with the 40-byte header, so the pixels start at
  // 54.
  const uint32_t stride = static_cast<uint32_t>(TBitmap::RowStride(w, 24));
  const uint32_t imageSize = stride * static_cast<uint32_t>(h);
  std::vector<uint8_t> out;
  out.reserve(54 + imageSize);
  out.push_back('B');
  out.push_back('M');
  PutLE32(out, 54 + imageSize);
  PutLE32(out, 0);
  PutLE32(out, 54);
  PutLE32(out, 40);
  PutLE32(out, static_cast<uint32_t>(w));
  // A positive height means rows bottom up, which is why the loop below starts at h - 1.
  PutLE32(out, static_cast<uint32_t>(h));
  PutLE16(out, 1);
  PutLE16(out, 24);
  PutLE32(out, 0);
  PutLE32(out, imageSize);
  // 2835 pixels per metre is 72 per inch (72 / 0.0254 ≈ 2835).
  PutLE32(out, 2835);
  PutLE32(out, 2835);
  PutLE32(out, 0);
  PutLE32(out, 0);
  const int inBytes = ABitmap.BitsPerPixel() / 8;
  for (int y = h - 1; y >= 0; --y) {
    const uint8_t* row = ABitmap.ScanLine(y);
    for (int x = 0; x < w; ++x) {
      // The first three bytes of each source pixel are copied in their memory order.
      out.push_back(row[inBytes * x]);
      out.push_back(row[inBytes * x + 1]);
      out.push_back(row[inBytes * x + 2]);
    }
    // Zero bytes pad each row up to stride.
    for (uint32_t pad = static_cast<uint32_t>(w) * 3; pad < stride; ++pad)
      out.push_back(0);
  }
  return out;
}
