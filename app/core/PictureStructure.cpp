// The structure of a watermark file (see PictureStructure.h).
#include "PictureStructure.h"

#include "WatermarkFormat.h"

#include <climits>
#include <cstdint>
#include <cstring>

namespace {

// The file's bytes, read at places its own fields give: every read is
// checked against the end, and places past it say so instead of reading.
class TBytes {
public:
  TBytes(const std::string& ABytes, bool ALittleEndian) : FBytes(ABytes), FLittle(ALittleEndian) {}
  size_t Size() const { return FBytes.size(); }
  // The ACount bytes at AAt are in the file (in 64 bits: a field may say anything).
  bool Has(uint64_t AAt, uint64_t ACount) const {
    // Written without adding AAt and ACount, so any 64-bit field value compares without overflow.
    // For a 10-byte file, Has(8, 2) is true, Has(8, 3) is false and Has(UINT64_MAX, 2) is false.
    return AAt <= FBytes.size() && ACount <= FBytes.size() - AAt;
  }
  // The readers check nothing themselves; each caller first proves the bytes with Has.
  uint32_t U8(size_t AAt) const { return static_cast<uint8_t>(FBytes[AAt]); }
  uint32_t U16(size_t AAt) const {
    return FLittle ? U8(AAt) | U8(AAt + 1) << 8 : U8(AAt) << 8 | U8(AAt + 1);
  }
  // Used only for WebP, whose fields are little-endian.
  uint32_t U24(size_t AAt) const { return U16(AAt) | U8(AAt + 2) << 16; } // little-endian
  uint32_t U32(size_t AAt) const {
    return FLittle ? U16(AAt) | U16(AAt + 2) << 16 : U16(AAt) << 16 | U16(AAt + 2);
  }
  bool Is(size_t AAt, const char* AText) const {
    const size_t length = std::strlen(AText);
    return Has(AAt, length) && FBytes.compare(AAt, length, AText) == 0;
  }
  const std::string& Text() const { return FBytes; }

private:
  // Only a reference: the bytes must outlive the reader, as the temporaries in
  // ReadPictureStructure do.
  const std::string& FBytes;
  bool FLittle;
};

TPictureStructure Ended(TPictureStructure AStructure, TPictureState AState) {
  AStructure.State = AState;
  return AStructure;
}

// A size as a header gives it; false when no picture can have it.
bool SetSize(TPictureStructure& AStructure, uint64_t AWidth, uint64_t AHeight) {
  // Zero or anything above INT_MAX is refused, so Width and Height are always positive ints once
  // set.
  if (AWidth == 0 || AHeight == 0 || AWidth > INT_MAX || AHeight > INT_MAX) return false;
  AStructure.Width = static_cast<int>(AWidth);
  AStructure.Height = static_cast<int>(AHeight);
  return true;
}

// ---- PNG ----------------------------------------------------------------------

// The chunks that make a PNG's pixels; every other one is left out.
bool MakesPixels(const std::string& AType) {
  return AType == "IHDR" || AType == "PLTE" || AType == "tRNS" || AType == "IDAT" ||
         AType == "IEND";
}

TPictureStructure PngStructure(const TBytes& ABytes) {
  TPictureStructure result;
  // The result keeps the first eight bytes and then only the chunks MakesPixels names, each copied
  // whole, so metadata chunks are left out.
  result.Decoded = ABytes.Text().substr(0, 8);
  for (uint64_t at = 8;;) {
    if (!ABytes.Has(at, 8)) return Ended(result, TPictureState::CutShort);
    const uint64_t length = ABytes.U32(at);
    const std::string type = ABytes.Text().substr(at + 4, 4);
    if (length > INT_MAX) return Ended(result, TPictureState::Damaged);
    // A chunk is a 4-byte length, a 4-byte type, the data and a 4-byte CRC, hence length + 12. The
    // INT_MAX check above keeps this sum small.
    if (!ABytes.Has(at, length + 12)) return Ended(result, TPictureState::CutShort);
    // The first chunk must be a 13-byte IHDR; the width and height are its first two fields, right
    // after the length and type.
    if (at == 8 && (type != "IHDR" || length != 13 ||
                    !SetSize(result, ABytes.U32(at + 8), ABytes.U32(at + 12))))
      return Ended(result, TPictureState::Damaged);
    if (MakesPixels(type)) result.Decoded.append(ABytes.Text(), at, length + 12);
    at += length + 12;
    // Reaching IEND makes the file whole, and bytes after it are ignored; a file that ends without
    // IEND is CutShort.
    if (type == "IEND") return Ended(result, TPictureState::Whole);
  }
}

// ---- JPEG ---------------------------------------------------------------------

bool IsStandalone(uint32_t AMarker) {
  return (AMarker >= 0xD0 && AMarker <= 0xD8) || AMarker == 0x01;
}

bool IsFrameStart(uint32_t AMarker) {
  return AMarker >= 0xC0 && AMarker <= 0xCF && AMarker != 0xC4 && AMarker != 0xC8 &&
         AMarker != 0xCC;
}

// The end of a scan's coded data that starts at AAt: the next marker that
// is neither a stuffed byte nor a restart; false when the file ends first.
bool SkipCodedData(const TBytes& ABytes, uint64_t& AAt) {
  for (;;) {
    // Coded data may hold any byte but 0xFF as it is; each 0xFF is examined by the byte after it.
    const size_t mark = ABytes.Text().find('\xFF', AAt);
    if (mark == std::string::npos || !ABytes.Has(mark, 2)) return false;
    const uint32_t next = ABytes.U8(mark + 1);
    // 0xFF00 is a stuffed data byte and 0xFFD0..0xFFD7 a restart, both skipped. After 0xFF 0xFF,
    // only one byte is skipped, so the second 0xFF is examined as a marker start.
    if (next == 0x00 || (next >= 0xD0 && next <= 0xD7) || next == 0xFF) {
      AAt = mark + (next == 0xFF ? 1 : 2);
      continue;
    }
    AAt = mark;
    return true;
  }
}

TPictureStructure JpegStructure(const TBytes& ABytes) {
  TPictureStructure result;
  bool frame = false;
  // Starts past the file's first two bytes, which are not read here.
  for (uint64_t at = 2;;) {
    // Leaves at on the last 0xFF of a run, the one the marker byte follows.
    while (ABytes.Has(at, 2) && ABytes.U8(at) == 0xFF && ABytes.U8(at + 1) == 0xFF)
      ++at; // fill bytes before a marker
    if (!ABytes.Has(at, 2)) return Ended(result, TPictureState::CutShort);
    if (ABytes.U8(at) != 0xFF) return Ended(result, TPictureState::Damaged);
    const uint32_t marker = ABytes.U8(at + 1);
    at += 2;
    if (marker == 0xD9) {
      // An end marker counts only after a frame header and at least one scan.
      if (!frame || result.Scans == 0) return Ended(result, TPictureState::Damaged);
      return Ended(result, result.Scans > kMaxJpegScans ? TPictureState::TooManyScans
                                                        : TPictureState::Whole);
    }
    // Restarts, the start-of-image marker and 0x01 carry no length field.
    if (IsStandalone(marker)) continue;
    if (!ABytes.Has(at, 2)) return Ended(result, TPictureState::CutShort);
    const uint32_t length = ABytes.U16(at);
    // The length counts its own two bytes, so below 2 no segment can be skipped.
    if (length < 2) return Ended(result, TPictureState::Damaged);
    if (!ABytes.Has(at, length)) return Ended(result, TPictureState::CutShort);
    if (IsFrameStart(marker) && !frame) {
      // Reads the frame header's fields after the length: a precision byte, then the height at +3
      // and the width at +5. Only the first frame header sets the size.
      if (length < 7 || !SetSize(result, ABytes.U16(at + 5), ABytes.U16(at + 3)))
        return Ended(result, TPictureState::Damaged);
      frame = true;
    }
    at += length;
    if (marker != 0xDA) continue;
    if (!frame) return Ended(result, TPictureState::Damaged);
    ++result.Scans;
    if (!SkipCodedData(ABytes, at)) return Ended(result, TPictureState::CutShort);
  }
}

// ---- GIF ----------------------------------------------------------------------

// Past the data sub-blocks at AAt; false when the file ends first.
bool SkipSubBlocks(const TBytes& ABytes, uint64_t& AAt) {
  for (;;) {
    if (!ABytes.Has(AAt, 1)) return false;
    const uint32_t size = ABytes.U8(AAt++);
    if (size == 0) return true;
    AAt += size;
  }
}

// The size of a colour table whose presence and size the flags AFlags give.
uint64_t ColourTableBytes(uint32_t AFlags) {
  // Three bytes per entry, 2^(n+1) entries. Example: flags 0xF7 give 3 << 8 = 768 bytes.
  return (AFlags & 0x80) ? uint64_t{3} << ((AFlags & 7) + 1) : 0;
}

TPictureStructure GifStructure(const TBytes& ABytes) {
  TPictureStructure result;
  if (!ABytes.Has(0, 13)) return Ended(result, TPictureState::CutShort);
  // The decoder draws the first picture on the logical screen.
  if (!SetSize(result, ABytes.U16(6), ABytes.U16(8))) return Ended(result, TPictureState::Damaged);
  // Blocks start after the 13-byte header and the global colour table.
  for (uint64_t at = 13 + ColourTableBytes(ABytes.U8(10));;) {
    if (!ABytes.Has(at, 1)) return Ended(result, TPictureState::CutShort);
    const uint32_t block = ABytes.U8(at);
    if (block == 0x21) {
      // Skips the introducer and the label; the extension's sub-blocks follow.
      at += 2;
      if (!SkipSubBlocks(ABytes, at)) return Ended(result, TPictureState::CutShort);
    } else if (block == 0x2C) {
      if (!ABytes.Has(at, 11)) return Ended(result, TPictureState::CutShort);
      // A 10-byte image descriptor with its flags at +9, its local colour table, and one byte of
      // LZW minimum code size come before the sub-blocks.
      at += 10 + ColourTableBytes(ABytes.U8(at + 9)) + 1;
      // Only the first image is checked; its data reaching the end of its sub-blocks makes the
      // file whole.
      return Ended(result,
                   SkipSubBlocks(ABytes, at) ? TPictureState::Whole : TPictureState::CutShort);
    } else {
      return Ended(result, TPictureState::Damaged); // the trailer, or no block at all
    }
  }
}

// ---- BMP ----------------------------------------------------------------------

TPictureStructure BmpStructure(const TBytes& ABytes) {
  TPictureStructure result;
  if (!ABytes.Has(0, 26)) return Ended(result, TPictureState::CutShort);
  // The pixel data offset is at 10 and the info header's size at 14.
  const uint32_t pixelsAt = ABytes.U32(10), header = ABytes.U32(14);
  int64_t width = 0, height = 0;
  uint32_t depth = 0, coding = 0;
  // A 12-byte header has 16-bit fields. Header sizes from 13 to 39 leave the width at 0, which
  // SetSize refuses.
  if (header == 12) {
    width = ABytes.U16(18);
    height = ABytes.U16(20);
    depth = ABytes.U16(24);
  } else if (header >= 40) {
    if (!ABytes.Has(0, 14 + 40)) return Ended(result, TPictureState::CutShort);
    width = static_cast<int32_t>(ABytes.U32(18));
    height = static_cast<int32_t>(ABytes.U32(22));
    depth = ABytes.U16(28);
    coding = ABytes.U32(30);
  }
  // A negative height is a picture stored top row first.
  if (width < 0 || !SetSize(result, static_cast<uint64_t>(width),
                            static_cast<uint64_t>(height < 0 ? -height : height)))
    return Ended(result, TPictureState::Damaged);
  if (depth == 0 || depth > 32) return Ended(result, TPictureState::Damaged);
  // Uncompressed rows of whole 32-bit words; run-length data at least starts.
  const bool plain = coding == 0 || coding == 3 || coding == 6;
  // Rows are padded to 32-bit words. Example: width 3 at 24 bits gives (72 + 31) / 32 * 4 = 12
  // bytes.
  const uint64_t row = (static_cast<uint64_t>(width) * depth + 31) / 32 * 4;
  // For other codings, only one byte at the pixel offset is required.
  const uint64_t bytes = plain ? row * static_cast<uint64_t>(result.Height) : 1;
  return Ended(result,
               ABytes.Has(pixelsAt, bytes) ? TPictureState::Whole : TPictureState::CutShort);
}

// ---- TGA ----------------------------------------------------------------------

// Past the run-length packets of APixels pixels of ABytesEach bytes at AAt;
// false when the file ends first.
bool SkipPackets(const TBytes& ABytes, uint64_t AAt, uint64_t APixels, uint64_t ABytesEach) {
  for (uint64_t done = 0; done < APixels;) {
    if (!ABytes.Has(AAt, 1)) return false;
    const uint32_t packet = ABytes.U8(AAt++);
    // The low seven bits hold count − 1. A run packet (high bit set) holds one pixel value; a raw
    // packet holds count values. Example: 0x83 is a run of 4 with one value, 0x03 is 4 raw values.
    const uint64_t count = (packet & 0x7F) + 1;
    AAt += (packet & 0x80) ? ABytesEach : count * ABytesEach;
    done += count;
  }
  // Each packet's header byte is checked in the loop; this confirms that the last packet's values
  // end within the file.
  return ABytes.Has(AAt, 0);
}

TPictureStructure TgaStructure(const TBytes& ABytes) {
  TPictureStructure result;
  if (!ABytes.Has(0, 18)) return Ended(result, TPictureState::CutShort);
  if (!SetSize(result, ABytes.U16(12), ABytes.U16(14)))
    return Ended(result, TPictureState::Damaged);
  const uint32_t type = ABytes.U8(2), depth = ABytes.U8(16);
  // The colour map takes its entry count from 5 times the bytes per entry, rounded up from the
  // bits at 7. Example: 256 entries of 24 bits take 768 bytes.
  const uint64_t map = ABytes.U8(1) ? uint64_t{ABytes.U16(5)} * ((ABytes.U8(7) + 7) / 8) : 0;
  // Pixels follow the 18-byte header, the id field (its length is the byte at 0), and the map.
  const uint64_t pixelsAt = 18 + ABytes.U8(0) + map;
  // Depth is rounded up to whole bytes, so 15 and 16 bits both take 2.
  const uint64_t pixels = uint64_t{ABytes.U16(12)} * ABytes.U16(14), each = (depth + 7) / 8;
  const bool whole =
      type >= 9 ? SkipPackets(ABytes, pixelsAt, pixels, each) : ABytes.Has(pixelsAt, pixels * each);
  return Ended(result, whole ? TPictureState::Whole : TPictureState::CutShort);
}

// ---- TIFF ---------------------------------------------------------------------

// An entry of a TIFF directory: its type, how many values, where they lie.
struct TTiffField {
  uint32_t Type = 0;
  uint64_t Count = 0, At = 0;
  bool Given = false;
};

uint64_t TiffValueBytes(uint32_t AType) {
  return AType == 3 ? 2 : AType == 4 ? 4 : 0; // SHORT, LONG
}

uint64_t TiffValue(const TBytes& ABytes, const TTiffField& AField, uint64_t AIndex) {
  const uint64_t at = AField.At + AIndex * TiffValueBytes(AField.Type);
  return AField.Type == 3 ? ABytes.U16(at) : ABytes.U32(at);
}

// The values of AField lie in the file.
bool TiffValuesIn(const TBytes& ABytes, TTiffField& AField, uint64_t AEntry) {
  const uint64_t bytes = AField.Count * TiffValueBytes(AField.Type);
  // Values of up to four bytes lie in the entry itself; larger ones lie at the offset the entry
  // holds. Example: one LONG or two SHORTs stay inline, three SHORTs do not.
  if (bytes > 4) AField.At = ABytes.U32(AEntry + 8);
  return ABytes.Has(AField.At, bytes);
}

TPictureStructure TiffStructure(const TBytes& ABytes) {
  TPictureStructure result;
  // A file too short for the header gets UINT64_MAX, which the next check turns into CutShort.
  const uint64_t directory = ABytes.Has(0, 8) ? ABytes.U32(4) : UINT64_MAX;
  if (!ABytes.Has(directory, 2)) return Ended(result, TPictureState::CutShort);
  const uint64_t entries = ABytes.U16(directory);
  if (!ABytes.Has(directory + 2, entries * 12)) return Ended(result, TPictureState::CutShort);
  TTiffField width, height, offsets, counts;
  for (uint64_t i = 0; i < entries; ++i) {
    const uint64_t entry = directory + 2 + i * 12;
    const uint32_t tag = ABytes.U16(entry);
    // At starts at the entry's value field; TiffValuesIn moves it when the values lie elsewhere.
    TTiffField field{ABytes.U16(entry + 2), ABytes.U32(entry + 4), entry + 8, true};
    // Types other than SHORT and LONG are skipped, so a width given in another type counts as
    // absent and ends as Damaged.
    if (TiffValueBytes(field.Type) == 0 || field.Count == 0) continue;
    if (!TiffValuesIn(ABytes, field, entry)) return Ended(result, TPictureState::CutShort);
    // Strip and tile tags share one slot each; a tag given twice keeps its later entry.
    TTiffField* wanted = tag == 256                 ? &width
                         : tag == 257               ? &height
                         : tag == 273 || tag == 324 ? &offsets
                         : tag == 279 || tag == 325 ? &counts
                                                    : nullptr;
    if (wanted) *wanted = field;
  }
  if (!width.Given || !height.Given || !offsets.Given ||
      !SetSize(result, TiffValue(ABytes, width, 0), TiffValue(ABytes, height, 0)))
    return Ended(result, TPictureState::Damaged);
  // Every strip (or tile) the directory names is in the file.
  for (uint64_t i = 0; i < offsets.Count; ++i) {
    // Without byte counts, or with fewer counts than offsets, only the offset itself must lie
    // within the file.
    const uint64_t bytes = counts.Given && i < counts.Count ? TiffValue(ABytes, counts, i) : 0;
    if (!ABytes.Has(TiffValue(ABytes, offsets, i), bytes))
      return Ended(result, TPictureState::CutShort);
  }
  return Ended(result, TPictureState::Whole);
}

// ---- WebP ---------------------------------------------------------------------

// The size the first picture chunk, AType at AAt of ALength bytes, gives.
bool WebpSize(const TBytes& ABytes, const std::string& AType, uint64_t AAt, uint64_t ALength,
              TPictureStructure& AResult) {
  // A VP8 chunk needs 10 bytes: a 3-byte frame tag, a 3-byte start code, and two 16-bit sizes
  // whose top two bits are masked off.
  if (AType == "VP8 " && ALength >= 10 && ABytes.Is(AAt + 3, "\x9d\x01\x2a"))
    return SetSize(AResult, ABytes.U16(AAt + 6) & 0x3FFF, ABytes.U16(AAt + 8) & 0x3FFF);
  if (AType == "VP8L" && ALength >= 5 && ABytes.U8(AAt) == 0x2F) {
    const uint32_t bits = ABytes.U32(AAt + 1);
    // After the signature byte, 14 bits each hold width − 1 and height − 1. Example: low bits of
    // 99 give width 100.
    return SetSize(AResult, (bits & 0x3FFF) + 1, ((bits >> 14) & 0x3FFF) + 1);
  }
  // The canvas width − 1 and height − 1 are 24-bit fields after 4 bytes of flags.
  if (AType == "VP8X" && ALength >= 10)
    return SetSize(AResult, ABytes.U24(AAt + 4) + 1, ABytes.U24(AAt + 7) + 1);
  return false;
}

TPictureStructure WebpStructure(const TBytes& ABytes) {
  TPictureStructure result;
  // The RIFF size counts the bytes after its first 8, so end = size + 8, and all of them must be
  // present. A file under 12 bytes gets UINT64_MAX and is CutShort.
  const uint64_t end = ABytes.Has(0, 12) ? uint64_t{ABytes.U32(4)} + 8 : UINT64_MAX;
  if (!ABytes.Has(0, end)) return Ended(result, TPictureState::CutShort);
  for (uint64_t at = 12; at < end;) {
    if (at + 8 > end) return Ended(result, TPictureState::CutShort);
    const uint64_t length = ABytes.U32(at + 4);
    if (at + 8 + length > end) return Ended(result, TPictureState::CutShort);
    if (at == 12 && !WebpSize(ABytes, ABytes.Text().substr(at, 4), at + 8, length, result))
      return Ended(result, TPictureState::Damaged);
    // A chunk of odd length is followed by one pad byte. Example: length 5 advances 8 + 5 + 1 =
    // 14.
    at += 8 + length + (length & 1);
  }
  // The width stays 0 only when the RIFF size leaves room for no chunk at all.
  return Ended(result, result.Width > 0 ? TPictureState::Whole : TPictureState::Damaged);
}

} // namespace

TPictureStructure ReadPictureStructure(const std::string& ABytes, const TWatermarkFormat& AFormat) {
  const std::string name = AFormat.Name;
  if (name == "PNG") return PngStructure(TBytes(ABytes, false));
  if (name == "JPEG") return JpegStructure(TBytes(ABytes, false));
  if (name == "GIF") return GifStructure(TBytes(ABytes, true));
  if (name == "BMP") return BmpStructure(TBytes(ABytes, true));
  if (name == "TGA") return TgaStructure(TBytes(ABytes, true));
  // "II" marks little-endian; anything else is read big-endian.
  if (name == "TIFF") return TiffStructure(TBytes(ABytes, ABytes.compare(0, 2, "II") == 0));
  if (name == "WebP") return WebpStructure(TBytes(ABytes, true));
  // An unknown format name yields a default-constructed structure.
  return {};
}
