// The LZW image-data decoder.
#include "GIFLZWDecoder.h"

#include <algorithm>
#include <cstring>

#include "GIFError.h"
#include "GIFMessages.h"
#include "GIFStreamIO.h"

TLZWDecoder::TLZWDecoder(TGIFStream& AStream, TGIFWarningHandler AWarning)
    : FStream(AStream), FWarning(std::move(AWarning)) {}

void TLZWDecoder::Warn(const char* AMessage) {
  if (FWarning) FWarning(AMessage);
}

// Codes start one bit wider than the minimum and widen once FNextFree reaches FMaxCode. With
// minimum 2, clear is 4, end is 5, the first free entry is 6, the width is 3 and FMaxCode is 8.
void TLZWDecoder::ResetTable() {
  FCodeSize = FMinCodeSize + 1;
  FMaxCode = 2 * FClearCode;
  FNextFree = FClearCode + 2;
}

// Answers false for a missing terminator (warned once), for the zero-length terminator, or when no
// byte came. FNoMoreData then makes later calls return at once and stops Decode skipping
// sub-blocks.
bool TLZWDecoder::NextSubBlock() {
  if (FNoMoreData) return false;
  int size = ReadByte(FStream);
  if (size == kEndOfStream) {
    // The terminator is missing: the file was cut.
    FNoMoreData = true;
    if (!FDataEndReported) Warn(kMsgPrematureEnd);
    FDataEndReported = true;
    return false;
  }
  if (size == 0) {
    FZeroBlockSeen = true;
    FNoMoreData = true;
    return false;
  }
  // Only the bytes that came are decoded; a cut block leaves nothing stale.
  FBlockSize = FStream.Read(FBlock.data(), static_cast<size_t>(size));
  FBlockPos = 0;
  if (FBlockSize < static_cast<size_t>(size)) {
    FNoMoreData = true;
    FDataEndReported = true;
    Warn(kMsgPrematureEnd);
  }
  // A block cut to zero bytes counts as no data even though its size byte was read.
  return FBlockSize > 0;
}

bool TLZWDecoder::FillBits(bool AWarnOnUnderrun) {
  while (FBitCount < FCodeSize) {
    if (FBlockPos < FBlockSize) {
      // Bytes are added only while FBitCount is at most 56, so the next byte lands within bits 56
      // to 63 of the 64-bit buffer.
      while (FBitCount <= 56 && FBlockPos < FBlockSize) {
        FBits |= static_cast<uint64_t>(FBlock[FBlockPos++]) << FBitCount;
        FBitCount += 8;
      }
    } else if (!NextSubBlock()) {
      // This shares the once-only flag with the premature-end warning, so a cut stream warns a
      // single time.
      if (AWarnOnUnderrun && !FDataEndReported) Warn(kMsgBitBufferUnderrun);
      FDataEndReported = true;
      return false;
    }
  }
  return true;
}

void TLZWDecoder::NextRows(size_t ACount) {
  if (!FInterlaced) {
    FRow += ACount;
    return;
  }
  // Rows 0, 8, 16, ... then 4, 12, ... then 2, 6, ... then 1, 3, 5, ...;
  // a pass whose first row lies below the frame is passed over. ACount
  // rows never reach past the current pass.
  FRow += ACount * FStep;
  // For height 5 this gives rows 0, 4, 2, 1, 3. After pass 0 the step stays 8 to reach row 4, and
  // each later pass halves it. The loop stops at pass 4 so the last advance cannot spin.
  while (FRow >= FRowCount && FPass < 4) {
    if (FPass > 0) FStep /= 2;
    ++FPass;
    FRow = FStep / 2;
  }
}

size_t TLZWDecoder::RowsOutsideAhead() const {
  const size_t step = FInterlaced ? FStep : 1;
  // The current row and those after it in its pass (without interlacing,
  // the whole frame is one pass).
  const size_t inPass = FInterlaced ? (FRowCount - 1 - FRow) / step + 1 : FRowCount - FRowsDone;
  // Without interlacing, FRow equals FRowsDone, so the rest of the frame remains. At or below the
  // clip's bottom every row left in the pass is outside.
  if (FRow >= FClip.Top + FClip.Height) return inPass;
  // Rounds up to the rows before Top. With step 8, row 0 and Top 20 this gives (20 + 7) / 8 = 3,
  // namely rows 0, 8 and 16.
  if (FRow < FClip.Top) return std::min(inPass, (FClip.Top - FRow + step - 1) / step);
  return 0;
}

bool TLZWDecoder::Put(const uint8_t* APixels, size_t ACount) {
  while (ACount > 0) {
    size_t count = std::min(ACount, FRowLeft);
    std::memcpy(FOut, APixels, count);
    APixels += count;
    ACount -= count;
    FOut += count;
    FRowLeft -= count;
    if (FRowLeft == 0) {
      // Stops before NextRow once the last row fills, so FOut never points past the frame and the
      // rest of the string is dropped.
      if (++FRowsDone == FRowCount) return false;
      NextRow();
      FOut = FPixels + FRow * FRowLength;
      FRowLeft = FRowLength;
    }
  }
  return true;
}

