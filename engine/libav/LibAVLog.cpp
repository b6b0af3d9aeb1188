// The libraries' log callback and its handler slot (see LibAVLog.h).
#include "LibAVLog.h"

#include "LibAV.h"

#include <algorithm>
#include <atomic>
#include <cstdio>

namespace {

// Atomics, since the callback reads them on whatever thread the libraries log from while the host
// may set them from another.
std::atomic<TLibAVLogHandler> gHandler{nullptr};
std::atomic<int> gLevel{AV_LOG_INFO};
// The calling thread's innermost error-line scope.
thread_local TLibAVErrorLines* tErrorLines = nullptr;

void Callback(void* AClassObject, int ALevel, const char* AFormat, va_list AArgs) {
  // Error lines (levels AV_LOG_PANIC to AV_LOG_ERROR, the lower numbers being the worse) are kept
  // before the level test, so a scope gets them even when the level hides them from the handler;
  // Add reads a copy because AArgs is read again for the handler.
  if (tErrorLines && ALevel >= AV_LOG_PANIC && ALevel <= AV_LOG_ERROR && AFormat) {
    va_list copy;
    va_copy(copy, AArgs);
    tErrorLines->Add(AFormat, copy);
    va_end(copy);
  }
  if (ALevel > gLevel.load()) return;
  if (TLibAVLogHandler handler = gHandler.load()) handler(AClassObject, ALevel, AFormat, AArgs);
}

} // namespace

void SetLibAVLogHandler(TLibAVLogHandler AHandler) {
  gHandler = AHandler;
}

void SetLibAVLogLevel(int ALevel) {
  gLevel = ALevel;
  if (AV.av_log_set_level) AV.av_log_set_level(ALevel);
}

int LibAVLogLevel() {
  return gLevel.load();
}

void InstallLibAVLogCallback() {
  AV.av_log_set_callback(Callback);
  AV.av_log_set_level(gLevel.load());
}

// Each scope remembers the one it hides and the destructor puts that back, so scopes must end in
// the reverse order they began, as local variables do.
TLibAVErrorLines::TLibAVErrorLines() : FOuter(tErrorLines) {
  tErrorLines = this;
}

TLibAVErrorLines::~TLibAVErrorLines() {
  tErrorLines = FOuter;
}

std::vector<std::string> TLibAVErrorLines::Lines() const {
  std::vector<std::string> lines = FLines;
  if (!FPartial.empty()) lines.push_back(FPartial);
  return lines;
}

std::string TLibAVErrorLines::Cause() const {
  for (const std::string& line : Lines()) {
    const size_t first = line.find_first_not_of(" \t\r");
    if (first == std::string::npos) continue;
    const size_t last = line.find_last_not_of(" \t\r");
    // A line of blanks only is passed over; for the lines "  " and " No such device " the answer
    // is "No such device".
    return line.substr(first, last - first + 1);
  }
  return {};
}

std::string TLibAVErrorLines::WithCause(const std::string& AText) const {
  const std::string cause = Cause();
  return cause.empty() ? AText : cause + "\r\n" + AText;
}

void TLibAVErrorLines::Add(const char* AFormat, va_list AArgs) noexcept {
  try {
    char text[1024];
    const int length = std::vsnprintf(text, sizeof text, AFormat, AArgs);
    if (length <= 0) return;
    // vsnprintf answers the full length even when it cut the text, so at most 1023 bytes of a
    // longer piece are taken.
    FPartial.append(text, std::min<size_t>(static_cast<size_t>(length), sizeof text - 1));
    // Pieces join until a line feed: "Invalid " then "value" with its line feed make the one line
    // "Invalid value"; empty lines are dropped and the rest waits in FPartial.
    for (size_t end; (end = FPartial.find('\n')) != std::string::npos;) {
      if (end > 0) FLines.push_back(FPartial.substr(0, end));
      FPartial.erase(0, end + 1);
    }
  } catch (...) {
    // Nothing may unwind into the libraries' C code.
  }
}
