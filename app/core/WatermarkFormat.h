// The still-picture formats a watermark may have, and how a file is known
// as one: by its content, or, for TGA, which has no signature, by its
// extension and a header that makes sense. Each names the reader that takes
// it: Qt's where every Qt has one, else the FFmpeg libraries' decoder; and
// the libraries' demuxer that reads the file alone. A playlist, a list of
// files or a stream is none of them, so nothing beside the file itself is
// ever opened for a watermark.
#pragma once

#include <cstddef>
#include <string>

struct TWatermarkFormat {
  const char* Name;     // as the user knows it ("PNG")
  const char* QtFormat; // Qt's reader, or null: the libraries' decoder reads it
  const char* Decoder;  // the libraries' decoder
  const char* Demuxer;  // their demuxer for this one file
};

// The bytes of a file's head that say which format it is.
constexpr size_t kWatermarkHeadBytes = 18;

// The format of the file APath whose first bytes are AHead (at least
// kWatermarkHeadBytes of them when the file is as long); null when it is
// none the recorder takes.
const TWatermarkFormat* WatermarkFormatOf(const std::string& AHead, const std::string& APath);
// The formats' names for a message: "PNG, JPEG, ... or WebP".
std::string WatermarkFormatNames();
