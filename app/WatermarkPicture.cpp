// The watermark picture's check (see WatermarkPicture.h).
#include "WatermarkPicture.h"

#include "LibAVPictureSize.h"

#include <QImage>
#include <QImageReader>

namespace {

// What is wrong with a picture the reader could not read, in the user's words.
std::string Fault(const QImageReader& AReader) {
  switch (AReader.error()) {
  case QImageReader::FileNotFoundError:
    return "it is missing";
  case QImageReader::DeviceError:
    return "it cannot be read from its disk";
  case QImageReader::InvalidDataError:
    return "its picture data is damaged";
  default:
    return "it is no picture the recorder can read";
  }
}

// The refusal of a picture of AWidth x AHeight; empty when it fits.
std::string SizeRefusal(const std::string& AName, int AWidth, int AHeight, int AFrameWidth,
                        int AFrameHeight) {
  if (static_cast<int64_t>(AWidth) <= 2LL * AFrameWidth &&
      static_cast<int64_t>(AHeight) <= 2LL * AFrameHeight)
    return {};
  return AName + " is " + std::to_string(AWidth) + "x" + std::to_string(AHeight) +
         " pixels, more than twice the " + std::to_string(AFrameWidth) + "x" +
         std::to_string(AFrameHeight) + " recorded: it would show only a corner of itself. " +
         "Use a smaller picture.";
}

} // namespace

std::string WatermarkRefusal(const std::string& APath, int AFrameWidth, int AFrameHeight) {
  QImageReader reader(QString::fromStdString(APath));
  const std::string name = "The watermark picture " + APath;
  auto unreadable = [&] {
    return name + " cannot be used: " + Fault(reader) + " (" + reader.errorString().toStdString() +
           ").";
  };
  // The header only: the size is known before anything is decoded.
  const QSize size = reader.size();
  if (!size.isValid()) {
    if (reader.error() != QImageReader::UnsupportedFormatError) return unreadable();
    // A format Qt does not know: the libraries the engine reads it with say
    // its size, by the same rule. One they cannot size is the engine's to
    // judge (it says what it finds).
    int width = 0, height = 0;
    if (!LibAVPictureSize(APath, width, height)) return {};
    return SizeRefusal(name, width, height, AFrameWidth, AFrameHeight);
  }
  if (std::string refusal =
          SizeRefusal(name, size.width(), size.height(), AFrameWidth, AFrameHeight);
      !refusal.empty())
    return refusal;
  // Small enough to decode whole here: what is wrong with it is told now.
  QImage picture;
  if (!reader.read(&picture)) return unreadable();
  return {};
}
