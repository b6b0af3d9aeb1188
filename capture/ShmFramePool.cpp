// The frame buffer pool (see FramePool.h).
#include "ShmFramePool.h"

#include "CaptureDevice.h"

#include <algorithm>
#include <chrono>

// A slot pairs a buffer with its state: Free and listed in FreeSlots, Taken by the grab thread, or
// Out with a packet. A new slot starts Taken, so the caller of Add owns its buffer at once.
struct TShmFramePool::TSlot {
  enum class TState { Free, Taken, Out };
  std::unique_ptr<TShmFrameBuffer> Buffer;
  TState State = TState::Taken;
  // While the buffer is out: the pool outlives its buffers.
  std::shared_ptr<TCore> Keep;
};

// The pool and every slot that is out share this through Keep, so BufferFreed can still lock it
// after the pool object is destroyed.
struct TShmFramePool::TCore {
  mutable std::mutex Lock; // everything below
  std::condition_variable Returned;
  // Slots owns the buffers; FreeSlots only points into it, one entry for each Free slot.
  std::vector<std::unique_ptr<TSlot>> Slots;
  std::vector<TSlot*> FreeSlots;
  int Bound = 1;
  bool Interrupted = false;
  bool Closed = false;
  int64_t Bytes = 0; // of the buffers made and not yet destroyed
  std::shared_ptr<TPeak> Peak = std::make_shared<TPeak>();

  TSlot* SlotOf(const TShmFrameBuffer* ABuffer) const {
    for (const auto& slot : Slots)
      if (slot->Buffer.get() == ABuffer) return slot.get();
    return nullptr;
  }
  // Expects ASlot to be one of Slots, and takes its bytes off the running total.
  std::unique_ptr<TSlot> Remove(TSlot* ASlot) {
    const auto at = std::find_if(Slots.begin(), Slots.end(),
                                 [ASlot](const auto& AEntry) { return AEntry.get() == ASlot; });
    std::unique_ptr<TSlot> slot = std::move(*at);
    Slots.erase(at);
    Bytes -= static_cast<int64_t>(slot->Buffer->Image.Size());
    return slot;
  }
  // Runs after the push_back, so Slots.size() already counts the new buffer: a third 8 MB buffer
  // on top of 16 MB raises the peaks to 3 buffers and 24 MB if they were lower.
  void Added(const TShmFrameBuffer& ABuffer) {
    Bytes += static_cast<int64_t>(ABuffer.Image.Size());
    if (static_cast<int>(Slots.size()) > Peak->Buffers)
      Peak->Buffers = static_cast<int>(Slots.size());
    if (Bytes > Peak->Bytes) Peak->Bytes = Bytes;
  }
};

TShmFramePool::TShmFramePool() : FCore(std::make_shared<TCore>()) {}

TShmFramePool::~TShmFramePool() {
  Close(nullptr);
}

void TShmFramePool::SetBound(int ABound) {
  std::lock_guard lock(FCore->Lock);
  // Zero or a negative bound becomes 1, so the grab thread can always own one buffer.
  FCore->Bound = std::max(ABound, 1);
}

int TShmFramePool::Bound() const {
  std::lock_guard lock(FCore->Lock);
  return FCore->Bound;
}

TShmFramePool::TCounts TShmFramePool::Counts() const {
  std::lock_guard lock(FCore->Lock);
  const auto out = std::count_if(FCore->Slots.begin(), FCore->Slots.end(), [](const auto& ASlot) {
    return ASlot->State == TSlot::TState::Out;
  });
  return {static_cast<int>(FCore->Slots.size()), static_cast<int>(FCore->FreeSlots.size()),
          static_cast<int>(out)};
}

std::shared_ptr<const TShmFramePool::TPeak> TShmFramePool::Peak() const {
  std::lock_guard lock(FCore->Lock);
  return FCore->Peak;
}

bool TShmFramePool::CanGrow() const {
  std::lock_guard lock(FCore->Lock);
  // Slots counts buffers in every state, the ones out included, so buffers still held by the
  // reader use up the bound.
  return !FCore->Closed && static_cast<int>(FCore->Slots.size()) < FCore->Bound;
}

TShmFrameBuffer* TShmFramePool::TakeFree() {
  std::lock_guard lock(FCore->Lock);
  if (FCore->FreeSlots.empty()) return nullptr;
  // The most recently returned first: its pages are the likeliest in the caches.
  TSlot* slot = FCore->FreeSlots.back();
  FCore->FreeSlots.pop_back();
  slot->State = TSlot::TState::Taken;
  return slot->Buffer.get();
}

