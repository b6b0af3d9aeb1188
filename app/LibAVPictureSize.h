// The size of a picture as the FFmpeg libraries read it: for the formats
// the engine reads and Qt may not (TIFF, TGA, WebP), so that a picture is
// judged by its size before the engine decodes it whole.
#pragma once

#include <string>

enum class TLibAVSize {
  Read,      // the size is in AWidth and AHeight
  NoSize,    // the decoder finds no picture in the bytes
  NotLoaded, // the libraries, or that decoder, are not there to ask
};

// The size that the libraries' decoder named ADecoder finds in the picture
// file ABytes, which the caller has read: the libraries open nothing, and
// no demuxer or protocol is involved. Only the picture's header is
// decoded: the decoder is stopped where it asks for the picture's memory.
TLibAVSize LibAVPictureSize(const std::string& ABytes, const char* ADecoder, int& AWidth,
                            int& AHeight);
