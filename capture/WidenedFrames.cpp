// The widened frames of a 16-bit screen (see WidenedFrames.h).
#include "WidenedFrames.h"

#include <cstring>

namespace {

// The channel of APixel under AMask, from its bits to 8 over the whole
// range, rounded.
uint32_t Widened(uint32_t APixel, uint32_t AMask) {
  if (AMask == 0) return 0;
  const int shift = __builtin_ctz(AMask);
  const uint32_t largest = AMask >> shift;
  const uint32_t value = (APixel & AMask) >> shift;
  // Rounds the channel onto 0..255, so its top value becomes 255: a 5-bit value of 31 under 0xF800
  // gives (31*255+15)/31 = 255, and 16 gives 132.
  return (value * 255 + largest / 2) / largest;
}

} // namespace

bool TWidenedFrames::Widens(const TXPixelLayout& ALayout) {
  return ALayout.BitsPerPixel == 16 && ALayout.LsbFirst;
}

void TWidenedFrames::Open(const TXPixelLayout& ALayout, int AWidth, int AHeight) {
  FWidth = AWidth;
  FHeight = AHeight;
  // One entry per 16-bit pixel value, so Widen does a single lookup per pixel.
  FTable.resize(1 << 16);
  for (uint32_t pixel = 0; pixel < FTable.size(); ++pixel)
    FTable[pixel] = 0xff000000u | Widened(pixel, ALayout.RedMask) << 16 |
                    Widened(pixel, ALayout.GreenMask) << 8 | Widened(pixel, ALayout.BlueMask);
  // Widen depends on this pool, so it returns null until Open has run.
  FPool.reset(AV.av_buffer_pool_init(
      static_cast<size_t>(FrameBytes()) + AV_INPUT_BUFFER_PADDING_SIZE, nullptr));
}

AVBufferRef* TWidenedFrames::Widen(const uint8_t* ASource, int ASourceStride) {
  AVBufferRef* buffer = FPool ? AV.av_buffer_pool_get(FPool.get()) : nullptr;
  if (!buffer) return nullptr;
  auto* to = reinterpret_cast<uint32_t*>(buffer->data);
  for (int y = 0; y < FHeight; ++y) {
    const uint8_t* row = ASource + static_cast<ptrdiff_t>(y) * ASourceStride;
    // Each pixel is built with its low byte first, the little-endian order Widens requires.
    for (int x = 0; x < FWidth; ++x, ++to)
      *to = FTable[static_cast<uint32_t>(row[2 * x]) | static_cast<uint32_t>(row[2 * x + 1]) << 8];
  }
  // Pool buffers are reused, so the padding is zeroed on every call.
  std::memset(buffer->data + FrameBytes(), 0, AV_INPUT_BUFFER_PADDING_SIZE);
  return buffer;
}
