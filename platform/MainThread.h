// The main-thread queue: how worker threads hand work to the thread that owns
// the windows. Call blocks until the main thread has run the function; Post
// queues it in FIFO order. The host (the Qt bridge, or a test's wait loop)
// drains the queue with Process(). What a posted function raises goes to the
// failure handler its poster gave; only a function posted without one, to
// raise in the main thread on purpose, raises out of Process.
#pragma once

#include <chrono>
#include <exception>
#include <functional>

class TMainThread {
public:
  using TProc = std::function<void()>;
  // Told what a posted function raised (in the main thread).
  using TFailureProc = std::function<void(const std::exception_ptr& AError)>;

  static bool IsMainThread();
  // Makes the calling thread the main thread; the thread that ran static
  // initialisation is the main thread until then.
  static void SetMainThread();

  // Runs AProc in the main thread and waits for it; an exception it raises is
  // rethrown here. In the main thread AProc runs at once.
  static void Call(const TProc& AProc);
  // Queues AProc for the main thread. AOwner tags it so that Cancel can take
  // back what an object queued before it dies. AOnFailure, when given, is
  // told what AProc raises, which then goes no further.
  static void Post(TProc AProc, const void* AOwner = nullptr, TFailureProc AOnFailure = nullptr);
  static void Cancel(const void* AOwner);
  static bool HasPending(const void* AOwner);

  // Runs every queued item; answers whether any ran. Main thread only. What
  // an item raises goes to ARaised when given and still empty (a caller that
  // raises it itself once its wait is over), else to the item's failure
  // handler; an item without one raises it here, and the items after it
  // wait for the next call.
  static bool Process(std::exception_ptr* ARaised = nullptr);
  // Waits up to ATimeout for an item to arrive, then runs what is queued.
  static bool ProcessWait(std::chrono::milliseconds ATimeout,
                          std::exception_ptr* ARaised = nullptr);

  // The host's waker is called (from any thread) after each item is queued.
  static void SetWaker(TProc AWaker);
  // The host's message pump, run by PumpMessages.
  static void SetPumpHook(TProc AHook);
  static void PumpMessages();
};
