// The watermark picture checked before a recording starts. The picture is
// decoded whole by the filter graph before the first frame is recorded: a
// huge one costs gigabytes and seconds in which the screen is not taken, and
// a broken one fails deep in the graph, where no message can name it. The
// file is opened once, read within a bound and judged by what was read: a
// pipe, a device or a folder is refused without waiting for it, and only a
// still picture of a format the recorder takes (WatermarkFormat.h) is
// looked into, by Qt or by the libraries' decoder on the bytes read here.
#pragma once

#include <cstdint>
#include <string>

// Why the picture at APath cannot watermark a recording of AFrameWidth x
// AFrameHeight (the message the user reads, naming the file); empty when it
// can. A picture more than twice as wide or as high as the recording could
// show little more than a corner of itself and is refused, and so is a file
// of more bytes than such a picture can take. The size of a format Qt may
// not read comes from the FFmpeg libraries (when they are not loaded, the
// engine judges such a picture and says what it finds).
std::string WatermarkRefusal(const std::string& APath, int AFrameWidth, int AFrameHeight);

// The most bytes a watermark file may hold for a recording of AFrameWidth x
// AFrameHeight: a picture twice its size in each direction at 8 bytes a
// pixel (16 bits for each of red, green, blue and alpha, uncompressed), and
// 16 MiB for what a file holds beside its pixels (colour profiles,
// metadata, a thumbnail).
uint64_t MaxWatermarkBytes(int AFrameWidth, int AFrameHeight);
