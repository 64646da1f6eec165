/*
 * Checks how a Result, which is either done with a value or pending on a continuation, moves
 * through then, Defer and From until the work completes. The helper continuations wait a set
 * number of resumes and count their own destruction, so the tests can check both timing and
 * ownership. A holder resumes a pending result, takes the new result, and frees the old
 * continuation once it is no longer named. No scheduler is involved: the tests pass a null context
 * and do the resuming themselves.
 */
#include "execution/Continuation.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "execution/Executor.h"

namespace com::veloq::zavuvivivu {
namespace {

std::string text(BaseContinuation& c) {
  StringBuffer out;
  c.toString(out);
  // Built from data and size, so the buffer needs no terminator.
  return std::string(out.data, out.size);
}

// Waits `waits` resumes, then completes with value; counts its destruction.
template <typename T>
class Countdown : public Continuation<T> {
 public:
  Countdown(int waits, T value, int* destroyed, BaseContinuation::State state = BaseContinuation::BLOCKED)
      : waits_(waits), value_(value), destroyed_(destroyed), state_(state) {}
  ~Countdown() override { ++*destroyed_; }
  typename Continuation<T>::Result resume(Context*) override {
    // The counter is tested before it is lowered, so waits = 2 gives two pending resumes and
    // completes on the third: always waits + 1 resumes for a count of zero or more.
    if (waits_-- > 0) return this;
    return value_;
  }
  void toString(StringBuffer& out) override { out << "Countdown"; }
  BaseContinuation::State getState() override { return state_; }
  // Differs from the base default of true, so a wrapper that failed to forward the call would be
  // noticed.
  bool takeReadLock() override { return false; }

 private:
  int waits_;
  T value_;
  int* destroyed_;
  BaseContinuation::State state_;
};

class VoidCountdown : public Continuation<void> {
 public:
  VoidCountdown(int waits, int* destroyed) : waits_(waits), destroyed_(destroyed) {}
  ~VoidCountdown() override { ++*destroyed_; }
  Result resume(Context*) override {
    if (waits_-- > 0) return this;
    return {};
  }

 private:
  int waits_;
  int* destroyed_;
};

// Replaces itself once by a countdown that waits once more.
class Handover : public Continuation<int> {
 public:
  Handover(int* destroyed) : destroyed_(destroyed) {}
  ~Handover() override { ++*destroyed_; }
  // The returned continuation is a different one, so whoever resumed this object must free it and
  // go on with the new one. That one waits once and then yields 9.
  Result resume(Context*) override { return new Countdown<int>(1, 9, destroyed_); }

