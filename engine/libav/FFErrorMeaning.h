// What an error text of the engine means, for a host that words it for its
// own users. The engine's texts stay as they are (callers read them, and
// its log keeps them whole); how they are worded is known here, beside
// where they are made, so that a host need not take them apart itself.
#pragma once

#include <string>
#include <vector>

enum class TEngineFailure {
  Other,
  // An output file could not be written: its header, a packet or its trailer.
  Writing,
  // A filter graph could not be parsed or configured.
  FilterGraph,
  // A file, an input or an output, failed under the name the host gave it.
  File,
};

struct TEngineErrorMeaning {
  TEngineFailure Failure = TEngineFailure::Other;
  // The libraries' own reason, without the engine's words (its function
  // names, input names, graph texts, the pointer to its log, the details
  // after " / "); empty when the text holds none.
  std::string Reason;
  // The system's error number when the reason is one of its errors
  // (ENOSPC: the disk is full), else 0.
  int SystemError = 0;
  // What failed, as the engine was given it: a filter graph's description
  // (FilterGraph), a file's or an input's name (File).
  std::string Subject;
};

// The meaning of AText; ANames are the names of the inputs and outputs the
// host gave the engine, under which it tells their failures.
TEngineErrorMeaning EngineErrorMeaning(const std::string& AText,
                                       const std::vector<std::string>& ANames = {});
