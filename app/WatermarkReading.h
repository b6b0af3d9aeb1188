// The watermark read at Start, off the window's thread: the reader program
// beside the recorder (reader/WatermarkReader.cpp) reads and decodes the
// picture within limits the system holds it to (memory, processor time),
// while the window goes on answering; Stop, a close or the program's end
// kill it at once, and so does a reading that runs past its time. Only the
// reader ever decodes the user's file: the engine draws the plain PNG the
// reader made of its pixels.
#pragma once

#include "WatermarkVerdict.h"

#include <functional>
#include <string>

struct TWatermarkRequest {
  std::string Picture;                 // the user's file
  int FrameWidth = 0, FrameHeight = 0; // the recording's size
  std::string Copy;                    // where the reader writes its PNG
};

// Reads ARequest with the reader in AProgramFolder (and the libraries in
// its LibAV/), running the window's events meanwhile. It returns once the
// reader has ended; as soon as AGiveUp says so (Cancelled); or after
// kWatermarkSeconds (TooSlow). A reader still running then is killed.
TWatermarkVerdict ReadWatermarkPicture(const std::string& AProgramFolder,
                                       const TWatermarkRequest& ARequest,
                                       const std::function<bool()>& AGiveUp);
