// The fast conversion to yuv420p (see YuvConversion.h).
#include "YuvConversion.h"

#include "PictureColours.h"
#include "Thread.h"

#include <cerrno>
#include <condition_variable>
#include <libyuv/convert_from_argb.h>
#include <mutex>
#include <utility>

// The thread that converts the lower band of a picture while the loop's
// thread converts the upper one: one job at a time, waited for.
class TYuvConversion::TLowerBand {
public:
  TLowerBand() {
    FThread.Start([this] { Execute(); });
  }
  ~TLowerBand() {
    {
      std::lock_guard lock(FLock);
      FEnding = true;
    }
    FChanged.notify_all();
    FThread.Join();
  }
  TLowerBand(const TLowerBand&) = delete;
  TLowerBand& operator=(const TLowerBand&) = delete;

  // Starts converting rows [AFrom, height) of ASource into AOut; both stay
  // the caller's until Wait returns.
  void Start(const AVFrame& ASource, AVFrame* AOut, int AFrom) {
    {
      std::lock_guard lock(FLock);
      FSource = &ASource;
      FOut = AOut;
      FFrom = AFrom;
      FBusy = true;
    }
    FChanged.notify_all();
  }
  // Waits for the band started last; its result.
  int Wait() {
    std::unique_lock lock(FLock);
    FChanged.wait(lock, [this] { return !FBusy; });
    return FResult;
  }

private:
  void Execute() {
    std::unique_lock lock(FLock);
    for (;;) {
      FChanged.wait(lock, [this] { return FEnding || (FBusy && FSource); });
      if (FEnding) return;
      const AVFrame* source = std::exchange(FSource, nullptr);
      AVFrame* out = FOut;
      const int from = FFrom;
      lock.unlock();
      const int result = ConvertRows(*source, out, from, source->height);
      lock.lock();
      FResult = result;
      FBusy = false;
      FChanged.notify_all();
    }
  }

  std::mutex FLock; // everything below but the thread
  std::condition_variable FChanged;
  const AVFrame* FSource = nullptr; // a band to start
  AVFrame* FOut = nullptr;
  int FFrom = 0;
  bool FBusy = false; // started and not done
  int FResult = 0;
  bool FEnding = false;
  TWorkerThread FThread; // last: it ends before what it reads
};

TYuvConversion::TYuvConversion() = default;
TYuvConversion::~TYuvConversion() = default;

bool TYuvConversion::Converts(AVPixelFormat AFormat) {
  // libyuv's "ARGB" is B, G, R, A in memory; the fourth byte is not read.
  return AFormat == AV_PIX_FMT_BGRA || AFormat == AV_PIX_FMT_BGR0;
}

int TYuvConversion::ConvertRows(const AVFrame& ASource, AVFrame* AOut, int AFrom, int ATo) {
  const auto row = [](auto* AData, int ALineSize, int AY) {
    return AData + static_cast<ptrdiff_t>(AY) * ALineSize;
  };
  // Chroma rows pair up luma rows: a band starts on an even one.
  const int chroma = AFrom / 2;
  const int result = libyuv::ARGBToI420(
      row(ASource.data[0], ASource.linesize[0], AFrom), ASource.linesize[0],
      row(AOut->data[0], AOut->linesize[0], AFrom), AOut->linesize[0],
      row(AOut->data[1], AOut->linesize[1], chroma), AOut->linesize[1],
      row(AOut->data[2], AOut->linesize[2], chroma), AOut->linesize[2], ASource.width, ATo - AFrom);
  return result != 0 ? AVERROR(EINVAL) : 0;
}

int TYuvConversion::Convert(const AVFrame& ASource, AVFrame* AOut) {
  if (!Converts(static_cast<AVPixelFormat>(ASource.format))) return AVERROR(EINVAL);
  int result = FPictures.Get(AOut, kTarget, ASource.width, ASource.height);
  if (result < 0) return result;
  if ((result = AV.av_frame_copy_props(AOut, &ASource)) < 0) {
    AV.av_frame_unref(AOut);
    return result;
  }
  // BT.601 in limited range, and the source's primaries and transfer.
  if (TPictureColours colours; ConvertedColours(static_cast<AVPixelFormat>(ASource.format),
                                                ColoursOf(ASource), kTarget, colours))
    colours.ApplyTo(*AOut);
  if (int64_t{ASource.width} * ASource.height < kBandedPixels) {
    result = ConvertRows(ASource, AOut, 0, ASource.height);
  } else {
    if (!FLowerBand) FLowerBand = std::make_unique<TLowerBand>();
    const int middle = ASource.height / 2 & ~1;
    FLowerBand->Start(ASource, AOut, middle);
    result = ConvertRows(ASource, AOut, 0, middle);
    if (const int lower = FLowerBand->Wait(); lower < 0) result = lower;
  }
  if (result < 0) AV.av_frame_unref(AOut);
  return result;
}
