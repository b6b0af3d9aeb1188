// Extension base, the label registry and the frame's extension list.
#include "GIFExtension.h"

#include <array>

#include "GIFAppExtensions.h"
#include "GIFError.h"
#include "GIFFrameBase.h"
#include "GIFGraphicControl.h"
#include "GIFMessages.h"
#include "GIFStreamIO.h"
#include "GIFTextExtensions.h"

// A class that need not look at its data answers itself, which ends the resolve loop in the list's
// load.
const TGIFExtensionClass* ResolveToSelf(const TGIFExtensionClass& ASelf, TGIFStream&) {
  return &ASelf;
}

const TGIFExtensionClass* FindExtensionClass(uint8_t ALabel) {
  static const std::array<const TGIFExtensionClass*, 4> registry = {
      &TGIFTextExtension::Class(), &TGIFGraphicControlExtension::Class(),
      &TGIFCommentExtension::Class(), &TGIFApplicationExtension::Class()};
  // Searched from last to first, so a later entry wins a shared label; an unknown label answers
  // null.
  for (auto it = registry.rbegin(); it != registry.rend(); ++it)
    if ((*it)->Label == ALabel) return *it;
  return nullptr;
}

TGIFExtension::TGIFExtension(TGIFFrameBase* AFrame)
    : TGIFItem(AFrame ? AFrame->Image() : nullptr), FFrame(AFrame) {}

// Writes only the introducer and the label; the body follows from whatever overrides this.
void TGIFExtension::SaveToStream(TGIFStream& AStream) {
  uint8_t bytes[2] = {kExtensionIntroducer, ExtensionLabel()};
  AStream.Write(bytes, sizeof(bytes));
}

void TGIFExtension::LoadFromStream(TGIFStream& AStream) {
  uint8_t bytes[2];
  ReadCheck(AStream, bytes, sizeof(bytes));
  if (bytes[0] != kExtensionIntroducer) GIFError(kMsgInvalidExtensionIntroducer);
  if (bytes[1] != ExtensionLabel()) GIFError(kMsgExtensionLabelMismatch);
}

TGIFExtensionList::TGIFExtensionList(TGIFFrameBase* AFrame)
    : TGIFList(AFrame ? AFrame->Image() : nullptr), FFrame(AFrame) {}

// Reads extensions up to an image separator or trailer and leaves the stream on that byte for the
// frame to read.
void TGIFExtensionList::LoadFromStream(TGIFStream& AStream) {
  int value = ReadByte(AStream);
  if (value == kEndOfStream) return;
  while (value != kImageSeparator && value != kTrailerByte) {
    if (value != kExtensionIntroducer) {
      ReportWarning(1, kMsgInvalidExtensionIntroducer);
      break;
    }
    // Resolving may read ahead, so the stream goes back here and then one byte further, onto the
    // introducer, which the extension's own load checks.
    int64_t position = AStream.Position();
    int label = ReadByte(AStream);
    const TGIFExtensionClass* extensionClass =
        label == kEndOfStream ? nullptr : FindExtensionClass(static_cast<uint8_t>(label));
    while (extensionClass) {
      const TGIFExtensionClass* resolved = extensionClass->ResolveClass(*extensionClass, AStream);
      if (resolved == extensionClass) break;
      extensionClass = resolved;
    }
    AStream.SetPosition(position);
    // An unknown label fails the whole load, not just this extension.
    if (!extensionClass) GIFError(kMsgUnknownExtension);

    AStream.Seek(-1, TSeekOrigin::soCurrent);
    // Counted before it is made: a frame may stand behind millions of them.
    if (FFrame) FFrame->KeepExtension(Count() + 1);
    std::unique_ptr<TGIFExtension> extension = extensionClass->Create(FFrame);
    extension->LoadFromStream(AStream);
    Add(std::move(extension));

    value = ReadByte(AStream);
    if (value == kEndOfStream) return;
  }
  // Steps back onto the separator, the trailer or the stray byte that ended the loop.
  AStream.Seek(-1, TSeekOrigin::soCurrent);
}
