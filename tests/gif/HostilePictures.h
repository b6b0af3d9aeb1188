// Pictures of a few kilobytes that ask a reader for far more memory or time
// than they hold, made byte for byte as tests/fuzz/make-gif-seeds.py writes
// them, so that the suites and the fuzz targets' seeds are the same files:
// frames far larger than the data they carry, on a screen of their size or
// of one pixel, and hundreds of thousands of blocks.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace hostile {

using TBytes = std::vector<uint8_t>;

inline void Word(TBytes& AOut, int AValue) {
  AOut.push_back(static_cast<uint8_t>(AValue & 0xFF));
  AOut.push_back(static_cast<uint8_t>((AValue >> 8) & 0xFF));
}

// "GIF89a", the screen, a global table of black and white.
inline TBytes Header(int AWidth, int AHeight) {
  TBytes out = {'G', 'I', 'F', '8', '9', 'a'};
  Word(out, AWidth);
  Word(out, AHeight);
  out.insert(out.end(), {0x80, 0, 0, 0, 0, 0, 0xFF, 0xFF, 0xFF});
  return out;
}

// Kept, 0.1 s, no transparency.
inline const TBytes kOpaqueControl = {'!', 0xF9, 4, 4, 10, 0, 0, 0};

// ACount frames of ASize x ASize at 0, 0 on a screen of AScreen x AScreen,
// each with image data that ends after its first pixel (a clear code and
// white, no end code): 22 bytes a frame, whatever its size. Disposal 3
// restores what lay under a frame, which costs a copy of that area.
inline TBytes BigFrames(int ACount, int ASize, int AScreen, int ADisposal = 1) {
  TBytes out = Header(AScreen, AScreen);
  TBytes control = kOpaqueControl;
  control[3] = static_cast<uint8_t>(ADisposal << 2);
  for (int i = 0; i < ACount; ++i) {
    out.insert(out.end(), control.begin(), control.end());
    out.insert(out.end(), {',', 0, 0, 0, 0});
    Word(out, ASize);
    Word(out, ASize);
    out.insert(out.end(), {0, 2, 1, 0x0C, 0});
  }
  out.push_back(';');
  return out;
}

// One white 1 x 1 frame (complete data) behind ACount empty comments.
inline TBytes Comments(int ACount) {
  TBytes out = Header(1, 1);
  for (int i = 0; i < ACount; ++i)
    out.insert(out.end(), {'!', 0xFE, 0});
  out.insert(out.end(), {',', 0, 0, 0, 0, 1, 0, 1, 0, 0, 2, 2, 0x4C, 0x01, 0, ';'});
  return out;
}

// ACount 1 x 1 frames, black and white in turn, row by row over a 1000 x
// 1000 screen, 23 bytes each.
inline TBytes ManyFrames(int ACount) {
  TBytes out = Header(1000, 1000);
  for (int i = 0; i < ACount; ++i) {
    out.insert(out.end(), kOpaqueControl.begin(), kOpaqueControl.end());
    out.push_back(',');
    Word(out, i % 1000);
    Word(out, (i / 1000) % 1000);
    out.insert(out.end(), {1, 0, 1, 0, 0, 2, 2});
    // Clear, the pixel, end, in 3-bit codes.
    out.push_back(i % 2 ? 0x4C : 0x44);
    out.insert(out.end(), {0x01, 0});
  }
  out.push_back(';');
  return out;
}

} // namespace hostile
