// The watermark's formats (see WatermarkFormat.h).
#include "WatermarkFormat.h"

#include <algorithm>
#include <cctype>
#include <cstdint>

namespace {

// Qt reads PNG, JPEG, BMP and GIF in every installation (GIF through the
// recorder's own codec); TIFF, WebP and TGA only with plugins a system may
// lack, and it takes an uncompressed TGA for an icon: the libraries read
// those, as the engine does.
const TWatermarkFormat kPNG{"PNG", "png", "png", "png_pipe"};
const TWatermarkFormat kJPEG{"JPEG", "jpeg", "mjpeg", "jpeg_pipe"};
const TWatermarkFormat kBMP{"BMP", "bmp", "bmp", "bmp_pipe"};
const TWatermarkFormat kGIF{"GIF", "gif", "gif", "gif_pipe"};
const TWatermarkFormat kTIFF{"TIFF", nullptr, "tiff", "tiff_pipe"};
const TWatermarkFormat kWebP{"WebP", nullptr, "webp", "webp_pipe"};
// The image2 demuxer reads the one file named (with pattern matching off)
// and knows TGA by its extension, as nothing else does.
const TWatermarkFormat kTGA{"TGA", nullptr, "targa", "image2"};

bool StartsWith(const std::string& AHead, const std::string& ASignature, size_t AAt = 0) {
  return AHead.size() >= AAt + ASignature.size() &&
         AHead.compare(AAt, ASignature.size(), ASignature) == 0;
}

bool HasExtension(const std::string& APath, const std::string& AExtension) {
  if (APath.size() <= AExtension.size()) return false;
  return std::equal(AExtension.rbegin(), AExtension.rend(), APath.rbegin(), [](char A, char B) {
    return A == std::tolower(static_cast<unsigned char>(B));
  });
}

// A TGA header whose fields hold what a picture's can: no colour map or
// one, a known image type (colour-mapped, true colour or grey, plain or
// run-length), a size and a pixel depth.
bool PlausibleTGA(const std::string& AHead) {
  if (AHead.size() < kWatermarkHeadBytes) return false;
  auto byte = [&](size_t AAt) { return static_cast<uint8_t>(AHead[AAt]); };
  const int type = byte(2);
  const bool knownType = (type >= 1 && type <= 3) || (type >= 9 && type <= 11);
  const int width = byte(12) | byte(13) << 8, height = byte(14) | byte(15) << 8;
  const int depth = byte(16);
  return byte(1) <= 1 && knownType && width > 0 && height > 0 &&
         (depth == 8 || depth == 15 || depth == 16 || depth == 24 || depth == 32);
}

} // namespace

const TWatermarkFormat* WatermarkFormatOf(const std::string& AHead, const std::string& APath) {
  if (StartsWith(AHead, std::string("\x89PNG\r\n\x1a\n", 8))) return &kPNG;
  if (StartsWith(AHead, "\xff\xd8\xff")) return &kJPEG;
  if (StartsWith(AHead, "BM")) return &kBMP;
  if (StartsWith(AHead, "GIF87a") || StartsWith(AHead, "GIF89a")) return &kGIF;
  if (StartsWith(AHead, std::string("II*\0", 4)) || StartsWith(AHead, std::string("MM\0*", 4)))
    return &kTIFF;
  if (StartsWith(AHead, "RIFF") && StartsWith(AHead, "WEBP", 8)) return &kWebP;
  if (HasExtension(APath, ".tga") && PlausibleTGA(AHead)) return &kTGA;
  return nullptr;
}

std::string WatermarkFormatNames() {
  return "PNG, JPEG, BMP, GIF, TIFF, TGA or WebP";
}
