// Wall time in seconds, as the timing tests compare it with what a file holds.
#pragma once

#include <chrono>

inline double Seconds(std::chrono::steady_clock::duration ATime) {
  return std::chrono::duration<double>(ATime).count();
}

inline double SecondsSince(std::chrono::steady_clock::time_point AFrom) {
  return Seconds(std::chrono::steady_clock::now() - AFrom);
}
