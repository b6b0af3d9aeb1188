// The watermark picture checked before a recording starts. The picture is
// decoded whole by the filter graph before the first frame is recorded: a
// huge one costs gigabytes and seconds in which the screen is not taken, and
// a broken one fails deep in the graph, where no message can name it.
#pragma once

#include <string>

// Why the picture at APath cannot watermark a recording of AFrameWidth x
// AFrameHeight (the message the user reads, naming the file); empty when it
// can. A picture more than twice as wide or as high as the recording could
// show little more than a corner of itself and is refused. The size of a
// format Qt does not read comes from the FFmpeg libraries (they must be
// loaded); such a picture within the rule, or one they cannot size, is the
// engine's to judge (it then says what it finds).
std::string WatermarkRefusal(const std::string& APath, int AFrameWidth, int AFrameHeight);
