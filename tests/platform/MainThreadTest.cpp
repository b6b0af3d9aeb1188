// The main-thread queue: blocking calls, FIFO posts, cancelling, rethrowing.
#include "MainThread.h"
#include "WaitUntil.h"

#include <gtest/gtest.h>

#include <atomic>
#include <exception>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

using namespace std::chrono_literals;

TEST(MainThread, CallFromMainThreadRunsAtOnce) {
  ASSERT_TRUE(TMainThread::IsMainThread());
  int ran = 0;
  TMainThread::Call([&] { ++ran; });
  EXPECT_EQ(ran, 1);
}

TEST(MainThread, CallFromWorkerWaitsForProcessAndRethrows) {
  std::atomic<int> stage{0};
  std::string caught;
  std::thread worker([&] {
    TMainThread::Call([&] { stage = 1; });
    stage = 2;
    try {
      TMainThread::Call([] { throw std::runtime_error("boom"); });
    } catch (const std::runtime_error& e) {
      caught = e.what();
    }
    stage = 3;
  });
  const bool done = WaitUntil([&] { return stage == 3; }, TWaitMode::ServiceMainThread);
  worker.join();
  ASSERT_TRUE(done);
  EXPECT_EQ(caught, "boom");
}

TEST(MainThread, PostsRunInOrderAndCancelTakesBackAnOwnersItems) {
  std::vector<int> order;
  int owner = 0;
  std::thread worker([&] {
    for (int i = 0; i < 5; ++i)
      TMainThread::Post([&order, i] { order.push_back(i); });
    TMainThread::Post([&order] { order.push_back(99); }, &owner);
  });
  worker.join();
  EXPECT_TRUE(TMainThread::HasPending(&owner));
  TMainThread::Cancel(&owner);
  EXPECT_FALSE(TMainThread::HasPending(&owner));
  TMainThread::Process();
  EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3, 4}));
}

namespace {
std::string TextOf(const std::exception_ptr& AError) {
  try {
    std::rethrow_exception(AError);
  } catch (const std::exception& e) {
    return e.what();
  }
}
} // namespace

// The host's event loop runs the queue (Qt's must never be unwound): what a
// posted function raises goes to the failure handler its poster gave, and
// the items after it still run. One posted without a handler raises in the
// main thread, as its poster meant.
TEST(MainThread, WhatAPostedFunctionRaisesGoesToItsPostersHandler) {
  std::vector<std::string> failures;
  std::vector<int> order;
  std::thread worker([&] {
    TMainThread::Post(
        [] { throw std::runtime_error("boom"); }, nullptr,
        [&](const std::exception_ptr& AError) { failures.push_back(TextOf(AError)); });
    TMainThread::Post([&order] { order.push_back(1); });
    TMainThread::Post([] { throw std::runtime_error("raised on purpose"); });
    TMainThread::Post([&order] { order.push_back(2); });
  });
  worker.join();
  EXPECT_THROW(TMainThread::Process(), std::runtime_error);
  EXPECT_EQ(failures, (std::vector<std::string>{"boom"}));
  EXPECT_EQ(order, (std::vector<int>{1}));
  EXPECT_TRUE(TMainThread::Process());
  EXPECT_EQ(order, (std::vector<int>{1, 2}));
}

// A wait in the main thread that raises what it met itself (the engine's
// Stop) takes the first failure; the others go to their posters.
TEST(MainThread, AWaitThatRaisesItselfTakesTheFirstFailure) {
  std::vector<std::string> failures;
  const auto note = [&](const std::exception_ptr& AError) { failures.push_back(TextOf(AError)); };
  std::thread worker([&] {
    TMainThread::Post([] { throw std::runtime_error("first"); }, nullptr, note);
    TMainThread::Post([] { throw std::runtime_error("second"); }, nullptr, note);
  });
  worker.join();
  std::exception_ptr raised;
  EXPECT_NO_THROW(TMainThread::ProcessWait(0ms, &raised));
  ASSERT_TRUE(raised);
  EXPECT_EQ(TextOf(raised), "first");
  EXPECT_EQ(failures, (std::vector<std::string>{"second"}));
}

TEST(MainThread, WakerAndPumpHookAreCalled) {
  std::atomic<int> wakes{0};
  TMainThread::SetWaker([&] { ++wakes; });
  TMainThread::Post([] {});
  TMainThread::SetWaker(nullptr);
  EXPECT_EQ(wakes, 1);
  TMainThread::Process();

  int pumped = 0;
  TMainThread::SetPumpHook([&] { ++pumped; });
  TMainThread::PumpMessages();
  TMainThread::SetPumpHook(nullptr);
  TMainThread::PumpMessages(); // no hook: returns at once
  EXPECT_EQ(pumped, 1);
}
