// Small picture files the watermark suites make, byte by byte: headers that
// claim any size over a few bytes of data, files that are whole and files
// cut short, and the files that once cost far more than their bytes (a PNG
// of text chunks, a JPEG of many scans, a PNG whose picture data inflates
// far past its picture).
#pragma once

#include <cstdint>
#include <string>

// Little- and big-endian bytes of AValue.
std::string LittleEndian(uint32_t AValue, int ABytes);
std::string BigEndian(uint32_t AValue, int ABytes);
// AData compressed as a zlib stream.
std::string Compressed(const std::string& AData);

// A PNG chunk of AType holding ABody, with its length and check sum.
std::string PngChunk(const std::string& AType, const std::string& ABody);
// A PNG whose header says AWidth x AHeight (8-bit RGB) with AData as its
// compressed picture data, and AExtra (whole chunks) before it.
std::string PngOf(uint32_t AWidth, uint32_t AHeight, const std::string& AData,
                  const std::string& AExtra = {});
// A whole PNG of AWidth x AHeight pixels of one colour, red by default.
std::string SolidPng(uint32_t AWidth, uint32_t AHeight, uint8_t ARed = 255, uint8_t AGreen = 0,
                     uint8_t ABlue = 0);
// A 16 x 16 red PNG with AChunks compressed text chunks before its picture,
// each under a keyword of its own and inflating to AInflatedBytes.
std::string PngWithTexts(int AChunks, size_t AInflatedBytes);
// A whole PNG of AWidth x AHeight whose picture data goes on inflating to
// AInflatedBytes of zeros after the picture, in about a thousandth of that.
std::string PngInflatingPastItsPicture(uint32_t AWidth, uint32_t AHeight, uint64_t AInflatedBytes);

// A grey TIFF whose header says AWidth x AHeight, in one Deflate strip that
// holds nothing; AStripBytes past the end: cut short.
std::string TiffOf(uint32_t AWidth, uint32_t AHeight, uint32_t AStripBytes = 8);
// A TGA whose header says AWidth x AHeight over a few bytes: run-length
// coded (one packet), or uncompressed.
std::string TgaOf(uint16_t AWidth, uint16_t AHeight, bool ARunLength = true);
// An uncompressed true-colour TGA of ASize x ASize red pixels, top row
// first (its header starts 00 00 02 00, as an icon's does).
std::string UncompressedTga(uint16_t ASize);
// A colour-mapped TGA of ASize x ASize pixels of the map's one colour (red),
// run-length coded with ARunLength.
std::string ColourMappedTga(uint16_t ASize, bool ARunLength);
// A lossless WebP whose header says AWidth x AHeight over a few bytes.
std::string WebpOf(uint32_t AWidth, uint32_t AHeight);
// A BMP of 24 bits whose header says AWidth x AHeight, AData its pixels.
std::string BmpOf(int32_t AWidth, int32_t AHeight, const std::string& AData = {});
// A GIF whose screen is AWidth x AHeight, with one picture of 1 x 1.
std::string GifOf(uint16_t AWidth, uint16_t AHeight);
// A JPEG whose frame header says AWidth x AHeight, over no picture data.
std::string JpegOf(uint16_t AWidth, uint16_t AHeight);
// A grey progressive JPEG of AWidth x AHeight (each a multiple of 8, at most
// 32767 blocks) in AScans scans: its DC, then its first AC scan again and
// again, each of a few bytes, as decoders take them; every pixel mid-grey.
std::string ProgressiveJpeg(uint16_t AWidth, uint16_t AHeight, int AScans);
// AJpeg with AMetadataBytes of metadata (APP segments, as a camera writes
// its thumbnail and profile) after its start.
std::string JpegWithMetadata(const std::string& AJpeg, size_t AMetadataBytes);

// Writes ABytes to AFile.
void WriteFile(const std::string& AFile, const std::string& ABytes);
