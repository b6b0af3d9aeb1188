// The colours of converted pictures (see PictureColours.h).
#include "PictureColours.h"

namespace {

// Palette formats count as RGB here, and a format that av_pix_fmt_desc_get has no descriptor for
// counts as not RGB.
bool IsRgb(AVPixelFormat AFormat) {
  const AVPixFmtDescriptor* desc = AV.av_pix_fmt_desc_get(AFormat);
  return desc && (desc->flags & (AV_PIX_FMT_FLAG_RGB | AV_PIX_FMT_FLAG_PAL));
}

// Luma and chroma: what a matrix and a range describe.
bool IsYuv(AVPixelFormat AFormat) {
  const AVPixFmtDescriptor* desc = AV.av_pix_fmt_desc_get(AFormat);
  // Gray formats, with fewer than three components, fail the test, so a conversion into gray gets
  // no colour description; hardware and bitstream formats fail it as well.
  return desc &&
         !(desc->flags & (AV_PIX_FMT_FLAG_RGB | AV_PIX_FMT_FLAG_PAL | AV_PIX_FMT_FLAG_BITSTREAM |
                          AV_PIX_FMT_FLAG_HWACCEL)) &&
         desc->nb_components >= 3;
}

// The formats the scaler writes in full range whatever it is told.
bool IsFullRange(AVPixelFormat AFormat) {
  // Only the J formats are listed, so AV_PIX_FMT_YUV420P, for one, counts as limited range.
  switch (AFormat) {
  case AV_PIX_FMT_YUVJ420P:
  case AV_PIX_FMT_YUVJ422P:
  case AV_PIX_FMT_YUVJ444P:
  case AV_PIX_FMT_YUVJ440P:
  case AV_PIX_FMT_YUVJ411P:
    return true;
  default:
    return false;
  }
}

} // namespace

// All four fields are overwritten, unspecified values included.
void TPictureColours::ApplyTo(AVCodecContext& AContext) const {
  AContext.colorspace = Matrix;
  AContext.color_range = Range;
  AContext.color_primaries = Primaries;
  AContext.color_trc = Transfer;
}

void TPictureColours::ApplyTo(AVFrame& AFrame) const {
  AFrame.colorspace = Matrix;
  AFrame.color_range = Range;
  AFrame.color_primaries = Primaries;
  AFrame.color_trc = Transfer;
}

// AVCOL_SPC_RGB falls to the default and gives SMPTE170M, while BT709 comes back as it is.
AVColorSpace RgbToYuvMatrix(AVColorSpace AMatrix) {
  switch (AMatrix) {
  case AVCOL_SPC_BT709:
  case AVCOL_SPC_FCC:
  case AVCOL_SPC_BT470BG:
  case AVCOL_SPC_SMPTE170M:
  case AVCOL_SPC_SMPTE240M:
  case AVCOL_SPC_BT2020_NCL:
  case AVCOL_SPC_BT2020_CL:
    return AMatrix;
  default:
    // RGB itself, none named, or one the scaler has no coefficients for.
    return AVCOL_SPC_SMPTE170M;
  }
}

bool ConvertedColours(AVPixelFormat ASource, const TPictureColours& ASourceColours,
                      AVPixelFormat ATarget, TPictureColours& AConverted) {
  // On false AConverted is left as it was.
  if (!IsRgb(ASource) || !IsYuv(ATarget)) return false;
  AConverted.Matrix = RgbToYuvMatrix(ASourceColours.Matrix);
  // A target of YUVJ420P gives AVCOL_RANGE_JPEG, and YUV420P gives AVCOL_RANGE_MPEG.
  AConverted.Range = IsFullRange(ATarget) ? AVCOL_RANGE_JPEG : AVCOL_RANGE_MPEG;
  // The source's primaries and transfer are copied as they are, so an unspecified one stays
  // unspecified.
  AConverted.Primaries = ASourceColours.Primaries;
  AConverted.Transfer = ASourceColours.Transfer;
  return true;
}

TPictureColours ColoursOf(const AVCodecContext& ADecoder) {
  // The braces follow the struct's field order: matrix, range, primaries, transfer.
  return {ADecoder.colorspace, ADecoder.color_range, ADecoder.color_primaries, ADecoder.color_trc};
}

TPictureColours ColoursOf(const AVFrame& AFrame) {
  return {AFrame.colorspace, AFrame.color_range, AFrame.color_primaries, AFrame.color_trc};
}
