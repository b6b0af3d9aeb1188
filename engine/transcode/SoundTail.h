// The last sound of an encoder that holds a frame back and cannot be made
// to give it (an encoder delay without AV_CODEC_CAP_DELAY, as the WMA
// encoders have): its last samples reach the file only behind more sound.
// Such a stream's last frame is filled up with silence to a whole frame, and
// at the end the encoder gets silence for its delay, so that a player hears
// the sound to its end, as in the other containers (a partial frame would
// end what the encoder takes: it must be the last one).
#pragma once

#include "LibAV.h"
#include "LibAVOwners.h"

// Whether AEncoder (opened in AContext) keeps its last samples until more
// sound comes.
bool HoldsSoundTail(const AVCodecContext& AContext, const AVCodec& AEncoder);

// A frame of ASamples samples in AContext's sound format: AHead's samples
// first (when given; its properties too), silence after them. Null when out
// of memory.
TFramePtr SilenceFilled(const AVCodecContext& AContext, const AVFrame* AHead, int ASamples);
