/*
 * Runs small trees of routed events through Context::runExecutor and compares the order of their
 * steps with an expected trace. Each event appends its name to a trace shared by the fixture,
 * routes its children through injectFastTrackEvent, and may then throw, suspend or ask for a
 * postexecute. The tests also compare the engine's static counters before and after a run, to show
 * that each routed event was counted and that none stays open. A suspended run comes back as a
 * continuation, which the test must resume until nothing is left.
 */
#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "execution/Context.h"
#include "execution/ContextContinuations.h"
#include "execution/Executor.h"
#include "testsupport/LogLineRecorder.h"
#include "runtime/ZavuvivivuException.h"

namespace com::veloq::zavuvivivu {
namespace {

using Trace = std::vector<std::string>;

// Waits once, then finishes with its event as the one whose postexecute
// is due.
class OnceWaiting : public Continuation<Executor*> {
 public:
  explicit OnceWaiting(Executor* event, Trace& trace) : event_(event), trace_(trace) {}
  Result resume(Context*) override {
    if (!waited_) {
      waited_ = true;
      return this;
    }
    // Reached on the second resume; handing back the event rather than null is what makes its
    // postexecute run, here after the children it routed before waiting.
    trace_.push_back("resumed");
    return event_;
  }
  void toString(StringBuffer& out) override { out << "once waiting"; }

 private:
  Executor* event_;
  Trace& trace_;
  bool waited_ = false;
};

// A routed event as the test describes it: it records its steps, routes
// its children when it runs and its post-children in its postexecute
// (which it asks for when it has any), and may wait or throw.
class TraceEvent : public NotPersistentExecutor {
 public:
  enum Mode { kPlain, kWaits, kThrowsStd, kThrowsZavuvivivu };
  TraceEvent(Trace& trace, std::string name, Mode mode = kPlain) : trace_(trace), name_(std::move(name)), mode_(mode) {}

  std::vector<Executor*> children;
  std::vector<Executor*> postChildren;
  // Kept only to compare addresses: which pile was current while this event executed.
  const Pile* pileSeen = nullptr;

  ExecResult execute(Context* context) override {
    trace_.push_back(name_);
    pileSeen = &context->getCurrentPile();
    // Children are routed before the throw or the wait below, so they are already queued when
    // either happens.
    for (Executor* child : children) context->injectFastTrackEvent(child);
    if (mode_ == kThrowsStd) throw std::runtime_error("routed failure");
    if (mode_ == kThrowsZavuvivivu) throw ZavuvivivuException("routed failure", "IllegalStateException");
    if (mode_ == kWaits) return static_cast<Continuation<Executor*>*>(new OnceWaiting(this, trace_));
    // Returning the event itself requests its postexecute; null means it is finished. A leaf such
    // as C therefore leaves no ".post" in the trace.
    return postChildren.empty() ? nullptr : this;
  }
  ExecResult postexecute(Context* context) override {
    trace_.push_back(name_ + ".post");
    for (Executor* child : postChildren) context->injectFastTrackEvent(child);
    return {};
  }
  void toString(StringBuffer& out) override { out << "trace event"; }

 private:
  Trace& trace_;
  std::string name_;
  Mode mode_;
};

// Owns every event until the test ends, so running one must not delete it. Events hold a reference
// to the trace, which is declared before them and so outlives them.
class FastTrackTest : public ::testing::Test {
 protected:
  TraceEvent* event(const std::string& name, TraceEvent::Mode mode = TraceEvent::kPlain) {
    events_.push_back(std::make_unique<TraceEvent>(trace, name, mode));
    return events_.back().get();
  }
  // Resumes what runExecutor handed back the way its holder does.
  void resumeToEnd(Continuation<Executor*>* pending) {
    while (pending != nullptr) {
      Continuation<Executor*>::Result r = pending->resume(&context);
      // A continuation that returns itself is still waiting and must be kept; with any other
      // result it is done with and is deleted here, so callers must not touch it afterwards.
      if (r.continuation() != pending) delete pending;
      pending = r.continuation();
    }
  }

  Context context{"fast track"};
  Trace trace;

