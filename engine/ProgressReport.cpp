// The task's progress report: the record behind OnProgress, the status line
// of the log and the key=value lines of a "-progress" target, once per
// progress interval and once more at the end with the output's size
// summary. Runs in the task's thread.
#include "FFLog.h"
#include "FFText.h"
#include "FFmpeg.h"
#include "LibAV.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <utility>

namespace {

// printf into a growing text.
template <class... TArgs> void Append(std::string& AText, const char* AFormat, TArgs... AArgs) {
  // Each call formats with FormatText and appends, so a report's text follows the order of the
  // calls.
  AText += FormatText(AFormat, AArgs...);
}

} // namespace

// What one report says, as it is put together stream by stream: the status
// line, the "-progress" lines and the figures of the progress record.
struct TCustomFFmpeg::TReport {
  // Set only for the closing report, which changes the PSNR sums, adds the L mark, picks the last
  // part in a join and lets finished streams move the time.
  bool Last = false;
  // Microsecond clock values; their difference, divided by 1000000, gives the elapsed seconds
  // behind fps.
  int64_t TimerStart = 0, Now = 0;
  // Text collects the status line and Script the newline-ended key=value lines, both appended to
  // in stream order.
  std::string Text, Script;
  bool Counted = false; // the first video stream with pictures has been reported
  // Stay -1 when no video stream with pictures was reported, and the handler receives them that
  // way.
  int FrameNumber = -1, Fps = -1;
  float Quality = -1.0f; // of the last stream
  // The greatest written end among the counted streams; INT64_MIN is only a start value, replaced
  // by 0 when AnyTime stays false.
  int64_t Time = INT64_MIN;
  bool AnyTime = false;
  int64_t LastStreamTime = 0; // the end of what was written of the last stream with one
  // -1 when the output size can't be read, which prints as N/A and reaches the handler as 0.
  int64_t TotalSize = -1;
  // -1 unless Time is positive and TotalSize is known.
  double BitRate = -1.0;
};

// The order is fixed: the streams set Time, size and bitrate are written from it, duplicates and
// drops are appended, and only then does the finished record go to the handler, the log and the
// progress target.
void TCustomFFmpeg::PrintReport(bool ALast, int64_t ATimerStart, int64_t ANow) {
  const bool callback = HasProgressHandler();
  // OutputSize reads OutputFiles[0], so a task without outputs must return before it runs.
  if (!ReportDue(ALast, ANow, callback) || OutputFiles.empty()) return;
  TReport report;
  report.Last = ALast;
  report.TimerStart = ATimerStart;
  report.Now = ANow;
  report.TotalSize = OutputSize();
  // A join reports on one part: the one being written, or the last.
  const int joinIndex = ALast ? -1 : PartIndex;
  const auto [first, last] = ReportedStreams(joinIndex);
  for (int i = first; i <= last; ++i)
    ReportStream(*OutputStreams[static_cast<size_t>(i)], report);
  // Before any stream was written the report has no time: 0.
  if (!report.AnyTime) report.Time = 0;
  ReportSizeAndTime(report);
  ReportDupsAndDrops(report, callback);
  if (callback) CallProgressHandler(report, joinIndex);
  // With a handler the status line goes to it instead of the log, but the final report always
  // reaches the log.
  if ((PrintStats && !callback) || ALast) FFLogger().Log(this, TLogLevel::llInfo, report.Text);
  if (ProgressOutput) WriteProgressScript(report);
  // Only the final report logs the size summary, after the progress target was closed.
  if (ALast) LogSizeSummary(report.TotalSize);
}

// Returns true at most once per ProgressInterval, in ANow's units, and always for the final
// report; the first due check only starts the clock. Example with an interval of 500000: calls at
// 0, 300000 and 600000 give false, false, true, and the next interval counts from 600000.
bool TCustomFFmpeg::ReportDue(bool ALast, int64_t ANow, bool ACallback) {
  if (!PrintStats && !ALast && !ProgressOutput && !ACallback) return false;
  if (ALast) return true;
  // The first call only starts the clock.
  if (FLastReportTime == -1) {
    FLastReportTime = ANow;
    return false;
  }
  if (ANow - FLastReportTime < ProgressInterval) return false;
  FLastReportTime = ANow;
  return true;
}

