/*
 * Checks the wrapper that waits for a method's pending work and writes its value into the caller's
 * slot. Each resume of the wrapper resumes the inner work: a replacement keeps the same wrapper
 * waiting, a value fills the slot and ends the wait, and an exception passes through. A scripted
 * piece of work plays these parts and counts its deletions, which shows who owns it at each step.
 */
#include "interpreter/MethodCallReturnValueContinuation.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "engineclient/StringBuffer.h"
#include "execution/Context.h"

namespace com::veloq::zavuvivivu {
namespace {

using ValueContinuation = Continuation<ZavuvivivuValue, void>;

// A method's pending work: replaces itself `left` - 1 times, then answers
// value, or throws with `fails`. Counts what its wrapper forwards to it.
class Work : public ValueContinuation {
 public:
  // Kept outside the work and shared by its replacements, so the counts outlive the objects.
  struct Seen {
    int notified = 0;
    int deleted = 0;
  };
  Work(int left, int64_t value, Seen& seen, bool fails = false)
      : left_(left), value_(value), seen_(seen), fails_(fails) {}
  ~Work() override { ++seen_.deleted; }

  void toString(StringBuffer& out) override { out << ("work" + std::to_string(left_)).c_str(); }
  void notifyExecutionFinished(Context&) override { ++seen_.notified; }
  bool takeReadLock() override { return false; }
  State getState() override { return BLOCKED; }
  Result resume(Context*) override {
    if (fails_) throw std::runtime_error("method failed");
    // The replacement shares the counters but not the failure flag. This object does not delete
    // itself; that is left to its holder.
    if (left_ > 1) return new Work(left_ - 1, value_, seen_);
    return Result(ZavuvivivuValue::fromInt(value_));
  }

 private:
  int left_;
  int64_t value_;
  Seen& seen_;
  bool fails_;
};

std::string textOf(BaseContinuation& c) {
  StringBuffer out;
  c.toString(out);
  return std::string(out.data, out.size);
}

TEST(MethodCallReturnValueContinuation, ShowsAndForwardsToItsInnerWork) {
  Work::Seen seen;
  ZavuvivivuValue slot;
  MethodCallReturnValueContinuation c(new Work(1, 0, seen), &slot);
  EXPECT_EQ("MethodCallReturnValueContinuation(work1)", textOf(c));
  // BLOCKED and the refused lock are the inner work's own answers, so the wrapper must be passing
  // them on.
  EXPECT_EQ(BaseContinuation::BLOCKED, c.getState());
  EXPECT_FALSE(c.takeReadLock());
  Context context("methodCallContinuationTest");
  c.notifyExecutionFinished(context);
  EXPECT_EQ(1, seen.notified);
}

TEST(MethodCallReturnValueContinuation, WaitsWhileTheWorkReplacesItselfThenFillsTheSlot) {
  Work::Seen seen;
  // The neighbours of the waiting slot are there to reveal a write to the wrong place, and -1
  // differs from the answer 42.
  ZavuvivivuValue slots[3] = {ZavuvivivuValue::fromInt(-1), ZavuvivivuValue::fromInt(-1),
                              ZavuvivivuValue::fromInt(-1)};
  // Three resumptions are needed: 3 becomes 2, 2 becomes 1, and the last one answers.
  auto* c = new MethodCallReturnValueContinuation(new Work(3, 42, seen), &slots[1]);

  for (const char* inner : {"work2", "work1"}) {
    ValueContinuation::Result r = c->resume(nullptr);
    ASSERT_FALSE(r.isDone());
    EXPECT_EQ(c, r.continuation()) << "the same wrapper keeps waiting";
    EXPECT_EQ(std::string("MethodCallReturnValueContinuation(") + inner + ")", textOf(*c));
    EXPECT_EQ(-1, slots[1].i);
  }
  EXPECT_EQ(2, seen.deleted) << "each replaced work goes";

  ValueContinuation::Result r = c->resume(nullptr);
  ASSERT_TRUE(r.isDone());
  EXPECT_EQ(42, r.value().i);
  EXPECT_EQ(42, slots[1].i) << "the value is in the waiting slot";
  EXPECT_EQ(-1, slots[0].i);
  EXPECT_EQ(-1, slots[2].i);
  // Two replaced works and the one that answered, which the wrapper deletes on finishing.
  EXPECT_EQ(3, seen.deleted);
  delete c;  // the holder deletes the finished wrapper
  EXPECT_EQ(3, seen.deleted) << "no inner work is left to delete twice";
}

TEST(MethodCallReturnValueContinuation, FailingWorkPropagatesAndLeavesTheSlot) {
  Work::Seen seen;
  ZavuvivivuValue slot = ZavuvivivuValue::fromInt(7);
  auto* c = new MethodCallReturnValueContinuation(new Work(1, 0, seen, true), &slot);
  EXPECT_THROW(c->resume(nullptr), std::runtime_error);
  // The exception leaves resume before anything is stored, so the old 7 stays.
  EXPECT_EQ(7, slot.i);
  delete c;  // the holder deletes it when resume throws, and the work with it
  EXPECT_EQ(1, seen.deleted);
}

}  // namespace
}  // namespace com::veloq::zavuvivivu