 private:
  int* destroyed_;
};

// Resumes a result to completion the way a holder does, counting resumes.
template <typename R>
R drive(R r, int* resumes) {
  while (!r.isDone()) {
    auto* c = r.continuation();
    // The new result replaces r before c is freed. A done result has a null continuation, so the
    // comparison below frees c both on completion and when it is replaced.
    r = c->resume(nullptr);
    ++*resumes;
    if (r.continuation() != c) delete c;
  }
  return r;
}

TEST(ContinuationTest, StateNamesFollowTheStateValues) {
  const struct {
    BaseContinuation::State state;
    const char* name;
  } cases[] = {{BaseContinuation::EMPTY, "EMPTY"},       {BaseContinuation::IDLE, "IDLE"},
               {BaseContinuation::RUNNABLE, "RUNNABLE"}, {BaseContinuation::RUNNING, "RUNNING"},
               {BaseContinuation::BLOCKED, "BLOCKED"},   {BaseContinuation::SUSPENDED, "SUSPENDED"}};
  for (const auto& c : cases) {
    EXPECT_STREQ(c.name, BaseContinuation::STATE_NAMES[c.state]);
    EXPECT_STREQ(c.name, BaseContinuation::stateName(c.state));
  }
  // A value with no name gives UNKNOWN instead of reading past the name table.
  EXPECT_STREQ("UNKNOWN", BaseContinuation::stateName(6));
}

TEST(ContinuationTest, BaseDefaultsLetTheWorkRunAtOnce) {
  int destroyed = 0;
  VoidCountdown c(0, &destroyed);
  EXPECT_TRUE(c.takeReadLock());
  EXPECT_EQ(BaseContinuation::RUNNABLE, c.getState());
  EXPECT_EQ("Continuation", text(c));
}

TEST(ContinuationTest, ResultsAreDoneOrPendingAndMixWithPairs) {
  Result<int> done = 5;
  EXPECT_TRUE(done.isDone());
  EXPECT_EQ(5, done.value());
  EXPECT_EQ(nullptr, done.first);

  int destroyed = 0;
  auto* c = new Countdown<int>(0, 1, &destroyed);
  Result<int> pending = c;
  EXPECT_FALSE(pending.isDone());
  EXPECT_EQ(c, pending.continuation());

  // The method-call path builds results as {continuation, value} pairs.
  std::pair<Continuation<int>*, int> asPair = pending;
  // Shows that a result can still be filled in as a pair: a null first means done, and second
  // holds the value.
  Continuation<int>::Result back{nullptr, 7};
  EXPECT_EQ(c, asPair.first);
  EXPECT_TRUE(back.isDone());
  EXPECT_EQ(7, back.second);
  // Results do not own their continuation, so the test frees it, although pending and asPair still
  // hold the pointer.
  delete c;

  Result<Executor*> nothing;
  EXPECT_TRUE(nothing.isDone());
  EXPECT_EQ(nullptr, nothing.value());
  Result<void> voidDone;
  EXPECT_TRUE(voidDone.isDone());
}

TEST(ContinuationTest, ThenRunsTheStepAtOnceOnADoneResult) {
  Result<int> done = 20;
  int calls = 0;
  // The work is already done, so the step runs inside then itself and no resume is needed: 20
  // becomes "21".
  Result<std::string> r = done.then([&](int v) -> Result<std::string> {
    ++calls;
    return std::to_string(v + 1);
  });
  EXPECT_EQ(1, calls);
  ASSERT_TRUE(r.isDone());
  EXPECT_EQ("21", r.value());
}

TEST(ContinuationTest, ThenDefersTheStepUntilThePendingWorkCompletes) {
  // Table: waits of the first part, whether the step itself suspends.
  const struct {
    int waits;
    bool stepSuspends;
    // One wait takes 2 resumes and three waits take 4, with the step run inside the last one. In
    // the third case two waits take 3 resumes, then the step's own countdown of one wait takes 2
    // more, which makes 5.
    int resumes;
  } cases[] = {{1, false, 2}, {3, false, 4}, {2, true, 5}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.waits);
    int destroyed = 0;
    int calls = 0;
    Result<int> pending = new Countdown<int>(c.waits, 4, &destroyed);
    Result<int> r = pending.then([&](int v) -> Result<int> {
      ++calls;
      if (c.stepSuspends) return new Countdown<int>(1, v * 10, &destroyed);
      return v * 10;
    });
    ASSERT_FALSE(r.isDone());
    EXPECT_EQ(0, calls);
    // The deferring continuation passes on the state and lock answer of the work it waits for, so
    // a scheduler sees that work's needs and not the base defaults.
    EXPECT_EQ(BaseContinuation::BLOCKED, r.continuation()->getState());
    EXPECT_FALSE(r.continuation()->takeReadLock());
    EXPECT_EQ("Defer(Countdown)", text(*r.continuation()));
    int resumes = 0;
    r = drive(r, &resumes);
    EXPECT_EQ(1, calls);
    EXPECT_EQ(40, r.value());
    EXPECT_EQ(c.resumes, resumes);
    EXPECT_EQ(c.stepSuspends ? 2 : 1, destroyed);  // every continuation freed once
  }
}

TEST(ContinuationTest, ThenOnVoidWorkRunsADeleter) {
  int destroyed = 0;
  auto owned = std::make_unique<int>(3);
  int* raw = owned.release();
  Result<void> pending = new VoidCountdown(2, &destroyed);
  // After release the step is the only owner of the int, so it must run exactly once: skipping it
  // would leak, running it twice would free it twice.
  Result<bool> r = pending.then([raw]() -> Result<bool> {
    delete raw;
    return true;
  });
  int resumes = 0;
  r = drive(r, &resumes);
  EXPECT_TRUE(r.value());
  EXPECT_EQ(3, resumes);
  EXPECT_EQ(1, destroyed);
}

// The step of a run may free what the finished work refers to (an
// instance whose interpreter state is the work): the work is gone first.
TEST(ContinuationTest, DeferFreesTheFinishedWorkBeforeItsStepRuns) {
  for (bool stepSuspends : {false, true}) {
    SCOPED_TRACE(stepSuspends);
    int destroyed = 0;
    // Stays -1 if the step never runs. Otherwise it records how many continuations were gone when
    // the step began; 1 means the finished countdown had already been freed.
    int seenByStep = -1;
    Result<int> pending = new Countdown<int>(1, 4, &destroyed);
    Result<int> r = pending.then([&](int v) -> Result<int> {
      seenByStep = destroyed;
      if (stepSuspends) return new Countdown<int>(1, v + 1, &destroyed);
      return v + 1;
    });
    int resumes = 0;
    r = drive(r, &resumes);
    EXPECT_EQ(5, r.value());
    EXPECT_EQ(1, seenByStep);
    EXPECT_EQ(stepSuspends ? 2 : 1, destroyed);  // every continuation freed once
  }
}

TEST(ContinuationTest, DeferAdoptsAReplacementContinuation) {
  int destroyed = 0;
  Result<int> pending = new Handover(&destroyed);
  // The first resume swaps the Handover for a countdown yielding 9, and the step must wait for
  // that value: 9 + 1 = 10. The deferring continuation frees the Handover, since drive sees only
  // the outer one.
  Result<int> r = pending.then([](int v) -> Result<int> { return v + 1; });
  int resumes = 0;
  r = drive(r, &resumes);
  EXPECT_EQ(10, r.value());
  EXPECT_EQ(2, destroyed);  // the handover and its replacement
}

// An executor continuation waiting for void work, as event processing uses.
class ExecFromVoid : public Continuation<Executor*>::From<Continuation<void>> {
 public:
  using From::From;
  void toString(StringBuffer& out) override {
    out << "ExecFromVoid(";
    // The base class prints the inner continuation's text, so the wrapper's name goes around it.
    From::toString(out);
    out << ")";
  }
};

TEST(ContinuationTest, FromForwardsToTheInnerContinuationAndConverts) {
  int destroyed = 0;
  auto* inner = new Countdown<int>(2, 6, &destroyed, BaseContinuation::SUSPENDED);
  Continuation<long>::From<Continuation<int>> from(inner);
  EXPECT_EQ(BaseContinuation::SUSPENDED, from.getState());
  EXPECT_FALSE(from.takeReadLock());
  EXPECT_EQ("Countdown", text(from));
  // While the inner work is pending, the wrapper returns itself and not the inner continuation, so
  // the holder keeps resuming the wrapper.
  EXPECT_EQ(&from, from.resume(nullptr).continuation());
  EXPECT_EQ(&from, from.resume(nullptr).continuation());
  Result<long> r = from.resume(nullptr);
  ASSERT_TRUE(r.isDone());
  EXPECT_EQ(6L, r.value());
  // On completion the inner continuation is freed and its pointer cleared, so the wrapper's
  // destructor does not free it a second time.
  EXPECT_EQ(nullptr, from.getInner());
  EXPECT_EQ(1, destroyed);

  ExecFromVoid exec(new VoidCountdown(0, &destroyed));
  EXPECT_EQ("ExecFromVoid(Continuation)", text(exec));
  Result<Executor*> e = exec.resume(nullptr);
  EXPECT_TRUE(e.isDone());
  // Void work has no value to convert, so the result is done with a null executor.
  EXPECT_EQ(nullptr, e.value());
  EXPECT_EQ(2, destroyed);
}

TEST(ContinuationTest, FromFreesAnUnfinishedInner) {
  int destroyed = 0;
  {
    ExecFromVoid exec(new VoidCountdown(5, &destroyed));
    // One resume of five waits leaves the inner work unfinished. The wrapper still owns it and
    // frees it when the block ends.
    EXPECT_EQ(&exec, exec.resume(nullptr).continuation());
  }
  EXPECT_EQ(1, destroyed);
}

}  // namespace
}  // namespace com::veloq::zavuvivivu
