// The frames of a 16-bit screen (RGB565, or RGB555 at depth 15) handed on as
// 32-bit B,G,R,X: every step after the device takes a channel to have 8
// bits, and a 5- or 6-bit value read as the top bits of 8 makes white
// 248,252,248 (a grey of 246,251,247 once converted to yuv). Each channel is
// widened over its whole range instead, so that its largest value is 255 and
// its middle the middle; the screen's frame buffer goes back at once.
#pragma once

#include "LibAV.h"
#include "XConnection.h"

#include <cstdint>
#include <memory>
#include <vector>

class TWidenedFrames {
public:
  // Whether frames of ALayout are widened (16 bits a pixel, in the X
  // server's little-endian order).
  static bool Widens(const TXPixelLayout& ALayout);
  // Ready for frames of AWidth x AHeight pixels of ALayout.
  void Open(const TXPixelLayout& ALayout, int AWidth, int AHeight);
  // Bytes of a widened frame: 4 a pixel, rows without padding.
  int FrameBytes() const { return FWidth * 4 * FHeight; }
  // The frame at ASource (rows of ASourceStride bytes) widened into a
  // buffer of its own with zeroed padding after it; null without memory.
  AVBufferRef* Widen(const uint8_t* ASource, int ASourceStride);

private:
  struct TPoolFree {
    void operator()(AVBufferPool* APool) const { AV.av_buffer_pool_uninit(&APool); }
  };
  std::vector<uint32_t> FTable; // every 16-bit pixel's B,G,R,X
  std::unique_ptr<AVBufferPool, TPoolFree> FPool;
  int FWidth = 0, FHeight = 0;
};