// Counts bytes of the first output file only; when avio_size gives zero or less, the current write
// position is used instead, and -1 when there is no IO context.
int64_t TCustomFFmpeg::OutputSize() const {
  AVIOContext* pb = OutputFiles[0]->Context ? OutputFiles[0]->Context->pb : nullptr;
  if (!pb) return -1;
  const int64_t size = AV.avio_size(pb);
  return size > 0 ? size : AV.avio_seek(pb, 0, SEEK_CUR);
}

// In join mode the output streams are grouped JoinedStreamCount per part. Example: with 2 streams
// per part, part 1 reports streams 2 and 3; last is clamped to the real count, and a part beyond
// it gives first > last, so no stream is reported.
std::pair<int, int> TCustomFFmpeg::ReportedStreams(int AJoinIndex) const {
  int first = 0, last = static_cast<int>(OutputStreams.size()) - 1;
  if (JoinMode && JoinedStreamCount > 0) {
    const int part = AJoinIndex < 0 ? InputCount() - 1 : AJoinIndex;
    first = part * JoinedStreamCount;
    last = std::min(last, first + JoinedStreamCount - 1);
  }
  return {first, last};
}

// Overwritten by every stream, so after the loop Quality is the last stream's; copied streams,
// streams without an encoder or without a quality yet give -1.
void TCustomFFmpeg::ReportStream(const TOutputStream& AOst, TReport& AReport) {
  AReport.Quality = AOst.StreamCopy || !AOst.EncoderContext || AOst.Quality < 0
                        ? -1.0f
                        : static_cast<float>(AOst.Quality) / FF_QP2LAMBDA;
  const bool video = AOst.Stream && AOst.Stream->codecpar->codec_type == AVMEDIA_TYPE_VIDEO;
  // Video streams after the first counted one add only their q.
  if (AReport.Counted && video) {
    Append(AReport.Text, "q=%2.1f ", AReport.Quality);
    Append(AReport.Script, "stream_%d_%d_q=%.1f\n", AOst.FileIndex, AOst.Index, AReport.Quality);
  }
  if (!AReport.Counted && video) {
    // A stream without pictures yet leaves the time as the stream before set it.
    if (AOst.FrameNumber < 1) return;
    ReportPictures(AOst, AReport);
  }
  // The stream's time: the end of what was written of it.
  AReport.LastStreamTime = 0;
  if (!AOst.Stream || AOst.LastMuxPts == AV_NOPTS_VALUE) return;
  const int64_t time = AV.av_rescale_q(AOst.LastMuxPts, AOst.Stream->time_base, AV_TIME_BASE_Q);
  AReport.LastStreamTime = time;
  // A finished stream still sets LastStreamTime but moves Time only on the final report.
  if (!AReport.Last && AOst.Finished) return;
  if (!AReport.AnyTime || time > AReport.Time) AReport.Time = time;
  AReport.AnyTime = true;
}

void TCustomFFmpeg::ReportPictures(const TOutputStream& AOst, TReport& AReport) {
  const double seconds = (AReport.Now - AReport.TimerStart) / 1000000.0;
  // fps is 0 during the first second, so a few frames in a few milliseconds don't show a huge
  // rate.
  const double shown = seconds > 1 ? AOst.FrameNumber / seconds : 0;
  const float quality = AReport.Quality;
  // The bool precision gives one decimal below 9.95 and none from there on: 7.3 prints as 7.3,
  // 25.04 as " 25".
  Append(AReport.Text, "frame=%5d fps=%3.*f q=%3.1f ", AOst.FrameNumber, shown < 9.95, shown,
         quality);
  Append(AReport.Script, "frame=%d\n", AOst.FrameNumber);
  Append(AReport.Script, "fps=%.1f\n", shown);
  Append(AReport.Script, "stream_%d_%d_q=%.1f\n", AOst.FileIndex, AOst.Index, quality);
  if (AReport.Last) AReport.Text += "L";
  if (QpHist) {
    // Slots 0 to 51 count the rounded quantizer; only slots 0 to 31 are printed, each as the hex
    // digit of the rounded log2 of its count plus one: a count of 3 prints 2.
    const long slot = std::lround(quality);
    if (slot >= 0 && slot < 52) ++FQpHistogram[slot];
    for (int j = 0; j < 32; ++j)
      Append(AReport.Text, "%X", static_cast<int>(std::lround(std::log2(FQpHistogram[j] + 1))));
  }
  const AVCodecContext* enc = AOst.EncoderContext.get();
  // PSNR needs the encoder's PSNR flag and either per-frame plane errors, negative while unknown,
  // or the encoder's totals at the end.
  if (enc && (enc->flags & AV_CODEC_FLAG_PSNR) && (AOst.PlaneErrors[0] >= 0 || AReport.Last))
    ReportPsnr(AOst, AReport);
  // From here on, later video streams take the q-only branch above.
  AReport.Counted = true;
  AReport.FrameNumber = AOst.FrameNumber;
  AReport.Fps = static_cast<int>(std::lround(shown));
}

