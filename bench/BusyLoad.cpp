// Busy processes and the load average (see BusyLoad.h).
#include "BusyLoad.h"

#include <cstdio>
#include <fstream>

bool TBusyLoad::Start(int ACount) {
  // A second Start replaces the earlier processes rather than adding to them.
  Stop();
  for (int i = 0; i < ACount; ++i) {
    auto child = std::make_unique<TBackgroundChild>();
    if (!child->Start({"sh", "-c", "while :; do :; done"})) {
      Stop();
      return false;
    }
    FChildren.push_back(std::move(child));
  }
  return true;
}

void TBusyLoad::Stop() {
  FChildren.clear(); // each child's destructor ends it and reaps it
}

double LoadAverage() {
  std::ifstream file("/proc/loadavg");
  double load = -1;
  // The first field is the one-minute average; an unreadable file gives -1.
  if (!(file >> load)) return -1;
  return load;
}

void TLoadRange::Sample() {
  const double load = LoadAverage();
  if (load < 0) return;
  // Low below zero means no sample yet; samples 2.0 then 1.5 give Low 1.5, High 2.0, shown as
  // "1.5-2.0".
  if (Low < 0 || load < Low) Low = load;
  if (load > High) High = load;
}

std::string TLoadRange::Text() const {
  if (Low < 0) return "-";
  char text[32];
  std::snprintf(text, sizeof text, "%.1f-%.1f", Low, High);
  return text;
}
