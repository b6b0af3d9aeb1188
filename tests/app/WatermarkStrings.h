// The watermark as the recorder's option strings carry it, for the suites
// that check those strings: a file the recorder takes as a PNG picture, and
// the movie filter that reads it.
#pragma once

#include "RecorderOptions.h"

#include <fstream>
#include <string>

// A file that starts as a PNG picture does: the recorder takes it as one.
inline void WritePngSignature(const std::string& AFile) {
  std::ofstream(AFile, std::ios::binary) << std::string("\x89PNG\r\n\x1a\n", 8) << "rest";
}

// The movie filter of the watermark's graph for the PNG picture APath: the
// file alone, through the file protocol, by the PNG demuxer.
inline std::string PngMovie(const std::string& APath) {
  return "movie=" + EscapeFilterPath("file:" + APath) +
         ":f=png_pipe:format_opts=protocol_whitelist\\\\=file";
}
