// The stored parts of a frame: reading and writing its blocks.
#include "GIFFrameBase.h"

#include <algorithm>
#include <string>

#include "GIFError.h"
#include "GIFGraphicControl.h"
#include "GIFHeader.h"
#include "GIFImageData.h"
#include "GIFImageHost.h"
#include "GIFMessages.h"
#include "GIFStreamIO.h"

// The frame passes each warning to its picture; a frame with no picture drops the warning.
void TGIFLocalColorMap::ReportWarning(int ASeverity, const std::string& AMessage) {
  if (TGIFImageHost* image = FFrame->Image()) image->ReportWarning(this, ASeverity, AMessage);
}

// Counts how often each local-table index occurs in the frame's pixels. Values at or past the
// table's Count are not counted: with a 4-entry table, pixel 7 adds nothing.
void TGIFLocalColorMap::BuildHistogram(TColormapHistogram& AHistogram) {
  for (uint8_t pixel : FFrame->PixelData())
    if (pixel < Count()) ++AHistogram[pixel].Count;
}

// When the table's entries are renumbered, the frame's pixels and transparent index are renumbered
// through the same map, so each pixel keeps its colour.
void TGIFLocalColorMap::MapIndices(const TColormapReverse& AMap) {
  FFrame->MapIndices(AMap);
}

// Passes the change on to the frame's ColorMapChanged hook, which a subclass overrides to drop
// what it built from the table.
void TGIFLocalColorMap::Changed() {
  FFrame->ColorMapChanged();
}

TGIFFrameBase::TGIFFrameBase(TGIFImageHost* AImage)
    : TGIFItem(AImage), FColorMap(this), FExtensions(this) {}

// The extensions are cleared here while the frame's other members still stand, because a graphic
// control extension reports back to its frame as it goes.
TGIFFrameBase::~TGIFFrameBase() {
  FExtensions.Clear();
}

void TGIFFrameBase::Clear() {
  FExtensions.Clear();
  FColorMap.Clear();
  FPixels.clear();
  // clear alone keeps the capacity; shrink_to_fit releases the pixel memory that the budget share
  // below stops counting.
  FPixels.shrink_to_fit();
  // Both shares go back to the picture's budget: the pixel share and the frame-and-extensions
  // share.
  FBudgetShare.Reset();
  FKeptShare.Reset();
  FImageDescriptor.Width = 0;
  FImageDescriptor.Height = 0;
  FTransparent = false;
  FGraphicControlExtension = nullptr;
}

bool TGIFFrameBase::Empty() const {
  return FPixels.empty() || FImageDescriptor.Width == 0 || FImageDescriptor.Height == 0;
}

void TGIFFrameBase::SetInterlaced(bool AValue) {
  if (AValue)
    FImageDescriptor.PackedFields |= kInterlaceFlag;
  else
    FImageDescriptor.PackedFields &= static_cast<uint8_t>(~kInterlaceFlag);
}

int TGIFFrameBase::RequiredVersion() const {
  return FColorMap.Optimized() || FExtensions.Count() > 0 ? 2 : 1;
}

// The global table is used only when the local one is empty and the global one has entries.
// Otherwise the local table is returned, even when it is empty.
TGIFColorMap& TGIFFrameBase::ActiveColorMap() {
  if (FColorMap.Count() == 0 && FImage && FImage->Header().ColorMap().Count() > 0)
    return FImage->Header().ColorMap();
  return FColorMap;
}

uint8_t TGIFFrameBase::TransparentIndex() const {
  return FGraphicControlExtension ? FGraphicControlExtension->TransparentColorIndex() : 0;
}

// AMap is indexed directly by each pixel value, so it needs an entry for every index in use.
void TGIFFrameBase::MapIndices(const TColormapReverse& AMap) {
  for (uint8_t& pixel : FPixels)
    pixel = AMap[pixel];
  if (FGraphicControlExtension)
    FGraphicControlExtension->FTransparentColorIndex =
        AMap[FGraphicControlExtension->FTransparentColorIndex];
}

void TGIFFrameBase::LoadFromStream(TGIFStream& AStream) {
  // Image data is read only after a descriptor was found. At a trailer, a zero byte or the end of
  // the stream, the frame keeps only its extensions.
  if (LoadDescriptor(AStream)) LoadImageData(AStream);
}

