// The watermark picture's check (see WatermarkPicture.h).
#include "WatermarkPicture.h"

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
    // A format the program's readers do not know is the engine's to judge.
    if (reader.error() == QImageReader::UnsupportedFormatError) return {};
    return unreadable();
  }
  if (static_cast<int64_t>(size.width()) > 2LL * AFrameWidth ||
      static_cast<int64_t>(size.height()) > 2LL * AFrameHeight)
    return name + " is " + std::to_string(size.width()) + "x" + std::to_string(size.height()) +
           " pixels, more than twice the " + std::to_string(AFrameWidth) + "x" +
           std::to_string(AFrameHeight) + " recorded: it would show only a corner of itself. " +
           "Use a smaller picture.";
  // Small enough to decode whole here: what is wrong with it is told now.
  QImage picture;
  if (!reader.read(&picture)) return unreadable();
  return {};
}
