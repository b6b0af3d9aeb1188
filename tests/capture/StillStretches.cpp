// How long a recording holds each of its pictures (see StillStretches.h).
#include "StillStretches.h"

#include "Bitmap.h"
#include "CountColours.h"
#include "MediaProbe.h"

#include <algorithm>

namespace {

// The band's rows, of a picture 120 rows high: the count of the screen
// below it stays readable in the middle.
constexpr int kBandRows = 40;

} // namespace

// Colours every pixel of the top kBandRows rows (all rows of a shorter bitmap) with the count
// colour of ANumber modulo 64, written as blue, green, red; a 32-bit pixel's fourth byte stays as
// it was.
void PaintNumber(TBitmap& ABitmap, int ANumber) {
  const int bytes = ABitmap.BitsPerPixel() / 8;
  if (bytes != 3 && bytes != 4) return;
  const TCountRgb colour = CountRgb(ANumber % 64);
  for (int y = 0; y < std::min(kBandRows, ABitmap.Height()); ++y) {
    uint8_t* pixel = ABitmap.ScanLine(y);
    for (int x = 0; x < ABitmap.Width(); ++x, pixel += bytes) {
      pixel[0] = colour.B;
      pixel[1] = colour.G;
      pixel[2] = colour.R;
    }
  }
}

std::vector<TStillStretch> StillStretches(const std::string& AFile, double AFrame) {
  std::vector<TStillStretch> stretches;
  double first = 0, last = 0;
  ForEachVideoPicture(AFile, [&](const AVFrame& AFrame) {
    const std::vector<uint8_t> bgra = PackedPicture(AFrame, AV_PIX_FMT_BGRA);
    // The number is read from the band's middle pixel, at row kBandRows / 2 and the middle column
    // of the packed BGRA copy.
    const int number = CountOfBgr(
        bgra.data() + (static_cast<size_t>(kBandRows / 2) * AFrame.width + AFrame.width / 2) * 4);
    const double time =
        static_cast<double>(AFrame.best_effort_timestamp) * av_q2d(AFrame.time_base);
    if (stretches.empty()) first = time;
    last = time - first;
    // A repeat of the current number only moves last on; the stretch's end is set once another
    // number or the file's end comes.
    if (!stretches.empty() && stretches.back().Number == number) return;
    if (!stretches.empty()) stretches.back().To = last;
    stretches.push_back({number, last, last});
  });
  // For example, pictures at 0, 1/30 and 2/30 s that all show one number, with AFrame 1/30, give
  // one stretch from 0 to 0.1 s.
  if (!stretches.empty()) stretches.back().To = last + AFrame;
  return stretches;
}

TStillStretch LongestStill(const std::vector<TStillStretch>& AStretches, double AFrom) {
  // The zero-length -1 stretch is returned when no stretch ends after AFrom; of equally long
  // stretches, the earlier one is kept.
  TStillStretch longest{-1, 0, 0};
  for (const TStillStretch& stretch : AStretches)
    if (stretch.To > AFrom && stretch.Length() > longest.Length()) longest = stretch;
  return longest;
}
