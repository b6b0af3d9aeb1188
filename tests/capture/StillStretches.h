// How long a recording holds each of its pictures: a video hook numbers the
// pictures it draws (a band at the top, one of 64 count colours), and the
// decoded file tells for how long a player shows each number. A loop that
// falls behind the screen shows up as one number held for long; copies
// that fill a gap hold the number of the picture before it.
#pragma once

#include <string>
#include <vector>

class TBitmap;

// Paints ANumber (modulo 64) into the top band of a hook's 24- or 32-bit
// bitmap; the rows below it, and their count, stay as they were.
void PaintNumber(TBitmap& ABitmap, int ANumber);

// A stretch of the file that shows one numbered picture: from its first
// slot to the next picture of another number, or to the end of the file.
struct TStillStretch {
  int Number;      // -1: a picture without a number
  double From, To; // seconds from the first picture
  double Length() const { return To - From; }
};

// The stretches of AFile's video, in order; the last picture stands for
// its slot of AFrame seconds.
std::vector<TStillStretch> StillStretches(const std::string& AFile, double AFrame);

// The longest of AStretches that ends after AFrom seconds (0: any).
TStillStretch LongestStill(const std::vector<TStillStretch>& AStretches, double AFrom = 0);
