// A watermark file's structure walk on arbitrary bytes, taken as each
// format the recorder knows (a TGA by its name): it reads without fault,
// never past the bytes, and what it says holds together: a size is whole
// or none, and a PNG reaches its decoder no larger than it is.
#include "PictureStructure.h"
#include "WatermarkFormat.h"

#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* AData, size_t ASize) {
  const std::string bytes(reinterpret_cast<const char*>(AData), ASize);
  for (const char* name : {"picture", "picture.tga"}) {
    const TWatermarkFormat* format = WatermarkFormatOf(bytes, name);
    if (!format) continue;
    const TPictureStructure structure = ReadPictureStructure(bytes, *format);
    if ((structure.Width > 0) != (structure.Height > 0)) std::abort();
    if (structure.Decoded.size() > bytes.size()) std::abort();
    if (structure.State == TPictureState::TooManyScans && structure.Scans <= kMaxJpegScans)
      std::abort();
  }
  return 0;
}
