// The watermark reader's decoding, through the FFmpeg libraries: a picture
// file's bytes decoded whole by its format's decoder (the decoders the
// engine once read watermarks with), turned into 8-bit red, green, blue and
// alpha, and written as a plain PNG for the engine to draw.
#pragma once

#include "LibAVOwners.h"

#include <string>

enum class TDecodeResult {
  Decoded,
  Damaged,  // the decoder found no picture in the bytes
  NoMemory, // it needed more memory than the reader may take
  NoCodec,  // the decoder or encoder is not in the libraries
};

// Decodes ABytes (one whole picture file) with the decoder ADecoder into
// AFrame, refusing a picture of more than AMaxPixels pixels. ABytes is
// emptied once the decoder has its own copy, so they are not held twice.
TDecodeResult DecodePicture(std::string& ABytes, const char* ADecoder, int64_t AMaxPixels,
                            TFramePtr& AFrame);
// AFrame as 8-bit red, green, blue and alpha, in ARgba.
TDecodeResult ToRgba(const AVFrame& AFrame, TFramePtr& ARgba);
// ARgba as a PNG file in APng.
TDecodeResult EncodePng(const AVFrame& ARgba, TPacketPtr& APng);
// APng's bytes as the file AFileName; 0, or the system's error number.
int WriteFileOf(const AVPacket& APng, const std::string& AFileName);
