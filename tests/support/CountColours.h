// A count shown as a colour, for screens that tell a recording when each
// picture was taken: one of 64 colours whose channels are 0, 80, 160 or 240
// (the count's base-4 digits, blue the highest), far enough apart that a
// lossy encoder still shows which count it was.
#pragma once

#include <cstdint>
#include <cstdlib>

struct TCountRgb {
  uint8_t R, G, B;
};

inline TCountRgb CountRgb(int ACount) {
  const auto level = [](int ADigit) { return static_cast<uint8_t>(ADigit * 80); };
  return {level(ACount % 4), level(ACount / 4 % 4), level(ACount / 16 % 4)};
}

// The count (0 to 63) a pixel's B, G, R bytes show; -1 none.
inline int CountOfBgr(const uint8_t* ABgr) {
  int count = 0;
  for (const int channel : {0, 1, 2}) { // B, G, R: the digits from the highest
    const int digit = (ABgr[channel] + 40) / 80;
    if (digit > 3 || std::abs(ABgr[channel] - digit * 80) > 30) return -1;
    count = count * 4 + digit;
  }
  return count;
}