 private:
  std::vector<std::unique_ptr<TraceEvent>> events_;
};

TEST_F(FastTrackTest, RoutedEventsRunDepthFirstEachBeforeItsPostexecute) {
  TraceEvent* x = event("X");
  TraceEvent* a = event("A");
  TraceEvent* b = event("B");
  a->children = {event("C")};
  a->postChildren = {event("D")};
  x->children = {a, b};
  x->postChildren = {event("E")};
  // These counters are static, shared by all contexts, so only differences from a starting value
  // mean anything.
  const uint64_t tracked = Context::eventsFastTracked();
  const uint64_t open = Context::fastTrackQSize();

  EXPECT_EQ(nullptr, context.runExecutor(x));
  EXPECT_EQ((Trace{"X", "A", "C", "A.post", "D", "B", "X.post", "E"}), trace);
  // A, B, C, D and E were routed; X was handed to runExecutor directly and does not count.
  EXPECT_EQ(tracked + 5, Context::eventsFastTracked());
  EXPECT_EQ(open, Context::fastTrackQSize());
  EXPECT_EQ(0u, context.getFastTrackQueue().count());
  // Each routed event allocates from a pile of its own.
  EXPECT_NE(x->pileSeen, a->pileSeen);
  // After the run the context is back on the pile that X used.
  EXPECT_EQ(x->pileSeen, &context.getCurrentPile());
}

TEST_F(FastTrackTest, ARoutedEventThatThrowsIsLoggedAndTheNextOneRuns) {
  struct Case {
    TraceEvent::Mode mode;
    const char* logged;
  };
  for (const Case& c : {Case{TraceEvent::kThrowsStd,
                             "Internal error: caught unexpected exception in Context::processFastTrackQueues"},
                        Case{TraceEvent::kThrowsZavuvivivu, "Event processing: routed failure"}}) {
    // A new recorder for each case, so a line logged by the first cannot satisfy the second.
    testsupport::LogLineRecorder log(logging::LoggingService::ERROR);
    trace.clear();
    const uint64_t open = Context::fastTrackQSize();
    TraceEvent* x = event("X");
    TraceEvent* failing = event("T", c.mode);
    failing->children = {event("T1")};  // routed before it failed: they run
    x->children = {failing, event("B")};
    // The exception does not leave runExecutor, and nothing remains to resume.
    EXPECT_EQ(nullptr, context.runExecutor(x));
    EXPECT_EQ((Trace{"X", "T", "T1", "B"}), trace);
    EXPECT_TRUE(log.has(c.logged)) << c.logged;
    EXPECT_EQ(open, Context::fastTrackQSize());
  }
}

TEST_F(FastTrackTest, NothingRoutedIsNothingToDo) {
  EXPECT_EQ(nullptr, context.processFastTrackQueues());
  EXPECT_EQ(nullptr, context.runExecutor(event("X")));
  EXPECT_EQ((Trace{"X"}), trace);
}

TEST_F(FastTrackTest, ARoutedEventThatWaitsGoesOnInTheSameOrderOnceResumed) {
  TraceEvent* x = event("X");
  TraceEvent* a = event("A");
  TraceEvent* s = event("S", TraceEvent::kWaits);
  s->children = {event("S1")};
  s->postChildren = {event("S2")};
  a->children = {s, event("A2")};
  x->children = {a, event("B")};
  const uint64_t open = Context::fastTrackQSize();

  Continuation<Executor*>* rest = context.runExecutor(x);
  ASSERT_NE(nullptr, rest);
  EXPECT_EQ((Trace{"X", "A", "S"}), trace);
  // A has no postexecute and already finished, and X was never routed, so neither is among the
  // four.
  EXPECT_EQ(open + 4, Context::fastTrackQSize()) << "S, A2, B and S1 are not finished";
  StringBuffer text;
  rest->toString(text);
  EXPECT_EQ("ContextContinuation(FastTrackContinuation(depth=1 once waiting))", std::string(text.data, text.size));

  resumeToEnd(rest);
  // S1 was queued before the wait yet runs only after the resume, and S's whole subtree ends
  // before its sibling A2 starts.
  EXPECT_EQ((Trace{"X", "A", "S", "resumed", "S1", "S.post", "S2", "A2", "B"}), trace);
  EXPECT_EQ(open, Context::fastTrackQSize());
  EXPECT_EQ(0u, context.getFastTrackQueue().count());
}

}  // namespace
}  // namespace com::veloq::zavuvivivu
