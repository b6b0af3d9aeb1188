// Small picture files for the watermark suites (see PictureFiles.h).
#include "PictureFiles.h"

#include <zlib.h>

#include <algorithm>
#include <fstream>
#include <stdexcept>

// Each step shifts AValue right by 8 × i and keeps the low byte, so the lowest byte comes first:
// 0x0102 in 2 bytes gives 02 01.
std::string LittleEndian(uint32_t AValue, int ABytes) {
  std::string bytes;
  for (int i = 0; i < ABytes; ++i)
    bytes += static_cast<char>(AValue >> (8 * i));
  return bytes;
}

// The same bytes with the highest of the ABytes first; bytes above ABytes are dropped, so
// 0x12345678 in 2 bytes gives 56 78.
std::string BigEndian(uint32_t AValue, int ABytes) {
  std::string bytes;
  for (int i = ABytes - 1; i >= 0; --i)
    bytes += static_cast<char>(AValue >> (8 * i));
  return bytes;
}

std::string Compressed(const std::string& AData) {
  // compressBound is the most output zlib can give for this input, so the buffer is sized before
  // compressing and shrunk afterwards to the length compress2 writes back into size.
  uLongf size = compressBound(AData.size());
  std::string out(size, '\0');
  // Level 9 is zlib's strongest. On failure this throws, so a caller never gets a partial stream.
  if (compress2(reinterpret_cast<Bytef*>(out.data()), &size,
                reinterpret_cast<const Bytef*>(AData.data()), AData.size(), 9) != Z_OK)
    throw std::runtime_error("zlib cannot compress");
  out.resize(size);
  return out;
}

void WriteFile(const std::string& AFile, const std::string& ABytes) {
  // The stream is a temporary, so the file is closed at the end of this statement. Binary mode
  // keeps every byte as given.
  std::ofstream(AFile, std::ios::binary) << ABytes;
}

// ---- PNG ----------------------------------------------------------------------

std::string PngChunk(const std::string& AType, const std::string& ABody) {
  // The check sum covers the type and the body but not the length, so the two are joined first.
  // The length counts the body alone: an empty IEND is 00 00 00 00, "IEND", then the CRC of those
  // four letters.
  const std::string typed = AType + ABody;
  const uLong crc = crc32(0, reinterpret_cast<const Bytef*>(typed.data()), typed.size());
  return BigEndian(static_cast<uint32_t>(ABody.size()), 4) + typed +
         BigEndian(static_cast<uint32_t>(crc), 4);
}

std::string PngOf(uint32_t AWidth, uint32_t AHeight, const std::string& AData,
                  const std::string& AExtra) {
  // The header chunk's 13-byte body: width, height, then five fixed bytes.
  const std::string header =
      BigEndian(AWidth, 4) + BigEndian(AHeight, 4) + std::string("\x08\x02\x00\x00\x00", 5);
  // AData goes into a single IDAT just as given, never checked against the size, so the header can
  // claim any size over any data; PngOf(0, 8, "") is how the tests make a zero width.
  return std::string("\x89PNG\r\n\x1a\n", 8) + PngChunk("IHDR", header) + AExtra +
         PngChunk("IDAT", AData) + PngChunk("IEND", "");
}

namespace {

// The rows of a picture of one colour, each led by its filter byte (none).
std::string SolidRows(uint32_t AWidth, uint32_t AHeight, uint8_t ARed, uint8_t AGreen,
                      uint8_t ABlue) {
  // A row is one filter byte, then three bytes a pixel: an 8 × 8 picture has rows of 25 bytes, 200
  // bytes in all.
  std::string row(1, '\0');
  for (uint32_t x = 0; x < AWidth; ++x)
    row +=
        std::string{static_cast<char>(ARed), static_cast<char>(AGreen), static_cast<char>(ABlue)};
  std::string rows;
  for (uint32_t y = 0; y < AHeight; ++y)
    rows += row;
  return rows;
}

// AData deflated and flushed to a byte's end, the stream left open: what
// follows may be any such piece.
std::string DeflatedPiece(z_stream& AStream, const std::string& AData) {
  std::string out;
  // This only points zlib at the caller's bytes for deflate to read.
  AStream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(AData.data()));
  AStream.avail_in = static_cast<uInt>(AData.size());
  char buffer[1 << 16];
  do {
    AStream.next_out = reinterpret_cast<Bytef*>(buffer);
    AStream.avail_out = sizeof buffer;
    // Z_SYNC_FLUSH makes deflate give out all the input taken so far, ending on a byte boundary
    // without ending the stream.
    deflate(&AStream, Z_SYNC_FLUSH);
    out.append(buffer, sizeof buffer - AStream.avail_out);
  } while (AStream.avail_out == 0);
  return out;
}

} // namespace

