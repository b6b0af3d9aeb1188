// What the capture suites share (see CaptureTestSupport.h).
#include "CaptureTestSupport.h"

#include "AlsaTestConfig.h"
#include "CaptureDevice.h"
#include "FFLog.h"
#include "GDICapture.h"
#include "LibAVForTests.h"
#include "LibAVLog.h"
#include "ScreenThread.h"
#include "WaitUntil.h"
#include "XTestDisplay.h"

#include <algorithm>
#include <climits>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <fstream>
#include <sstream>
#include <thread>
#include <unistd.h>

// The ALSA configuration goes in before the libraries load. A fatal failure inside the loader
// helper only returns from that helper, so the HasFatalFailure check stops SetUp before the device
// is registered or the X server started.
void TCaptureTest::SetUp() {
  InstallAlsaTestConfig();
  LoadLibAVForTest();
  ASSERT_FALSE(HasFatalFailure());
  RegisterGdiCaptureDevice();
  std::string error;
  FXvfb = ProgramXvfb(error);
  ASSERT_NE(FXvfb, nullptr) << error;
}

namespace {

// One store for the whole process, shared by the log callback and every TLogCapture. The lock is
// there because the callback may run on any thread that logs while a test reads the lines.
struct TLogStore {
  std::mutex Lock;
  std::vector<TLogLine> Lines;
  std::string Partial; // a line whose end has not come yet
};
TLogStore& Store() {
  static TLogStore store;
  return store;
}

// Appends each fragment to Partial and turns every complete line into a TLogLine; text after the
// last newline waits for a later call. The caller's context argument is ignored. For example, "We
// lost " and then "3 frames\n" become the one line "We lost 3 frames", stamped with the clock of
// the second call.
void CollectLog(void*, int ALevel, const char* AFormat, va_list AArgs) {
  // The clock is read before taking the lock, so waiting on another logger does not push back the
  // stamp.
  const int64_t clock = CaptureClock();
  char text[4096];
  // Longer messages are cut to 4095 characters.
  std::vsnprintf(text, sizeof text, AFormat, AArgs);
  TLogStore& store = Store();
  std::lock_guard lock(store.Lock);
  store.Partial += text;
  for (size_t end; (end = store.Partial.find('\n')) != std::string::npos;) {
    store.Lines.push_back({ALevel, store.Partial.substr(0, end), clock});
    store.Partial.erase(0, end + 1);
  }
}

} // namespace

// Clears whatever an earlier capture left, including an unfinished line, before the callback goes
// in. Only lines logged from here on are collected.
TLogCapture::TLogCapture() {
  {
    std::lock_guard lock(Store().Lock);
    Store().Lines.clear();
    Store().Partial.clear();
  }
  AV.av_log_set_callback(CollectLog);
}

TLogCapture::~TLogCapture() {
  InstallLibAVLogCallback(); // the engine's own, as the loader installs it
}

// Returns a copy taken under the lock, so callers can walk it while the callback keeps appending.
std::vector<TLogLine> TLogCapture::Lines() const {
  std::lock_guard lock(Store().Lock);
  return Store().Lines;
}

// Counts lines, not occurrences: a line that holds AText twice counts once.
int TLogCapture::Count(const std::string& AText) const {
  int count = 0;
  for (const TLogLine& line : Lines())
    if (line.Text.find(AText) != std::string::npos) ++count;
  return count;
}

std::string TLogCapture::Find(const std::string& AText) const {
  for (const TLogLine& line : Lines())
    if (line.Text.find(AText) != std::string::npos) return line.Text;
  return {};
}

// Polls every 5 ms. Text that is already there answers true even with a zero timeout.
bool TLogCapture::WaitFor(const std::string& AText, std::chrono::milliseconds ATimeout) const {
  const auto end = std::chrono::steady_clock::now() + ATimeout;
  while (!Contains(AText)) {
    if (std::chrono::steady_clock::now() > end) return false;
    SleepFor(std::chrono::milliseconds(5));
  }
  return true;
}

std::string TLogCapture::Text() const {
  std::string text;
  for (const TLogLine& line : Lines())
    text.append("[").append(std::to_string(line.Level)).append("] ").append(line.Text).append("\n");
  return text;
}

// Closing first lets one object be opened again without keeping the earlier context. The flags go
// onto a context allocated here, so they already hold while the device reads its header.
int TCaptureInput::Open(const std::string& AName, const TOptionList& AOptions, int AFlags) {
  Close();
  AVDictionary* options = nullptr;
  for (const auto& [key, value] : AOptions)
    AV.av_dict_set(&options, key.c_str(), value.c_str(), 0);
  FContext = AV.avformat_alloc_context();
  FContext->flags |= AFlags;
  const int result =
      AV.avformat_open_input(&FContext, AName.c_str(), GdiCaptureInputFormat(), &options);
  // Options the open did not consume are still in the dictionary and are freed here.
  AV.av_dict_free(&options);
  return result; // a failed open freed the context and cleared FContext
}

