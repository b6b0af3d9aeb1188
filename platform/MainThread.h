// The main-thread queue: how worker threads hand work to the thread that owns
// the windows. Call blocks until the main thread has run the function; Post
// queues it in FIFO order. The host (the Qt bridge, or a test's wait loop)
// drains the queue with Process(), which never raises: what a queued
// function raises goes to the one who queued it.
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
  // told what AProc raises; without it that is dropped.
  static void Post(TProc AProc, const void* AOwner = nullptr, TFailureProc AOnFailure = nullptr);
  static void Cancel(const void* AOwner);
  static bool HasPending(const void* AOwner);

  // Runs every queued item; answers whether any ran. Main thread only. What
  // an item raises never leaves it, for the host's event loop runs it: the
  // first exception goes to ARaised when given and still empty (a caller
  // that raises it itself once its wait is over), any other to the item's
  // failure handler.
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
