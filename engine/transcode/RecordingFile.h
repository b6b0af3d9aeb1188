// The file a recording writes, through an I/O context of the engine's own,
// beside room set aside on its disk for the recording's end. A full disk
// must not lose what was recorded: when a write to a file of the libraries'
// file protocol fails, its buffer is dropped and the bytes are gone, and
// the end the container needs (mp4's and avi's index, matroska's cues)
// finds no room, so an mp4 plays nothing at all. Here:
// - at Start, room is set aside in a file of no name beside the recording
//   (it vanishes with the program, however it ends), sized for what the
//   container's end needs (kEndRoom and kIndexBytes a packet written so
//   far) and for what a Stop still writes after the moment it comes (the
//   pictures the encoders hold, the device's queue: a second of what the
//   recording wrote at its most, and the largest packets); it grows as the
//   recording grows. When it cannot be had, the recording cannot start: the
//   disk is full.
// - a write that finds the disk full gives back the room for the Stop's
//   writes and is tried again, so no byte is lost; the file is then filled
//   (Filled), and the task finishes as a Stop finishes it. So does a
//   recording whose room cannot grow.
// - should the Stop's writes need more than was set aside, the rest of the
//   room is given back for them as well, and the file takes no more packets
//   (Overfull): only its end is written.
// - the end is written into the room given back (GiveBack) just before it.
#pragma once

#include "LibAV.h"

#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <utility>

class TRecordingFile {
public:
  // What the container's end needs besides its index, in bytes: headers
  // written again, matroska's cues and tags, the buffer.
  static constexpr int64_t kEndRoom = 256 * 1024;
  // What the index of the largest of the seven containers takes a packet
  // (mp4's sample tables: size, offset, time and chunk entries; avi's two
  // indexes take 24).
  static constexpr int64_t kIndexBytes = 32;
  // The least the room grows by, so that it grows seldom.
  static constexpr int64_t kGrowth = 1024 * 1024;

  ~TRecordingFile();
  TRecordingFile(const TRecordingFile&) = delete;
  TRecordingFile& operator=(const TRecordingFile&) = delete;

  // Sets aside room beside APath, a file of the local disk, for ABytes a
  // second written at first, then opens (creates or empties) APath. 0, or a
  // negative AVERROR code: AVERROR(ENOSPC) when the room cannot be had, and
  // APath then is as it was.
  static int Open(const std::string& APath, int64_t ABytes, std::unique_ptr<TRecordingFile>& AFile);

  // The context the muxer writes through; it stays this object's.
  AVIOContext* IO() const { return FIO; }
  // A packet of ASize bytes was written at ANow (the libraries' monotonic
  // clock, microseconds): the room grows when the end needs more.
  void AfterPacket(int64_t ASize, int64_t ANow);
  // The disk filled up while the recording ran: it must finish now.
  bool Filled() const { return FFilled; }
  // The Stop's writes took all the room: no more packets, only the end.
  bool Overfull() const { return FOverfull; }
  // All the room goes back for the container's end.
  void GiveBack();
  // The room set aside now, in bytes.
  int64_t Reserved() const { return FReserved; }

private:
  TRecordingFile() = default;
  static int WritePacket(void* AOpaque, uint8_t* ABuffer, int ASize);
  static int64_t Seek(void* AOpaque, int64_t AOffset, int AWhence);
  int Write(const uint8_t* ABuffer, int ASize);
  // Sets the room to ABytes; 0 or the system's error number.
  int Reserve(int64_t ABytes);
  // The room the end needs now, and the room for what a Stop writes.
  int64_t EndNeed() const;
  int64_t StopNeed() const;
  void CountWritten(int64_t ABytes, int64_t ANow);

  int FFile = -1, FRoom = -1;
  AVIOContext* FIO = nullptr;
  int64_t FReserved = 0;
  bool FFilled = false, FOverfull = false;
  // What was written in the last second (time, bytes), its sum, and the
  // most any second took; the packets and the largest of them.
  std::deque<std::pair<int64_t, int64_t>> FLastSecond;
  int64_t FLastSecondBytes = 0, FBusiestSecond = 0;
  int64_t FPackets = 0, FLargestPacket = 0;
};
