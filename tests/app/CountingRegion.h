// A region of the screen that counts a frame interval at a time, for the
// recordings of a copy of the program: its left half shows the count's low
// digit (count % 64), its right half the high one, each as a count colour;
// before it starts it shows count 0. The count a decoded picture shows tells
// when it was taken.
#pragma once

#include "IniFile.h"
#include "LibAV.h"

#include <gtest/gtest.h>

#include <QTimer>
#include <QWidget>

#include <chrono>
#include <vector>

class TCountingRegion : public QWidget {
public:
  static constexpr double kFrame = 1.0 / 15;

  TCountingRegion(int ALeft, int ATop, int AWidth, int AHeight);
  // Counts from 0, now.
  void Start();
  // When count ACount was on the screen (drawn by the X server), seconds
  // after count 0.
  double ShownAt(int ACount) const;
  // The count on the screen now.
  int Count() const { return FShown.empty() ? 0 : static_cast<int>(FShown.size()) - 1; }

protected:
  void paintEvent(QPaintEvent*) override;

private:
  void Next();
  QTimer FTimer;
  std::vector<std::chrono::steady_clock::time_point> FShown;
};

// What the settings file of a copy of the program holds for a recording of
// the region at ALeft, ATop of AWidth x AHeight, without sound, in the
// container of place AFormat in the list.
void WriteRegionRecording(TIniFile& AIni, int AFormat, int ALeft, int ATop, int AWidth,
                          int AHeight);

// The count a decoded picture of the region shows; -1 none.
int CountOf(const AVFrame& AFrame);

// A recording's pictures: the time of each in the file, in seconds, and the
// count it shows.
struct TCountedPicture {
  double Time;
  int Count;
};
std::vector<TCountedPicture> CountedPictures(const std::string& AFile);

// The recording AFile plays to the end asked for: it has two pictures or
// more, each shows a count not before the one ahead of it, and the last
// shows what the screen showed when the end came: from AFirst (the count
// just before it was asked for) less 2 to ALast (once it was handled) and
// 2 (a grab is up to a frame old, and the end takes a moment to reach the
// loop).
testing::AssertionResult EndsWithCounts(const std::string& AFile, int AFirst, int ALast);
