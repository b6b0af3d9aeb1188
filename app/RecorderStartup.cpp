// The recorder's start and end (see RecorderStartup.h).
#include "RecorderStartup.h"

#include "GIFQtRegistration.h"
#include "QtMainThread.h"

#include <malloc.h>

namespace {

// Blocks from this size on are mapped on their own and given back to the
// system when freed. The C library would otherwise raise this bound to the
// largest block freed so far and serve the next recording's pictures from
// the heaps of its threads, whose free ends it gives back only beyond twice
// that bound (and malloc_trim not at all): each recording left pictures
// behind in every thread's heap, hundreds of megabytes after a few dozen.
constexpr int kOwnMappingBytes = 256 * 1024;

} // namespace

TRecorderStartup::TRecorderStartup() {
  mallopt(M_MMAP_THRESHOLD, kOwnMappingBytes);
  InstallQtMainThread();
  RegisterGIFQt();
}

TRecorderStartup::~TRecorderStartup() {
  UnregisterGIFQt();
  RemoveQtMainThread();
}
