// The collector's hold on an embedded runtime's lock: nothing without a
// registered pair, and with one every token taken goes back once, on the
// thread that took it.
#include "execution/InterpreterLockScope.h"

#include <gtest/gtest.h>

#include <thread>

namespace com::veloq::zavuvivivu {
namespace {

// A runtime that hands out its token only while it runs.
struct FakeRuntime {
  static inline bool running = false;
  static inline int taken = 0;
  static inline int released = 0;
  static inline std::thread::id holder;
  static inline int token = 0;

  static void* take() {
    if (!running) return nullptr;
    ++taken;
    holder = std::this_thread::get_id();
    return &token;
  }
  static void release(void* given) {
    EXPECT_EQ(given, &token);
    EXPECT_EQ(holder, std::this_thread::get_id());
    ++released;
  }
};

const InterpreterLockScope::Hooks kFake{&FakeRuntime::take, &FakeRuntime::release};

TEST(InterpreterLockScope, TakesOnlyWhatARegisteredRunningRuntimeGivesAndGivesItBackOnce) {
  // Nothing registered yet in this program.
  {
    InterpreterLockScope scope;
    EXPECT_FALSE(scope.taken());
  }
  InterpreterLockScope::registerLock(&kFake);
  {
    InterpreterLockScope scope;  // registered, not running
    EXPECT_FALSE(scope.taken());
  }
  EXPECT_EQ(FakeRuntime::released, 0);
  FakeRuntime::running = true;
  {
    InterpreterLockScope scope;
    EXPECT_TRUE(scope.taken());
    EXPECT_EQ(FakeRuntime::released, 0);
  }
  EXPECT_EQ(FakeRuntime::taken, 1);
  EXPECT_EQ(FakeRuntime::released, 1);
  std::thread([] { InterpreterLockScope scope; }).join();
  EXPECT_EQ(FakeRuntime::released, 2);
  // The rest of the program's collections take nothing.
  FakeRuntime::running = false;
}

}  // namespace
}  // namespace com::veloq::zavuvivivu
