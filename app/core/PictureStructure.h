// What a watermark file's structure says before a pixel of it is decoded:
// the picture's size from its header, whether the file holds the whole
// picture or is cut short, and the costs a decoder would pay beyond the
// pixels, bounded here. Each walk reads the file's bytes once, taking
// steps its own lengths give, so it costs no more than the bytes it reads,
// whatever they claim:
//  - PNG: the chunks are walked to IEND; only those that make the pixels
//    (IHDR, PLTE, tRNS, IDAT, IEND) are kept for the decoder, so that text
//    chunks, which a decoder inflates and keeps, cost nothing;
//  - JPEG: the segments and scans are walked to EOI; a progressive picture
//    is decoded once for each of its scans, so more than kMaxJpegScans are
//    refused;
//  - GIF: the blocks up to the end of its first picture (the one drawn);
//  - BMP and uncompressed TGA: the pixels the header promises must be there;
//    run-length TGA: its packets are walked to the last pixel;
//  - TIFF: the first directory, and every strip or tile it names must lie in
//    the file;
//  - WebP: the RIFF chunks, and the size in the first picture chunk.
#pragma once

#include <string>

struct TWatermarkFormat;

// The most scans a JPEG watermark may have. An encoder writes 10 or so for
// a progressive picture (1 for a baseline one); each scan costs a pass over
// the whole picture.
constexpr int kMaxJpegScans = 100;

enum class TPictureState {
  Whole,        // every part the picture needs is in the file
  CutShort,     // the file ends before the picture does
  Damaged,      // what it holds makes no picture of its format
  TooManyScans, // a JPEG of more than kMaxJpegScans scans
};

struct TPictureStructure {
  TPictureState State = TPictureState::Damaged;
  // The picture's size as its header gives it; 0 when the header is not
  // there to say it (State tells why).
  int Width = 0, Height = 0;
  // A JPEG's scans (counted to the end, also past the bound).
  int Scans = 0;
  // What the decoder is given when it differs from the file (a PNG without
  // the chunks that make no pixels); empty: the file's bytes.
  std::string Decoded;
};

// The structure of the picture file ABytes, of the format AFormat.
TPictureStructure ReadPictureStructure(const std::string& ABytes, const TWatermarkFormat& AFormat);
