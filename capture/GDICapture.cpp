// The "gdicapture" input format: its records, options and registration, and
// read_header, which opens the screen and sound sides and declares the
// streams (see GDICapture.h).
#include "GDICapture.h"

#include "CaptureDevice.h"
#include "DeviceName.h"
#include "Exception.h"
#include "FrameBudget.h"
#include "InputFormatRegistry.h"
#include "LibAVCallback.h"
#include "RecLabel.h"
#include "ScreenSource.h"
#include "ScreenThread.h"
#include "WaveCapture.h"

#include <cerrno>
#include <climits>
#include <cmath>
#include <cstddef>
#include <cstdlib>
#include <memory>
#include <string>
#include <utility>

// The callbacks below are still members of the 5.1 structure; later major
// versions moved them into a private one.
static_assert(LIBAVFORMAT_VERSION_MAJOR == 59, "the capture device needs libavformat 59");

namespace {

// Marks every option below as a decoding parameter, one read when the input opens.
constexpr int kDecoding = AV_OPT_FLAG_DECODING_PARAM;
// Also what OpenAudio puts in place when the wavebufsize option is below 1, instead of refusing
// it.
constexpr int kDefaultWaveBufferSize = 65536;

// The libraries write each parsed option at this offset into the zero-filled TGdiCaptureContext
// they allocate, so each entry's type must match its field's: STRING to char*, INT and FLAGS to
// int32_t.
#define CONTEXT_OFFSET(field) static_cast<int>(offsetof(TGdiCaptureContext, field))

// The all-null entry ends the table. The three CONST entries share the unit "capture_flags" with
// the flags option, so "showframe+cursor" names its bits by word; the default sets all three. The
// string defaults "ntsc" and "s16" are parsed only in read_header. pause_pointer is a handle
// looked up among the registered pause flags, never dereferenced.
const AVOption kOptions[] = {
    {"video_size",
     "A string describing frame size, such as 640x480 or hd720.",
     CONTEXT_OFFSET(VideoSizeText),
     AV_OPT_TYPE_STRING,
     {.str = nullptr},
     0,
     0,
     kDecoding,
     nullptr},
    {"framerate",
     "",
     CONTEXT_OFFSET(FrameRateText),
     AV_OPT_TYPE_STRING,
     {.str = "ntsc"},
     0,
     0,
     kDecoding,
     nullptr},
    {"capture_offset",
     "%d,%d: offset on x and y against the final source window",
     CONTEXT_OFFSET(CaptureOffsetText),
     AV_OPT_TYPE_STRING,
     {.str = nullptr},
     0,
     0,
     kDecoding,
     nullptr},
    {"capture_flags",
     "",
     CONTEXT_OFFSET(CaptureFlags),
     AV_OPT_TYPE_FLAGS,
     {.i64 = kCaptureShowFrame | kCaptureClient | kCaptureCursor},
     INT_MIN,
     INT_MAX,
     kDecoding,
     "capture_flags"},
    {"showframe",
     "show frame",
     0,
     AV_OPT_TYPE_CONST,
     {.i64 = kCaptureShowFrame},
     INT_MIN,
     INT_MAX,
     kDecoding,
     "capture_flags"},
    {"client",
     "capture client dc instead of window dc",
     0,
     AV_OPT_TYPE_CONST,
     {.i64 = kCaptureClient},
     INT_MIN,
     INT_MAX,
     kDecoding,
     "capture_flags"},
    {"cursor",
     "capture cursor",
     0,
     AV_OPT_TYPE_CONST,
     {.i64 = kCaptureCursor},
     INT_MIN,
     INT_MAX,
     kDecoding,
     "capture_flags"},
    {"sample_rate",
     "set audio sampling rate (in Hz)",
     CONTEXT_OFFSET(SampleRate),
     AV_OPT_TYPE_INT,
     {.i64 = 44100},
     0,
     INT_MAX,
     kDecoding,
     nullptr},
    {"channels",
     "set number of audio channels",
     CONTEXT_OFFSET(Channels),
     AV_OPT_TYPE_INT,
     {.i64 = 2},
     0,
     INT_MAX,
     kDecoding,
     nullptr},
    {"sample_fmt",
     "set sample format",
     CONTEXT_OFFSET(SampleFormatText),
     AV_OPT_TYPE_STRING,
     {.str = "s16"},
     0,
     0,
     kDecoding,
     nullptr},
    {"wavebufsize",
     "waveIn buffer size",
     CONTEXT_OFFSET(WaveBufferSize),
     AV_OPT_TYPE_INT,
     {.i64 = kDefaultWaveBufferSize},
     0,
     INT_MAX,
     kDecoding,
     nullptr},
    {"pause_pointer",
     "integer value of pause flag pointer",
     CONTEXT_OFFSET(PausePointer),
     AV_OPT_TYPE_INT,
     {.i64 = 0},
     INT_MIN,
     INT_MAX,
     kDecoding,
     nullptr},
    {nullptr, nullptr, 0, AV_OPT_TYPE_FLAGS, {.i64 = 0}, 0, 0, 0, nullptr},
};

#undef CONTEXT_OFFSET

// item_name stays null here because it points into the loaded libraries, which exist only at run
// time; RegisterGdiCaptureDevice fills it in before the format can be found.
AVClass MakeClass() {
  AVClass result{};
  result.class_name = "ScreenCaptureFormat";
  result.item_name = nullptr; // bound at run time: registration fills it in
  result.option = kOptions;
  result.version = LIBAVUTIL_VERSION_INT;
  return result;
}
// Not const: RegisterGdiCaptureDevice writes item_name into it.
AVClass ScreenCaptureClass = MakeClass();

// AVFMT_NOFILE keeps the libraries from opening the URL as a file, since it is a device name
// parsed by ParseName; priv_data_size makes them allocate one TGdiCaptureContext for each open
// input.
AVInputFormat MakeFormat() {
  AVInputFormat result{};
  result.name = "gdicapture";
  result.long_name = "GDI(Screen/Wave) capture";
  result.flags = AVFMT_NOFILE;
  result.priv_class = &ScreenCaptureClass;
  result.priv_data_size = sizeof(TGdiCaptureContext);
  result.read_header = GdiCaptureReadHeader;
  result.read_packet = GdiCaptureReadPacket;
  result.read_close = GdiCaptureReadClose;
  result.read_pause = GdiCaptureReadPause;
  return result;
}
const AVInputFormat GdiCaptureFormat = MakeFormat();

// An unset string option with no default stays null; it is read as empty.
const char* TextOf(const char* AText) {
  return AText ? AText : "";
}

// The device name into the device's sides; 0 or AVERROR(EINVAL).
int ParseName(AVFormatContext* AContext, TGdiCaptureDevice& ADevice, uint32_t& AWindow,
              int& AWaveDevice) {
  // Either side of the name may be empty; an empty side leaves its Has flag false and its
  // out-parameter untouched.
  const std::string name = TextOf(AContext->url);
  TDeviceName sides;
  int result = 0;
  if (!SplitDeviceName(name, sides)) {
    result = AVERROR(EINVAL);
  } else {
    std::string error;
    int32_t value = 0;
    if (!sides.VideoText.empty()) {
      if (ParseDeviceNumber(sides.VideoText, value, error)) {
        // The parsed 32-bit value is taken bit for bit as the window number.
        AWindow = static_cast<uint32_t>(value);
        ADevice.HasVideo = true;
      } else {
        result = AVERROR(EINVAL);
      }
    }
    // Tried only after the video side parsed, so the error text logged below belongs to the side
    // that failed.
    if (result == 0 && !sides.AudioText.empty()) {
      if (ParseDeviceNumber(sides.AudioText, value, error)) {
        AWaveDevice = value;
        ADevice.HasAudio = true;
      } else {
        result = AVERROR(EINVAL);
      }
    }
    // Only a side that failed to parse logs its detail; a name that does not split logs just the
    // usage line below.
    if (result < 0)
      AV.av_log(AContext, AV_LOG_ERROR, "Failed to parse \"%s\": %s\n", name.c_str(),
                error.c_str());
  }
  if (result < 0)
    AV.av_log(AContext, AV_LOG_ERROR,
              "Invalid parameters, it should be \"video=hwnd:audio=device_id\"\n");
  return result;
}

// "%d,%d": two decimal numbers read as strtol reads them (leading blanks
// skipped, an empty number is 0), joined by a comma, with nothing after.
bool ParseOffset(const char* AText, int& AX, int& AY) {
  // strtol answers a long, which may be wider than int, so values outside int are refused as well
  // as ERANGE; errno is cleared first because strtol only sets it. Example: "10,-20" gives 10 and
  // -20; ",3" gives 0 and 3, since no digits read as 0 with the end left at the comma; "5,7x"
  // fails on the trailing x.
  const auto number = [](const char* AFrom, char*& AEnd, int& AValue) {
    errno = 0;
    const long value = std::strtol(AFrom, &AEnd, 10);
    if (errno == ERANGE || value < INT_MIN || value > INT_MAX) return false;
    AValue = static_cast<int>(value);
    return true;
  };
  char* end = nullptr;
  if (!number(AText, end, AX) || *end != ',') return false;
  return number(end + 1, end, AY) && *end == '\0';
}

// The libraries refuse a rate or a size of zero or less just as they refuse
// text that is none at all; these tell the two apart, whose messages differ.
bool IsRateOfNoSpeed(const char* AText) {
  // Parses the text as a ratio with no check of its sign; success with a term of zero or less
  // means the text was readable but names no speed.
  AVRational rate{0, 1};
  return AV.av_parse_ratio(&rate, AText, 1001000, AV_LOG_MAX_OFFSET, nullptr) >= 0 &&
         (rate.num <= 0 || rate.den <= 0);
}
// Example: "1280x0" reads width 1280 and height 0, so true and the message says the size is
// invalid; "hd720" has no leading digits and "640x" no height, so both answer false and the
// message says it could not be parsed.
bool IsSizeOfNoArea(const char* AText) {
  char* end = nullptr;
  const long width = std::strtol(AText, &end, 10);
  if (end == AText || *end != 'x') return false;
  const char* heightText = end + 1;
  const long height = std::strtol(heightText, &end, 10);
  return end != heightText && *end == '\0' && (width <= 0 || height <= 0);
}

// A stream of the device: stamped in microseconds, with its packets taken
// whole (no parser, no probing); null when there is no memory.
AVStream* NewDeviceStream(AVFormatContext* AContext, int AId) {
  // time_base matches CaptureClock's microseconds, and 64 wrap bits keep the libraries from
  // wrapping the stamps. The flags and probesize are set on the context, so they hold for both
  // streams; setting them twice changes nothing.
  AVStream* stream = AV.avformat_new_stream(AContext, nullptr);
  if (!stream) return nullptr;
  stream->id = AId;
  stream->time_base = AVRational{1, 1000000};
  stream->pts_wrap_bits = 64;
  AContext->flags |= AVFMT_FLAG_NOPARSE;
  AContext->probesize = 0;
  return stream;
}

// Video options into the request and the frame rate; 0 or AVERROR(EINVAL).
int ParseVideoOptions(AVFormatContext* AContext, const TGdiCaptureContext& AOptions,
                      TScreenRequest& ARequest, AVRational& AFrameRate) {
  // With the option unset this is "ntsc", 30000/1001.
  const char* rate = TextOf(AOptions.FrameRateText);
  if (AV.av_parse_video_rate(&AFrameRate, rate) < 0) {
    AV.av_log(AContext, AV_LOG_ERROR,
              IsRateOfNoSpeed(rate) ? "Invalid frame rate \"%s\".\n"
                                    : "Could not parse framerate \"%s\".\n",
              rate);
    return AVERROR(EINVAL);
  }
  // An unset or empty video_size leaves the request's own width and height.
  if (const char* size = AOptions.VideoSizeText; size && *size) {
    if (AV.av_parse_video_size(&ARequest.RequestedWidth, &ARequest.RequestedHeight, size) < 0) {
      AV.av_log(AContext, AV_LOG_ERROR,
                IsSizeOfNoArea(size) ? "Invalid frame size \"%s\".\n"
                                     : "Could not parse video size \"%s\".\n",
                size);
      return AVERROR(EINVAL);
    }
  }
  if (const char* offset = AOptions.CaptureOffsetText; offset && *offset) {
    if (!ParseOffset(offset, ARequest.OffsetX, ARequest.OffsetY)) {
      AV.av_log(AContext, AV_LOG_ERROR, "Could not parse capture-offset \"%s\".\n", offset);
      return AVERROR(EINVAL);
    }
  }
  ARequest.ClientArea = AOptions.CaptureFlags & kCaptureClient;
  ARequest.DrawCursor = AOptions.CaptureFlags & kCaptureCursor;
  return 0;
}

int OpenVideo(AVFormatContext* AContext, const TGdiCaptureContext& AOptions,
              TGdiCaptureDevice& ADevice, uint32_t AWindow) {
  TScreenRequest request;
  request.Window = AWindow;
  AVRational rate{0, 1};
  if (const int result = ParseVideoOptions(AContext, AOptions, request, rate)) return result;
  // Owned by the device before Open, so if Open or a later step fails, the device's destructor in
  // ReadHeader closes the source.
  ADevice.Screen = std::make_unique<TScreenSource>(AContext);
  if (const int result = ADevice.Screen->Open(request)) return result;
  TScreenSource& screen = *ADevice.Screen;
  // The bounds depend on the frames' size, known once the source is open.
  const TFrameBudget budget = FrameBudgetFor(screen.BufferBytes(), rate);
  // Set before the grab thread starts, which is its only producer of frames.
  ADevice.Queue.SetFrameLimit(budget.QueuedFrames);
  screen.SetFrameBuffers(budget.Buffers);

  // Video is opened before audio, so its stream also comes first in the context.
  AVStream* stream = NewDeviceStream(AContext, 0);
  if (!stream) return AVERROR(ENOMEM);
  ADevice.VideoStreamIndex = stream->index;
  AVCodecParameters* par = stream->codecpar;
  par->codec_type = AVMEDIA_TYPE_VIDEO;
  par->codec_id = AV_CODEC_ID_RAWVIDEO;
  par->width = screen.Width();
  par->height = screen.Height();
  par->format = screen.PixelFormat();
  // What a screen's pixels are: sRGB (its primaries are BT.709's). The
  // engine passes this on to the pictures it converts from them.
  par->color_space = AVCOL_SPC_RGB;
  par->color_range = AVCOL_RANGE_JPEG;
  par->color_primaries = AVCOL_PRI_BT709;
  par->color_trc = AVCOL_TRC_IEC61966_2_1;
  // A raw frame's bytes times the rate. Example: 8294400-byte frames at 30000/1001 give
  // llround(66355200·30000/1001) = 1988667333 bits per second. The context's bit_rate sums the
  // streams.
  par->bit_rate = std::llround(static_cast<double>(screen.FrameBytes()) * 8 * rate.num / rate.den);
  AContext->bit_rate += par->bit_rate;
  stream->r_frame_rate = rate;
  stream->avg_frame_rate = rate;

  // The label is created before the thread, which reads the device's parts.
  if (AOptions.CaptureFlags & kCaptureShowFrame) ADevice.FrameForm = TFrameForm::Create(ADevice);
  // Started last, once everything it reads is in place; it waits for the
  // first read_packet call.
  ADevice.ScreenThread = std::make_unique<TScreenThread>(ADevice, rate);
  // The thread waits for the first ReadPacket, whose NotifyStarted releases it.
  ADevice.ScreenThread->Start();
  AV.av_log(AContext, AV_LOG_INFO, "ready for screen capturing %ix%ix%i at (%i,%i)\n",
            screen.Width(), screen.Height(), screen.BitsPerPixel(), screen.OffsetX(),
            screen.OffsetY());
  return 0;
}

int OpenAudio(AVFormatContext* AContext, TGdiCaptureContext& AOptions, TGdiCaptureDevice& ADevice,
              int AWaveDevice) {
  // Unset or empty sample_fmt keeps s16. Any name other than u8 or s16, an unknown one included,
  // is refused.
  int bits = 16;
  AVSampleFormat sampleFormat = AV_SAMPLE_FMT_S16;
  AVCodecID codec = AV_CODEC_ID_PCM_S16LE;
  if (const char* text = AOptions.SampleFormatText; text && *text) {
    sampleFormat = AV.av_get_sample_fmt(text);
    if (sampleFormat == AV_SAMPLE_FMT_U8) {
      bits = 8;
      codec = AV_CODEC_ID_PCM_U8;
    } else if (sampleFormat != AV_SAMPLE_FMT_S16) {
      AV.av_log(AContext, AV_LOG_ERROR, "Invalid sample format: \"%s\", it should be u8 or s16\n",
                text);
      return AVERROR(EINVAL);
    }
  }
  // Unlike rate and channels, a size below 1 is replaced by the default, not refused.
  if (AOptions.WaveBufferSize < 1) AOptions.WaveBufferSize = kDefaultWaveBufferSize;
  if (AOptions.SampleRate <= 0) {
    AV.av_log(AContext, AV_LOG_ERROR, "Invalid sample rate %d\n", AOptions.SampleRate);
    return AVERROR(EINVAL);
  }
  if (AOptions.Channels <= 0) {
    AV.av_log(AContext, AV_LOG_ERROR, "Invalid channels %d\n", AOptions.Channels);
    return AVERROR(EINVAL);
  }
  // Bounded before the sound library is asked: it sizes its own buffers from
  // these and would commit gigabytes for an absurd rate or channel count.
  if (AOptions.SampleRate > TWaveCapture::kMaxSampleRate) {
    AV.av_log(AContext, AV_LOG_ERROR, "Invalid sample rate %d, it should be at most %d\n",
              AOptions.SampleRate, TWaveCapture::kMaxSampleRate);
    return AVERROR(EINVAL);
  }
  if (AOptions.Channels > TWaveCapture::kMaxChannels) {
    AV.av_log(AContext, AV_LOG_ERROR, "Invalid channels %d, it should be at most %d\n",
              AOptions.Channels, TWaveCapture::kMaxChannels);
    return AVERROR(EINVAL);
  }
  if (AOptions.WaveBufferSize > TWaveCapture::kMaxBufferSize) {
    AV.av_log(AContext, AV_LOG_ERROR, "Invalid wave buffer size %d, it should be at most %d\n",
              AOptions.WaveBufferSize, TWaveCapture::kMaxBufferSize);
    return AVERROR(EINVAL);
  }

  // Owned by the device first, so a failure below still closes the wave-in device through the
  // destructor. OpenWaveIn's failure carries no code, so it maps to EIO.
  ADevice.Wave = std::make_unique<TWaveCapture>(ADevice);
  if (!ADevice.Wave->OpenWaveIn(AWaveDevice, AOptions.SampleRate, AOptions.Channels, bits,
                                AOptions.WaveBufferSize))
    return AVERROR(EIO);

  // Id 1; its index is 1 behind a video stream, else 0.
  AVStream* stream = NewDeviceStream(AContext, 1);
  if (!stream) return AVERROR(ENOMEM);
  ADevice.AudioStreamIndex = stream->index;
  AVCodecParameters* par = stream->codecpar;
  par->codec_type = AVMEDIA_TYPE_AUDIO;
  par->codec_id = codec;
  AV.av_channel_layout_default(&par->ch_layout, AOptions.Channels);
  par->sample_rate = AOptions.SampleRate;
  // Bytes per sample frame, taken from the format the wave capture opened rather than recomputed
  // here.
  par->block_align = ADevice.Wave->Format().BlockAlign;
  par->format = sampleFormat;
  // Example: 44100 Hz, 2 channels, 16 bits give 1411200 bits per second.
  par->bit_rate = static_cast<int64_t>(AOptions.SampleRate) * AOptions.Channels * bits;
  AContext->bit_rate += par->bit_rate;
  AV.av_log(AContext, AV_LOG_INFO, "ready for wave recording...\n");
  return 0;
}

int ReadHeader(AVFormatContext* AContext) {
  // The libraries have allocated this context and applied the options before read_header is
  // called.
  auto& options = *static_cast<TGdiCaptureContext*>(AContext->priv_data);
  auto device = std::make_unique<TGdiCaptureDevice>(AContext);
  // Bounds the queued sound: ten times max_picture_buffer, or the libraries' default when it is 0.
  device->Queue.SetLimit(AContext->max_picture_buffer);

  uint32_t window = 0;
  int waveDevice = -1;
  int result = ParseName(AContext, *device, window, waveDevice);
  // 0 means no pause flag; a nonzero handle must name a registered flag, else the open fails.
  if (result == 0 && options.PausePointer != 0) {
    device->PauseFlag = FindCapturePauseFlag(options.PausePointer);
    if (!device->PauseFlag) {
      AV.av_log(AContext, AV_LOG_ERROR, "No pause flag is registered as pause_pointer %d.\n",
                options.PausePointer);
      result = AVERROR(EINVAL);
    }
  }
  // Each side opens only if everything before it succeeded; if audio fails after video started,
  // the destructor stops the grab thread.
  if (result == 0 && device->HasVideo) result = OpenVideo(AContext, options, *device, window);
  if (result == 0 && device->HasAudio) result = OpenAudio(AContext, options, *device, waveDevice);
  if (result < 0) return result; // the device's destructor runs the close procedure
  // The context owns the device from here; read_close takes it back.
  options.Device = device.release();
  return 0;
}

} // namespace

