// The engine's registry of input devices (see InputFormatRegistry.h).
#include "InputFormatRegistry.h"

#include "LibAV.h"

#include <cstring>
#include <mutex>

namespace {
// Formats and Wakes run in parallel: Wakes[i] belongs to Formats[i], because both are appended
// together under Lock and nothing removes entries.
struct TRegistry {
  std::mutex Lock;
  std::vector<const AVInputFormat*> Formats;
  std::vector<TInputWake> Wakes; // one for each format, null none
};
// A function-local static, built on the first call whatever the order in which the program's
// static objects start.
TRegistry& Registry() {
  static TRegistry registry;
  return registry;
}
} // namespace

bool RegisterInputFormatIfAbsent(const AVInputFormat* AFormat, TInputWake AWake) {
  if (!AFormat || !AFormat->name) return false;
  auto& r = Registry();
  std::lock_guard lock(r.Lock);
  // Names are compared as text, so a second format object under a known name is refused even when
  // it is another pointer.
  for (const AVInputFormat* known : r.Formats)
    if (std::strcmp(known->name, AFormat->name) == 0) return false;
  r.Formats.push_back(AFormat);
  r.Wakes.push_back(AWake);
  return true;
}

bool WakeInput(AVFormatContext* AContext) {
  if (!AContext || !AContext->iformat) return false;
  TInputWake wake = nullptr;
  {
    auto& r = Registry();
    std::lock_guard lock(r.Lock);
    // Here the match is by pointer, the very format the context was opened with, not by name.
    for (size_t i = 0; i < r.Formats.size(); ++i)
      if (r.Formats[i] == AContext->iformat) wake = r.Wakes[i];
  }
  // The wake runs after the lock is released, so a wake that calls back into this registry cannot
  // block on the mutex.
  if (!wake) return false;
  wake(AContext);
  return true;
}

const AVInputFormat* FindRegisteredInputFormat(const char* AName) {
  if (!AName) return nullptr;
  auto& r = Registry();
  std::lock_guard lock(r.Lock);
  for (const AVInputFormat* known : r.Formats)
    if (std::strcmp(known->name, AName) == 0) return known;
  return nullptr;
}

const AVInputFormat* FindInputFormat(const char* AName) {
  if (const AVInputFormat* own = FindRegisteredInputFormat(AName)) return own;
  return AV.av_find_input_format ? AV.av_find_input_format(AName) : nullptr;
}

std::vector<const AVInputFormat*> RegisteredInputFormats() {
  auto& r = Registry();
  std::lock_guard lock(r.Lock);
  return r.Formats;
}

bool RegisterProtocolIfAbsent(const char*) {
  return false;
}