// Needs ALength <= FRowLeft, so every write stays in the current row.
bool TLZWDecoder::WriteDirect(int ACode, size_t ALength) {
  // Exactly ALength pixels go out, whatever the table holds.
  uint8_t* first = FOut;
  uint8_t* pixel = FOut + ALength;
  int code = ACode;
  // A code equal to FNextFree is not in the table yet. Its string is FOldCode's string followed by
  // FFirstCode, the first pixel of the string written last.
  if (code == FNextFree) {
    *--pixel = static_cast<uint8_t>(FFirstCode);
    code = FOldCode;
  }
  // Walks the prefix chain backwards for ALength - 1 pixels and leaves the literal for *first. For
  // length 3 with c -> p -> a, suffix(c) goes to FOut[2], suffix(p) to FOut[1] and a to FOut[0].
  while (pixel > first + 1) {
    *--pixel = FSuffix[static_cast<size_t>(code)];
    code = FPrefix[static_cast<size_t>(code)];
  }
  *first = static_cast<uint8_t>(code);
  // The first pixel becomes the suffix of the next table entry.
  FFirstCode = code;
  FOut += ALength;
  FRowLeft -= ALength;
  if (FRowLeft > 0) return true;
  if (++FRowsDone == FRowCount) return false;
  NextRow();
  FOut = FPixels + FRow * FRowLength;
  FRowLeft = FRowLength;
  return true;
}

void TLZWDecoder::WriteThroughStack(int ACode, bool& AMore) {
  const uint8_t* string = StringOf(ACode);
  FFirstCode = *string;
  // The string runs from its first pixel up to the end of FStack, and Put carries it across rows.
  AMore = Put(string, static_cast<size_t>(FStack.data() + FStack.size() - string));
}

const uint8_t* TLZWDecoder::StringOf(int ACode) {
  uint8_t* top = FStack.data() + FStack.size();
  int code = ACode;
  if (code == FNextFree) {
    *--top = FFirst[static_cast<size_t>(FOldCode)];
    code = FOldCode;
  }
  // A prefix equal to its own code, or a chain that would run past the stack's kTableSize + 1
  // bytes, is refused instead of looping.
  while (code >= FClearCode) {
    if (top == FStack.data() || FPrefix[static_cast<size_t>(code)] == code)
      GIFError(kMsgCircularTableEntry);
    *--top = FSuffix[static_cast<size_t>(code)];
    code = FPrefix[static_cast<size_t>(code)];
  }
  if (top == FStack.data()) GIFError(kMsgCircularTableEntry);
  *--top = static_cast<uint8_t>(code);
  return top;
}

void TLZWDecoder::StartClippedRow() {
  FColumn = 0;
  FRowLeft = FRowLength;
  FClipRow = FRow >= FClip.Top && FRow - FClip.Top < FClip.Height
                 ? FPixels + (FRow - FClip.Top) * FClip.Width
                 : nullptr;
}

bool TLZWDecoder::PutClipped(int ACode, size_t ALength) {
  // The string is walked only when some of it is kept.
  const uint8_t* string = nullptr;
  const size_t clipRight = FClip.Left + FClip.Width;
  bool more = true;
  for (size_t done = 0; done < ALength && more;) {
    // Whole rows outside the clip are passed over at once: a string of a
    // narrow frame spans as many rows as it has pixels.
    if (!FClipRow && FColumn == 0) {
      // Applies only at the start of a row outside the clip. For a 1-wide frame, a 100-pixel
      // string and a clip starting at row 50, 50 rows are passed at once.
      const size_t rows = std::min((ALength - done) / FRowLength, RowsOutsideAhead());
      if (rows > 0) {
        done += rows * FRowLength;
        FRowsDone += rows;
        if (FRowsDone == FRowCount) {
          more = false;
        } else {
          NextRows(rows);
          StartClippedRow();
        }
        continue;
      }
    }
    const size_t count = std::min(ALength - done, FRowLeft);
    if (FClipRow) {
      // Intersects the segment [FColumn, FColumn + count) with the clip's columns. With Left 10,
      // Width 5, FColumn 8 and count 4, pixels 10 to 11 go to clip offset 0 from string offset
      // done + 2.
      const size_t from = std::max(FColumn, FClip.Left);
      const size_t to = std::min(FColumn + count, clipRight);
      if (from < to) {
        if (!string) {
          string = StringOf(ACode);
          // The walked string must match FLength, or string + done could read past it.
          if (static_cast<size_t>(FStack.data() + FStack.size() - string) != ALength)
            GIFError(kMsgCircularTableEntry);
        }
        std::memcpy(FClipRow + (from - FClip.Left), string + done + (from - FColumn), to - from);
      }
    }
    done += count;
    FColumn += count;
    FRowLeft -= count;
    if (FRowLeft == 0) {
      if (++FRowsDone == FRowCount) {
        more = false;
      } else {
        NextRow();
        StartClippedRow();
      }
    }
  }
  // Takes the first pixel from FFirst without walking the string. A code equal to FNextFree begins
  // as FOldCode does.
  FFirstCode = FFirst[static_cast<size_t>(ACode == FNextFree ? FOldCode : ACode)];
  return more;
}

