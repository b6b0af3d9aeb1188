// The watermark reader: a program of its own beside the recorder, which
// starts it for each Start with a watermark and ends it at once on Stop, a
// close or a signal. Its memory and processor time are bounded by the
// system (the recorder sets its limits before it runs), so no file can
// cost the recorder more, however it decodes; and what it cannot read
// fails here, not in the recorder.
//
//   watermark-reader PICTURE WIDTH HEIGHT COPY LIBAV
//
// reads the file PICTURE once, for a recording of WIDTH x HEIGHT, and
// writes its pixels as a plain PNG to COPY, decoding with the FFmpeg
// libraries in the folder LIBAV. It writes its verdict as one line
// (WatermarkVerdict.h) and ends with status 0; any other end (a limit it
// ran into) is the recorder's to tell.
#include "BoundedFile.h"
#include "FFLoad.h"
#include "PictureDecode.h"
#include "PictureStructure.h"
#include "WatermarkFormat.h"
#include "WatermarkVerdict.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <string>

extern "C" {
#include <libavutil/log.h>
}

namespace {

struct TRequest {
  std::string Picture, Copy, LibAV;
  int FrameWidth = 0, FrameHeight = 0;
};

TWatermarkVerdict Verdict(TWatermarkState AState, const std::string& AFormat = {}) {
  TWatermarkVerdict verdict;
  verdict.State = AState;
  verdict.Format = AFormat;
  return verdict;
}

// The verdict on a file that could not be read whole; Drawn when it was.
TWatermarkVerdict FileVerdict(const TBoundedFile& AFile, uint64_t AMaxBytes) {
  TWatermarkVerdict verdict = Verdict(TWatermarkState::Drawn);
  switch (AFile.State) {
  case TBoundedState::Read:
    break;
  case TBoundedState::NotRegular:
    verdict.State = TWatermarkState::NotAFile;
    verdict.Code = static_cast<int>(AFile.Type);
    break;
  case TBoundedState::TooLarge:
    verdict.State = TWatermarkState::TooManyBytes;
    verdict.Count = AFile.Size;
    verdict.Limit = AMaxBytes;
    break;
  case TBoundedState::Missing:
    // A name that leads nowhere is missing; a file that is there and
    // cannot be read is not.
    verdict.State = AFile.Error == ENOENT || AFile.Error == ENOTDIR ? TWatermarkState::Missing
                                                                    : TWatermarkState::Unreadable;
    verdict.Code = AFile.Error;
    break;
  }
  return verdict;
}

bool Fits(int AWidth, int AHeight, const TRequest& ARequest) {
  return static_cast<int64_t>(AWidth) <= 2LL * ARequest.FrameWidth &&
         static_cast<int64_t>(AHeight) <= 2LL * ARequest.FrameHeight;
}

TWatermarkVerdict TooLarge(int AWidth, int AHeight, const std::string& AFormat) {
  TWatermarkVerdict verdict = Verdict(TWatermarkState::TooLarge, AFormat);
  verdict.Width = AWidth;
  verdict.Height = AHeight;
  return verdict;
}

// The verdict on the structure AStructure; Drawn when it may be decoded.
TWatermarkVerdict StructureVerdict(const TPictureStructure& AStructure, const std::string& AFormat,
                                   const TRequest& ARequest) {
  // A size that is too large is told first: it is what the user can change.
  if (AStructure.Width > 0 && !Fits(AStructure.Width, AStructure.Height, ARequest))
    return TooLarge(AStructure.Width, AStructure.Height, AFormat);
  TWatermarkVerdict verdict = Verdict(TWatermarkState::Drawn, AFormat);
  switch (AStructure.State) {
  case TPictureState::Whole:
    break;
  case TPictureState::CutShort:
    verdict.State = TWatermarkState::CutShort;
    break;
  case TPictureState::Damaged:
    verdict.State = TWatermarkState::Damaged;
    break;
  case TPictureState::TooManyScans:
    verdict.State = TWatermarkState::TooManyScans;
    verdict.Count = static_cast<uint64_t>(AStructure.Scans);
    verdict.Limit = kMaxJpegScans;
    break;
  }
  return verdict;
}

TWatermarkVerdict DecodeVerdict(TDecodeResult AResult, const std::string& AFormat,
                                const TRequest& ARequest) {
  TWatermarkVerdict verdict = Verdict(TWatermarkState::Drawn, AFormat);
  if (AResult == TDecodeResult::Damaged) verdict.State = TWatermarkState::Damaged;
  if (AResult == TDecodeResult::NoCodec) verdict.State = TWatermarkState::NoReader;
  if (AResult == TDecodeResult::NoMemory) {
    verdict.State = TWatermarkState::NoMemory;
    verdict.Limit = MaxWatermarkMemory(ARequest.FrameWidth, ARequest.FrameHeight);
  }
  return verdict;
}

bool LoadLibraries(const std::string& AFolder) {
  FFLoader().InstallLogCallback = false; // the reader says nothing but its verdict
  FFLoader().SetLibraryPath(AFolder);
  if (!FFLoader().LoadLibs(DecoderLibrarySet())) return false;
  AV.av_log_set_level(AV_LOG_QUIET);
  return true;
}

// Decodes ABytes and writes the copy; the verdict.
TWatermarkVerdict DecodeAndCopy(std::string& ABytes, const TWatermarkFormat& AFormat,
                                const TRequest& ARequest) {
  if (!LoadLibraries(ARequest.LibAV)) return Verdict(TWatermarkState::NoReader, AFormat.Name);
  // The largest picture, as the libraries count it: with its rows' ends
  // aligned for their vector instructions (up to 64 pixels) and a block's rows.
  const int64_t maxPixels = (2LL * ARequest.FrameWidth + 64) * (2LL * ARequest.FrameHeight + 16);
  TFramePtr frame, rgba;
  TDecodeResult result = DecodePicture(ABytes, AFormat.Decoder, maxPixels, frame);
  if (result != TDecodeResult::Decoded) return DecodeVerdict(result, AFormat.Name, ARequest);
  if (!Fits(frame->width, frame->height, ARequest))
    return TooLarge(frame->width, frame->height, AFormat.Name);
  result = ToRgba(*frame, rgba);
  frame.reset();
  TPacketPtr png;
  if (result == TDecodeResult::Decoded) result = EncodePng(*rgba, png);
  if (result != TDecodeResult::Decoded) return DecodeVerdict(result, AFormat.Name, ARequest);
  TWatermarkVerdict verdict = Verdict(TWatermarkState::Drawn, AFormat.Name);
  verdict.Width = rgba->width;
  verdict.Height = rgba->height;
  if (const int error = WriteFileOf(*png, ARequest.Copy); error != 0) {
    verdict.State = TWatermarkState::NoCopy;
    verdict.Code = error;
  }
  return verdict;
}

TWatermarkVerdict Read(const TRequest& ARequest) {
  const uint64_t maxBytes = MaxWatermarkBytes(ARequest.FrameWidth, ARequest.FrameHeight);
  TBoundedFile file = ReadBoundedFile(ARequest.Picture, maxBytes);
  if (TWatermarkVerdict verdict = FileVerdict(file, maxBytes);
      verdict.State != TWatermarkState::Drawn)
    return verdict;
  const TWatermarkFormat* format = WatermarkFormatOf(file.Text, ARequest.Picture);
  if (!format) return Verdict(TWatermarkState::NoFormat);
  TPictureStructure structure = ReadPictureStructure(file.Text, *format);
  if (TWatermarkVerdict verdict = StructureVerdict(structure, format->Name, ARequest);
      verdict.State != TWatermarkState::Drawn)
    return verdict;
  // What the decoder is given is all that is kept.
  if (!structure.Decoded.empty()) file.Text.swap(structure.Decoded);
  std::string().swap(structure.Decoded);
  return DecodeAndCopy(file.Text, *format, ARequest);
}

bool ParseRequest(int AArgc, char** AArgv, TRequest& ARequest) {
  if (AArgc != 6) return false;
  ARequest.Picture = AArgv[1];
  ARequest.FrameWidth = std::atoi(AArgv[2]);
  ARequest.FrameHeight = std::atoi(AArgv[3]);
  ARequest.Copy = AArgv[4];
  ARequest.LibAV = AArgv[5];
  return ARequest.FrameWidth > 0 && ARequest.FrameHeight > 0;
}

} // namespace

int main(int argc, char** argv) {
  TRequest request;
  if (!ParseRequest(argc, argv, request)) {
    std::fprintf(stderr, "usage: %s PICTURE WIDTH HEIGHT COPY LIBAV\n", argv[0]);
    return 2;
  }
  TWatermarkVerdict verdict;
  try {
    verdict = Read(request);
  } catch (const std::bad_alloc&) {
    verdict = DecodeVerdict(TDecodeResult::NoMemory, "", request);
  } catch (const std::exception&) {
    verdict = Verdict(TWatermarkState::NoReader);
  }
  std::printf("%s\n", VerdictLine(verdict).c_str());
  return 0;
}