void TCaptureInput::Close() {
  if (FContext) AV.avformat_close_input(&FContext);
}

// Calls the format's read_packet directly, past av_read_frame, so EAGAIN and the device's packets
// come back untouched. The input must be open.
int TCaptureInput::ReadPacket(AVPacket* APacket) {
  return FContext->iformat->read_packet(FContext, APacket);
}

// APacket is replaced by a fresh packet. EAGAIN sleeps 2 ms and retries, and packets of other
// streams are unreferenced and skipped. The deadline is checked only between reads, so one
// blocking read can run past it.
bool TCaptureInput::NextPacket(int AStreamIndex, TPacketPtr& APacket,
                               std::chrono::milliseconds ATimeout) {
  const auto end = std::chrono::steady_clock::now() + ATimeout;
  APacket = NewPacket();
  while (std::chrono::steady_clock::now() < end) {
    const int result = ReadPacket(APacket.get());
    if (result == AVERROR(EAGAIN)) {
      SleepFor(std::chrono::milliseconds(2));
      continue;
    }
    if (result < 0) return false;
    if (APacket->stream_index == AStreamIndex) return true;
    AV.av_packet_unref(APacket.get());
  }
  return false;
}

// The earlier flags are saved and restored, so non-blocking mode lasts only for the drain. Reading
// stops at the first negative answer. Stream 0 is taken as the video stream.
int64_t TCaptureInput::Drain(std::vector<int64_t>* AVideoStamps) {
  const int flags = FContext->flags;
  FContext->flags |= AVFMT_FLAG_NONBLOCK;
  int64_t bytes = 0;
  TPacketPtr packet = NewPacket();
  while (ReadPacket(packet.get()) >= 0) {
    bytes += packet->size;
    if (AVideoStamps && packet->stream_index == 0) AVideoStamps->push_back(packet->pts);
    AV.av_packet_unref(packet.get());
  }
  FContext->flags = flags;
  return bytes;
}

int64_t TCaptureInput::QueuedBytes() const {
  const TGdiCaptureDevice* device = Device();
  return device ? device->Queue.BufferedBytes() : 0;
}

int TCaptureInput::QueuedFrames() const {
  const TGdiCaptureDevice* device = Device();
  return device ? device->Queue.FrameCount() : 0;
}

TGdiCaptureDevice* TCaptureInput::Device() const {
  return FContext ? static_cast<const TGdiCaptureContext*>(FContext->priv_data)->Device : nullptr;
}

std::vector<TScheduledFrame> PlaceOnSchedule(const std::vector<int64_t>& AStamps,
                                             const std::vector<TLogLine>& ALines,
                                             int64_t AStartTime, AVRational AFrameRate) {
  // The due time of a slot in microseconds. At 15/1, slot 3 is due at av_rescale(3, 1000000, 15) =
  // 200000.
  const auto due = [&](int64_t ASlot) {
    return AV.av_rescale(ASlot, int64_t{1000000} * AFrameRate.den, AFrameRate.num);
  };
  std::vector<TScheduledFrame> frames;
  int64_t slot = 0;
  for (size_t k = 0; k < AStamps.size(); ++k) {
    if (k > 0) {
      // The first two frames share the first slot; each later one takes
      // the next, after the ones skipped since the grab before.
      int64_t skipped = 0;
      for (const TLogLine& line : ALines) {
        // Log clocks are made relative to the start time to compare them with the stamps. A line
        // counts for this gap when it falls after the previous stamp and at or before this one.
        const int64_t at = line.Clock - AStartTime;
        if (at <= AStamps[k - 1] || at > AStamps[k]) continue;
        // "We lost " has 8 characters, so atoll reads the number after it: "We lost 3 frames" adds
        // 3.
        if (const size_t lost = line.Text.find("We lost "); lost != std::string::npos)
          skipped += std::atoll(line.Text.c_str() + lost + 8);
        else if (line.Text.find("frame dropped!") != std::string::npos)
          ++skipped;
      }
      // With stamps of 0, 1000, 66700 and 200000 and one "frame dropped!" before the last, the
      // slots come out as 0, 0, 1 and 3. The last frame's Late is then 200000 - 200000 = 0.
      slot += (k > 1 ? 1 : 0) + skipped;
    }
    frames.push_back({AStamps[k], slot, AStamps[k] - due(slot)});
  }
  return frames;
}

