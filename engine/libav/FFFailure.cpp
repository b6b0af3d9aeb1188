// The facts of a failure (see FFFailure.h).
#include "FFFailure.h"

#include "FFErrors.h"

namespace {

// The system's error numbers stop well below 4096; FFmpeg's own codes are
// tags far beyond.
constexpr int kLastSystemError = 4095;

} // namespace

int TFailure::SystemError() const {
  return Code < 0 && -Code <= kLastSystemError ? -Code : 0;
}

std::string TFailure::Reason() const {
  if (!Cause.empty()) return Cause;
  if (Code == 0) return {};
  std::string text = ErrorToString("", Code);
  // The table's details after " / " say the same again in other words.
  if (const size_t details = text.find(" / "); details != std::string::npos) text.erase(details);
  return text;
}
