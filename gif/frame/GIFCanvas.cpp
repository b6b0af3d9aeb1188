// The codec's drawing surface (see GIFCanvas.h).
#include "GIFCanvas.h"

#include <algorithm>
#include <vector>

#include "GIFException.h"

namespace {

// Reads a little-endian 16-bit value: the first byte is the low one.
uint16_t Word(const uint8_t* ABytes) {
  return static_cast<uint16_t>(ABytes[0] | (ABytes[1] << 8));
}

// Widens 5 bits to 8 by copying the top bits into the empty low bits, so the range ends exactly at
// 0 and 255: 31 gives 248 | 7 = 255, and 16 gives 128 | 4 = 132.
uint8_t Expand5(unsigned AValue) {
  return static_cast<uint8_t>((AValue << 3) | (AValue >> 2));
}

// The same widening for 6 bits: 63 gives 252 | 3 = 255.
uint8_t Expand6(unsigned AValue) {
  return static_cast<uint8_t>((AValue << 2) | (AValue >> 4));
}

// The mask packs pixels most significant bit first: pixel 10 is in byte 1, at shift 7 - 2 = 5.
bool MaskBit(const uint8_t* AMaskRow, int AX) {
  return (AMaskRow[AX >> 3] >> (7 - (AX & 7))) & 1;
}

} // namespace

TGIFRect IntersectRect(const TGIFRect& A, const TGIFRect& B) {
  TGIFRect result{std::max(A.Left, B.Left), std::max(A.Top, B.Top), std::min(A.Right, B.Right),
                  std::min(A.Bottom, B.Bottom)};
  // Any empty overlap becomes the default rectangle, so callers can compare results with == and
  // loops over an empty overlap run zero times.
  if (result.IsEmpty()) return {};
  return result;
}

uint32_t BitmapPixelBGR(const TBitmap& ABitmap, int AX, int AY) {
  return RowPixelBGR(ABitmap, ABitmap.ScanLine(AY), AX);
}

// Answers the pixel packed in stored byte order, with the first stored byte in the low byte; Blend
// writes it back the same way, byte 0 first.
uint32_t RowPixelBGR(const TBitmap& ABitmap, const uint8_t* ARow, int AX) {
  const int bits = ABitmap.BitsPerPixel();
  // Packed indices keep the leftmost pixel in the high bits. At 4 bits, pixel 2 is byte 1 at shift
  // 4, and pixel 3 is byte 1 at shift 0.
  if (bits <= 8) {
    const int perByte = 8 / bits;
    const int shift = 8 - bits * (AX % perByte + 1);
    const size_t index = static_cast<size_t>((ARow[AX / perByte] >> shift) & ((1 << bits) - 1));
    const std::vector<uint32_t>& table = ABitmap.Palette();
    // An index past the palette reads as 0. The palette entry's top byte is dropped.
    return index < table.size() ? table[index] & 0xFFFFFF : 0;
  }
  switch (bits) {
  // 5-5-5 with the top bit ignored; case 16 below is 5-6-5.
  case 15: {
    const unsigned w = Word(ARow + 2 * AX);
    return Expand5(w & 31) | (Expand5((w >> 5) & 31) << 8) | (Expand5((w >> 10) & 31) << 16);
  }
  case 16: {
    const unsigned w = Word(ARow + 2 * AX);
    return Expand5(w & 31) | (Expand6((w >> 5) & 63) << 8) | (Expand5((w >> 11) & 31) << 16);
  }
  case 24: {
    const uint8_t* p = ARow + 3 * AX;
    return p[0] | (p[1] << 8) | (uint32_t{p[2]} << 16);
  }
  // 32 bits, and any other depth that reaches here, read three bytes; the fourth is ignored.
  default: {
    const uint8_t* p = ARow + 4 * AX;
    return p[0] | (p[1] << 8) | (uint32_t{p[2]} << 16);
  }
  }
}

// Rounds to nearest, with halves going away from zero: MulDiv(5, 3, 2) = (15 + 1) / 2 = 8 and
// MulDiv(-5, 3, 2) = -8. A zero divisor answers A unchanged.
int MulDiv(int A, int B, int C) {
  if (C == 0) return A;
  const int64_t product = int64_t{A} * B;
  const int64_t half = (C > 0 ? C : -C) / 2;
  return static_cast<int>(product >= 0 ? (product + half) / C : (product - half) / C);
}