std::string SolidPng(uint32_t AWidth, uint32_t AHeight, uint8_t ARed, uint8_t AGreen,
                     uint8_t ABlue) {
  // Whole, because the data is exactly the rows its header claims.
  return PngOf(AWidth, AHeight, Compressed(SolidRows(AWidth, AHeight, ARed, AGreen, ABlue)));
}

std::string PngWithTexts(int AChunks, size_t AInflatedBytes) {
  // Compressed once, then shared by every chunk.
  const std::string text = Compressed(std::string(AInflatedBytes, 'a'));
  std::string texts;
  // A zTXt body is the keyword, a zero ending it, a zero compression-method byte, then the zlib
  // stream; 32 bytes leave room for the 12 bytes of chunk framing plus the keyword and the two
  // zeros.
  texts.reserve((text.size() + 32) * static_cast<size_t>(AChunks));
  // Each under a keyword of its own: a decoder keeps every one.
  for (int i = 0; i < AChunks; ++i)
    texts += PngChunk("zTXt", "Comment " + std::to_string(i) + std::string(2, '\0') + text);
  // The picture is the same one SolidPng(16, 16) writes, so dropping the text chunks gives that
  // file byte for byte.
  return PngOf(16, 16, Compressed(SolidRows(16, 16, 255, 0, 0)), texts);
}

std::string PngInflatingPastItsPicture(uint32_t AWidth, uint32_t AHeight, uint64_t AInflatedBytes) {
  z_stream stream{};
  // A single stream runs through the rows and then the zeros. It is never given Z_FINISH, so it
  // has no end and the zeros simply go on.
  deflateInit(&stream, 9);
  std::string data = DeflatedPiece(stream, SolidRows(AWidth, AHeight, 255, 0, 0));
  // A mebibyte of zeros after zeros codes the same every time.
  const std::string zeros(1 << 20, '\0');
  // The first mebibyte of zeros follows the rows, so its coding depends on them. It is kept apart,
  // and only the second one, coded after zeros, is repeated.
  data += DeflatedPiece(stream, zeros);
  const std::string again = DeflatedPiece(stream, zeros);
  deflateEnd(&stream);
  // done starts at 2 MiB, since two mebibytes of zeros are already in data. For 5 MiB the loop
  // adds three copies, giving 5 MiB of zeros after the rows.
  for (uint64_t done = 2 << 20; done < AInflatedBytes; done += 1 << 20)
    data += again;
  // In chunks of a mebibyte, as encoders split their data.
  std::string chunks;
  // substr clips the last chunk to whatever bytes are left.
  for (size_t at = 0; at < data.size(); at += 1 << 20)
    chunks += PngChunk("IDAT", data.substr(at, 1 << 20));
  // The same header PngOf writes. It is built here because the data fills many IDAT chunks rather
  // than PngOf's one.
  const std::string header =
      BigEndian(AWidth, 4) + BigEndian(AHeight, 4) + std::string("\x08\x02\x00\x00\x00", 5);
  return std::string("\x89PNG\r\n\x1a\n", 8) + PngChunk("IHDR", header) + chunks +
         PngChunk("IEND", "");
}

// ---- TIFF, TGA, WebP, BMP, GIF --------------------------------------------------

std::string TiffOf(uint32_t AWidth, uint32_t AHeight, uint32_t AStripBytes) {
  const std::string strip("\x78\x9c\x03\x00\x00\x00\x00\x01", 8);
  struct TTag {
    uint32_t Tag, Type, Value;
  };
  // Every entry holds one value. The strip offset of tag 273 is worked out below, so its 0 here is
  // replaced.
  const TTag tags[] = {{256, 4, AWidth}, {257, 4, AHeight}, {258, 3, 8},
                       {259, 3, 8},      {262, 3, 1},       {273, 4, 0},
                       {277, 3, 1},      {278, 4, AHeight}, {279, 4, AStripBytes}};
  const uint32_t count = sizeof tags / sizeof tags[0];
  // The strip begins after the 8-byte header, the 2-byte count, 12 bytes for each entry and the
  // 4-byte zero that ends the directory list: 8 + 2 + 108 + 4 = 122 for the nine tags.
  const uint32_t stripAt = 8 + 2 + 12 * count + 4;
  // A little-endian header whose one directory starts at offset 8, right after it.
  std::string file = "II*" + std::string(1, '\0') + LittleEndian(8, 4) + LittleEndian(count, 2);
  for (const TTag& tag : tags)
    file += LittleEndian(tag.Tag, 2) + LittleEndian(tag.Type, 2) + LittleEndian(1, 4) +
            LittleEndian(tag.Tag == 273 ? stripAt : tag.Value, 4);
  return file + LittleEndian(0, 4) + strip;
}

