// The engine's error texts: FFmpeg result codes and negated system error
// numbers turned into the words a user reads.
#pragma once

#include <string>

// The table text of ACode, or "Error number %d occurred" when the table has
// none; with a prefix: APrefix + ": " + that text.
std::string ErrorToString(const std::string& APrefix, int ACode);
// The code whose table text is AText; 0 when none has it.
int ErrorCodeOf(const std::string& AText);

// AText cut to what a message box shows readably: it may echo an option
// token or a filter graph of any length, and the libraries' lines. A line
// longer than kMaxMessageLine bytes keeps its start and its end (where the
// verdict usually stands) around " ... "; of more than kMaxMessageLines
// lines the first ones and the last one stay. Lines end with CR LF.
constexpr size_t kMaxMessageLine = 200;
constexpr size_t kMaxMessageLines = 6;
std::string ReadableMessage(const std::string& AText);
