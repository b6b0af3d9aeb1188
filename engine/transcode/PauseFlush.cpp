// A paused recording is on the disk: nothing is written while the task is
// paused, so what the recording holds back when the Pause comes would wait
// there for as long as the pause lasts, and a crash or SIGKILL meanwhile
// would lose it. At the Pause the loop hands on what it holds:
// - the newest picture it held back for a newer one (none comes now);
// - the pictures an encoder holds in its look-ahead and threads (libx264:
//   a second and more). FFmpeg 5.1 cannot make libx264 give them and go on
//   (it flushes only at the end of its stream), so the encoder ends its
//   stream and a fresh one, opened as it was, goes on from the next picture
//   with a key frame; when the fresh one would describe its stream in other
//   words (its extradata), which the file's header already holds, the old
//   one goes on holding its pictures;
// - the packets the muxer keeps for interleaving, the cluster matroska
//   builds, and the output's buffer.
// The time line is untouched: the same pictures and sound go to the file,
// in the same slots.
#include "TranscodeTask.h"

#include "FFErrors.h"
#include "FFLog.h"

#include <cstring>

namespace {

const char* const kCheckLog =
    "Please check error log message(reported by FFLogger) to find out more detail information.";

// The fields of an encoder's context the stages set that are no options of
// it (its time base and picture), from AFrom to ATo.
void CopyStreamFields(const AVCodecContext& AFrom, AVCodecContext& ATo) {
  ATo.time_base = AFrom.time_base;
  ATo.framerate = AFrom.framerate;
  ATo.width = AFrom.width;
  ATo.height = AFrom.height;
  ATo.pix_fmt = AFrom.pix_fmt;
  ATo.sample_aspect_ratio = AFrom.sample_aspect_ratio;
  ATo.color_range = AFrom.color_range;
  ATo.color_primaries = AFrom.color_primaries;
  ATo.color_trc = AFrom.color_trc;
  ATo.colorspace = AFrom.colorspace;
  ATo.chroma_sample_location = AFrom.chroma_sample_location;
  ATo.field_order = AFrom.field_order;
  ATo.bits_per_raw_sample = AFrom.bits_per_raw_sample;
  ATo.ticks_per_frame = AFrom.ticks_per_frame;
}

// Whether AEnc can be opened again as it is: what a second pass, a rate
// control override or quantiser matrices give it lives outside its options.
bool CanOpenAgain(const AVCodecContext& AEnc) {
  return !AEnc.stats_in && !(AEnc.flags & (AV_CODEC_FLAG_PASS1 | AV_CODEC_FLAG_PASS2)) &&
         AEnc.rc_override_count == 0 && !AEnc.intra_matrix && !AEnc.inter_matrix;
}

// A context of AEncoder that is not open, set as AFrom is: its options (the
// context's and the encoder's own) and the fields the stages set.
std::shared_ptr<AVCodecContext> UnopenedCopy(const AVCodecContext& AFrom, const AVCodec& AEncoder) {
  std::shared_ptr<AVCodecContext> copy(
      AV.avcodec_alloc_context3(&AEncoder),
      [](AVCodecContext* AContext) { AV.avcodec_free_context(&AContext); });
  if (!copy || AV.av_opt_copy(copy.get(), &AFrom) < 0 ||
      (AFrom.priv_data && copy->priv_data && AV.av_opt_copy(copy->priv_data, AFrom.priv_data) < 0))
    return nullptr;
  CopyStreamFields(AFrom, *copy);
  return copy;
}

bool SameExtradata(const AVCodecContext& A, const AVCodecContext& B) {
  return A.extradata_size == B.extradata_size &&
         (A.extradata_size == 0 ||
          std::memcmp(A.extradata, B.extradata, static_cast<size_t>(A.extradata_size)) == 0);
}

} // namespace

void TTranscodeTask::FlushForPause() {
  if (JoinMode || !RecordsRealTime()) return;
  for (const auto& file : InputFiles)
    if (file->RealTime) PassHeldPictures(*file);
  ReapFilters();
  for (int i = FirstOst; i <= LastOst; ++i) {
    TOutputStream& ost = *OutputStreams[static_cast<size_t>(i)];
    if (ost.EncodingNeeded && ost.EncoderOpened && !ost.Finished &&
        ost.EncoderContext->codec_type == AVMEDIA_TYPE_VIDEO &&
        ost.FramesEncoded > ost.PacketsEncoded)
      RenewEncoder(ost);
  }
  for (const auto& output : OutputFiles) {
    AVFormatContext* oc = output->Context.get();
    if (!output->HeaderWritten || (oc->oformat->flags & AVFMT_NOFILE)) continue;
    StartWriteTimer();
    // What the muxer keeps to interleave, then what it builds (a matroska
    // cluster), then the buffer.
    int result = AV.av_interleaved_write_frame(oc, nullptr);
    if (result >= 0 && (oc->oformat->flags & AVFMT_ALLOW_FLUSH))
      result = AV.av_write_frame(oc, nullptr);
    if (result >= 0 && oc->pb) AV.avio_flush(oc->pb);
    StopWriteTimer();
    if (result < 0)
      FatalError(ErrorToString("av_interleaved_write_frame()", result) + ". " + kCheckLog,
                 {TFailureKind::Writing, result, output->FileName});
  }
}

void TTranscodeTask::KeepEncoderSettings(TOutputStream& AOst, const TDictionary& AOptions) {
  AOst.OpenedAs.reset();
  AOst.OpenOptions.Clear();
  const AVCodecContext& enc = *AOst.EncoderContext;
  if (!RecordsRealTime() || enc.codec_type != AVMEDIA_TYPE_VIDEO || !CanOpenAgain(enc)) return;
  AOst.OpenedAs = UnopenedCopy(enc, *AOst.Encoder);
  AV.av_dict_copy(AOst.OpenOptions.Ref(), AOptions.Get(), 0);
}

bool TTranscodeTask::RenewEncoder(TOutputStream& AOst) {
  if (!AOst.OpenedAs) return false;
  std::shared_ptr<AVCodecContext> fresh = UnopenedCopy(*AOst.OpenedAs, *AOst.Encoder);
  TDictionary options;
  AV.av_dict_copy(options.Ref(), AOst.OpenOptions.Get(), 0);
  if (!fresh || AV.avcodec_open2(fresh.get(), AOst.Encoder, options.Ref()) < 0 ||
      !SameExtradata(*AOst.EncoderContext, *fresh)) {
    FFLogger().LogFmt(this, TLogLevel::llVerbose,
                      "The encoder of stream #%d:%d keeps its pictures over the pause.",
                      AOst.FileIndex, AOst.Index);
    return false;
  }
  // The old encoder gives every picture it holds, and the fresh one takes
  // the next.
  EncodeAndWrite(AOst, nullptr);
  AOst.EncoderContext = std::move(fresh);
  AOst.FramesEncoded = AOst.PacketsEncoded = 0;
  return true;
}
