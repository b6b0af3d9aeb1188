// A frame's image data as a whole.
#include "GIFImageData.h"

#include <algorithm>
#include <memory>
#include <string>

#include "GIFError.h"
#include "GIFLZWEncoder.h"
#include "GIFRLEEncoder.h"

// Divides rather than multiplies, so AWidth x AHeight can never overflow. A zero width always
// passes. With the 2^26 bound, 8192 x 8193 is refused because 2^26 / 8192 = 8192 < 8193.
void CheckFrameSize(size_t AWidth, size_t AHeight) {
  if (AWidth != 0 && AHeight > kGIFMaxFramePixels / AWidth)
    GIFError("Image of " + std::to_string(AWidth) + " x " + std::to_string(AHeight) +
             " pixels exceeds the limit of " + std::to_string(kGIFMaxFramePixels) +
             " pixels per frame");
}

std::vector<uint8_t> ReadImageData(TGIFStream& AStream, size_t AWidth, size_t AHeight,
                                   bool AInterlaced, uint8_t AFill, TGIFWarningHandler AWarning,
                                   const TLZWClip& AClip) {
  // Only what lies inside the frame can be kept.
  TLZWClip clip;
  // Left and Top are clamped first, so AWidth - clip.Left and AHeight - clip.Top cannot wrap below
  // zero. In a 100-wide frame, Left 90 and Width 50 keep Width 10.
  clip.Left = std::min(AClip.Left, AWidth);
  clip.Top = std::min(AClip.Top, AHeight);
  clip.Width = std::min(AClip.Width, AWidth - clip.Left);
  clip.Height = std::min(AClip.Height, AHeight - clip.Top);
  // Only the kept part is bounded, so a frame larger than the bound passes when its clip is small.
  CheckFrameSize(clip.Width, clip.Height);
  // Pixels the data never reaches keep AFill.
  std::vector<uint8_t> pixels(clip.Width * clip.Height, AFill);
  TLZWDecoder decoder(AStream, std::move(AWarning));
  decoder.Decode(pixels.data(), AWidth, AHeight, AInterlaced, clip);
  return pixels;
}

std::vector<uint8_t> ReadImageData(TGIFStream& AStream, size_t AWidth, size_t AHeight,
                                   bool AInterlaced, uint8_t AFill, TGIFWarningHandler AWarning) {
  // A clip equal to the whole frame sends the decoder down its unclipped path.
  return ReadImageData(AStream, AWidth, AHeight, AInterlaced, AFill, std::move(AWarning),
                       {0, 0, AWidth, AHeight});
}

void WriteImageData(TGIFStream& AStream, const uint8_t* APixels, int AWidth, int AHeight,
                    bool AInterlaced, int ABitsPerPixel, int AColorCount,
                    TGIFCompression ACompression) {
  std::unique_ptr<TGIFEncoder> encoder;
  // Only ccRLE picks the run-length coder; every other value gets LZW.
  if (ACompression == TGIFCompression::ccRLE)
    encoder = std::make_unique<TRLEEncoder>();
  else
    encoder = std::make_unique<TLZWEncoder>();
  encoder->Encode(AStream, APixels, AWidth, AHeight, AInterlaced, ABitsPerPixel, AColorCount);
}
