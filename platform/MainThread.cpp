// The main-thread queue (see MainThread.h).
#include "MainThread.h"

#include <condition_variable>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <thread>

namespace {

// Shared by a blocked Call and the item it queued. Done and Error are written under the queue's
// lock by the main thread, and the shared_ptr keeps them alive for whichever side finishes last.
struct TCallState {
  bool Done = false;
  std::exception_ptr Error;
};

// One queued function. Owner is the tag that Cancel and HasPending match. Call queues its items
// with no owner, and Cancel returns at once for a null owner, so a waiting caller's item is never
// taken back.
struct TItem {
  TMainThread::TProc Proc;
  const void* Owner = nullptr;
  TMainThread::TFailureProc OnFailure;
};

struct TQueue {
  std::mutex Lock;
  std::condition_variable Arrived;
  std::condition_variable Finished;
  std::deque<TItem> Items;
  // This is set the first time Queue() runs, which is why kMainIdTaken below forces that to happen
  // at static initialisation.
  std::thread::id MainId = std::this_thread::get_id();
  TMainThread::TProc Waker;
  TMainThread::TProc PumpHook;
};

TQueue& Queue() {
  static TQueue queue;
  return queue;
}

// Taken at static initialisation, which runs in the program's main thread.
[[maybe_unused]] const bool kMainIdTaken = (Queue(), true);

// The waker is copied under the lock and run outside it. Otherwise a waker that posts, or that
// sets the waker, would lock the non-recursive mutex a second time.
void Wake() {
  TMainThread::TProc waker;
  {
    std::lock_guard lock(Queue().Lock);
    waker = Queue().Waker;
  }
  if (waker) waker();
}

} // namespace

bool TMainThread::IsMainThread() {
  std::lock_guard lock(Queue().Lock);
  return Queue().MainId == std::this_thread::get_id();
}

void TMainThread::SetMainThread() {
  std::lock_guard lock(Queue().Lock);
  Queue().MainId = std::this_thread::get_id();
}

void TMainThread::Call(const TProc& AProc) {
  if (IsMainThread()) {
    AProc();
    return;
  }
  auto state = std::make_shared<TCallState>();
  auto& q = Queue();
  {
    std::lock_guard lock(q.Lock);
    // AProc is captured by reference. This holds only because Call does not return until Done is
    // set, and Done is set after AProc has run.
    q.Items.push_back({[state, &AProc, &q] {
                         std::exception_ptr error;
                         try {
                           AProc();
                         } catch (...) {
                           error = std::current_exception();
                         }
                         // The lock is taken only after AProc has finished. Process runs items
                         // without the lock, so AProc may itself post or call.
                         std::lock_guard doneLock(q.Lock);
                         state->Error = error;
                         state->Done = true;
                         q.Finished.notify_all();
                       },
                       nullptr, nullptr});
  }
  q.Arrived.notify_all();
  Wake();
  std::unique_lock lock(q.Lock);
  // The predicate covers a spurious wakeup and covers Done being set before this wait began.
  q.Finished.wait(lock, [&] { return state->Done; });
  if (state->Error) std::rethrow_exception(state->Error);
}

void TMainThread::Post(TProc AProc, const void* AOwner, TFailureProc AOnFailure) {
  auto& q = Queue();
  {
    std::lock_guard lock(q.Lock);
    q.Items.push_back({std::move(AProc), AOwner, std::move(AOnFailure)});
  }
  q.Arrived.notify_all();
  Wake();
}

void TMainThread::Cancel(const void* AOwner) {
  if (!AOwner) return;
  auto& q = Queue();
  std::lock_guard lock(q.Lock);
  std::erase_if(q.Items, [AOwner](const TItem& item) { return item.Owner == AOwner; });
}

bool TMainThread::HasPending(const void* AOwner) {
  auto& q = Queue();
  std::lock_guard lock(q.Lock);
  for (const auto& item : q.Items)
    if (item.Owner == AOwner) return true;
  return false;
}

bool TMainThread::Process(std::exception_ptr* ARaised) {
  auto& q = Queue();
  bool ran = false;
  for (;;) {
    TItem item;
    {
      std::lock_guard lock(q.Lock);
      if (q.Items.empty()) return ran;
      // The item is taken out and the lock released before it runs. Items it posts are therefore
      // picked up by this same loop, which ends only when the queue is empty.
      item = std::move(q.Items.front());
      q.Items.pop_front();
    }
    ran = true;
    try {
      item.Proc();
    } catch (...) {
      // Only the first exception goes to ARaised. After that, each one goes to its item's handler,
      // or is rethrown here, which leaves the remaining items queued.
      if (ARaised && !*ARaised) {
        *ARaised = std::current_exception();
      } else if (item.OnFailure) {
        try {
          item.OnFailure(std::current_exception());
        } catch (...) {
          // A failure handler that fails leaves nothing more to tell.
        }
      } else {
        throw;
      }
    }
  }
}

bool TMainThread::ProcessWait(std::chrono::milliseconds ATimeout, std::exception_ptr* ARaised) {
  auto& q = Queue();
  {
    std::unique_lock lock(q.Lock);
    // This returns at once when items are already waiting. Process then runs either way and
    // answers false if none arrived within ATimeout.
    q.Arrived.wait_for(lock, ATimeout, [&] { return !q.Items.empty(); });
  }
  return Process(ARaised);
}

void TMainThread::SetWaker(TProc AWaker) {
  std::lock_guard lock(Queue().Lock);
  Queue().Waker = std::move(AWaker);
}

void TMainThread::SetPumpHook(TProc AHook) {
  std::lock_guard lock(Queue().Lock);
  Queue().PumpHook = std::move(AHook);
}

void TMainThread::PumpMessages() {
  TProc hook;
  {
    std::lock_guard lock(Queue().Lock);
    hook = Queue().PumpHook;
  }
  if (hook) hook();
}