bool TShmFramePool::WaitForFree(int64_t ADeadline) {
  std::unique_lock lock(FCore->Lock);
  for (;;) {
    if (!FCore->FreeSlots.empty()) return true;
    const int64_t left = ADeadline - CaptureClock();
    if (FCore->Interrupted || left <= 0) return false;
    // The loop checks the free list again after each wake-up, whether it was spurious or a return,
    // and works out the time left, so the deadline holds. Interrupted ends the wait only while
    // nothing is free.
    FCore->Returned.wait_for(lock, std::chrono::microseconds(left));
  }
}

void TShmFramePool::Interrupt() {
  {
    std::lock_guard lock(FCore->Lock);
    FCore->Interrupted = true;
  }
  FCore->Returned.notify_all();
}

bool TShmFramePool::IsInterrupted() const {
  std::lock_guard lock(FCore->Lock);
  return FCore->Interrupted;
}

TShmFrameBuffer* TShmFramePool::Add(std::unique_ptr<TShmFrameBuffer> ABuffer) {
  auto slot = std::make_unique<TSlot>();
  slot->Buffer = std::move(ABuffer);
  TShmFrameBuffer* buffer = slot->Buffer.get();
  std::lock_guard lock(FCore->Lock);
  FCore->Slots.push_back(std::move(slot));
  FCore->Added(*buffer);
  return buffer;
}

void TShmFramePool::PutBack(TShmFrameBuffer* ABuffer) {
  {
    std::lock_guard lock(FCore->Lock);
    TSlot* slot = FCore->SlotOf(ABuffer);
    slot->State = TSlot::TState::Free;
    FCore->FreeSlots.push_back(slot);
  }
  FCore->Returned.notify_all();
}

AVBufferRef* TShmFramePool::HandOut(TShmFrameBuffer* ABuffer, int ASize) {
  TSlot* slot = nullptr;
  {
    std::lock_guard lock(FCore->Lock);
    slot = FCore->SlotOf(ABuffer);
    slot->State = TSlot::TState::Out;
    // The slot keeps the core alive until BufferFreed runs, so the packet may outlive the pool.
    slot->Keep = FCore;
  }
  // The reference covers the padding too, so the segment must be at least ASize plus the padding
  // long.
  AVBufferRef* reference =
      AV.av_buffer_create(ABuffer->Image.Data(), ASize + AV_INPUT_BUFFER_PADDING_SIZE,
                          &TShmFramePool::BufferFreed, slot, 0);
  if (reference) return reference;
  // Without a reference BufferFreed never runs, so the hold is dropped here and the buffer goes
  // back free.
  slot->Keep.reset();
  PutBack(ABuffer);
  return nullptr;
}

void TShmFramePool::BufferFreed(void* AOpaque, uint8_t*) noexcept {
  auto* slot = static_cast<TSlot*>(AOpaque);
  // Moving Keep out clears the slot's hold. The local copy keeps the core alive through the unlock
  // and the notify, even when it is the last one.
  const std::shared_ptr<TCore> core = std::move(slot->Keep);
  std::unique_ptr<TSlot> orphan; // destroyed with the lock released
  {
    std::lock_guard lock(core->Lock);
    if (core->Closed) {
      // After Close a returning buffer is not reused: its slot is removed and destroyed.
      orphan = core->Remove(slot);
    } else {
      slot->State = TSlot::TState::Free;
      core->FreeSlots.push_back(slot);
    }
  }
  core->Returned.notify_all();
}

void TShmFramePool::Close(const std::function<void(TShmFrameBuffer&)>& AEndServerSide) {
  // Buffers that are not out are moved here and destroyed on return, with the lock released.
  std::vector<std::unique_ptr<TSlot>> gone;
  {
    std::lock_guard lock(FCore->Lock);
    // The destructor's Close(nullptr) does nothing after an earlier Close.
    if (FCore->Closed) return;
    FCore->Closed = true;
    FCore->Interrupted = true;
    FCore->FreeSlots.clear();
    for (auto& slot : FCore->Slots) {
      // This runs for buffers that are out as well. Their slots stay in Slots, marked Out, until
      // BufferFreed removes them.
      if (AEndServerSide) AEndServerSide(*slot->Buffer);
      if (slot->State == TSlot::TState::Out) continue;
      FCore->Bytes -= static_cast<int64_t>(slot->Buffer->Image.Size());
      gone.push_back(std::move(slot));
    }
    // The moved-from entries are null; erasing them leaves only the slots that are out.
    std::erase(FCore->Slots, nullptr);
  }
  FCore->Returned.notify_all();
}
