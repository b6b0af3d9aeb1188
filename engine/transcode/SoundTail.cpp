// The sound of an encoder with a delay it cannot flush (see SoundTail.h).
#include "SoundTail.h"

#include <algorithm>
#include <cstring>

// Both capabilities must be absent: an encoder with AV_CODEC_CAP_DELAY can be flushed, and one
// with a variable frame size takes a short last frame. frame_size > 0 is checked here because
// SoundDelaySamples divides by it.
bool HoldsSoundTail(const AVCodecContext& AContext, const AVCodec& AEncoder) {
  return AContext.codec_type == AVMEDIA_TYPE_AUDIO && AContext.initial_padding > 0 &&
         AContext.frame_size > 0 &&
         !(AEncoder.capabilities & (AV_CODEC_CAP_DELAY | AV_CODEC_CAP_VARIABLE_FRAME_SIZE));
}

int SoundDelaySamples(const AVCodecContext& AContext) {
  // Rounds the padding up to whole frames. For example, initial_padding 1600 and frame_size 1024
  // give (1600 + 1023) / 1024 = 2 frames, so 2048 samples.
  const int frames = (AContext.initial_padding + AContext.frame_size - 1) / AContext.frame_size;
  return frames * AContext.frame_size;
}

TFramePtr SilenceFilled(const AVCodecContext& AContext, const AVFrame* AHead, int ASamples) {
  TFramePtr frame(AV.av_frame_alloc());
  if (!frame) return nullptr;
  // The properties are copied before format, rate and sample count are set, so those three come
  // from AContext and not from AHead.
  if (AHead && AV.av_frame_copy_props(frame.get(), AHead) < 0) return nullptr;
  frame->format = AContext.sample_fmt;
  frame->sample_rate = AContext.sample_rate;
  frame->nb_samples = ASamples;
  if (AV.av_channel_layout_copy(&frame->ch_layout, &AContext.ch_layout) < 0 ||
      AV.av_frame_get_buffer(frame.get(), 0) < 0)
    return nullptr;
  const int channels = AContext.ch_layout.nb_channels;
  // At most ASamples of AHead are copied. For example, AHead holds 300 samples and ASamples is
  // 1024: 300 are copied and 724 samples of silence follow from offset 300.
  const int head = AHead ? std::min(AHead->nb_samples, ASamples) : 0;
  if (head > 0)
    AV.av_samples_copy(frame->extended_data, AHead->extended_data, 0, 0, head, channels,
                       AContext.sample_fmt);
  AV.av_samples_set_silence(frame->extended_data, head, ASamples - head, channels,
                            AContext.sample_fmt);
  return frame;
}

int UnstatedSoundDelay(const AVCodecContext& AContext, const AVCodec& AEncoder,
                       const AVOutputFormat& AFormat) {
  // An encoder that holds a tail gets silence around its sound, so nothing is taken out before it.
  if (AContext.codec_type != AVMEDIA_TYPE_AUDIO || AContext.initial_padding <= 0 ||
      HoldsSoundTail(AContext, AEncoder))
    return 0;
  // Only avi and swf count here.
  return std::strcmp(AFormat.name, "avi") == 0 || std::strcmp(AFormat.name, "swf") == 0
             ? AContext.initial_padding
             : 0;
}
