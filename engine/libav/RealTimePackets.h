// What a real-time input tells of a packet besides its time stamp: by when
// what it holds was in hand at the latest, where its time stamps start on
// the libraries' monotonic clock, and how many pictures it left out before
// this one, unread, for newer ones. A screen grab is stamped when it was
// asked for, but shows the screen as the X server found it when it got to
// the request, which a busy server does late; the timeline judges a picture
// by both (RealTimeTimeline.h), and places them on the clock exactly where
// the input says where its time starts. An input that keeps only its
// newest pictures while the reader is busy says what it left out, which
// the reader counts as pictures it had no time for. The three ride in the packet's
// opaque_ref, which the libraries keep with the packet (and its copies) and
// never read.
#pragma once

#include "LibAV.h"

#include <cstdint>

// Sets when what APacket holds was in hand (ATakenBy, on the scale of its
// time stamps) and the clock time of its time stamps' zero (AOrigin,
// microseconds); 0 or AVERROR(ENOMEM).
int SetTakenBy(AVPacket& APacket, int64_t ATakenBy, int64_t AOrigin);
// When what APacket holds was in hand, on the scale of its time stamps;
// AV_NOPTS_VALUE when its input did not tell.
int64_t TakenBy(const AVPacket& APacket);
// The clock time of APacket's time stamps' zero, microseconds;
// AV_NOPTS_VALUE when its input did not tell.
int64_t StampOrigin(const AVPacket& APacket);
// Sets how many pictures its input left out before APacket since the last
// one it handed over (ACount); 0 or AVERROR(ENOMEM).
int SetLeftOut(AVPacket& APacket, int64_t ACount);
// How many pictures its input left out before APacket; 0 when it told none.
int64_t LeftOut(const AVPacket& APacket);
