// A recording's sound as a player hears it: its first channel decoded,
// placed on the file's time line, where it holds more than near silence,
// and how far it differs from the samples that were encoded.
#pragma once

#include <string>
#include <vector>

struct TDecodedSound {
  double Start = 0; // seconds: the first decoded sample, on the file's time line
  int Rate = 0;
  std::vector<float> Samples; // the first channel, as fractions of full scale

  // Seconds: just after the last sample.
  double End() const { return Start + static_cast<double>(Samples.size()) / Rate; }
  // Seconds: just after the last sample louder than near silence.
  double ContentEnd() const;
  // The RMS difference from AExpected, samples that were encoded from
  // AFrom (seconds, on the file's time line) on, placed as well as a
  // container's time stamps of a millisecond allow; a sample the decoded
  // sound lacks counts as silence.
  double Difference(const std::vector<float>& AExpected, double AFrom) const;
};

// The first sound stream of AFile decoded (players play it sample after
// sample from its first time stamp on).
TDecodedSound DecodedSound(const std::string& AFile);
