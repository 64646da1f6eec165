/*
 * Exercises the slot and its scoped holder across threads: a withdrawn object must have no holder
 * left by the time reset() or set() returns. Semaphores bring holders to a known point before the
 * writer starts, and release them afterwards. The writer may reach the slot before or after that
 * release, and the expectations hold in either order.
 */
#include "threads/ThreadRefCountPtr.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "threads/Semaphore.h"

namespace com::veloq {
namespace {

TEST(ThreadRefCountPtr, ResetWaitsForEveryHolder) {
  int object = 1;
  ThreadRefCountPtr<int> slot(&object);
  Semaphore held(0), release(0);
  std::atomic<int> stillHolding{0};
  auto reader = [&] {
    AutoThreadRefCountPtr<int> r(slot);
    EXPECT_EQ(r.get(), &object);
    stillHolding.fetch_add(1);
    held.post();
    release.wait();
    // Runs before r is destroyed, so once reset() has returned with both holders gone the count
    // must already be 0.
    stillHolding.fetch_sub(1);
  };
  std::thread a(reader), b(reader);
  // One wait per reader, so both hold the object before the resetter starts.
  held.wait();
  held.wait();
  std::atomic<int*> result{nullptr};
  std::thread resetter([&] {
    int* r = slot.reset();
    EXPECT_EQ(stillHolding.load(), 0);
    result = r;
  });
  release.post();
  release.post();
  resetter.join();
  a.join();
  b.join();
  EXPECT_EQ(result.load(), &object);
  AutoThreadRefCountPtr<int> after(slot);
  EXPECT_EQ(after.get(), nullptr);
  EXPECT_EQ(slot.reset(), nullptr);
}

TEST(ThreadRefCountPtr, ReaderDuringSetObtainsTheNewObject) {
  int oldObject = 1, newObject = 2;
  ThreadRefCountPtr<int> slot(&oldObject);
  Semaphore holding(0), release(0);
  // A holder of the old object keeps set() in its replacing state.
  std::thread holder([&] {
    AutoThreadRefCountPtr<int> r(slot);
    holding.post();
    release.wait();
  });
  holding.wait();
  std::thread setter([&] { slot.set(&newObject); });
  // Once the old object is withdrawn, a new reader waits for the new one.
  std::atomic<int*> seen{nullptr};
  std::thread reader([&] {
    // A pass that still gets the old object drops it and tries again. Any other value ends the
    // loop, so a null seen between the two objects would fail the final check.
    for (;;) {
      AutoThreadRefCountPtr<int> r(slot);
      if (r.get() != &oldObject) {
        seen = r.get();
        return;
      }
    }
  });
  release.post();
  holder.join();
  setter.join();
  reader.join();
  EXPECT_EQ(seen.load(), &newObject);
}

TEST(ThreadRefCountPtr, SetOfTheSameObjectStillWithdrawsItFirst) {
  int object = 1;
  ThreadRefCountPtr<int> slot(&object);
  Semaphore holding(0), release(0);
  std::atomic<bool> setDone{false};
  std::thread holder([&] {
    AutoThreadRefCountPtr<int> r(slot);
    holding.post();
    release.wait();
    // Checked while r is still in scope, when set() cannot have returned yet.
    EXPECT_FALSE(setDone.load());
  });
  holding.wait();
  std::thread setter([&] {
    slot.set(&object);
    setDone = true;
  });
  release.post();
  holder.join();
  setter.join();
  EXPECT_TRUE(setDone.load());
  AutoThreadRefCountPtr<int> r(slot);
  EXPECT_EQ(r.get(), &object);
}

TEST(ThreadRefCountPtr, EmptySlotAndHeldNull) {
  ThreadRefCountPtr<int> empty;
  {
    AutoThreadRefCountPtr<int> r(empty);
    EXPECT_EQ(r.get(), nullptr);
  }
  empty.set(nullptr);
  {
    AutoThreadRefCountPtr<int> r(empty);
    EXPECT_EQ(r.get(), nullptr);
  }
  EXPECT_EQ(empty.reset(), nullptr);
}

}  // namespace
}  // namespace com::veloq
