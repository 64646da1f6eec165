/*
 * Checks the call stack's bookkeeping: push and pop return the new depth, reads past the depth
 * give 0, and calls beyond the fixed capacity change the depth without being stored. The last test
 * covers the reference count that lets a reader outlive the owner.
 */
#include <gtest/gtest.h>

#include "execution/CallStack.h"
#include "platform/IntrusivePtr.h"

namespace com::veloq::zavuvivivu {
namespace {

TEST(CallStackTest, PushesAndPopsOutermostFirst) {
  IntrusivePtr<CallStack> stack(new CallStack(), "test");
  EXPECT_EQ(0u, stack->depth());
  EXPECT_EQ(0u, stack->pop()) << "popping an empty stack changes nothing";
  EXPECT_EQ(1u, stack->push(11));
  EXPECT_EQ(2u, stack->push(12));
  EXPECT_EQ(11u, stack->at(0));
  EXPECT_EQ(12u, stack->at(1));
  EXPECT_EQ(0u, stack->at(2)) << "nothing beyond the depth";
  EXPECT_FALSE(stack->startWith(13)) << "only an empty stack is started";
  EXPECT_EQ(1u, stack->pop());
  // The popped entry must no longer be readable, although its slot lies within the capacity.
  EXPECT_EQ(0u, stack->at(1));
  stack->truncate(5);
  EXPECT_EQ(1u, stack->depth()) << "truncating never deepens";
  stack->truncate(0);
  EXPECT_TRUE(stack->startWith(14));
  EXPECT_EQ(14u, stack->at(0));
}

// Recursion deeper than the block: the calls beyond it are counted, so the
// pops match, but nothing is written outside the entries.
TEST(CallStackTest, CallsBeyondTheCapacityAreCountedNotStored) {
  IntrusivePtr<CallStack> stack(new CallStack(), "test");
  const uint32_t extra = 1000;
  // Pushing i + 1 makes entry k hold k + 1, so the last stored entry equals kCapacity and no
  // pushed value can be confused with the 0 that stands for no entry.
  for (uint32_t i = 0; i < CallStack::kCapacity + extra; ++i) stack->push(i + 1);
  EXPECT_EQ(CallStack::kCapacity + extra, stack->depth());
  EXPECT_EQ(CallStack::kCapacity, stack->storedDepth());
  EXPECT_EQ(CallStack::kCapacity, stack->at(CallStack::kCapacity - 1));
  EXPECT_EQ(0u, stack->at(CallStack::kCapacity));
  // These pops only undo the 1000 counted calls and must not touch a stored entry.
  for (uint32_t i = 0; i < extra; ++i) stack->pop();
  EXPECT_EQ(CallStack::kCapacity, stack->depth());
  EXPECT_EQ(CallStack::kCapacity, stack->at(CallStack::kCapacity - 1)) << "the stored top survives the uncounted pops";
  EXPECT_EQ(CallStack::kCapacity - 1, stack->pop());
  EXPECT_EQ(0u, stack->at(CallStack::kCapacity - 1));
}

// A reader's reference keeps the block alive after its context let go.
TEST(CallStackTest, AReaderKeepsAReleasedStackAlive) {
  auto* stack = new CallStack();
  stack->incrRefCount("Context::callstack");
  stack->push(5);
  // The reader takes its own reference before the context's is dropped; the other way round, the
  // block could be freed before the reader got hold of it.
  IntrusivePtr<CallStack> reader(stack, "Profiler::takeSample");
  stack->decrRefCount("Context::callstack");
  EXPECT_EQ(1u, reader->depth());
  EXPECT_EQ(5u, reader->at(0));
}

}  // namespace
}  // namespace com::veloq::zavuvivivu
