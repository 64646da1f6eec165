/*
 * Tests an intrusive reference count and the smart pointer that drives it. Tracked reports its
 * destruction through a counter owned by the test, so the check still works once the object is
 * gone, and Labelled logs its count changes so that their order can be compared. The first tests
 * change the count by hand, the later ones leave that to IntrusivePtr. Objects come from new,
 * because the last decrement deletes them.
 */
#include "platform/RefCountedObject.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/IntrusivePtr.h"

namespace com::veloq {
namespace {

// Counts its deletions in a counter that outlives it.
class Tracked : public RefCountedObject {
 public:
  explicit Tracked(int* deletions) : deletions_(deletions) {}
  ~Tracked() override { ++*deletions_; }

 private:
  // The implicit copy constructor copies this pointer, so a copy adds to the same counter as its
  // original.
  int* deletions_;
};

TEST(RefCountedObject, LastDecrementDeletesExactlyOnce) {
  int deletions = 0;
  Tracked* object = new Tracked(&deletions);
  object->incrRefCount("first");
  object->incrRefCount("second");
  object->decrRefCount("second");
  EXPECT_EQ(deletions, 0);
  object->decrRefCount("first");
  EXPECT_EQ(deletions, 1);
}

TEST(RefCountedObject, CopyStartsUnreferenced) {
  int deletions = 0;
  Tracked* original = new Tracked(&deletions);
  original->incrRefCount("held");
  // original stands at 1 here. Had the copy taken that over, the two calls below would go 2, 1 and
  // leave it alive.
  Tracked* copy = new Tracked(*original);
  copy->incrRefCount("copy");
  copy->decrRefCount("copy");  // the copy's own count was 0, so this deletes it
  EXPECT_EQ(deletions, 1);
  original->decrRefCount("held");
  EXPECT_EQ(deletions, 2);
}

TEST(RefCountedObject, ReferencesFromManyThreads) {
  int deletions = 0;
  Tracked* object = new Tracked(&deletions);
  // Holds the count at 1 or more, so no worker can reach 0 and delete the object under the others.
  object->incrRefCount("main");
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([object] {
      for (int i = 0; i < 10000; ++i) {
        object->incrRefCount("worker");
        object->decrRefCount("worker");
      }
    });
  }
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(deletions, 0);
  // Deletes the object only if the 8 x 10000 pairs balanced out.
  object->decrRefCount("main");
  EXPECT_EQ(deletions, 1);
}

// Records the labels it is called with.
struct LabelLog {
  std::vector<std::string> calls;
};

class Labelled : public RefCountedObject {
 public:
  explicit Labelled(LabelLog* log) : log_(log) {}
  void incrRefCount(const char* label) override {
    log_->calls.push_back(std::string("+") + label);
    RefCountedObject::incrRefCount(label);
  }
  void decrRefCount(const char* label) override {
    // Logged before forwarding, since the base call may delete this object and log_ with it.
    log_->calls.push_back(std::string("-") + label);
    RefCountedObject::decrRefCount(label);
  }

 private:
  LabelLog* log_;
};

TEST(IntrusivePtr, TakesAndDropsUnderItsLabel) {
  LabelLog log;
  {
    IntrusivePtr<Labelled> defaultLabel(new Labelled(&log));
    IntrusivePtr<Labelled> worker(new Labelled(&log), "ThreadPool::Worker");
  }
  // Locals are destroyed in reverse order, so worker drops first.
  std::vector<std::string> expected = {"+IntrusivePtr", "+ThreadPool::Worker", "-ThreadPool::Worker", "-IntrusivePtr"};
  EXPECT_EQ(log.calls, expected);
}

TEST(IntrusivePtr, SwapExchangesTargetsAndLabelsTogether) {
  LabelLog log;
  Labelled* a = new Labelled(&log);
  Labelled* b = new Labelled(&log);
  {
    IntrusivePtr<Labelled> pa(a, "ExchangeRequest");
    IntrusivePtr<Labelled> pb(b, "ThreadPool::bareJob");
    pa.swap(pb);
    EXPECT_EQ(pa.get(), b);
    EXPECT_STREQ(pa.label(), "ThreadPool::bareJob");
    EXPECT_EQ(pb.get(), a);
    EXPECT_STREQ(pb.label(), "ExchangeRequest");
    // Leaves just the drops at scope end; pb goes first and now holds a.
    log.calls.clear();
  }
  // Each reference is dropped under the label it was taken with.
  std::vector<std::string> expected = {"-ExchangeRequest", "-ThreadPool::bareJob"};
  EXPECT_EQ(log.calls, expected);
}

TEST(IntrusivePtr, NullPointerDoesNothing) {
  IntrusivePtr<Tracked> empty;
  EXPECT_FALSE(empty);
  empty.reset();
  IntrusivePtr<Tracked> fromNull(static_cast<Tracked*>(nullptr), "label");
  IntrusivePtr<Tracked> copy(fromNull);
  EXPECT_EQ(copy, nullptr);
}

TEST(IntrusivePtr, CopiesMovesAndSelfAssignmentKeepTheTargetAlive) {
  int deletions = 0;
  IntrusivePtr<Tracked> first(new Tracked(&deletions));
  IntrusivePtr<Tracked>& alias = first;
  first = alias;  // self-assignment must not drop the only reference
  EXPECT_EQ(deletions, 0);
  {
    IntrusivePtr<Tracked> second(first);
    IntrusivePtr<Tracked> third(std::move(second));
    // A moved-from pointer must be empty, or its destructor would drop a reference that third now
    // owns.
    EXPECT_FALSE(second);
    EXPECT_EQ(third, first);
    first.reset();
    EXPECT_EQ(deletions, 0);  // third still holds it
  }
  EXPECT_EQ(deletions, 1);
}

}  // namespace
}  // namespace com::veloq