// Each plane's PSNR is -10·log10(error/scale), where scale is 255² times the plane's samples. The
// final report uses the encoder's accumulated errors, so scale is multiplied by the frame count.
// Chroma planes count a quarter of the luma samples, and a zero error prints 0. Example: an error
// of scale/100 gives 20.00.
void TCustomFFmpeg::ReportPsnr(const TOutputStream& AOst, TReport& AReport) const {
  static const char kPlanes[] = "YUV";
  const AVCodecContext* enc = AOst.EncoderContext.get();
  double errorSum = 0, scaleSum = 0;
  AReport.Text += "PSNR=";
  for (int p = 0; p < 3; ++p) {
    const double error = static_cast<double>(
        AReport.Last ? enc->error[p] : std::max<int64_t>(AOst.PlaneErrors[p], 0));
    double scale = static_cast<double>(enc->width) * enc->height * 255.0 * 255.0;
    if (AReport.Last) scale *= AOst.FrameNumber;
    if (p) scale /= 4;
    errorSum += error;
    scaleSum += scale;
    const double psnr = error > 0 ? -10.0 * std::log10(error / scale) : 0;
    Append(AReport.Text, "%c:%2.2f ", kPlanes[p], psnr);
    // Adding 32 to 'Y', 'U' or 'V' gives the lowercase ASCII letter for the key.
    Append(AReport.Script, "stream_%d_%d_psnr_%c=%2.2f\n", AOst.FileIndex, AOst.Index,
           kPlanes[p] + 32, psnr);
  }
  // The summed errors over summed scales make luma weigh four times each chroma plane.
  const double all = errorSum > 0 ? -10.0 * std::log10(errorSum / scaleSum) : 0;
  Append(AReport.Text, "*:%2.2f ", all);
  Append(AReport.Script, "stream_%d_%d_psnr_all=%2.2f\n", AOst.FileIndex, AOst.Index, all);
}

// Time is in microseconds, and a negative time prints a minus before the parts of its absolute
// value. Example: 3723456789 gives 01:02:03.456 in the status line and 01:02:03.456789 as
// out_time.
void TCustomFFmpeg::ReportSizeAndTime(TReport& AReport) {
  const int64_t time = AReport.Time, size = AReport.TotalSize;
  const int64_t absolute = time < 0 ? -time : time;
  const int hours = static_cast<int>(absolute / 3600000000LL);
  const int minutes = static_cast<int>(absolute / 60000000LL % 60);
  const int seconds = static_cast<int>(absolute / 1000000 % 60);
  const int millis = static_cast<int>(absolute % 1000000 * 1000 / 1000000);
  // Bytes times 8 over milliseconds is kbit/s: 1000000 bytes in 8000000 µs gives 8000000 / 8000 =
  // 1000.
  AReport.BitRate = time > 0 && size >= 0 ? size * 8 / (time / 1000.0) : -1.0;
  std::string& text = AReport.Text;
  std::string& script = AReport.Script;
  if (size < 0)
    text += "size=N/A time=";
  else
    Append(text, "size=%8.0fkB time=", size / 1024.0);
  Append(text, "%s%02d:%02d:%02d.%03d ", time < 0 ? "-" : "", hours, minutes, seconds, millis);
  if (AReport.BitRate < 0)
    text += "bitrate=N/A";
  else
    Append(text, "bitrate=%6.1fkbits/s", AReport.BitRate);
  if (size < 0)
    script += "total_size=N/A\n";
  else
    Append(script, "total_size=%lld\n", static_cast<long long>(size));
  // out_time_ms gets Time unchanged, in microseconds.
  Append(script, "out_time_ms=%lld\n", static_cast<long long>(time));
  Append(script, "out_time=%s%02d:%02d:%02d.%06d\n", time < 0 ? "-" : "", hours, minutes, seconds,
         static_cast<int>(absolute % 1000000));
}

