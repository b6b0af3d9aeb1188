// The sound of an encoder with a delay it cannot be made to flush (an
// initial padding without AV_CODEC_CAP_DELAY, as the WMA encoders have).
// Its frames overlap: the decoder drops the first frame's worth of sound
// (the delay) and rebuilds a frame only from it and the frame after it, so
// the last frame encoded is never heard right. Such a stream gets silence
// for the delay before its first sound, which the decoder drops in its
// place; its last partial frame is filled up with silence to a whole frame
// (a partial frame would end what the encoder takes: it must be the last
// one); and after it silence for the delay once more, which lets the
// decoder rebuild the last real frame and which a player hears as the
// silence it is. The sound then plays from its first sample to its last,
// each in its place.
#pragma once

#include "LibAV.h"
#include "LibAVOwners.h"

// Whether AEncoder (opened in AContext) has such a delay.
bool HoldsSoundTail(const AVCodecContext& AContext, const AVCodec& AEncoder);

// The samples of silence that cover the delay of AContext's encoder: whole
// frames.
int SoundDelaySamples(const AVCodecContext& AContext);

// A frame of ASamples samples in AContext's sound format: AHead's samples
// first (when given; its properties too), silence after them. Null when out
// of memory.
TFramePtr SilenceFilled(const AVCodecContext& AContext, const AVFrame* AHead, int ASamples);

// The samples of AContext's encoder delay (the priming before its first
// sound) that a container of AFormat cannot state: avi counts its sound in
// bytes from the file's start and swf streams it frame by frame, so a
// player hears every sound that late (an mp3's 1105 samples: 25 ms at
// 44100 Hz, 138 ms at 8000). That many of the first samples are taken out
// before the encoder, so that the decoded sound plays each sample at its
// time. 0 for the others (their time stamps or edit lists say where the
// sound starts) and for an encoder that holds a tail (see above).
int UnstatedSoundDelay(const AVCodecContext& AContext, const AVCodec& AEncoder,
                       const AVOutputFormat& AFormat);