// Must run once the libraries are loaded: item_name comes from their table. Registration is
// skipped when the format is already there, and GdiCaptureWake is handed over with it so the
// engine can end a blocked read.
void RegisterGdiCaptureDevice() {
  if (!AV.av_default_item_name)
    throw Exception("Assertion failure (GDICapture.cpp, line " + std::to_string(__LINE__) + ")");
  ScreenCaptureClass.item_name = AV.av_default_item_name;
  RegisterInputFormatIfAbsent(&GdiCaptureFormat, GdiCaptureWake);
}

const AVInputFormat* GdiCaptureInputFormat() {
  return &GdiCaptureFormat;
}

int GdiCaptureReadHeader(AVFormatContext* AContext) noexcept {
  // CallbackResult turns anything raised in ReadHeader into an AVERROR code for the libraries.
  return CallbackResult(AContext, [&] { return ReadHeader(AContext); });
}

int GdiCaptureReadPacket(AVFormatContext* AContext, AVPacket* APacket) noexcept {
  auto& options = *static_cast<TGdiCaptureContext*>(AContext->priv_data);
  // Null after close, or when read_header failed and never stored a device.
  if (!options.Device) return AVERROR_EOF; // closed
  return CallbackResult(AContext, [&] { return options.Device->ReadPacket(APacket); });
}

