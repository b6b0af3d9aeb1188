// The region's limits, checked in the window before the engine sees the
// region: where it may start (on the screen) and the sizes a container's
// encoder takes. A refusal names the field as the window labels it, what it
// holds and the limit it must stay within.
#pragma once

#include "RecorderOptions.h"

#include <string>

// The largest even width and height every container takes: the libraries
// refuse a picture of (width + 128) x (height + 128) pixels or more than
// INT_MAX / 8, and 16254 is the largest even square below that. mp4's
// encoder takes no more than 8191.
constexpr int kMinRecordedSize = 2;
int MaxRecordedSize(const TContainer& AContainer);

// Why the region of AControls cannot be recorded; empty when it can. The
// region must start on the screen (when its size is known) and its size,
// made even, lie within the container's limits. APlaceLabel and
// ASizeLabel are the captions of the position's and the size's fields.
std::string RegionRefusal(const TRecorderControls& AControls, const std::string& APlaceLabel,
                          const std::string& ASizeLabel);

// Why the text AText of the part APart ("left", "width"...) of the field
// labelled ALabel is no integer, for a region shown on the screen; empty
// when it is one. An empty left or top is 0 (AEmptyIsZero).
std::string RegionFieldRefusal(const std::string& ALabel, const char* APart,
                               const std::string& AText, bool AEmptyIsZero);

// A field's caption as a message names it: in double quotes, without the
// colon after it and the mark of its shortcut key.
std::string QuotedField(const std::string& ACaption);
