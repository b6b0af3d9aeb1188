// The file a recording writes, on a small disk of its own, through an mp4
// muxer: the room set aside for its end grows with the end's index, so that
// a long recording whose disk fills up still gets its index written; and a
// Stop that writes more than was set aside for it gives the end's room up
// only then, and the file takes no more packets, so its end still fits; a
// disk without the room refuses the recording before its file is touched.
#include "RecordingFile.h"
#include "LibAVForTests.h"
#include "LibAVOwners.h"
#include "MediaFiles.h"
#include "MediaProbe.h"
#include "SmallDisk.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr int64_t kDiskBytes = 24 << 20;

// An mp4 muxer writing one picture stream into a recording file.
class TMp4Recording {
public:
  explicit TMp4Recording(TRecordingFile& AFile) : FFile(AFile) {
    AVFormatContext* raw = nullptr;
    if (AV.avformat_alloc_output_context2(&raw, nullptr, "mp4", nullptr) < 0 || !raw) return;
    FContext.reset(raw);
    AVStream* stream = AV.avformat_new_stream(raw, nullptr);
    stream->time_base = {1, 15};
    stream->codecpar->codec_type = AVMEDIA_TYPE_VIDEO;
    stream->codecpar->codec_id = AV_CODEC_ID_MPEG4;
    stream->codecpar->width = 160;
    stream->codecpar->height = 120;
    raw->pb = AFile.IO();
    FOpen = AV.avformat_write_header(raw, nullptr) >= 0;
  }
  ~TMp4Recording() {
    if (FContext) FContext->pb = nullptr;
  }
  bool Open() const { return FOpen; }
  // Writes a picture of ASize bytes, as the engine writes a packet: 0 or
  // the muxer's error.
  int Write(int ASize) {
    TPacketPtr packet(AV.av_packet_alloc());
    if (!packet || AV.av_new_packet(packet.get(), ASize) < 0) return AVERROR(ENOMEM);
    std::fill_n(packet->data, ASize, static_cast<uint8_t>(FWritten));
    packet->pts = packet->dts = FWritten;
    packet->duration = 1;
    packet->flags = FWritten % 15 == 0 ? AV_PKT_FLAG_KEY : 0;
    const int result = AV.av_interleaved_write_frame(FContext.get(), packet.get());
    if (result >= 0) {
      ++FWritten;
      FFile.AfterPacket(ASize, AV.av_gettime_relative());
    }
    return result;
  }
  // The end, into the room given back for it.
  int End() {
    FFile.GiveBack();
    return AV.av_write_trailer(FContext.get());
  }
  int64_t Written() const { return FWritten; }

private:
  TRecordingFile& FFile;
  TFormatContextPtr FContext;
  bool FOpen = false;
  int64_t FWritten = 0;
};

class RecordingFile : public testing::Test {
protected:
  void SetUp() override { LoadLibAVForTest(); }
  TTempFolder Folder;
};

TEST_F(RecordingFile, TheRoomForTheEndGrowsWithItsIndexAndTheEndFitsWhenTheDiskFills) {
  TSmallDisk disk(Folder.File("disk"), kDiskBytes);
  if (!disk.Mounted()) GTEST_SKIP() << "no disk of its own can be mounted here";
  const std::string name = Folder.File("disk/long.mp4");
  std::unique_ptr<TRecordingFile> file;
  ASSERT_EQ(TRecordingFile::Open(name, 0, file), 0);
  TMp4Recording recording(*file);
  ASSERT_TRUE(recording.Open());
  // Small pictures, many of them: an hour and more of a still screen, whose
  // index is larger than the room set aside at first.
  ASSERT_TRUE(disk.LeaveFree(8 << 20));
  // Sizes that differ, as a screen's pictures do: the index lists each.
  while (!file->Filled() && recording.Written() < 1000000)
    ASSERT_GE(recording.Write(36 + static_cast<int>(recording.Written() % 9)), 0)
        << "packet " << recording.Written();
  EXPECT_TRUE(file->Filled()) << "the disk never filled";
  EXPECT_FALSE(file->Overfull());
  ASSERT_GE(recording.End(), 0) << "no room for the index of " << recording.Written()
                                << " pictures";
  file.reset();
  const TProbedFile probe = ProbeFile(name);
  ASSERT_NE(probe.Find(AVMEDIA_TYPE_VIDEO), nullptr);
  EXPECT_EQ(probe.Find(AVMEDIA_TYPE_VIDEO)->Packets, recording.Written());
}

TEST_F(RecordingFile, AStopThatWritesMoreThanWasSetAsideLeavesTheEndItsRoom) {
  TSmallDisk disk(Folder.File("disk"), kDiskBytes);
  if (!disk.Mounted()) GTEST_SKIP() << "no disk of its own can be mounted here";
  const std::string name = Folder.File("disk/stopped.mp4");
  std::unique_ptr<TRecordingFile> file;
  ASSERT_EQ(TRecordingFile::Open(name, 0, file), 0);
  TMp4Recording recording(*file);
  ASSERT_TRUE(recording.Open());
  // A second of the recording sets its room for the Stop aside; then
  // another program fills the disk.
  for (int i = 0; i < 50; ++i)
    ASSERT_GE(recording.Write(20000), 0) << "packet " << recording.Written();
  ASSERT_FALSE(file->Filled());
  ASSERT_TRUE(disk.LeaveFree(256 << 10));
  // The recording runs until its disk is full, its packets never lost.
  while (!file->Filled())
    ASSERT_GE(recording.Write(20000), 0) << "packet " << recording.Written();
  const int64_t atTheFill = recording.Written();
  // The Stop's drain and encoders write on, until the file takes no more.
  while (!file->Overfull() && recording.Written() < atTheFill + 1000)
    ASSERT_GE(recording.Write(20000), 0) << "packet " << recording.Written();
  EXPECT_TRUE(file->Overfull()) << "the Stop's writes found room without end";
  ASSERT_GE(recording.End(), 0) << "no room for the end";
  file.reset();
  const TProbedFile probe = ProbeFile(name);
  ASSERT_NE(probe.Find(AVMEDIA_TYPE_VIDEO), nullptr);
  EXPECT_EQ(probe.Find(AVMEDIA_TYPE_VIDEO)->Packets, recording.Written());
}

// A disk without room for a recording's end refuses it before its file is
// touched: no empty file is left, and a file of that name keeps its bytes.
TEST_F(RecordingFile, ADiskWithoutRoomRefusesTheRecordingAndLeavesItsFileAsItWas) {
  TSmallDisk disk(Folder.File("disk"), kDiskBytes);
  if (!disk.Mounted()) GTEST_SKIP() << "no disk of its own can be mounted here";
  const std::string fresh = Folder.File("disk/fresh.mp4"), older = Folder.File("disk/older.mp4");
  {
    std::ofstream out(older, std::ios::binary);
    out << std::string(4096, 'o');
  }
  ASSERT_TRUE(disk.LeaveFree(64 << 10));
  for (const std::string& name : {fresh, older}) {
    SCOPED_TRACE(name);
    std::unique_ptr<TRecordingFile> file;
    EXPECT_EQ(TRecordingFile::Open(name, 0, file), AVERROR(ENOSPC));
    EXPECT_EQ(file, nullptr);
  }
  EXPECT_FALSE(std::filesystem::exists(fresh));
  EXPECT_EQ(std::filesystem::file_size(older), 4096U);
}

} // namespace
