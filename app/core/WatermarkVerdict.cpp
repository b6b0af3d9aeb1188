// The watermark reader's verdict and bounds (see WatermarkVerdict.h).
#include "WatermarkVerdict.h"

#include "WatermarkFormat.h"

#include <algorithm>
#include <cstring>
#include <sstream>
#include <sys/stat.h>

namespace {

// The states by the names the reader's line gives them, in the enum's order.
const char* const kStateNames[] = {
    "drawn",     "missing",   "unreadable", "not-a-file", "too-many-bytes",
    "no-format", "too-large", "cut-short",  "damaged",    "too-many-scans",
    "no-memory", "too-slow",  "no-copy",    "no-reader",  "cancelled",
};
// The number of state names, the end of the search in ParseVerdictLine.
constexpr size_t kStates = sizeof kStateNames / sizeof kStateNames[0];
// Ties the names to the enum, so a state added to the enum without a name here fails to compile,
// and every index ParseVerdictLine finds converts back to a state that exists.
static_assert(kStates == static_cast<size_t>(TWatermarkState::Cancelled) + 1);

std::string Size(int AWidth, int AHeight) {
  return std::to_string(AWidth) + "x" + std::to_string(AHeight);
}

// What the name is instead of a picture file.
std::string NotAFile(int AType) {
  // Code holds stat's file type bits for NotAFile, so it is matched against the S_IF constants;
  // any other type falls to the general wording.
  switch (static_cast<unsigned>(AType)) {
  case S_IFIFO:
    return "it is a named pipe, not a picture file";
  case S_IFDIR:
    return "it is a folder, not a picture file";
  case S_IFCHR:
  case S_IFBLK:
    return "it is a device, not a picture file";
  case S_IFSOCK:
    return "it is a socket, not a picture file";
  default:
    return "it is not a picture file";
  }
}

// The system's words for AError, in parentheses; nothing for none.
std::string SystemWords(int AError) {
  // A Code of 0 means the reader gave no error number, so the message gets no parentheses at all.
  return AError ? " (" + std::string(std::strerror(AError)) + ")" : "";
}

// Why a picture that is there cannot be used, after "cannot be used: ".
std::string Why(const TWatermarkVerdict& AVerdict, int AFrameWidth, int AFrameHeight) {
  // The phrase that the byte and memory messages end with, naming the frame the bound was worked
  // out for.
  const std::string recorded = " the " + Size(AFrameWidth, AFrameHeight) + " recorded";
  switch (AVerdict.State) {
  case TWatermarkState::Unreadable:
    return "it cannot be read" + SystemWords(AVerdict.Code);
  case TWatermarkState::NotAFile:
    return NotAFile(AVerdict.Code);
  case TWatermarkState::TooManyBytes:
    return "it holds " + std::to_string(AVerdict.Count) + " bytes, more than the " +
           std::to_string(AVerdict.Limit) + " a picture for" + recorded + " may hold";
  case TWatermarkState::NoFormat:
    return "it is no " + WatermarkFormatNames() + " picture";
  case TWatermarkState::CutShort:
    return "it is cut short: the file ends before its " + AVerdict.Format + " picture does";
  case TWatermarkState::Damaged:
    return "its " + AVerdict.Format + " picture data is damaged";
  case TWatermarkState::TooManyScans:
    return "its JPEG picture is stored in " + std::to_string(AVerdict.Count) +
           " scans, more than the " + std::to_string(AVerdict.Limit) +
           " the recorder reads. Save it as a PNG or a baseline JPEG";
  case TWatermarkState::NoMemory:
    // Limit is in bytes and is shown in whole MiB, rounded down: for 1920x1080 it is 432439296
    // bytes, shown as 412 MiB.
    return "reading it takes more than the " + std::to_string(AVerdict.Limit >> 20) +
           " MiB a picture for" + recorded + " may take";
  case TWatermarkState::TooSlow:
    return "reading it takes more than " + std::to_string(AVerdict.Limit) + " seconds";
  case TWatermarkState::NoCopy:
    return "the recorder cannot write its copy of the picture" + SystemWords(AVerdict.Code);
  // NoReader and any state not handled above end here; Drawn, Missing, TooLarge and Cancelled are
  // worded by WatermarkVerdictText and never come here.
  default:
    return "the recorder's picture reader cannot run" + SystemWords(AVerdict.Code);
  }
}

} // namespace