bool TGIFFrameBase::ScanFromStream(TGIFStream& AStream) {
  if (!LoadDescriptor(AStream)) return false;
  // What the decoder refuses before it decodes anything.
  const TLZWClip kept = KeptPart();
  // The same kept-size check that LoadImageData makes, so a scan refuses the frames a full load
  // would refuse.
  CheckFrameSize(kept.Width, kept.Height);
  const int minCodeSize = ReadByte(AStream);
  if (minCodeSize >= 12) GIFError(kMsgClearCodeTooLarge);
  // At the end of the stream there are no sub-blocks to step over.
  if (minCodeSize != kEndOfStream) SkipSubBlocks(AStream);
  // LoadDescriptor has already replaced a zero size with the screen's size, so this is false only
  // when that size is zero too.
  return FImageDescriptor.Width > 0 && FImageDescriptor.Height > 0;
}

// Each call joins its bytes to FKeptShare, so the frame and every extension in front of it add up
// in one share. A picture without a budget charges nothing.
void TGIFFrameBase::Keep(size_t ABytes, const std::function<std::string()>& AWhat) {
  if (std::shared_ptr<TGIFBudget> budget = FImage ? FImage->Budget() : nullptr)
    FKeptShare.Join(TGIFBudgetShare(std::move(budget), ABytes, AWhat));
}

void TGIFFrameBase::KeepExtension(int AExtension) {
  // The lambda runs only when Keep found a budget, which needs FImage, so FImage is set inside it.
  // The frame is numbered one past the picture's frame count: with 3 frames held, it reads frame
  // 4.
  Keep(kGIFExtensionBytes, [&] {
    return "Extension " + std::to_string(AExtension) + " of frame " +
           std::to_string(FImage->FrameCount() + 1) + " (" + std::to_string(kGIFExtensionBytes) +
           " bytes)";
  });
}

bool TGIFFrameBase::LoadDescriptor(TGIFStream& AStream) {
  // Clearing first releases the previous load's shares before the frame's overhead is charged
  // again.
  Clear();
  // The frame itself, before anything of it is read.
  Keep(kGIFFrameBytes, [&] {
    return "Frame " + std::to_string(FImage->FrameCount() + 1) + " (" +
           std::to_string(kGIFFrameBytes) + " bytes beside its pixels)";
  });
  FExtensions.LoadFromStream(AStream);

  // The next byte is only peeked at. It is pushed back so that the descriptor read below starts
  // with its separator, and a trailer stays in the stream for the caller.
  int next = ReadByte(AStream);
  if (next == kEndOfStream) return false;
  AStream.Seek(-1, TSeekOrigin::soCurrent);
  if (next == kTrailerByte || next == 0) return false;

  // Ten bytes: the separator, four 16-bit words at offsets 1, 3, 5 and 7, then the packed fields.
  uint8_t descriptor[10];
  ReadCheck(AStream, descriptor, sizeof(descriptor));
  FImageDescriptor.Separator = descriptor[0];
  FImageDescriptor.Left = GetWord(descriptor + 1);
  FImageDescriptor.Top = GetWord(descriptor + 3);
  FImageDescriptor.Width = GetWord(descriptor + 5);
  FImageDescriptor.Height = GetWord(descriptor + 7);
  FImageDescriptor.PackedFields = descriptor[9];
  // If either size is zero, both are replaced by the screen's. For example, width 0 on a 320 x 200
  // screen makes the frame 320 x 200.
  if (FImageDescriptor.Width == 0 || FImageDescriptor.Height == 0) {
    if (FImage) {
      FImageDescriptor.Width = FImage->Header().Width();
      FImageDescriptor.Height = FImage->Header().Height();
    }
    ReportWarning(1, kMsgImageExceedsScreen);
  }

  if (FImageDescriptor.PackedFields & kLocalTableFlag)
    FColorMap.LoadFromStream(AStream, 2 << (FImageDescriptor.PackedFields & 7));
  return true;
}

// Examples on a 320-wide screen. Left 300, width 50: right = min(350, 320) = 320, so the kept
// width is 20. Left 400: right 320 is at or before 400, so only 1 pixel is kept. The clip always
// starts at the frame's own origin.
TLZWClip TGIFFrameBase::KeptPart() const {
  const size_t width = FImageDescriptor.Width;
  const size_t height = FImageDescriptor.Height;
  if (!FImage || FImage->Header().Width() == 0 || FImage->Header().Height() == 0)
    return {0, 0, width, height};
  // A frame starts at or right of the screen's left edge and at or below
  // its top: only its right and bottom can lie outside.
  const size_t right = std::min<size_t>(FImageDescriptor.Left + width, FImage->Header().Width());
  const size_t bottom = std::min<size_t>(FImageDescriptor.Top + height, FImage->Header().Height());
  if (right <= FImageDescriptor.Left || bottom <= FImageDescriptor.Top)
    return {0, 0, std::min<size_t>(width, 1), std::min<size_t>(height, 1)};
  return {0, 0, right - FImageDescriptor.Left, bottom - FImageDescriptor.Top};
}

