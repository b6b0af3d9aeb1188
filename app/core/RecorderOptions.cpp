// The recorder's option strings (see RecorderOptions.h).
#include "RecorderOptions.h"

#include "BoundedFile.h"
#include "WatermarkFormat.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <thread>

namespace {

const char* const kWebmRealTime = " -deadline realtime -cpu-used 8 -threads 1";

} // namespace

const std::vector<TContainer>& Containers() {
  static const std::vector<TContainer> containers = {
      {"mp4", ".mp4", "mp4settings", {"44100", "32000", "22050"}},
      {"swf", ".swf", "swfsettings", {"44100", "22050", "11025"}},
      {"flv", ".flv", "flvsettings", {"44100", "22050", "11025"}},
      {"wmv", ".wmv", "wmvsettings", {"44100"}},
      {"mkv", ".mkv", "mkvsettings", {"44100", "32000"}},
      {"avi", ".avi", "avisettings", {"44100", "32000", "22050", "11025", "8000"}},
      {"webm", ".webm", "webmsettings", {"44100", "32000"}},
  };
  return containers;
}

const TContainer& ContainerAt(int AIndex) {
  const auto& all = Containers();
  return AIndex >= 0 && AIndex < static_cast<int>(all.size()) ? all[AIndex] : all[0];
}

const std::vector<const char*>& FrameRates() {
  static const std::vector<const char*> rates = {"8",     "10", "12", "15",    "16", "20",
                                                 "23.97", "24", "25", "29.97", "30", "Auto"};
  return rates;
}

int DefaultFrameRateIndex() {
  // The capture device's own rate, which a fresh installation recorded at.
  const auto& rates = FrameRates();
  return static_cast<int>(
      std::find_if(rates.begin(), rates.end(),
                   [](const char* ARate) { return std::string(ARate) == "15"; }) -
      rates.begin());
}

int StoredFrameRateIndex(const TIniFile& AIni, const char* ASection) {
  const int last = AIni.ReadInteger("settings", "framerateindex", DefaultFrameRateIndex());
  const int index = AIni.ReadInteger(ASection, "framerateindex", last);
  return index >= 0 && index < static_cast<int>(FrameRates().size()) ? index
                                                                     : DefaultFrameRateIndex();
}

namespace {

int IntegerOf(const char* ASetting, const std::string& AText) {
  int value = 0;
  if (TryStrToInt(AText, value)) return value;
  // The text may be anything the settings file held: it is echoed cut.
  constexpr size_t kShown = 60;
  const std::string shown = AText.size() <= kShown ? AText : AText.substr(0, kShown) + "...";
  throw EConvertError(std::string("Setting \"") + ASetting + "\": '" + shown +
                      "' is not a valid integer value");
}

} // namespace

std::string IntegerSetting(const char* ASetting, const std::string& AText) {
  return std::to_string(IntegerOf(ASetting, AText));
}

bool TryCoordinate(const std::string& AText, int& AValue) {
  if (TrimBlanks(AText).empty()) {
    AValue = 0;
    return true;
  }
  return TryStrToInt(AText, AValue);
}

std::string CoordinateSetting(const char* ASetting, const std::string& AText) {
  return TrimBlanks(AText).empty() ? "0" : IntegerSetting(ASetting, AText);
}

std::string EvenSize(const std::string& AText, const char* ASetting) {
  return std::to_string(IntegerOf(ASetting, AText) / 2 * 2);
}

std::string InputName(bool AAudio) {
  return AAudio ? "video=0:audio=-1" : "video=0";
}

std::string BuildInputOptions(const TRecorderControls& AControls) {
  // Each value is checked as the number it must be before it becomes options.
  std::string options = " -f gdicapture  -capture_offset " +
                        CoordinateSetting("left", AControls.Left) + "," +
                        CoordinateSetting("top", AControls.Top);
  options += AControls.HideCursor ? " -capture_flags +showframe+client-cursor "
                                  : " -capture_flags +showframe+client+cursor ";
  options +=
      " -s " + EvenSize(AControls.Width, "width") + "x" + EvenSize(AControls.Height, "height");
  // The rate the list shows is the rate recorded.
  options += AControls.FrameRate == "Auto" ? " -re " : " -r " + AControls.FrameRate;
  if (AControls.Audio)
    options += " -ar " + AControls.SampleRate + " -ac " + (AControls.Stereo ? "2" : "1") +
               " -sample_fmt s16 ";
  return options;
}