std::string VerdictLine(const TWatermarkVerdict& AVerdict) {
  std::ostringstream line;
  // Seven space-separated fields. An empty Format is written as "-" so that the field is never
  // missing and ParseVerdictLine still finds the other six; for example "drawn PNG 640 480 0 0 0".
  line << kStateNames[static_cast<size_t>(AVerdict.State)] << ' '
       << (AVerdict.Format.empty() ? "-" : AVerdict.Format) << ' ' << AVerdict.Width << ' '
       << AVerdict.Height << ' ' << AVerdict.Count << ' ' << AVerdict.Limit << ' ' << AVerdict.Code;
  return line.str();
}

bool ParseVerdictLine(const std::string& ALine, TWatermarkVerdict& AVerdict) {
  std::istringstream line(ALine);
  std::string state, format;
  // Read into a local so that AVerdict is left as it was when the line is refused.
  TWatermarkVerdict verdict;
  // The line is refused if any of the seven fields is missing or a number does not parse.
  if (!(line >> state >> format >> verdict.Width >> verdict.Height >> verdict.Count >>
        verdict.Limit >> verdict.Code))
    return false;
  const auto* found = std::find(kStateNames, kStateNames + kStates, state);
  if (found == kStateNames + kStates) return false;
  // The names are in the enum's order, so a name's index is its state's value.
  verdict.State = static_cast<TWatermarkState>(found - kStateNames);
  // Undoes VerdictLine's "-" for an unknown format.
  verdict.Format = format == "-" ? "" : format;
  AVerdict = verdict;
  return true;
}

bool LeftOut(const TWatermarkVerdict& AVerdict) {
  return AVerdict.State == TWatermarkState::Missing;
}

std::string WatermarkVerdictText(const TWatermarkVerdict& AVerdict, const std::string& APath,
                                 int AFrameWidth, int AFrameHeight) {
  const std::string name = "The watermark picture " + APath;
  // Drawn and Cancelled give no message. TooLarge gets its own sentence with both sizes, and every
  // other state goes through Why.
  switch (AVerdict.State) {
  case TWatermarkState::Drawn:
  case TWatermarkState::Cancelled:
    return {};
  case TWatermarkState::Missing:
    return name + " is missing: the recording goes without it.";
  case TWatermarkState::TooLarge:
    return name + " is " + Size(AVerdict.Width, AVerdict.Height) + " pixels, more than twice the " +
           Size(AFrameWidth, AFrameHeight) + " recorded: it would show only a corner of itself. " +
           "Use a smaller picture.";
  default:
    return name + " cannot be used: " + Why(AVerdict, AFrameWidth, AFrameHeight) + ".";
  }
}

uint64_t MaxWatermarkBytes(int AFrameWidth, int AFrameHeight) {
  // 4 x W x H is the pixel count of a picture twice the frame in each direction. Negative sizes
  // count as 0, and the sizes are widened before multiplying so the product cannot overflow an
  // int. For 1920x1080: 8294400 pixels x 8 bytes + 16 MiB = 83132416 bytes.
  const uint64_t pixels = 4 * static_cast<uint64_t>(std::max(AFrameWidth, 0)) *
                          static_cast<uint64_t>(std::max(AFrameHeight, 0));
  return pixels * 8 + (uint64_t{16} << 20);
}

uint64_t MaxWatermarkMemory(int AFrameWidth, int AFrameHeight) {
  const uint64_t pixels = 4 * static_cast<uint64_t>(std::max(AFrameWidth, 0)) *
                          static_cast<uint64_t>(std::max(AFrameHeight, 0));
  // For 1920x1080: 2 x 83132416 + 8294400 x 24 + 64 MiB = 432439296 bytes.
  return 2 * MaxWatermarkBytes(AFrameWidth, AFrameHeight) + pixels * 24 + (uint64_t{64} << 20);
}