// Samples the source at the centre of the target pixel, in 64 bits. For 4 target pixels over 2
// source pixels, targets 0 and 1 take source 0, and targets 2 and 3 take source 1.
int NearestSourcePixel(int ATargetIndex, int ATargetSpan, int ASourceSpan) {
  return static_cast<int>((int64_t{2} * ATargetIndex + 1) * ASourceSpan /
                          (int64_t{2} * ATargetSpan));
}

TGIFCanvas::TGIFCanvas(TBitmap& ATarget)
    : FTarget(ATarget), FHandle(std::make_shared<const int>(0)) {
  // Only 24- and 32-bit targets are allowed; every writer below assumes 3 or 4 bytes a pixel.
  if (ATarget.BitsPerPixel() != 24 && ATarget.BitsPerPixel() != 32)
    throw GIFException("Unsupported PixelFormat");
}

// Nearest-neighbour scaling of ASourceRect onto ADest, clipped to ClipRect. A set mask bit leaves
// the target pixel untouched. On 32 bits the fourth byte of each written pixel becomes 0xFF.
void TGIFCanvas::Blend(const TGIFRect& ADest, const TBitmap& ASource, const TGIFRect& ASourceRect,
                       const TBitmap* AMask) {
  if (ADest.IsEmpty() || ASourceRect.IsEmpty()) return;
  const TGIFRect visible = IntersectRect(ADest, ClipRect());
  if (visible.IsEmpty()) return;
  const int bytes = FTarget.BitsPerPixel() / 8;

  // The column map is the same for every row, so it is worked out once per call.
  std::vector<int> columns(static_cast<size_t>(visible.Width()));
  for (int x = visible.Left; x < visible.Right; ++x)
    columns[static_cast<size_t>(x - visible.Left)] =
        ASourceRect.Left + NearestSourcePixel(x - ADest.Left, ADest.Width(), ASourceRect.Width());
  // The frames' bitmaps have 8 bits per pixel: their colours are looked up
  // in a table made once, not pixel by pixel through the palette.
  const bool indexed = ASource.BitsPerPixel() == 8;
  // Zeroed, so indices past the palette draw as 0.
  uint32_t colors[256] = {};
  if (indexed) {
    const std::vector<uint32_t>& palette = ASource.Palette();
    for (size_t i = 0; i < palette.size() && i < 256; ++i)
      colors[i] = palette[i] & 0xFFFFFF;
  }
  // Unscaled onto 32 bits, as frames are composed on a screen of their
  // picture's size: whole rows through the table, four bytes a pixel.
  const bool unscaled = ADest.Width() == ASourceRect.Width() &&
                        ADest.Height() == ASourceRect.Height() && bytes == 4 && indexed;
  for (int y = visible.Top; y < visible.Bottom; ++y) {
    const int sy =
        ASourceRect.Top + NearestSourcePixel(y - ADest.Top, ADest.Height(), ASourceRect.Height());
    // Rows that fall outside the source are skipped; columns outside it are skipped at the inner
    // loop.
    if (sy < 0 || sy >= ASource.Height()) continue;
    uint8_t* target = FTarget.ScanLine(y) + static_cast<size_t>(visible.Left) * bytes;
    const uint8_t* source = ASource.ScanLine(sy);
    const uint8_t* mask = AMask ? AMask->ScanLine(sy) : nullptr;
    if (unscaled) {
      // Unscaled, the columns run on one by one, so negative ones are clamped away and the target
      // moves past them: a first column of -2 moves it 8 bytes.
      const int first = std::max(columns.front(), 0);
      const int last = std::min(columns.back() + 1, ASource.Width());
      target += static_cast<size_t>(first - columns.front()) * 4;
      for (int sx = first; sx < last; ++sx, target += 4) {
        if (mask && MaskBit(mask, sx)) continue;
        const uint32_t pixel = colors[source[sx]];
        target[0] = static_cast<uint8_t>(pixel);
        target[1] = static_cast<uint8_t>(pixel >> 8);
        target[2] = static_cast<uint8_t>(pixel >> 16);
        target[3] = 0xFF;
      }
      continue;
    }
    for (int sx : columns) {
      if (sx >= 0 && sx < ASource.Width() && !(mask && MaskBit(mask, sx))) {
        const uint32_t pixel = indexed ? colors[source[sx]] : RowPixelBGR(ASource, source, sx);
        target[0] = static_cast<uint8_t>(pixel);
        target[1] = static_cast<uint8_t>(pixel >> 8);
        target[2] = static_cast<uint8_t>(pixel >> 16);
        if (bytes == 4) target[3] = 0xFF;
      }
      // The target moves on even for skipped pixels, which keeps it level with the column list.
      target += bytes;
    }
  }
}

