// Where a recording's sound holds what was recorded: its decoded samples,
// from the first one to the last one louder than near silence, and the
// silence the file plays after it, on the file's time line.
#pragma once

#include <string>

struct TSoundContent {
  double Start = 0;      // seconds: the first decoded sample
  double ContentEnd = 0; // seconds: just after the last sample louder than near silence
  double End = 0;        // seconds: just after the last decoded sample
  int64_t Samples = 0;
  double SilentTail() const { return End - ContentEnd; }
};

// The first sound stream of AFile decoded; its first channel's samples as
// fractions of full scale (the test tone's sine, whose edges a lossy
// encoder keeps sharp: the other channel's saw has a step that spreads).
TSoundContent SoundContent(const std::string& AFile);
