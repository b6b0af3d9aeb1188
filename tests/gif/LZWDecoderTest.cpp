// The LZW decoder over hand-made code streams: row orders, the table's
// special codes, damaged and cut data.
#include <gtest/gtest.h>

#include <algorithm>
#include <ctime>

#include "CodeStream.h"
#include "GIFException.h"
#include "GIFImageData.h"
#include "GIFMessages.h"
#include "GIFStreamIO.h"

namespace {

using TBytes = std::vector<uint8_t>;

// Decodes image data into a frame filled with AFill; collects the warnings.
struct TDecoded {
  TBytes Pixels;
  std::vector<std::string> Warnings;
  int64_t StreamEnd = 0;
  std::string Error;
};

TDecoded Decode(const TBytes& AData, size_t AWidth, size_t AHeight, bool AInterlaced = false,
                uint8_t AFill = 0xEE) {
  TDecoded result;
  TGIFMemoryStream stream(AData);
  try {
    result.Pixels =
        ReadImageData(stream, AWidth, AHeight, AInterlaced, AFill,
                      [&](const std::string& AMessage) { result.Warnings.push_back(AMessage); });
  } catch (const GIFException& error) {
    result.Error = error.what();
  }
  result.StreamEnd = stream.Position();
  return result;
}

// The same, keeping only the part AClip of the frame.
TDecoded DecodeClipped(const TBytes& AData, size_t AWidth, size_t AHeight, bool AInterlaced,
                       const TLZWClip& AClip) {
  TDecoded part;
  TGIFMemoryStream stream(AData);
  part.Pixels = ReadImageData(
      stream, AWidth, AHeight, AInterlaced, 0xEE,
      [&](const std::string& AMessage) { part.Warnings.push_back(AMessage); }, AClip);
  part.StreamEnd = stream.Position();
  return part;
}

// Codes of a minimum code size of 2: clear 4, end 5, first free 6.
constexpr int kClear = 4;
constexpr int kEnd = 5;

TEST(LZWDecoderTest, InterlacedThreeRowsFillRowsZeroTwoOne) {
  TDecoded decoded = Decode(PackCodes(2, {kClear, 0, 1, 2, kEnd}), 1, 3, true);
  EXPECT_EQ(decoded.Pixels, (TBytes{0, 2, 1}));
  EXPECT_TRUE(decoded.Warnings.empty());
}

TEST(LZWDecoderTest, InterlacedRowsComeInFourPasses) {
  struct TCase {
    size_t Height;
    std::vector<uint8_t> Order;
  };
  for (const TCase& test :
       {TCase{2, {0, 1}}, TCase{4, {0, 2, 1, 3}}, TCase{5, {0, 4, 2, 1, 3}},
        TCase{10, {0, 8, 4, 2, 6, 1, 3, 5, 7, 9}},
        TCase{17, {0, 8, 16, 4, 12, 2, 6, 10, 14, 1, 3, 5, 7, 9, 11, 13, 15}}}) {
    // Row i of the stream holds the value i; min code size 5 holds 17 literals.
    std::vector<int> codes = {32};
    for (size_t i = 0; i < test.Height; ++i)
      codes.insert(codes.end(), 2, static_cast<int>(i));
    codes.push_back(33);
    TDecoded decoded = Decode(PackCodes(5, codes), 2, test.Height, true);
    ASSERT_EQ(decoded.Error, "");
    for (size_t i = 0; i < test.Height; ++i) {
      uint8_t row = test.Order[i];
      EXPECT_EQ(decoded.Pixels[row * 2], i) << "height " << test.Height << " row " << int(row);
      EXPECT_EQ(decoded.Pixels[row * 2 + 1], i);
    }
  }
}

TEST(LZWDecoderTest, CodeEqualToNextFreeRepeatsTheOldStringAndItsFirstPixel) {
  // 1, then 6 = next free: "1" + "1"; then 7 = next free: "1 1" + "1".
  TDecoded decoded = Decode(PackCodes(2, {kClear, 1, 6, 7, kEnd}), 6, 1);
  EXPECT_EQ(decoded.Pixels, (TBytes{1, 1, 1, 1, 1, 1}));
}

TEST(LZWDecoderTest, TableStringsDecodeToTheirPixels) {
  // 0, 1 makes 6 = "0 1"; 6 gives "0 1" and makes 7 = "1 0"; 7 gives "1 0".
  TDecoded decoded = Decode(PackCodes(2, {kClear, 0, 1, 6, 7, kEnd}), 6, 1);
  EXPECT_EQ(decoded.Pixels, (TBytes{0, 1, 0, 1, 1, 0}));
}

TEST(LZWDecoderTest, SeveralClearCodesInARowDecodeAsOne) {
  TDecoded once = Decode(PackCodes(2, {kClear, 2, 3, 6, kEnd}), 4, 1);
  TDecoded many = Decode(PackCodes(2, {kClear, kClear, kClear, 2, 3, 6, kEnd}), 4, 1);
  EXPECT_EQ(once.Pixels, (TBytes{2, 3, 2, 3}));
  EXPECT_EQ(many.Pixels, once.Pixels);
}

TEST(LZWDecoderTest, ClearInTheMiddleStartsANewTable) {
  TDecoded decoded = Decode(PackCodes(2, {kClear, 3, 2, kClear, 1, 6, kEnd}), 5, 1);
  EXPECT_EQ(decoded.Pixels, (TBytes{3, 2, 1, 1, 1}));
}

struct TDamagedCase {
  const char* Name;
  std::vector<int> Codes;
};

void PrintTo(const TDamagedCase& ACase, std::ostream* AOut) {
  *AOut << ACase.Name;
}

class DamagedCodeTest : public ::testing::TestWithParam<TDamagedCase> {};

TEST_P(DamagedCodeTest, RaisesCircularTableEntry) {
  TDecoded decoded = Decode(PackCodes(2, GetParam().Codes), 64, 64);
  EXPECT_EQ(decoded.Error, kMsgCircularTableEntry);
}

INSTANTIATE_TEST_SUITE_P(Codes, DamagedCodeTest,
                         ::testing::Values(
                             // 7 lies beyond the next free code 6.
                             TDamagedCase{"AboveNextFree", {kClear, 0, 7, kEnd}},
                             // Read naively, this builds entry 7 with itself as prefix.
                             TDamagedCase{"SelfReference", {kClear, 0, 7, 7, 7, 7, kEnd}},
                             TDamagedCase{"TableCodeFirstAfterClear", {kClear, 6, 6, 6, kEnd}},
                             TDamagedCase{"UnmadeCodeFirstAfterClear", {kClear, 7, 1, kEnd}},
                             TDamagedCase{"UnmadeCodeAfterALaterClear",
                                          {kClear, 0, 1, kClear, 6, kEnd}},
                             TDamagedCase{"FirstCodeWithoutClear", {6, 6, kEnd}}),
                         [](const auto& AInfo) { return std::string(AInfo.param.Name); });

TEST(LZWDecoderTest, MinimumCodeSizeOf12OrMoreRaises) {
  EXPECT_EQ(Decode({12, 1, 0, 0}, 1, 1).Error, kMsgClearCodeTooLarge);
  EXPECT_EQ(Decode({255, 1, 0, 0}, 1, 1).Error, kMsgClearCodeTooLarge);
  EXPECT_EQ(Decode(PackCodes(11, {2048, 7, 2049}), 1, 1).Pixels, TBytes{7});
}

TEST(LZWDecoderTest, DataWithoutEndCodeWarnsAndKeepsTheFill) {
  // Ends on a byte border, so no padding bits are left to read as codes.
  TDecoded decoded = Decode(PackCodes(2, {kClear, 0, 1, 1, 0}), 6, 1);
  EXPECT_EQ(decoded.Pixels, (TBytes{0, 1, 1, 0, 0xEE, 0xEE}));
  EXPECT_EQ(decoded.Warnings, std::vector<std::string>{kMsgBitBufferUnderrun});
}

TEST(LZWDecoderTest, EndCodeBeforeThePixelsAreCompleteEndsQuietly) {
  TDecoded decoded = Decode(PackCodes(2, {kClear, 1, 2, kEnd}), 4, 1);
  EXPECT_EQ(decoded.Pixels, (TBytes{1, 2, 0xEE, 0xEE}));
  EXPECT_TRUE(decoded.Warnings.empty());
}

TEST(LZWDecoderTest, MissingTerminatorWarnsPrematureEnd) {
  TBytes data = PackCodes(2, {kClear, 0, 1, 1, 0});
  data.pop_back();
  TDecoded decoded = Decode(data, 6, 1);
  EXPECT_EQ(decoded.Pixels, (TBytes{0, 1, 1, 0, 0xEE, 0xEE}));
  EXPECT_EQ(decoded.Warnings, std::vector<std::string>{kMsgPrematureEnd});
}

TEST(LZWDecoderTest, MissingCodeSizeLeavesTheFill) {
  TDecoded decoded = Decode({}, 2, 1);
  EXPECT_EQ(decoded.Pixels, (TBytes{0xEE, 0xEE}));
  EXPECT_EQ(decoded.Error, "");
}

TEST(LZWDecoderTest, CutLastSubBlockDecodesOnlyTheBytesThatCame) {
  // 24 pixels in 3-byte sub-blocks; the file ends one byte into the last
  // block, whose size byte still promises more.
  std::vector<int> codes = {kClear};
  for (int i = 0; i < 24; ++i)
    codes.push_back(i % 4);
  TBytes whole = PackCodes(2, codes, 3);
  size_t last = 1;
  while (last + 1 + whole[last] < whole.size() - 1)
    last += 1 + whole[last];
  ASSERT_GE(whole[last], 2);
  TBytes cut(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(last + 2));
  // The same bytes with an honest size byte and a terminator.
  TBytes honest = cut;
  honest[last] = 1;
  honest.push_back(0);

  TDecoded fromCut = Decode(cut, 24, 1);
  TDecoded fromHonest = Decode(honest, 24, 1);
  EXPECT_EQ(fromCut.Pixels, fromHonest.Pixels) << "nothing stale becomes a pixel";
  EXPECT_EQ(fromCut.Warnings, std::vector<std::string>{kMsgPrematureEnd});
  EXPECT_EQ(fromCut.Pixels.back(), 0xEE);
}

TEST(LZWDecoderTest, SubBlocksAfterTheEndCodeAreSkipped) {
  TBytes data = PackCodes(2, {kClear, 3, kEnd});
  data.pop_back();
  data.insert(data.end(), {4, 9, 9, 9, 9, 1, 9, 0, ';'});
  TDecoded decoded = Decode(data, 1, 1);
  EXPECT_EQ(decoded.Pixels, TBytes{3});
  EXPECT_EQ(decoded.StreamEnd, static_cast<int64_t>(data.size()) - 1) << "stops on the ';'";
}

TEST(LZWDecoderTest, CodesBeyondTheLastPixelAreSkippedToTheTerminator) {
  TBytes data = PackCodes(2, {kClear, 3, 3, 3, 3, 3, 3, kEnd});
  data.push_back(';');
  TDecoded decoded = Decode(data, 2, 1);
  EXPECT_EQ(decoded.Pixels, (TBytes{3, 3}));
  EXPECT_EQ(decoded.StreamEnd, static_cast<int64_t>(data.size()) - 1);
}

TEST(LZWDecoderTest, EmptyFrameStillPassesOverItsData) {
  TBytes data = PackCodes(2, {kClear, 3, kEnd});
  data.push_back(';');
  TDecoded decoded = Decode(data, 0, 5);
  EXPECT_TRUE(decoded.Pixels.empty());
  EXPECT_EQ(decoded.StreamEnd, static_cast<int64_t>(data.size()) - 1);
}

TEST(LZWDecoderTest, SizesBeyondTheBoundAreRefused) {
  TDecoded decoded = Decode(PackCodes(2, {kClear, 3, kEnd}), 65535, 65535);
  EXPECT_NE(decoded.Error.find("65535 x 65535"), std::string::npos) << decoded.Error;
  EXPECT_EQ(decoded.StreamEnd, 0) << "refused before reading";
  EXPECT_NO_THROW(CheckFrameSize(8192, 8192));
  EXPECT_THROW(CheckFrameSize(8192, 8193), GIFException);
}

// --- Keeping a part of the frame -------------------------------------------

struct TClipCase {
  const char* Name;
  TLZWClip Clip;
};

void PrintTo(const TClipCase& ACase, std::ostream* AStream) {
  *AStream << ACase.Name;
}

class LZWClipTest : public testing::TestWithParam<TClipCase> {};

// A 37 x 23 frame of long runs (strings reach across rows) and noise, coded
// by the LZW coder, plain and interlaced, whole and cut short: the part kept
// is exactly that part of the whole decode, with the same warnings and the
// stream left at the same place.
TEST_P(LZWClipTest, KeepsExactlyWhatTheWholeDecodeHasThere) {
  constexpr size_t width = 37, height = 23;
  TBytes pixels(width * height);
  uint32_t noise = 7;
  for (size_t i = 0; i < pixels.size(); ++i) {
    noise = noise * 1103515245u + 12345u;
    pixels[i] = i < 300 || (i > 500 && i < 650) ? 3 : static_cast<uint8_t>((noise >> 16) % 5);
  }
  const TLZWClip& clip = GetParam().Clip;
  for (const bool interlaced : {false, true}) {
    TGIFMemoryStream coded;
    WriteImageData(coded, pixels.data(), width, height, interlaced, 3, 8, TGIFCompression::ccLZW);
    const TBytes whole = coded.Data();
    // Cut in the middle of the data: the rest keeps the fill value.
    TBytes cut(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(whole.size() / 2));
    for (const TBytes& data : {whole, cut}) {
      const TDecoded all = Decode(data, width, height, interlaced);
      ASSERT_EQ(all.Error, "");
      ASSERT_EQ(all.Warnings.empty(), data.size() == whole.size());
      const TDecoded part = DecodeClipped(data, width, height, interlaced, clip);
      TBytes expected;
      for (size_t y = clip.Top; y < clip.Top + clip.Height; ++y)
        expected.insert(expected.end(), all.Pixels.begin() + y * width + clip.Left,
                        all.Pixels.begin() + y * width + clip.Left + clip.Width);
      const std::string what = std::string(interlaced ? "interlaced" : "plain") +
                               (data.size() == whole.size() ? "" : ", cut short");
      EXPECT_EQ(part.Pixels, expected) << what;
      EXPECT_EQ(part.Warnings, all.Warnings) << what;
      EXPECT_EQ(part.StreamEnd, all.StreamEnd) << what;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Clips, LZWClipTest,
    testing::Values(TClipCase{"Whole", {0, 0, 37, 23}}, TClipCase{"FirstPixel", {0, 0, 1, 1}},
                    TClipCase{"LeftColumns", {0, 0, 10, 23}}, TClipCase{"TopRows", {0, 0, 37, 5}},
                    TClipCase{"AllButLastRowAndColumn", {0, 0, 36, 22}},
                    TClipCase{"Middle", {5, 3, 10, 7}}, TClipCase{"LastPixel", {36, 22, 1, 1}},
                    TClipCase{"OneRowInTheMiddle", {0, 11, 37, 1}}),
    [](const testing::TestParamInfo<TClipCase>& AInfo) { return std::string(AInfo.param.Name); });

// --- Narrow frames ------------------------------------------------------------

// Codes whose strings grow by one pixel each (0, then each the next free
// code: 1, 2, 3, ... pixels), as many as fill AHeight pixels, and the end.
std::vector<int> GrowingStrings(size_t AHeight) {
  std::vector<int> codes = {kClear, 0};
  size_t pixels = 1;
  for (int code = 6; pixels < AHeight; ++code) {
    codes.push_back(code);
    pixels += static_cast<size_t>(code - 4);
  }
  codes.push_back(kEnd);
  return codes;
}

// A frame one pixel wide, whose strings each reach over many rows (runs of
// 1, 2, 3, ... pixels of the four colours in turn, coded by the LZW coder):
// the rows kept are those of the whole decode, plain and interlaced,
// wherever they lie.
TEST(LZWDecoderTest, ANarrowFrameKeepsWhatTheWholeDecodeHasThere) {
  constexpr size_t height = 3000;
  TBytes pixels;
  for (uint8_t run = 1; pixels.size() < height; ++run)
    pixels.insert(pixels.end(), run, static_cast<uint8_t>(run % 4));
  pixels.resize(height);
  for (const bool interlaced : {false, true}) {
    TGIFMemoryStream coded;
    WriteImageData(coded, pixels.data(), 1, height, interlaced, 2, 4, TGIFCompression::ccLZW);
    const TBytes data = coded.Data();
    const TDecoded all = Decode(data, 1, height, interlaced);
    ASSERT_EQ(all.Error, "");
    ASSERT_EQ(all.Pixels, pixels);
    for (const TLZWClip& clip : {TLZWClip{0, 0, 1, 1}, TLZWClip{0, 0, 1, 700},
                                 TLZWClip{0, 1000, 1, 13}, TLZWClip{0, height - 1, 1, 1}}) {
      SCOPED_TRACE(std::string(interlaced ? "interlaced" : "plain") + ", rows from " +
                   std::to_string(clip.Top));
      const TDecoded part = DecodeClipped(data, 1, height, interlaced, clip);
      EXPECT_EQ(part.Pixels, TBytes(pixels.begin() + static_cast<long>(clip.Top),
                                    pixels.begin() + static_cast<long>(clip.Top + clip.Height)));
      EXPECT_EQ(part.Warnings, all.Warnings);
      EXPECT_EQ(part.StreamEnd, all.StreamEnd);
    }
  }
}

double ThreadSeconds() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

// The shortest of a few timings of decoding AData AReps times into the first
// pixel of a 1 x 65535 frame, in processor seconds of this thread.
double KeepFirstPixelSeconds(const TBytes& AData, bool AInterlaced, int AReps) {
  double shortest = 1e9;
  for (int round = 0; round < 3; ++round) {
    const double start = ThreadSeconds();
    for (int i = 0; i < AReps; ++i)
      DecodeClipped(AData, 1, 65535, AInterlaced, {0, 0, 1, 1});
    shortest = std::min(shortest, ThreadSeconds() - start);
  }
  return shortest;
}

// Rows outside the part kept cost nothing of their own, however narrow the
// frame: 362 codes that fill 65535 one-pixel rows cost what 362 codes of one
// pixel each cost (once each code walked its rows one by one: an 8 MB file
// of such frames took 5 s).
TEST(LZWDecoderTest, ANarrowFrameCostsItsCodesNotItsRows) {
  const std::vector<int> growing = GrowingStrings(65535);
  std::vector<int> literals(growing.size() - 1, 1);
  literals.front() = kClear;
  literals.push_back(kEnd);
  for (const bool interlaced : {false, true}) {
    SCOPED_TRACE(interlaced ? "interlaced" : "plain");
    const double rows = KeepFirstPixelSeconds(PackCodes(2, growing), interlaced, 200);
    const double codes = KeepFirstPixelSeconds(PackCodes(2, literals), interlaced, 200);
    EXPECT_LT(rows, 3 * codes + 0.002)
        << "65535 rows: " << rows * 1000 << " ms, 362 rows: " << codes * 1000 << " ms";
  }
}

} // namespace