void GdiCaptureWake(AVFormatContext* AContext) noexcept {
  auto& options = *static_cast<TGdiCaptureContext*>(AContext->priv_data);
  // Does nothing before read_header succeeds or after close.
  if (options.Device) options.Device->Wake();
}

int GdiCaptureReadPause(AVFormatContext* AContext) noexcept {
  auto& options = *static_cast<TGdiCaptureContext*>(AContext->priv_data);
  if (!options.Device) return AVERROR_EOF; // closed
  return CallbackResult(AContext, [&] { return options.Device->ReadPause(); });
}

int GdiCaptureReadClose(AVFormatContext* AContext) noexcept {
  auto& options = *static_cast<TGdiCaptureContext*>(AContext->priv_data);
  // Device is cleared from the context before it is destroyed, so a later read or pause answers
  // AVERROR_EOF and a second close answers 0.
  std::unique_ptr<TGdiCaptureDevice> device(std::exchange(options.Device, nullptr));
  if (!device) return 0;
  return CallbackResult(AContext, [&] {
    // Logged once more before release, so the counts can be set against those of the first read.
    device->LogObjectCounts();
    // Destroyed inside the callback, so a failure in the close procedure becomes a code instead of
    // leaving a noexcept function.
    device.reset();
    return 0;
  });
}