void TLZWDecoder::Decode(uint8_t* APixels, size_t AWidth, size_t AHeight, bool AInterlaced) {
  Decode(APixels, AWidth, AHeight, AInterlaced, {0, 0, AWidth, AHeight});
}

void TLZWDecoder::Decode(uint8_t* APixels, size_t AWidth, size_t AHeight, bool AInterlaced,
                         const TLZWClip& AClip) {
  int minCodeSize = ReadByte(FStream);
  if (minCodeSize == kEndOfStream) return;
  // A minimum of 12 or more would make the clear code 4096, leaving no room in the table.
  if (minCodeSize >= 12) GIFError(kMsgClearCodeTooLarge);
  FMinCodeSize = minCodeSize;
  FClearCode = 1 << minCodeSize;
  FEndCode = FClearCode + 1;
  ResetTable();
  for (int i = 0; i < FClearCode; ++i) {
    FLength[static_cast<size_t>(i)] = 1;
    FFirst[static_cast<size_t>(i)] = static_cast<uint8_t>(i);
  }

  FPixels = APixels;
  // Interlacing does not reorder a single row, so such a frame takes the plain path.
  FInterlaced = AInterlaced && AHeight > 1;
  const bool whole =
      AClip.Left == 0 && AClip.Top == 0 && AClip.Width == AWidth && AClip.Height == AHeight;
  if (whole) {
    // Without interlacing the frame is one long row.
    FRowLength = FInterlaced ? AWidth : AWidth * AHeight;
    FRowCount = FInterlaced ? AHeight : 1;
    FOut = FPixels;
    FRowLeft = FRowLength;
  } else {
    // The frame's own rows, of which the clip keeps a part.
    FClip.Left = std::min(AClip.Left, AWidth);
    FClip.Top = std::min(AClip.Top, AHeight);
    FClip.Width = std::min(AClip.Width, AWidth - FClip.Left);
    FClip.Height = std::min(AClip.Height, AHeight - FClip.Top);
    FRowLength = AWidth;
    FRowCount = AHeight;
    FRow = 0;
    StartClippedRow();
  }
  // A frame without pixels decodes nothing, but its sub-blocks are still skipped.
  bool more = AWidth > 0 && AHeight > 0;

  while (more) {
    int code = ReadCode(true);
    if (code == kNoData || code == FEndCode) break;
    if (code == FClearCode) {
      ResetTable();
      // Consecutive clears collapse into one.
      do
        code = ReadCode(true);
      while (code == FClearCode);
      if (code == kNoData || code == FEndCode) break;
      // After a clear only a literal can stand: the table is empty.
      if (code > FClearCode) GIFError(kMsgCircularTableEntry);
      if (whole) {
        // FOldCode must hold the literal, because the next code's entry is built from it.
        FFirstCode = FOldCode = code;
        uint8_t pixel = static_cast<uint8_t>(code);
        more = Put(&pixel, 1);
      } else {
        more = PutClipped(code, 1);
        FOldCode = code;
      }
      continue;
    }

    // A code beyond the next free one would follow entries never made.
    if (code > FNextFree) GIFError(kMsgCircularTableEntry);
    // If FOldCode's string has 3 pixels, a code equal to FNextFree has 4.
    size_t length = code == FNextFree ? FLength[static_cast<size_t>(FOldCode)] + 1u
                                      : FLength[static_cast<size_t>(code)];
    if (!whole)
      more = PutClipped(code, length);
    else if (length <= FRowLeft)
      more = WriteDirect(code, length);
    else
      WriteThroughStack(code, more);

    // At 4096 entries no more are added and codes stay 12 bits wide until a clear.
    if (FNextFree < kTableSize) {
      FPrefix[static_cast<size_t>(FNextFree)] = static_cast<uint16_t>(FOldCode);
      FSuffix[static_cast<size_t>(FNextFree)] = static_cast<uint8_t>(FFirstCode);
      FLength[static_cast<size_t>(FNextFree)] =
          static_cast<uint16_t>(FLength[static_cast<size_t>(FOldCode)] + 1);
      FFirst[static_cast<size_t>(FNextFree)] = FFirst[static_cast<size_t>(FOldCode)];
      ++FNextFree;
      // At width 3, adding entry 7 brings FNextFree to 8, so the width becomes 4 and FMaxCode 16.
      // The kTableSize cap keeps the width at 12 bits.
      if (FNextFree >= FMaxCode && FMaxCode < kTableSize) {
        FMaxCode *= 2;
        ++FCodeSize;
      }
    }
    FOldCode = code;
  }

  // Whatever follows the pixels up to the terminator is not picture data;
  // the next block starts behind it.
  if (!FNoMoreData) SkipSubBlocks(FStream);
}
