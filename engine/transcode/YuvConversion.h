// The one conversion every recording makes, done by libyuv's vector code
// instead of the general scaler: 32-bit B,G,R pictures (what the capture
// device gives on a 24- or 32-bit screen) into yuv420p of the same size.
// A simple graph whose only work would be that conversion hands its sink's
// pictures over as they came (FilterChains.cpp), and the loop converts each
// here on its way to the encoder (EncodeStage.cpp). The colours are those of
// the scaler's default, BT.601 in limited range, and the pictures say so;
// the chroma of each 2x2 block is its average, where the scaler filters
// over more rows.
//
// A large picture is converted in two bands at once, the lower one in a
// thread of the conversion's own: at 3840x2160 a picture takes 4 ms, which
// the loop then spends only half of, and a recording behind the screen on a
// busy machine kept 14 to 26 % more pictures. A 1920x1080 picture takes
// half a millisecond, about what waking another thread costs there, and
// gained nothing measurable: it stays on the loop's thread.
#pragma once

#include "LibAV.h"
#include "PicturePool.h"

#include <cstdint>
#include <memory>

class TYuvConversion {
public:
  static constexpr AVPixelFormat kTarget = AV_PIX_FMT_YUV420P;
  // Pictures of this many pixels or more are converted in two bands.
  static constexpr int64_t kBandedPixels = 4000000;
  // Whether pictures of AFormat can be converted here.
  static bool Converts(AVPixelFormat AFormat);

  TYuvConversion();
  ~TYuvConversion();
  TYuvConversion(const TYuvConversion&) = delete;
  TYuvConversion& operator=(const TYuvConversion&) = delete;

  // Converts ASource into the empty AOut: a pooled picture of the same
  // size with ASource's properties. Answers 0 or an AVERROR code.
  int Convert(const AVFrame& ASource, AVFrame* AOut);

private:
  class TLowerBand;
  // Rows [AFrom, ATo) of ASource into AOut (AFrom even); 0 or AVERROR(EINVAL).
  static int ConvertRows(const AVFrame& ASource, AVFrame* AOut, int AFrom, int ATo);
  TPicturePool FPictures;
  std::unique_ptr<TLowerBand> FLowerBand; // made with the first large picture
};