std::string BuildOutputOptions(const TRecorderControls& AControls, const TIniFile& AIni,
                               int AProcessors) {
  const std::string format = ContainerAt(AControls.FormatIndex).Item;
  std::string options;
  if (format == "mp4") options += std::string(" -c:v mpeg4") + " -c:a libfaac";
  // The size the window shows, as the input takes it.
  options +=
      " -s " + EvenSize(AControls.Width, "width") + "x" + EvenSize(AControls.Height, "height");
  if (format == "swf" || format == "flv")
    options += " -c:a libmp3lame";
  else if (format == "wmv")
    options += std::string(" -c:v wmv2") + " -c:a wmav2";
  else if (format == "mkv")
    options += " -pix_fmt yuv420p  -c:v libx264 ";
  else if (format == "avi")
    // The screen's 32-bit pixels have an unused fourth byte, which raw video
    // in avi cannot say: the stream takes the 24-bit form every reader knows.
    options += " -c:v rawvideo -pix_fmt bgr24";
  else if (format == "webm")
    // A screen has no transparency, and a watermark's must not reach the
    // encoder, which refuses it with its alternate reference frames. A
    // recording is encoded as it comes: libvpx's real-time deadline, in
    // which it adapts its speed to spend about half of each picture's time
    // (speed 8; its default "good" deadline takes a dozen times as long a
    // picture), in one thread, since its threads wait for each other by
    // spinning, and on a busy machine two of them already cost five times
    // the processor and lose most pictures.
    options += std::string(" -f webm ") + " -c:v libvpx -pix_fmt yuv420p" + kWebmRealTime +
               " -c:a libvorbis";
  options += AControls.Stereo ? " -ac 2 " : " -ac 1 ";
  if (AControls.Audio && format == "webm")
    options += " -b:a 128k -ar " + IntegerSetting("samplerate", AControls.SampleRate);
  std::string filter;
  if (AControls.Watermark)
    filter = BuildWatermarkFilter(AControls.WatermarkPath,
                                  AIni.ReadInteger("imageoptions", "position", 1));
  if (const std::string pad = RegionPadFilter(AControls); !pad.empty()) {
    // The watermark goes over the whole picture, the black part included.
    const std::string input = "; [in] ";
    filter = filter.empty() ? pad
                            : filter.replace(filter.find(input), input.size(),
                                             input + pad + " [region]; [region] ");
  }
  if (!filter.empty()) options += " -vf \"" + filter + "\"";
  options += " -sn -b:v " + std::to_string(AIni.ReadInteger("settings", "bitrate", 768)) + "k" +
             " -qscale " + std::to_string(AControls.QualityIndex);
  if (AProcessors >= 2 && format != "webm")
    options += std::string(" ") + " -threads " + std::to_string(AProcessors);
  options += "   -async 1 -vsync 1 ";
  return options;
}

std::string RegionPadFilter(const TRecorderControls& AControls) {
  int left = 0, top = 0;
  if (AControls.ScreenWidth <= 0 || AControls.ScreenHeight <= 0 ||
      !TryCoordinate(AControls.Left, left) || !TryCoordinate(AControls.Top, top))
    return "";
  // The device's size: the typed one made even, cut at the screen's edge
  // (in 64 bits: a coordinate may be any integer).
  const int64_t width = std::stoi(EvenSize(AControls.Width, "width"));
  const int64_t height = std::stoi(EvenSize(AControls.Height, "height"));
  const int64_t grabbedWidth = std::min(width, int64_t{AControls.ScreenWidth} - left);
  const int64_t grabbedHeight = std::min(height, int64_t{AControls.ScreenHeight} - top);
  // A region that starts off the screen is refused by the device; a size no
  // picture can have is left to the scaler, whose refusal names the size.
  if (grabbedWidth <= 0 || grabbedHeight <= 0 ||
      (grabbedWidth == width && grabbedHeight == height) ||
      (width + 128) * (height + 128) >= std::numeric_limits<int>::max() / 8)
    return "";
  return "pad=" + std::to_string(width) + ":" + std::to_string(height) + ":0:0:black";
}

std::string WatermarkOverlay(int APosition) {
  static const char* const overlays[9] = {
      "[watermark] overlay=x=5:y=5",
      "[watermark] overlay=x=main_w/2-overlay_w/2:y=5",
      "[watermark] overlay=main_w-overlay_w-5:5",
      "[watermark] overlay=5:main_h/2-overlay_h/2",
      "[watermark] overlay=main_w/2-overlay_w/2:main_h/2-overlay_h/2",
      "[watermark] overlay=main_w-overlay_w-5:main_h/2-overlay_h/2",
      "[watermark] overlay=5:main_h-overlay_h-5",
      "[watermark] overlay=main_w/2-overlay_w/2:main_h-overlay_h-5",
      "[watermark] overlay=main_w-overlay_w-5:main_h-overlay_h-5",
  };
  return overlays[APosition >= 1 && APosition <= 9 ? APosition - 1 : 0];
}

std::string EscapeFilterPath(const std::string& APath) {
  auto escape = [](const std::string& AText, const std::string& ASpecial) {
    std::string out;
    for (const char c : AText) {
      if (ASpecial.find(c) != std::string::npos) out += '\\';
      out += c;
    }
    return out;
  };
  const std::string blanks = " \t\r\n";
  // The filter's own options, then the graph around it.
  const std::string graph = escape(escape(APath, "\\':=" + blanks), "\\'[],;" + blanks);
  // The quoted command-line argument: backslashes count only before a quote.
  std::string out;
  size_t slashes = 0;
  for (const char c : graph) {
    if (c == '\\') {
      ++slashes;
      out += c;
      continue;
    }
    if (c == '"') out.append(slashes + 1, '\\');
    slashes = 0;
    out += c;
  }
  return out;
}

std::string BuildWatermarkFilter(const std::string& APath, int APosition) {
  const TBoundedFile head = ReadFileHead(APath, kWatermarkHeadBytes);
  const TWatermarkFormat* format =
      head.State == TBoundedState::Read ? WatermarkFormatOf(head.Text, APath) : nullptr;
  if (!format) return "";
  // The one file named, through the file protocol alone, read by the
  // demuxer of its format: none that would open anything else (a list's
  // members, a stream's address) is ever chosen by the file's content.
  std::string options = "protocol_whitelist=file";
  if (std::string(format->Demuxer) == "image2") options += ":pattern_type=none";
  return "movie=" + EscapeFilterPath("file:" + APath) + ":f=" + format->Demuxer +
         ":format_opts=" + EscapeFilterPath(options) + " [watermark]" + "; [in] " +
         WatermarkOverlay(APosition) + " [out]";
}

int GetProcessorCount() {
  const unsigned count = std::thread::hardware_concurrency();
  return count == 0 ? 1 : static_cast<int>(count);
}