std::string CheckSchedule(const std::vector<TScheduledFrame>& AFrames, AVRational AFrameRate,
                          size_t AFrom) {
  // One slot's length; at 15/1 this is 1000000/15, rounded to 66667 µs.
  const int64_t interval = AV.av_rescale(1, int64_t{1000000} * AFrameRate.den, AFrameRate.num);
  std::string problem;
  for (size_t k = 0; k < AFrames.size(); ++k)
    if (AFrames[k].Late < 0)
      problem += "frame " + std::to_string(k) + " started its grab before its slot's due time; ";
  // The index where the final window starts. With 12 frames and a window of 5 it is 7, so frames 7
  // to 11 are checked.
  const size_t last = AFrames.size() >= kOnTimeWindow ? AFrames.size() - kOnTimeWindow : 0;
  // The window also fails when it would begin before AFrom.
  if (AFrames.size() < kOnTimeWindow || last < AFrom) {
    problem += "fewer than " + std::to_string(kOnTimeWindow) + " frames from frame " +
               std::to_string(AFrom) + " on; ";
  } else {
    int64_t leastLate = INT64_MAX;
    for (size_t k = last; k < AFrames.size(); ++k)
      leastLate = std::min(leastLate, AFrames[k].Late);
    // This fails only when even the least late frame in the window is a whole interval behind.
    if (leastLate >= interval)
      problem +=
          "each of the last " + std::to_string(kOnTimeWindow) + " frames is a slot late or more; ";
  }
  if (problem.empty()) return {};
  problem += "frames (pts slot late):";
  for (const TScheduledFrame& frame : AFrames)
    problem += " (" + std::to_string(frame.Pts) + " " + std::to_string(frame.Slot) + " " +
               std::to_string(frame.Late) + ")";
  return problem;
}

TPacketPtr NewPacket() {
  return TPacketPtr(AV.av_packet_alloc());
}

namespace {
// Names starting with '.' are skipped, which leaves out "." and "..". A folder that cannot be
// opened counts 0.
int CountEntries(const char* AFolder) {
  int count = 0;
  if (DIR* dir = opendir(AFolder)) {
    while (const dirent* entry = readdir(dir))
      if (entry->d_name[0] != '.') ++count;
    closedir(dir);
  }
  return count;
}
} // namespace

TResourceCounts CountResources() {
  TResourceCounts counts;
  counts.Threads = CountEntries("/proc/self/task");
  counts.FileDescriptors = CountEntries("/proc/self/fd") - 1; // less the one that reads the folder
  std::ifstream segments("/proc/sysvipc/shm");
  std::string line;
  std::getline(segments, line); // the heading
  const std::string pid = std::to_string(getpid());
  // The fifth field is the creator's pid, compared as text with this process's pid.
  while (std::getline(segments, line)) {
    // key shmid perms size cpid ...
    std::istringstream fields(line);
    std::string key, id, perms, size, cpid;
    fields >> key >> id >> perms >> size >> cpid;
    if (cpid == pid) ++counts.SharedMemorySegments;
  }
  return counts;
}

std::ostream& operator<<(std::ostream& AStream, const TResourceCounts& ACounts) {
  return AStream << "{threads " << ACounts.Threads << ", fds " << ACounts.FileDescriptors
                 << ", shm " << ACounts.SharedMemorySegments << "}";
}

// Reads the ranges in /proc/self/maps as hexadecimal and stops at the first one that holds
// AAddress. Only a path starting with "/SYSV" answers true; an anonymous mapping has no path and
// answers false.
bool IsInSharedMemory(const void* AAddress) {
  const auto address = reinterpret_cast<uintptr_t>(AAddress);
  std::ifstream maps("/proc/self/maps");
  std::string line;
  while (std::getline(maps, line)) {
    // from-to perms offset device inode path
    std::istringstream fields(line);
    std::string range, perms, offset, device, inode, path;
    fields >> range >> perms >> offset >> device >> inode >> path;
    const uintptr_t from = std::stoull(range, nullptr, 16);
    const uintptr_t to = std::stoull(range.substr(range.find('-') + 1), nullptr, 16);
    if (address >= from && address < to) return path.rfind("/SYSV", 0) == 0;
  }
  return false;
}

void SleepFor(std::chrono::milliseconds ATime) {
  std::this_thread::sleep_for(ATime);
}

bool HoldTheNextGrab(TXTestDisplay& ADisplay, const TScreenThread& AGrabs,
                     std::unique_ptr<TServerGrab>& AHold) {
  // Up to 20 attempts. Each one takes a server grab, reads the grab statistics, and keeps the hold
  // only when the thread then asks for a new grab within 5 s.
  for (int attempt = 0; attempt < 20; ++attempt) {
    AHold = std::make_unique<TServerGrab>(ADisplay);
    // A grab under way may have been served before the hold began; one
    // asked for (counted before it is sent) from now on waits.
    const TGrabStats grabs = AGrabs.GrabStats();
    // Asked equal to Count means no request was in flight, so the next one asked for must reach
    // the server after the hold began.
    if (grabs.Asked == grabs.Count &&
        WaitUntil([&] { return AGrabs.GrabStats().Asked > grabs.Asked; }, TWaitMode::Sleep,
                  std::chrono::seconds(5)))
      return true;
    AHold.reset();
    // Let the grab under way be answered before holding again: on a busy
    // machine the grab thread waits for a processor as long as the holds
    // come one after another.
    WaitUntil([&] { return AGrabs.GrabStats().Count >= grabs.Asked; }, TWaitMode::Sleep,
              std::chrono::seconds(5));
  }
  // AHold was reset at the end of every failed attempt, so nothing is held here.
  return false;
}
