// What a picture converted from RGB into YUV says of its colours, so that
// the encoder and the container can tell players: the matrix and range the
// conversion wrote (players that are not told guess, by size: HD as BT.709,
// which shifts every colour), and the primaries and transfer of the source,
// which a conversion leaves as they were (a screen's are sRGB's).
#pragma once

#include "LibAV.h"

struct TPictureColours {
  AVColorSpace Matrix = AVCOL_SPC_UNSPECIFIED;
  AVColorRange Range = AVCOL_RANGE_UNSPECIFIED;
  AVColorPrimaries Primaries = AVCOL_PRI_UNSPECIFIED;
  AVColorTransferCharacteristic Transfer = AVCOL_TRC_UNSPECIFIED;

  void ApplyTo(AVCodecContext& AContext) const;
  void ApplyTo(AVFrame& AFrame) const;
};

// The matrix that turns RGB pictures whose stream names AMatrix into YUV:
// the named one when it is a YUV matrix (the scaler follows it), else
// BT.601, the scaler's and libyuv's own.
AVColorSpace RgbToYuvMatrix(AVColorSpace AMatrix);

// The description of pictures of ASource (format and colours as its stream
// gives them) converted into ATarget; false, and nothing to say, unless
// that is a conversion from RGB into YUV with chroma.
bool ConvertedColours(AVPixelFormat ASource, const TPictureColours& ASourceColours,
                      AVPixelFormat ATarget, TPictureColours& AConverted);

// The colours a decoder's pictures come with (its stream's description).
TPictureColours ColoursOf(const AVCodecContext& ADecoder);
// The colours AFrame says it has.
TPictureColours ColoursOf(const AVFrame& AFrame);
