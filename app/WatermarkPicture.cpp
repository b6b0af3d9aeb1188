// The watermark picture's check (see WatermarkPicture.h).
#include "WatermarkPicture.h"

#include "BoundedFile.h"
#include "LibAVPictureSize.h"
#include "WatermarkFormat.h"

#include <QBuffer>
#include <QImage>
#include <QImageReader>

#include <cstring>
#include <sys/stat.h>

namespace {

// What is wrong with a picture the reader could not read, in the user's words.
std::string Fault(const QImageReader& AReader) {
  switch (AReader.error()) {
  case QImageReader::DeviceError:
    return "it cannot be read from its disk";
  case QImageReader::InvalidDataError:
    return "its picture data is damaged";
  default:
    return "it is no picture the recorder can read";
  }
}

// What the name is instead of a picture file.
std::string NotAFile(unsigned AType) {
  switch (AType) {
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

// Why the file AFile could not be read whole; empty when it was.
std::string Unread(const TBoundedFile& AFile, uint64_t AMaxBytes, int AFrameWidth,
                   int AFrameHeight) {
  switch (AFile.State) {
  case TBoundedState::Read:
    return {};
  case TBoundedState::NotRegular:
    return NotAFile(AFile.Type);
  case TBoundedState::TooLarge:
    return "it holds " + std::to_string(AFile.Size) + " bytes, more than the " +
           std::to_string(AMaxBytes) + " a picture for the " + std::to_string(AFrameWidth) + "x" +
           std::to_string(AFrameHeight) + " recorded may hold";
  case TBoundedState::Missing:
    break;
  }
  return AFile.Error == ENOENT
             ? "it is missing"
             : "it cannot be read (" + std::string(std::strerror(AFile.Error)) + ")";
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

// The check of a picture Qt reads, from the bytes ABytes.
std::string QtRefusal(const std::string& AName, const std::string& ABytes, const char* AFormat,
                      int AFrameWidth, int AFrameHeight) {
  const QByteArray bytes =
      QByteArray::fromRawData(ABytes.data(), static_cast<qsizetype>(ABytes.size()));
  QBuffer buffer;
  buffer.setData(bytes);
  buffer.open(QIODevice::ReadOnly);
  // The format the content says, not one Qt would guess.
  QImageReader reader(&buffer, AFormat);
  reader.setDecideFormatFromContent(false);
  auto unreadable = [&] {
    return AName + " cannot be used: " + Fault(reader) + " (" + reader.errorString().toStdString() +
           ").";
  };
  // The header only: the size is known before anything is decoded.
  const QSize size = reader.size();
  if (!size.isValid()) return unreadable();
  if (std::string refusal =
          SizeRefusal(AName, size.width(), size.height(), AFrameWidth, AFrameHeight);
      !refusal.empty())
    return refusal;
  // Small enough to decode whole here: what is wrong with it is told now.
  QImage picture;
  if (!reader.read(&picture)) return unreadable();
  return {};
}

} // namespace

uint64_t MaxWatermarkBytes(int AFrameWidth, int AFrameHeight) {
  const uint64_t pixels = 4 * static_cast<uint64_t>(std::max(AFrameWidth, 0)) *
                          static_cast<uint64_t>(std::max(AFrameHeight, 0));
  return pixels * 8 + (uint64_t{16} << 20);
}

std::string WatermarkRefusal(const std::string& APath, int AFrameWidth, int AFrameHeight) {
  const std::string name = "The watermark picture " + APath;
  const uint64_t maxBytes = MaxWatermarkBytes(AFrameWidth, AFrameHeight);
  const TBoundedFile file = ReadBoundedFile(APath, maxBytes);
  if (std::string why = Unread(file, maxBytes, AFrameWidth, AFrameHeight); !why.empty())
    return name + " cannot be used: " + why + ".";
  const TWatermarkFormat* format = WatermarkFormatOf(file.Text, APath);
  if (!format) return name + " cannot be used: it is no " + WatermarkFormatNames() + " picture.";
  if (format->QtFormat)
    return QtRefusal(name, file.Text, format->QtFormat, AFrameWidth, AFrameHeight);
  int width = 0, height = 0;
  switch (LibAVPictureSize(file.Text, format->Decoder, width, height)) {
  case TLibAVSize::Read:
    return SizeRefusal(name, width, height, AFrameWidth, AFrameHeight);
  case TLibAVSize::NoSize:
    return name + " cannot be used: its picture data is damaged (no " + format->Name +
           " picture found in it).";
  case TLibAVSize::NotLoaded:
    break;
  }
  return {};
}
