// A picture's budget of bytes: what its frames, their renderings, its
// composed bitmap and its painters' disposal copies keep together. A few
// bytes of a file may claim gigabytes of frames, each larger than its data;
// what would pass the budget is refused by name before it is allocated.
// Shares are taken and given back from the painters' threads as well, and
// keep the budget alive: a painter that outlives its picture still holds
// its disposal copies.
#pragma once

#include <atomic>
#include <cstddef>
#include <memory>
#include <string>

// 256 MiB: four frames of the largest size a frame may have, kept as their
// pixels alone; two with the renderings drawing keeps of them; a composed
// 8192 x 8192 picture alone; 592,572 one-pixel frames with a graphic
// control extension each.
#ifndef VEXMORA_GIF_MAX_PICTURE_BYTES
#define VEXMORA_GIF_MAX_PICTURE_BYTES (size_t{1} << 28)
#endif
inline constexpr size_t kGIFMaxPictureBytes = VEXMORA_GIF_MAX_PICTURE_BYTES;

// What a frame read keeps beside its pixels, counted while it is kept: the
// frame itself (its descriptor, colour map, lists and shares of the
// budget, the least its pixels take from the allocator and its place in
// the picture's list; 346 bytes measured), and each extension read in
// front of it (its object and its place in the frame's list; 65 to 80
// bytes measured). A one-pixel frame with its graphic control extension,
// 23 bytes of a file, keeps about 420 bytes: counted at nothing, 30
// million of them would pass the budget.
inline constexpr size_t kGIFFrameBytes = 352;
inline constexpr size_t kGIFExtensionBytes = 96;

// The bytes of an 8-bit bitmap (rows padded to four bytes) of AWidth x
// AHeight, and of a 1-bit and a 32-bit one.
size_t GIFBitmapBytes(size_t AWidth, size_t AHeight, int ABitsPerPixel);

class TGIFBudget {
public:
  // Takes ABytes; raises GIFException("AWhat() exceeds what is left of the
  // limit of N bytes per picture") when they do not fit, taking nothing.
  // AWhat names what asked, and is called only then.
  template <class TWhat> void Take(size_t ABytes, const TWhat& AWhat) {
    if (!TryTake(ABytes)) Refuse(AWhat());
  }
  void Give(size_t ABytes) { FUsed.fetch_sub(ABytes); }
  size_t Used() const { return FUsed.load(); }

private:
  bool TryTake(size_t ABytes);
  [[noreturn]] static void Refuse(const std::string& AWhat);

  std::atomic<size_t> FUsed{0};
};

// Bytes taken from a budget by what keeps them, given back when it goes or
// is reset. Moves, never copies.
class TGIFBudgetShare {
public:
  TGIFBudgetShare() = default;
  // Takes ABytes of ABudget (none: nothing is counted), as Take does.
  template <class TWhat>
  TGIFBudgetShare(std::shared_ptr<TGIFBudget> ABudget, size_t ABytes, const TWhat& AWhat) {
    if (!ABudget) return;
    ABudget->Take(ABytes, AWhat);
    FBudget = std::move(ABudget);
    FBytes = ABytes;
  }
  ~TGIFBudgetShare() { Reset(); }
  TGIFBudgetShare(TGIFBudgetShare&& AOther) noexcept;
  TGIFBudgetShare& operator=(TGIFBudgetShare&& AOther) noexcept;
  TGIFBudgetShare(const TGIFBudgetShare&) = delete;
  TGIFBudgetShare& operator=(const TGIFBudgetShare&) = delete;

  size_t Bytes() const { return FBytes; }
  // Takes over AOther's bytes (of the same budget) on top of its own.
  void Join(TGIFBudgetShare&& AOther);
  void Reset();

private:
  std::shared_ptr<TGIFBudget> FBudget;
  size_t FBytes = 0;
};