void TGIFCanvas::StretchDraw(const TGIFRect& ADest, const TBitmap& ASource, const TBitmap* AMask) {
  // A mask of another size or depth than 1 bit is ignored and the whole source drawn opaque,
  // rather than read out of range.
  if (AMask && (AMask->Width() != ASource.Width() || AMask->Height() != ASource.Height() ||
                AMask->BitsPerPixel() != 1))
    AMask = nullptr;
  Blend(ADest, ASource, {0, 0, ASource.Width(), ASource.Height()}, AMask);
}

void TGIFCanvas::CopyRect(const TGIFRect& ADest, const TBitmap& ASource,
                          const TGIFRect& ASourceRect) {
  if (ASource.BitsPerPixel() == FTarget.BitsPerPixel() && ADest.Width() == ASourceRect.Width() &&
      ADest.Height() == ASourceRect.Height()) {
    // The same size and depth: whole pixels, the fourth byte included.
    // Row by row, each row's span that lies inside both bitmaps in one move:
    // the painters copy whole buffers for every frame.
    const int dx = ASourceRect.Left - ADest.Left;
    const int dy = ASourceRect.Top - ADest.Top;
    // ADest and the clip, narrowed to where the source exists, all in target coordinates. With dx
    // = 5, source columns 0 to W land on target columns -5 to W - 5.
    const TGIFRect visible = IntersectRect(IntersectRect(ADest, ClipRect()),
                                           {-dx, -dy, ASource.Width() - dx, ASource.Height() - dy});
    const size_t bytes = static_cast<size_t>(FTarget.BitsPerPixel() / 8);
    // The span is 0 and no row is copied when nothing overlaps.
    const size_t span = static_cast<size_t>(visible.Width()) * bytes;
    for (int y = visible.Top; y < visible.Bottom; ++y)
      std::copy_n(ASource.ScanLine(y + dy) + static_cast<size_t>(visible.Left + dx) * bytes, span,
                  FTarget.ScanLine(y) + static_cast<size_t>(visible.Left) * bytes);
    return;
  }
  // Other depths or sizes go through Blend, which scales and sets the fourth byte to 0xFF on 32
  // bits.
  Blend(ADest, ASource, ASourceRect, nullptr);
}

void TGIFCanvas::FillRect(const TGIFRect& ARect, TColor AColor) {
  const TGIFRect visible = IntersectRect(ARect, ClipRect());
  const int bytes = FTarget.BitsPerPixel() / 8;
  // The colour's low byte goes into stored byte 2, so it is reversed into stored order. The 0xFF
  // is copied only on 32 bits.
  const uint8_t pixel[4] = {static_cast<uint8_t>(AColor >> 16), static_cast<uint8_t>(AColor >> 8),
                            static_cast<uint8_t>(AColor), 0xFF};
  for (int y = visible.Top; y < visible.Bottom; ++y) {
    uint8_t* target = FTarget.ScanLine(y) + static_cast<size_t>(visible.Left) * bytes;
    for (int x = visible.Left; x < visible.Right; ++x, target += bytes)
      std::copy_n(pixel, bytes, target);
  }
}

uint32_t TGIFCanvas::Pixel(int AX, int AY) const {
  // Outside the target this answers 0, which reads the same as a stored black pixel.
  if (AX < 0 || AY < 0 || AX >= FTarget.Width() || AY >= FTarget.Height()) return 0;
  return BitmapPixelBGR(FTarget, AX, AY);
}

void TGIFCanvas::Changed() {
  // A copy: the handler may free the canvas.
  std::function<void()> handler = OnChange;
  if (handler) handler();
}
