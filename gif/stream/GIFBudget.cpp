// A picture's budget of bytes (see GIFBudget.h).
#include "GIFBudget.h"

#include "GIFError.h"

size_t GIFBitmapBytes(size_t AWidth, size_t AHeight, int ABitsPerPixel) {
  // Each row is rounded up to 32 bits. A 10-pixel row at 8 bits takes (80 + 31) / 32 * 4 = 12
  // bytes.
  return (AWidth * static_cast<size_t>(ABitsPerPixel) + 31) / 32 * 4 * AHeight;
}

bool TGIFBudget::TryTake(size_t ABytes) {
  size_t used = FUsed.load();
  do {
    // Comparing against the remaining room avoids overflowing used + ABytes. A failed
    // compare_exchange_weak reloads used and tests again, so concurrent takes together stay within
    // the bound.
    if (ABytes > kGIFMaxPictureBytes - used) return false;
  } while (!FUsed.compare_exchange_weak(used, used + ABytes));
  return true;
}

void TGIFBudget::Refuse(const std::string& AWhat) {
  GIFError(AWhat + " exceeds what is left of the limit of " + std::to_string(kGIFMaxPictureBytes) +
           " bytes per picture");
}

TGIFBudgetShare::TGIFBudgetShare(TGIFBudgetShare&& AOther) noexcept
    : FBudget(std::move(AOther.FBudget)), FBytes(AOther.FBytes) {
  // The moved-from share is left with no budget and no bytes, so its destructor gives nothing
  // back.
  AOther.FBytes = 0;
}

TGIFBudgetShare& TGIFBudgetShare::operator=(TGIFBudgetShare&& AOther) noexcept {
  if (this != &AOther) {
    // This share's own bytes are given back before it takes over AOther's.
    Reset();
    FBudget = std::move(AOther.FBudget);
    FBytes = AOther.FBytes;
    AOther.FBytes = 0;
  }
  return *this;
}

void TGIFBudgetShare::Join(TGIFBudgetShare&& AOther) {
  if (!AOther.FBudget) return;
  if (!FBudget) {
    *this = std::move(AOther);
    return;
  }
  FBytes += AOther.FBytes;
  // AOther's bytes now belong to this share; dropping AOther's pointer without Give keeps them
  // counted once.
  AOther.FBudget.reset();
  AOther.FBytes = 0;
}

void TGIFBudgetShare::Reset() {
  if (FBudget) FBudget->Give(FBytes);
  FBudget.reset();
  FBytes = 0;
}
