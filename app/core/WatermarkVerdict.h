// The watermark picture as its reader judged it, and the bounds it is read
// within. The reader (a program of its own, WatermarkReader.cpp) opens the
// file once, reads it within a bound of bytes, knows its format by its
// content, walks its structure (PictureStructure.h) and decodes it within
// bounds of memory and time into a plain PNG the program made itself,
// which is what the engine draws. It hands its verdict back as one line;
// the window words the user's message from it (WatermarkVerdictText).
#pragma once

#include <cstdint>
#include <string>

enum class TWatermarkState {
  Drawn,        // read whole; its copy holds Width x Height pixels
  Missing,      // there is no such file (Code: the system's error number)
  Unreadable,   // it cannot be opened or read (Code: the system's error number)
  NotAFile,     // a pipe, a folder, a device... (Code: stat's file type bits)
  TooManyBytes, // Count bytes, more than Limit
  NoFormat,     // no picture of a format the recorder takes
  TooLarge,     // Width x Height, more than twice the recording in a direction
  CutShort,     // the file ends before its picture does
  Damaged,      // what it holds makes no picture of its format
  TooManyScans, // a JPEG of Count scans, more than Limit
  NoMemory,     // decoding it needs more than Limit bytes
  TooSlow,      // decoding it takes more than Limit seconds
  NoCopy,       // its copy cannot be written (Code: the system's error number)
  NoReader,     // the reader or the libraries it decodes with cannot run (Code)
  Cancelled,    // Stop, a close or the program's end came first
};

struct TWatermarkVerdict {
  TWatermarkState State = TWatermarkState::NoReader;
  std::string Format; // "PNG"...; empty before it is known
  int Width = 0, Height = 0;
  uint64_t Count = 0, Limit = 0;
  int Code = 0;
};

// The line the reader writes, and its reading; false for a line that is
// none of the reader's.
std::string VerdictLine(const TWatermarkVerdict& AVerdict);
bool ParseVerdictLine(const std::string& ALine, TWatermarkVerdict& AVerdict);

// What the user reads of the verdict on the picture APath for a recording
// of AFrameWidth x AFrameHeight: why it cannot be used, or (Missing) that
// the recording goes without it; empty when it is drawn or was cancelled.
std::string WatermarkVerdictText(const TWatermarkVerdict& AVerdict, const std::string& APath,
                                 int AFrameWidth, int AFrameHeight);
// Whether the recording goes on without the picture (it is missing) rather
// than being refused.
bool LeftOut(const TWatermarkVerdict& AVerdict);

// ---- Bounds -----------------------------------------------------------------------

// The most bytes a watermark file may hold for a recording of AFrameWidth x
// AFrameHeight: a picture twice its size in each direction at 8 bytes a
// pixel (16 bits for each of red, green, blue and alpha, uncompressed), and
// 16 MiB for what a file holds beside its pixels (colour profiles,
// metadata, a thumbnail).
uint64_t MaxWatermarkBytes(int AFrameWidth, int AFrameHeight);
// The most memory the reader may take for such a recording: the file twice
// (a PNG is kept without its text while it is read), 24 bytes a pixel of
// the largest picture (decoded at up to 8 bytes a pixel, as much again for
// what a decoder keeps while it decodes, 4 for its copy and 4 for the
// copy's PNG), and 64 MiB for the reader itself and the libraries' own
// (about 32 MiB).
uint64_t MaxWatermarkMemory(int AFrameWidth, int AFrameHeight);
// The processor time the reader may take, and the time the window waits
// for it: a busy machine gives the reader only part of a processor.
constexpr int kWatermarkCpuSeconds = 3;
constexpr int kWatermarkSeconds = 5;
