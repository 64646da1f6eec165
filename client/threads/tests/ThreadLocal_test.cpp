#include "threads/ThreadLocal.h"

#include <gtest/gtest.h>

#include <memory>
#include <thread>
#include <vector>

#include "platform/Exception.h"

namespace com::veloq {
namespace {

TEST(ThreadLocal, EachThreadSeesItsOwnPointer) {
  ThreadLocal<int> slot;
  EXPECT_EQ(slot.get(), nullptr);
  int mine = 1;
  slot.set(&mine);

  int theirs = 2;
  int* seenBeforeSet = &theirs;
  int* seenAfterSet = nullptr;
  std::thread([&] {
    seenBeforeSet = slot.get();
    slot.set(&theirs);
    seenAfterSet = slot.get();
  }).join();

  EXPECT_EQ(seenBeforeSet, nullptr);
  EXPECT_EQ(seenAfterSet, &theirs);
  EXPECT_EQ(slot.get(), &mine);
}

TEST(ThreadLocal, UntypedSlot) {
  ThreadLocal<void> slot;
  int value = 0;
  slot.set(&value);
  EXPECT_EQ(slot.get(), &value);
  slot.set(nullptr);
  EXPECT_EQ(slot.get(), nullptr);
}

// The process has a fixed number of keys: once they are used up, creating a
// slot fails with the library's own message, and deleting slots frees keys.
TEST(ThreadLocal, RunningOutOfKeysThrowsThreadException) {
  std::vector<std::unique_ptr<ThreadLocal<int>>> slots;
  std::string message;
  for (int i = 0; i < 100000 && message.empty(); ++i) {
    try {
      slots.push_back(std::make_unique<ThreadLocal<int>>());
    } catch (const ThreadException& e) {
      message = e.what();
    }
  }
  EXPECT_EQ(message, "ThreadLocal ctor: pthread_key_create() failed");
  ASSERT_FALSE(slots.empty());
  slots.pop_back();
  EXPECT_NO_THROW(ThreadLocal<int>());
}

}  // namespace
}  // namespace com::veloq