void TGIFFrameBase::LoadImageData(TGIFStream& AStream) {
  const TLZWClip kept = KeptPart();
  CheckFrameSize(kept.Width, kept.Height);
  // Example: kept 100 x 50 and transparent charges 5000 pixel bytes plus an 8-bit and a 1-bit
  // bitmap of that size. The charge is made before any pixel is decoded.
  if (std::shared_ptr<TGIFBudget> budget = FImage ? FImage->Budget() : nullptr) {
    // Its pixels, and the 8-bit rendering and 1-bit mask that drawing it
    // keeps: a picture that is read can be drawn.
    const size_t bytes = kept.Width * kept.Height + GIFBitmapBytes(kept.Width, kept.Height, 8) +
                         (FTransparent ? GIFBitmapBytes(kept.Width, kept.Height, 1) : 0);
    FBudgetShare = TGIFBudgetShare(std::move(budget), bytes, [&] {
      return "Image of " + std::to_string(kept.Width) + " x " + std::to_string(kept.Height) +
             " pixels";
    });
  }
  const bool cut = kept.Width != FImageDescriptor.Width || kept.Height != FImageDescriptor.Height;
  if (cut) ReportWarning(1, kMsgImageExceedsScreen);
  // The decoder gets the full stored size, so it can walk every row of the stream, and the clip,
  // so it returns only the kept pixels.
  FPixels = ReadImageData(
      AStream, FImageDescriptor.Width, FImageDescriptor.Height, Interlaced(),
      FTransparent ? TransparentIndex() : 0,
      [this](const std::string& AMessage) { ReportWarning(1, AMessage); }, kept);
  // The kept sizes never exceed the descriptor's, so they fit back into 16 bits. From here on, the
  // descriptor and FPixels agree.
  FImageDescriptor.Width = static_cast<uint16_t>(kept.Width);
  FImageDescriptor.Height = static_cast<uint16_t>(kept.Height);
}

void TGIFFrameBase::SaveToStream(TGIFStream& AStream) {
  // Extensions are written even for an empty frame; its descriptor and data are not.
  FExtensions.SaveToStream(AStream);
  if (Empty()) return;

  uint8_t& packed = FImageDescriptor.PackedFields;
  if (FColorMap.Count() == 0) {
    // Without a local table, only the interlace flag and the bits under 0x18 survive. The table
    // flag, sort flag and size field are dropped.
    packed &= kInterlaceFlag | 0x18;
  } else {
    // The size field is BitsPerPixel - 1: a table at 4 bits per pixel writes 3.
    packed = static_cast<uint8_t>(kLocalTableFlag | (FColorMap.Optimized() ? kSortFlag : 0) |
                                  ((FColorMap.BitsPerPixel() - 1) & 7));
  }
  // A descriptor always starts with the separator, whatever byte a damaged
  // file had in its place.
  uint8_t descriptor[10] = {kImageSeparator};
  PutWord(descriptor + 1, FImageDescriptor.Left);
  PutWord(descriptor + 3, FImageDescriptor.Top);
  PutWord(descriptor + 5, FImageDescriptor.Width);
  PutWord(descriptor + 7, FImageDescriptor.Height);
  descriptor[9] = packed;
  AStream.Write(descriptor, sizeof(descriptor));
  if (FColorMap.Count() > 0) FColorMap.SaveToStream(AStream);
  SaveImageData(AStream);
}

void TGIFFrameBase::SaveImageData(TGIFStream& AStream) {
  // The check comes before anything is encoded, so a short buffer is never read past its end.
  if (FPixels.size() < static_cast<size_t>(FImageDescriptor.Width) * FImageDescriptor.Height)
    GIFError("Pixel buffer smaller than the image");
  int bits = 0;
  int colorCount = 0;
  // The code size follows the local table when the frame has one, else the picture's bits per
  // pixel, with 1 << bits colours: 8 bits gives 256.
  if (FColorMap.Count() > 0) {
    bits = FColorMap.BitsPerPixel();
    colorCount = FColorMap.Count();
  } else {
    bits = FImage ? FImage->GetBitsPerPixel() : 0;
    colorCount = 1 << bits;
  }
  TGIFCompression compression = FImage ? FImage->Compression() : TGIFCompression::ccLZW;
  WriteImageData(AStream, FPixels.data(), FImageDescriptor.Width, FImageDescriptor.Height,
                 Interlaced(), bits, colorCount, compression);
}