std::string TgaOf(uint16_t AWidth, uint16_t AHeight, bool ARunLength) {
  return std::string("\0\0", 2) + (ARunLength ? '\x0a' : '\x02') + std::string(9, '\0') +
         LittleEndian(AWidth, 2) + LittleEndian(AHeight, 2) + "\x18\x20" +
         std::string("\xff\0\0\0", 4);
}

std::string UncompressedTga(uint16_t ASize) {
  std::string pixels;
  // Three bytes a pixel, blue first, so a size of 4 gives 16 pixels and 48 bytes.
  for (int i = 0; i < ASize * ASize; ++i)
    pixels += std::string("\0\0\xff", 3);
  return std::string("\0\0\x02\0\0\0\0\0\0\0\0\0", 12) + LittleEndian(ASize, 2) +
         LittleEndian(ASize, 2) + "\x18\x20" + pixels;
}

std::string ColourMappedTga(uint16_t ASize, bool ARunLength) {
  // One map entry of 24 bits (blue, green, red), 8-bit indexes, top row first.
  std::string file = std::string(1, '\0') + '\x01' + (ARunLength ? '\x09' : '\x01') +
                     LittleEndian(0, 2) + LittleEndian(1, 2) + '\x18' + LittleEndian(0, 4) +
                     LittleEndian(ASize, 2) + LittleEndian(ASize, 2) + "\x08\x20" +
                     std::string("\0\0\xff", 3);
  const int pixels = ASize * ASize;
  // Uncompressed, each pixel is the map index 0.
  if (!ARunLength) return file + std::string(static_cast<size_t>(pixels), '\0');
  // Each packet is a byte with its top bit set and the count less one in its low seven bits, then
  // index 0, and covers at most 128 pixels: 16 × 16 = 256 pixels gives two FF 00 packets.
  for (int left = pixels; left > 0; left -= 128)
    file += std::string{static_cast<char>(0x80 | ((left >= 128 ? 128 : left) - 1)), '\0'};
  return file;
}

std::string WebpOf(uint32_t AWidth, uint32_t AHeight) {
  // Width less one fills the low 14 bits and height less one starts at bit 14, so each must be at
  // most 16384. A 4 × 4 picture gives 3 | 3 << 14 = 49155.
  const uint32_t bits = (AWidth - 1) | (AHeight - 1) << 14;
  // The RIFF size counts everything after its first 8 bytes: 4 + 4 + 4 + 5, plus one zero that
  // makes the chunk's length even, is 18.
  return "RIFF" + LittleEndian(18, 4) + "WEBPVP8L" + LittleEndian(5, 4) + "\x2f" +
         LittleEndian(bits, 4) + std::string(1, '\0');
}

// Pixel data starts at 54, after the 14-byte file header and the 40-byte info header, and the file
// size is 54 plus the data.
std::string BmpOf(int32_t AWidth, int32_t AHeight, const std::string& AData) {
  return "BM" + LittleEndian(static_cast<uint32_t>(54 + AData.size()), 4) + LittleEndian(0, 4) +
         LittleEndian(54, 4) + LittleEndian(40, 4) +
         LittleEndian(static_cast<uint32_t>(AWidth), 4) +
         LittleEndian(static_cast<uint32_t>(AHeight), 4) + LittleEndian(1, 2) +
         LittleEndian(24, 2) + LittleEndian(0, 4) +
         LittleEndian(static_cast<uint32_t>(AData.size()), 4) + std::string(16, '\0') + AData;
}

std::string GifOf(uint16_t AWidth, uint16_t AHeight) {
  // A global table of two colours; one pixel coded as clear, 0, end.
  return "GIF89a" + LittleEndian(AWidth, 2) + LittleEndian(AHeight, 2) + "\x80" +
         std::string("\0\0", 2) + std::string("\xff\0\0\0\0\0", 6) + "\x2c" +
         std::string("\0\0\0\0\x01\0\x01\0\0", 9) + "\x02\x02\x44\x01" + std::string(1, '\0') +
         "\x3b";
}

// ---- JPEG ---------------------------------------------------------------------

