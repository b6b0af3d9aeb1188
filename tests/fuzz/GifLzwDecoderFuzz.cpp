// Fuzz target for the LZW image-data decoder. The first four bytes choose
// the frame (width, height, interlacing) and a part of it to keep (from a
// corner to the frame's far corner); the rest is image data. The part kept
// must be that part of the whole decode, with the same warnings, the same
// error and the stream left at the same place. Whatever decodes is coded
// again with both frame coders and must decode to the same pixels.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "GIFException.h"
#include "GIFImageData.h"

namespace {

std::vector<uint8_t> RoundTrip(const std::vector<uint8_t>& APixels, int AWidth, int AHeight,
                               bool AInterlaced, TGIFCompression ACompression) {
  TGIFMemoryStream coded;
  WriteImageData(coded, APixels.data(), AWidth, AHeight, AInterlaced, 8, 256, ACompression);
  coded.SetPosition(0);
  return ReadImageData(coded, static_cast<size_t>(AWidth), static_cast<size_t>(AHeight),
                       AInterlaced, 0, nullptr);
}

struct TDecoded {
  std::vector<uint8_t> Pixels;
  std::vector<std::string> Warnings;
  std::string Error;
  int64_t End = 0;
};

TDecoded Decode(const uint8_t* AData, size_t ASize, size_t AWidth, size_t AHeight, bool AInterlaced,
                const TLZWClip& AClip) {
  TDecoded decoded;
  TGIFMemoryStream stream(AData, ASize);
  try {
    decoded.Pixels = ReadImageData(
        stream, AWidth, AHeight, AInterlaced, 0,
        [&](const std::string& AMessage) { decoded.Warnings.push_back(AMessage); }, AClip);
  } catch (const GIFException& AError) {
    decoded.Error = AError.what();
  }
  decoded.End = stream.Position();
  return decoded;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* AData, size_t ASize) {
  if (ASize < 4) return 0;
  const size_t width = 1 + AData[0] + ((AData[1] & 1) << 8);
  const size_t height = 1 + AData[2];
  const bool interlaced = (AData[3] & 1) != 0;
  const TLZWClip clip{(AData[1] >> 1) % width, (AData[3] >> 1) % height,
                      width - (AData[1] >> 1) % width, height - (AData[3] >> 1) % height};
  const TDecoded whole =
      Decode(AData + 4, ASize - 4, width, height, interlaced, {0, 0, width, height});
  const TDecoded part = Decode(AData + 4, ASize - 4, width, height, interlaced, clip);
  if (part.Error != whole.Error || part.Warnings != whole.Warnings || part.End != whole.End)
    __builtin_trap();
  if (!whole.Error.empty()) return 0;
  for (size_t y = 0; y < clip.Height; ++y)
    for (size_t x = 0; x < clip.Width; ++x)
      if (part.Pixels[y * clip.Width + x] != whole.Pixels[(clip.Top + y) * width + clip.Left + x])
        __builtin_trap();
  for (TGIFCompression compression : {TGIFCompression::ccLZW, TGIFCompression::ccRLE})
    if (RoundTrip(whole.Pixels, static_cast<int>(width), static_cast<int>(height), interlaced,
                  compression) != whole.Pixels)
      __builtin_trap();
  return 0;
}