// The status line names duplicates and drops only once there are any; the progress target always
// gets both counts.
void TCustomFFmpeg::ReportDupsAndDrops(TReport& AReport, bool ACallback) {
  if (DupFrames || DropFrames) {
    Append(AReport.Text, " dup=%lld drop=%lld", static_cast<long long>(DupFrames),
           static_cast<long long>(DropFrames));
    // The handler replaces the status line, but duplicates and drops still
    // reach the log.
    if (DupOrDropHappened && ACallback && !AReport.Last) {
      DupOrDropHappened = false;
      FFLogger().Log(this, TLogLevel::llInfo, AReport.Text);
    }
  }
  Append(AReport.Script, "dup_frames=%lld\n", static_cast<long long>(DupFrames));
  Append(AReport.Script, "drop_frames=%lld\n", static_cast<long long>(DropFrames));
}

void TCustomFFmpeg::CallProgressHandler(const TReport& AReport, int AJoinIndex) {
  TProgressInfo info;
  info.JoinIndex = AJoinIndex;
  info.FrameNumber = AReport.FrameNumber;
  info.FPS = AReport.Fps;
  info.Quality = AReport.Quality;
  info.BitRate = static_cast<float>(AReport.BitRate);
  info.TotalSize = AReport.TotalSize < 0 ? 0 : AReport.TotalSize;
  // The last reported stream's end, not the greatest Time.
  info.CurrentTime = AReport.LastStreamTime;
  info.TotalDuration = TotalDuration;
  CallGuarded("Progress", [&] { OnProgress(this, info); });
}

// An intermediate report ends with progress=continue and the last with progress=end; each block is
// written under the write timer and flushed at once.
void TCustomFFmpeg::WriteProgressScript(TReport& AReport) {
  Append(AReport.Script, "progress=%s\n", AReport.Last ? "end" : "continue");
  StartWriteTimer();
  AV.avio_write(ProgressOutput.get(), reinterpret_cast<const unsigned char*>(AReport.Script.data()),
                static_cast<int>(AReport.Script.size()));
  AV.avio_flush(ProgressOutput.get());
  StopWriteTimer();
  // Once the target is closed after the end line, later reports skip it.
  if (AReport.Last) ProgressOutput.reset();
}

// Overhead is what the file adds to the streams' data: a 1050000-byte file over 1000000 bytes of
// data gives 5%; an unknown file size counts as 0.
void TCustomFFmpeg::LogSizeSummary(int64_t ATotalSize) {
  const int64_t raw = VideoSize + AudioSize + SubtitleSize + ExtraSize;
  const int64_t size = ATotalSize < 0 ? 0 : ATotalSize;
  if (raw > 0)
    FFLogger().LogFmt(this, TLogLevel::llInfo,
                      "video:%1.0fkB audio:%1.0fkB subtitle:%1.0f global headers:%1.0fkB "
                      "muxing overhead %f%%",
                      VideoSize / 1024.0, AudioSize / 1024.0, SubtitleSize / 1024.0,
                      ExtraSize / 1024.0, (size - raw) * 100.0 / raw);
  else
    FFLogger().LogFmt(this, TLogLevel::llInfo,
                      "video:%1.0fkB audio:%1.0fkB subtitle:%1.0f global headers:%1.0fkB "
                      "muxing overhead unknown",
                      VideoSize / 1024.0, AudioSize / 1024.0, SubtitleSize / 1024.0,
                      ExtraSize / 1024.0);
  // Only a sum of exactly 0 warns; a negative sum still gets the unknown line above.
  if (raw == 0)
    FFLogger().Log(this, TLogLevel::llWarning,
                   "Output file is empty, nothing was encoded (check -ss / -t / -frames "
                   "parameters if used)");
}