namespace {

std::string JpegSegment(uint8_t AMarker, const std::string& ABody) {
  // The length counts its own two bytes and the body, but not the marker, which is why a body can
  // be at most 65533 bytes.
  return std::string{'\xff', static_cast<char>(AMarker)} +
         BigEndian(static_cast<uint32_t>(ABody.size() + 2), 2) + ABody;
}

// A Huffman table of class AClass (0 DC, 1 AC) with one code, "0", for ASymbol.
std::string OneCodeTable(int AClass, uint8_t ASymbol) {
  return JpegSegment(0xC4, std::string(1, static_cast<char>(AClass << 4)) + '\x01' +
                               std::string(15, '\0') + static_cast<char>(ASymbol));
}

// ABits (a text of '0' and '1') as bytes, the last one filled with ones.
std::string PackedBits(std::string ABits) {
  // Pads to a multiple of 8 with ones: "0" and the four bits 1000 become 01000111.
  while (ABits.size() % 8)
    ABits += '1';
  std::string bytes;
  for (size_t at = 0; at < ABits.size(); at += 8)
    bytes += static_cast<char>(std::stoi(ABits.substr(at, 8), nullptr, 2));
  return bytes;
}

// A scan of the one component over ASs..ASe, and its coded data.
std::string JpegScan(int ASs, int ASe, const std::string& AData) {
  return JpegSegment(0xDA, std::string{'\x01', '\x01', '\x00', static_cast<char>(ASs),
                                       static_cast<char>(ASe), '\x00'}) +
         AData;
}

std::string FrameHeader(uint8_t AMarker, uint16_t AWidth, uint16_t AHeight) {
  std::string body(1, '\x08'); // bits a sample
  // JPEG's frame header puts the height before the width.
  body += BigEndian(AHeight, 2);
  body += BigEndian(AWidth, 2);
  body += std::string("\x01\x01\x11\x00", 4); // one component
  return JpegSegment(AMarker, body);
}

} // namespace

std::string JpegOf(uint16_t AWidth, uint16_t AHeight) {
  // Only the start marker, a frame header and the end marker: no tables and no scan.
  return "\xff\xd8" + FrameHeader(0xC0, AWidth, AHeight) + "\xff\xd9";
}

std::string ProgressiveJpeg(uint16_t AWidth, uint16_t AHeight, int AScans) {
  // Integer division drops a partial block. 64 × 48 gives 8 × 6 = 48 blocks.
  const uint32_t blocks = (AWidth / 8u) * (AHeight / 8u);
  // Every DC difference 0 (category 0, code "0"), one bit a block.
  const std::string dc = PackedBits(std::string(blocks, '0'));
  // The AC bands of every block end at once: one end-of-band run of them
  // all, EOBr with r extra bits (runs of 2^r to 2^(r+1) - 1 blocks).
  int r = 0;
  // r ends as the largest value with 2^r no more than blocks: 48 stops at r = 5, since 64 > 48.
  while ((2u << r) <= blocks)
    ++r;
  std::string extra;
  // The extra bits are blocks − 2^r, highest bit first: 48 − 32 = 16 is 10000.
  for (int bit = r - 1; bit >= 0; --bit)
    extra += ((blocks - (1u << r)) >> bit) & 1 ? '1' : '0';
  // The AC table's one code "0" decodes to the symbol r << 4, so this scan's data is "0" plus the
  // extra bits, padded with ones: a single byte for 48 blocks.
  const std::string ac = JpegScan(1, 63, PackedBits("0" + extra));
  std::string file = "\xff\xd8" +
                     JpegSegment(0xDB, std::string(1, '\0') + std::string(64, '\x01')) +
                     FrameHeader(0xC2, AWidth, AHeight) + OneCodeTable(0, 0x00) +
                     OneCodeTable(1, static_cast<uint8_t>(r << 4)) + JpegScan(0, 0, dc);
  // The first scan is the DC one, so AScans − 1 identical AC scans follow it, and an AScans of 1
  // gives the DC scan alone.
  for (int i = 1; i < AScans; ++i)
    file += ac;
  return file + "\xff\xd9";
}

std::string JpegWithMetadata(const std::string& AJpeg, size_t AMetadataBytes) {
  std::string segments;
  // 70000 bytes give segments of 65533 and 4467 bytes. Zero bytes give none.
  for (size_t left = AMetadataBytes; left > 0;) {
    const size_t body = std::min<size_t>(left, 65533);
    segments += JpegSegment(0xE1, std::string(body, 'x'));
    left -= body;
  }
  // The segments go in right after the two-byte start marker, so they come before every other
  // segment.
  return AJpeg.substr(0, 2) + segments + AJpeg.substr(2);
}
