// What a watermark file's structure says before it is decoded, for each
// format: the size its header gives, both ways round (a picture is not
// square); whether the file is whole, cut short (at any place) or damaged;
// a JPEG's scans against their bound; and a PNG handed to its decoder
// without the chunks that make no pixels. And the reader's verdict line,
// read back as it was written.
#include "PictureStructure.h"
#include "PictureFiles.h"
#include "WatermarkFormat.h"
#include "WatermarkVerdict.h"

#include <gtest/gtest.h>

#include <functional>
#include <sys/stat.h>

namespace {

// The structure of ABytes, a file named AName (its extension tells a TGA).
TPictureStructure StructureOf(const std::string& ABytes, const std::string& AName) {
  const TWatermarkFormat* format = WatermarkFormatOf(ABytes, AName);
  EXPECT_NE(format, nullptr) << AName << " is taken for no format";
  return format ? ReadPictureStructure(ABytes, *format) : TPictureStructure{};
}

struct TSizeCase {
  const char* Name;
  std::function<std::string(uint16_t, uint16_t)> Make;
};

TEST(PictureStructure, EachFormatsHeaderGivesItsWidthAndHeightApart) {
  const TSizeCase cases[] = {
      {"a.png", [](uint16_t W, uint16_t H) { return PngOf(W, H, ""); }},
      {"a.jpg", JpegOf},
      {"a.gif", GifOf},
      {"a.bmp", [](uint16_t W, uint16_t H) { return BmpOf(W, H); }},
      {"a.tga", [](uint16_t W, uint16_t H) { return TgaOf(W, H); }},
      {"b.tga", [](uint16_t W, uint16_t H) { return TgaOf(W, H, false); }},
      {"a.tif", [](uint16_t W, uint16_t H) { return TiffOf(W, H); }},
      {"a.webp", [](uint16_t W, uint16_t H) { return WebpOf(W, H); }},
  };
  for (const TSizeCase& c : cases)
    for (const auto& [width, height] :
         {std::pair<uint16_t, uint16_t>{16000, 100}, {100, 16000}, {16383, 1}, {1, 16383}}) {
      SCOPED_TRACE(std::string(c.Name) + " " + std::to_string(width) + "x" +
                   std::to_string(height));
      const TPictureStructure structure = StructureOf(c.Make(width, height), c.Name);
      EXPECT_EQ(structure.Width, width);
      EXPECT_EQ(structure.Height, height);
    }
}

struct TFileCase {
  const char* Name;
  std::string Bytes;
  // Cutting the file to fewer bytes than this leaves it short; the bytes
  // after it (a GIF's trailer) are not the picture's.
  size_t PictureEnd;
};

std::vector<TFileCase> WholeFiles() {
  const std::string gif = GifOf(1, 1);
  const std::string bmpRows(2 * 8, '\0'); // two rows of 2 pixels, 8 bytes each
  return {
      {"solid.png", SolidPng(8, 8), 0},
      {"progressive.jpg", ProgressiveJpeg(64, 48, 10), 0},
      {"one.gif", gif, gif.size() - 1},
      {"two.bmp", BmpOf(2, 2, bmpRows), 0},
      {"red.tga", UncompressedTga(4), 0},
      {"mapped.tga", ColourMappedTga(16, false), 0},
      {"mapped-run-length.tga", ColourMappedTga(16, true), 0},
      {"grey.tif", TiffOf(4, 4), 0},
      {"lossless.webp", WebpOf(4, 4), 0},
  };
}

TEST(PictureStructure, AWholeFileIsWholeAndEveryCutOfItIsCutShort) {
  for (TFileCase c : WholeFiles()) {
    SCOPED_TRACE(c.Name);
    if (c.PictureEnd == 0) c.PictureEnd = c.Bytes.size();
    EXPECT_EQ(StructureOf(c.Bytes, c.Name).State, TPictureState::Whole);
    // Every length from the format's signature on (a file shorter than its
    // signature is no picture of it).
    const std::string name = c.Name;
    const size_t signature = name.ends_with(".tga") ? 18 : 12;
    for (size_t length = signature; length < c.PictureEnd; ++length) {
      const TPictureStructure cut = StructureOf(c.Bytes.substr(0, length), c.Name);
      ASSERT_EQ(cut.State, TPictureState::CutShort) << "cut to " << length << " bytes";
    }
  }
}

TEST(PictureStructure, WhatMakesNoPictureOfItsFormatIsDamaged) {
  const std::string png = SolidPng(8, 8);
  const std::string jpeg = ProgressiveJpeg(16, 16, 2);
  const std::string tiff = TiffOf(4, 4);
  const TFileCase cases[] = {
      // The first chunk is not the header.
      {"no-header.png", png.substr(0, 8) + PngChunk("IDAT", "") + PngChunk("IEND", ""), 0},
      {"zero-width.png", PngOf(0, 8, ""), 0},
      // Bytes where a marker must stand (after the quantisation table).
      {"junk.jpg", jpeg.substr(0, 71) + "junk" + jpeg.substr(71), 0},
      {"no-frame.jpg", "\xff\xd8\xff\xd9", 0},
      {"no-picture.gif", GifOf(1, 1).substr(0, 19) + "\x3b", 0},
      {"zero-width.bmp", BmpOf(0, 2), 0},
      // Without its width (the tag 256 renamed).
      {"no-width.tif", tiff.substr(0, 10) + LittleEndian(999, 2) + tiff.substr(12), 0},
      {"no-picture.webp", "RIFF" + LittleEndian(12, 4) + "WEBPJUNK" + LittleEndian(0, 4), 0},
  };
  for (const TFileCase& c : cases) {
    SCOPED_TRACE(c.Name);
    EXPECT_EQ(StructureOf(c.Bytes, c.Name).State, TPictureState::Damaged);
  }
}

TEST(PictureStructure, AJpegOfMoreScansThanItsBoundIsRefusedAtTheBoundItIsNot) {
  for (const int scans : {1, 2, kMaxJpegScans, kMaxJpegScans + 1, 10000}) {
    SCOPED_TRACE(scans);
    const TPictureStructure structure = StructureOf(ProgressiveJpeg(1600, 1200, scans), "a.jpg");
    EXPECT_EQ(structure.Scans, scans);
    EXPECT_EQ(structure.State,
              scans > kMaxJpegScans ? TPictureState::TooManyScans : TPictureState::Whole);
    EXPECT_EQ(structure.Width, 1600);
    EXPECT_EQ(structure.Height, 1200);
  }
}

TEST(PictureStructure, APngReachesItsDecoderWithOnlyTheChunksThatMakeItsPixels) {
  const std::string texts = PngWithTexts(50, 1 << 20);
  const TPictureStructure structure = StructureOf(texts, "texts.png");
  EXPECT_EQ(structure.State, TPictureState::Whole);
  // The same picture as one written without the texts, byte for byte.
  EXPECT_EQ(structure.Decoded, SolidPng(16, 16));
  EXPECT_GT(texts.size(), 50 * 1000u);
  // A transparency chunk is kept: it makes pixels.
  const std::string transparent =
      PngOf(8, 8, Compressed(std::string(8 * 25, '\0')), PngChunk("tRNS", "\0\0\0\0\0\0"));
  EXPECT_EQ(StructureOf(transparent, "t.png").Decoded, transparent);
}

TEST(WatermarkVerdictLine, IsReadBackAsItWasWritten) {
  TWatermarkVerdict verdicts[4];
  verdicts[0].State = TWatermarkState::Drawn;
  verdicts[0].Format = "PNG";
  verdicts[0].Width = 16;
  verdicts[0].Height = 9;
  verdicts[1].State = TWatermarkState::NotAFile;
  verdicts[1].Code = S_IFIFO;
  verdicts[2].State = TWatermarkState::TooManyBytes;
  verdicts[2].Count = 1ull << 40;
  verdicts[2].Limit = 19'000'000;
  verdicts[3].State = TWatermarkState::Cancelled;
  for (const TWatermarkVerdict& verdict : verdicts) {
    const std::string line = VerdictLine(verdict);
    SCOPED_TRACE(line);
    TWatermarkVerdict read;
    ASSERT_TRUE(ParseVerdictLine(line, read));
    EXPECT_EQ(VerdictLine(read), line);
    EXPECT_EQ(read.State, verdict.State);
  }
  TWatermarkVerdict read;
  EXPECT_FALSE(ParseVerdictLine("", read));
  EXPECT_FALSE(ParseVerdictLine("drawn PNG 16", read));
  EXPECT_FALSE(ParseVerdictLine("nothing - 0 0 0 0 0", read));
}

} // namespace
