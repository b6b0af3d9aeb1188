// Putting frames on a painter's canvas by their disposal methods.
#include "GIFFrameCompositor.h"

#include <algorithm>
#include <string>
#include <vector>

#include "GIFGraphicControl.h"
#include "GIFHeader.h"
#include "GIFSubImage.h"

// The background colour is the picture's draw colour if it has one, else clWindow when there is no
// global table, else the header's background colour.
TGIFFrameCompositor::TGIFFrameCompositor(TGIFPictureHost& AImage, TGIFCanvas& ACanvas,
                                         const TGIFRect& ARect, TGIFDrawFlags AOptions)
    : FImage(AImage), FCanvas(ACanvas), FRect(ARect), FOptions(AOptions) {
  if (AImage.GetDrawBackgroundColor() != clNone)
    FBackgroundColor = AImage.GetDrawBackgroundColor();
  else if (AImage.Header().ColorMap().Count() == 0)
    FBackgroundColor = clWindow;
  else
    FBackgroundColor = AImage.Header().BackgroundColor();

  // Scans every frame: buffers are needed only if some frame restores to background or previous,
  // or when the background is kept.
  bool restoreBackground = (AOptions & gdKeepBackground) != 0;
  bool restorePrevious = false;
  for (int i = 0; i < AImage.FrameCount(); ++i) {
    if (TGIFGraphicControlExtension* control = AImage.Frames(i).GraphicControlExtension()) {
      restoreBackground = restoreBackground || control->Disposal() == dmBackground;
      restorePrevious = restorePrevious || control->Disposal() == dmPrevious;
    }
  }
  const int width = ARect.Width();
  const int height = ARect.Height();
  const int bits = ACanvas.Bitmap().BitsPerPixel();
  const TGIFRect whole{0, 0, width, height};
  // Buffers of the canvas's size are the compositor's cost: each is made in
  // one pass, the frame buffer only once a frame needs it.
  auto copyOfCanvas = [&] {
    // The budget is charged before each copy is made, so a refused copy allocates nothing.
    TakeBuffer();
    // When ARect is the whole clip area, the canvas bitmap is copied whole. Otherwise only ARect's
    // part goes into a bitmap of its size.
    if (ARect == ACanvas.ClipRect()) return std::make_unique<TBitmap>(ACanvas.Bitmap());
    auto bitmap = std::make_unique<TBitmap>(width, height, bits);
    TGIFCanvas(*bitmap).CopyRect(whole, ACanvas.Bitmap(), ARect);
    return bitmap;
  };
  // The copy of what lay under the picture is needed only for transparent drawing. Opaque restores
  // fill with the background colour instead.
  if (restoreBackground && (AOptions & gdTransparent)) FBackground = copyOfCanvas();
  if (restoreBackground || restorePrevious) {
    FBackup = copyOfCanvas();
    FBackupCanvas = std::make_unique<TGIFCanvas>(*FBackup);
  }
}

void TGIFFrameCompositor::Paint(int AFrame, int ADisposal, int AOldDisposal) {
  TGIFSubImage& frame = FImage.Frames(AFrame);
  const bool tile = (FOptions & gdTile) != 0;
  const bool transparent = (FOptions & gdTransparent) != 0;
  // With no backup, nothing is restored, so each frame is drawn straight onto the canvas.
  if (!Buffered()) {
    frame.Draw(FCanvas, FRect, tile, transparent);
    return;
  }

  const TGIFRect whole = FBackupCanvas->ClipRect();
  TGIFCanvas* target = FBackupCanvas.get();
  TGIFRect targetRect = whole;
  const TBitmap* shown = FBackup.get();
  // A restore-to-previous frame is drawn somewhere other than the backup, so the backup keeps the
  // picture as it stood before this frame.
  if (ADisposal == dmPrevious) {
    if (AOldDisposal == dmBackground || AOldDisposal == dmPrevious) {
      // The canvas still shows the previous frame, which is to go: start
      // from the backup, leave the backup as it is.
      if (!FFrameBuffer) {
        TakeBuffer();
        FFrameBuffer = std::make_unique<TBitmap>(*FBackup);
        FFrameCanvas = std::make_unique<TGIFCanvas>(*FFrameBuffer);
      } else {
        FFrameCanvas->CopyRect(whole, *FBackup, whole);
      }
      target = FFrameCanvas.get();
      shown = FFrameBuffer.get();
    } else {
      // The canvas equals the backup; the backup stays as it is.
      target = &FCanvas;
      targetRect = FRect;
      shown = nullptr;
    }
  }
  // With the background kept, the first frame's area is cleared in the backup before it is drawn.
  if ((FOptions & gdKeepBackground) && AFrame == 0) RestoreArea(frame);
  frame.Draw(*target, targetRect, tile, transparent);
  // Restore-to-background: the canvas gets the picture with this frame, then the frame's area is
  // cleared in the backup alone, ready for the next frame.
  if (ADisposal == dmBackground) {
    if (shown) FCanvas.CopyRect(FRect, *shown, whole);
    RestoreArea(frame);
    if (shown) FCanvas.Changed();
    return;
  }
  if (shown) {
    FCanvas.CopyRect(FRect, *shown, whole);
    FCanvas.Changed();
  }
}

// Negative sizes count as 0. Each buffer joins FBuffersShare, so the charges add up until the
// compositor goes.
void TGIFFrameCompositor::TakeBuffer() {
  const int width = FRect.Width(), height = FRect.Height();
  FBuffersShare.Join(TGIFBudgetShare(FImage.Budget(),
                                     GIFBitmapBytes(static_cast<size_t>(std::max(width, 0)),
                                                    static_cast<size_t>(std::max(height, 0)),
                                                    FCanvas.Bitmap().BitsPerPixel()),
                                     [&] {
                                       return "Disposal copy of " + std::to_string(width) + " x " +
                                              std::to_string(height) + " pixels";
                                     }));
}

// Tiled example: a 100 x 100 screen, a 20 x 20 frame at (10, 10) and a backup 250 wide give areas
// at x = 10, 110 and 210. Tiling applies only when the screen is larger than the frame in both
// directions. Untiled, the frame's screen rectangle is scaled to the backup: with a 100-wide
// screen and a 200-wide backup, left 10 becomes 20.
void TGIFFrameCompositor::RestoreArea(TGIFSubImage& AFrame) {
  const int width = FBackup->Width();
  const int height = FBackup->Height();
  const int screenWidth = FImage.Header().Width();
  const int screenHeight = FImage.Header().Height();
  std::vector<TGIFRect> areas;
  if ((FOptions & gdTile) && screenWidth > AFrame.Width() && screenHeight > AFrame.Height()) {
    for (int y = AFrame.Top(); y < height; y += screenHeight)
      for (int x = AFrame.Left(); x < width; x += screenWidth)
        areas.push_back({x, y, x + AFrame.Width(), y + AFrame.Height()});
  } else {
    areas.push_back({MulDiv(AFrame.Left(), width, screenWidth),
                     MulDiv(AFrame.Top(), height, screenHeight),
                     MulDiv(AFrame.Left() + AFrame.Width(), width, screenWidth),
                     MulDiv(AFrame.Top() + AFrame.Height(), height, screenHeight)});
  }
  for (const TGIFRect& area : areas) {
    // Under transparent drawing, each area is restored from what lay under the picture; otherwise
    // it is filled with the background colour.
    if ((FOptions & gdTransparent) && FBackground)
      FBackupCanvas->CopyRect(area, *FBackground, area);
    else
      FBackupCanvas->FillRect(area, FBackgroundColor);
  }
}
