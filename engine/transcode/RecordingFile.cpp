// The file a recording writes, beside room for its end (see RecordingFile.h).
#include "RecordingFile.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The buffer the muxer writes into, as the file protocol's.
constexpr int kBufferSize = 32768;

bool DiskFull(int AError) {
  return AError == ENOSPC || AError == EDQUOT;
}

// A file of no name in AFolder, open for reading and writing; -1 when none
// can be made there. Where the file system cannot make one without a name,
// a named one is removed at once: it lives on while it is open.
int NamelessFile(const std::string& APath) {
  const std::string folder = std::filesystem::path(APath).parent_path().string();
  const int fd = open(folder.empty() ? "." : folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  if (fd >= 0) return fd;
  std::string name = APath + ".room-XXXXXX";
  const int named = mkostemp(name.data(), O_CLOEXEC);
  if (named >= 0) unlink(name.c_str());
  return named;
}

} // namespace

int TRecordingFile::Open(const std::string& APath, int64_t ABytes,
                         std::unique_ptr<TRecordingFile>& AFile) {
  std::unique_ptr<TRecordingFile> file(new TRecordingFile());
  // The room first: a recording refused for want of it neither makes nor
  // empties the file.
  file->FRoom = NamelessFile(APath);
  if (file->FRoom < 0) return AVERROR(errno);
  file->FBusiestSecond = std::max<int64_t>(ABytes, 0);
  if (const int error = file->Reserve(file->EndNeed() + file->StopNeed()); error != 0)
    return AVERROR(error);
  file->FFile = open(APath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (file->FFile < 0) return AVERROR(errno);
  auto* buffer = static_cast<uint8_t*>(AV.av_malloc(kBufferSize));
  if (!buffer) return AVERROR(ENOMEM);
  file->FIO =
      AV.avio_alloc_context(buffer, kBufferSize, 1, file.get(), nullptr, &WritePacket, &Seek);
  if (!file->FIO) {
    AV.av_free(buffer);
    return AVERROR(ENOMEM);
  }
  AFile = std::move(file);
  return 0;
}

TRecordingFile::~TRecordingFile() {
  if (FIO) {
    AV.avio_flush(FIO);
    AV.av_freep(&FIO->buffer);
    AV.avio_context_free(&FIO);
  }
  if (FFile >= 0) close(FFile);
  // The room has no name: closed, it goes.
  if (FRoom >= 0) close(FRoom);
}

void TRecordingFile::AfterPacket(int64_t ASize, int64_t ANow) {
  ++FPackets;
  FLargestPacket = std::max(FLargestPacket, ASize);
  CountWritten(0, ANow);
  const int64_t need = EndNeed() + (FFilled ? 0 : StopNeed());
  if (need <= FReserved) return;
  // Grown a good step at once; at the least to what is needed now. A
  // recording whose end cannot have its room is ended now, while it has.
  if (Reserve(need + std::max(need / 4, kGrowth)) == 0 || Reserve(need) == 0) return;
  FFilled = true;
}

void TRecordingFile::GiveBack() {
  Reserve(0);
}

int TRecordingFile::WritePacket(void* AOpaque, uint8_t* ABuffer, int ASize) {
  return static_cast<TRecordingFile*>(AOpaque)->Write(ABuffer, ASize);
}

int TRecordingFile::Write(const uint8_t* ABuffer, int ASize) {
  int written = 0;
  while (written < ASize) {
    const ssize_t result = write(FFile, ABuffer + written, static_cast<size_t>(ASize - written));
    if (result > 0) {
      written += static_cast<int>(result);
      continue;
    }
    const int error = result < 0 ? errno : EIO;
    if (error == EINTR) continue;
    if (!DiskFull(error)) return AVERROR(error);
    // The disk is full: first the room for the Stop's writes goes back, then
    // the room for the end; the same bytes are written again.
    if (!FFilled && FReserved > EndNeed()) {
      FFilled = true;
      Reserve(EndNeed());
    } else if (!FOverfull && FReserved > 0) {
      FFilled = FOverfull = true;
      Reserve(0);
    } else {
      FFilled = FOverfull = true;
      return AVERROR(error);
    }
  }
  CountWritten(ASize, AV.av_gettime_relative());
  return ASize;
}

int64_t TRecordingFile::Seek(void* AOpaque, int64_t AOffset, int AWhence) {
  const int file = static_cast<TRecordingFile*>(AOpaque)->FFile;
  if (AWhence & AVSEEK_SIZE) {
    struct stat info {};
    return fstat(file, &info) == 0 ? info.st_size : AVERROR(errno);
  }
  const off_t at = lseek(file, AOffset, AWhence & ~AVSEEK_FORCE);
  return at < 0 ? AVERROR(errno) : at;
}

int TRecordingFile::Reserve(int64_t ABytes) {
  ABytes = std::max<int64_t>(ABytes, 0);
  if (ABytes < FReserved) {
    if (ftruncate(FRoom, ABytes) != 0) return errno;
  } else if (ABytes > FReserved) {
    if (const int error = posix_fallocate(FRoom, 0, ABytes); error != 0) {
      // What it took of the disk before it failed goes back.
      [[maybe_unused]] const bool undone = ftruncate(FRoom, FReserved) == 0;
      return error;
    }
  }
  FReserved = ABytes;
  return 0;
}

int64_t TRecordingFile::EndNeed() const {
  return kEndRoom + kIndexBytes * FPackets + 2 * FLargestPacket;
}

int64_t TRecordingFile::StopNeed() const {
  return FBusiestSecond + 2 * FLargestPacket + kBufferSize;
}

void TRecordingFile::CountWritten(int64_t ABytes, int64_t ANow) {
  if (ABytes > 0) {
    FLastSecond.emplace_back(ANow, ABytes);
    FLastSecondBytes += ABytes;
  }
  while (!FLastSecond.empty() && FLastSecond.front().first <= ANow - AV_TIME_BASE) {
    FLastSecondBytes -= FLastSecond.front().second;
    FLastSecond.pop_front();
  }
  FBusiestSecond = std::max(FBusiestSecond, FLastSecondBytes);
}
