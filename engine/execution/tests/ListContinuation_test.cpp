/*
 * Tests a continuation that holds several others and resumes them in turn. Step elements write
 * each resume, notification and destruction to a log vector, and the tests compare that log to
 * prove order and ownership. A pass over the list either yields a new list of the elements still
 * pending or finishes, and the old list is then deleted by whoever held it.
 */
#include "execution/ListContinuation.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "execution/Context.h"

namespace com::veloq::zavuvivivu {
namespace {

// An element that stays pending for `waits` resumes (or throws on its
// first resume), notes what happens to it, and names itself.
class Step : public Continuation<ZavuvivivuValue> {
 public:
  // The log is kept by reference and is written to even by the destructor, so it must outlive the
  // step.
  Step(std::string name, int waits, std::vector<std::string>& log, bool throws = false)
      : name_(std::move(name)), waits_(waits), log_(log), throws_(throws) {}
  ~Step() override { log_.push_back("~" + name_); }

  void toString(StringBuffer& out) override { out << name_.c_str(); }
  void notifyExecutionFinished(Context&) override { log_.push_back("notify " + name_); }
  // Returning itself means still pending, returning a value means done. With waits 2, the first
  // two calls return this and the third finishes. The resume is logged before the throw, so a
  // failing step leaves its mark as well.
  Result resume(Context*) override {
    log_.push_back("resume " + name_);
    if (throws_) throw std::runtime_error("step failed");
    if (waits_-- > 0) return this;
    return ZavuvivivuValue::fromInt(1);
  }

 private:
  std::string name_;
  int waits_;
  std::vector<std::string>& log_;
  bool throws_;
};

// A buffer may have null data, from which a std::string must not be built, so an empty literal
// takes its place.
std::string textOf(BaseContinuation& c) {
  StringBuffer out;
  c.toString(out);
  return std::string(out.data == nullptr ? "" : out.data, out.size);
}

// Resumes as a context does: the holder deletes a list that was replaced.
ListContinuation::Result resumeOnce(ListContinuation* list) {
  ListContinuation::Result r = list->resume(nullptr);
  // The list passed in may be gone after this call; callers go on with the continuation in the
  // result.
  if (r.continuation() != list) delete list;
  return r;
}

TEST(ListContinuationTest, AppendSkipsNullAndKeepsOrder) {
  EXPECT_EQ(nullptr, ListContinuation::append(nullptr, nullptr));
  std::vector<std::string> log;
  ListContinuation* list = ListContinuation::append(nullptr, new Step("a", 0, log));
  ASSERT_NE(nullptr, list);
  EXPECT_EQ(list, ListContinuation::append(list, nullptr));
  // Appending to an existing list returns that same list, which is why later tests can ignore the
  // result.
  EXPECT_EQ(list, ListContinuation::append(list, new Step("b", 0, log)));
  EXPECT_EQ(2u, list->size());
  EXPECT_EQ(BaseContinuation::BLOCKED, list->getState());
  EXPECT_EQ("ListContinuation(a, b)", textOf(*list));
  delete list;
  EXPECT_EQ((std::vector<std::string>{"~a", "~b"}), log) << "the list owns its elements";
}

TEST(ListContinuationTest, EmptyListIsRunnable) {
  ListContinuation empty;
  EXPECT_EQ(BaseContinuation::RUNNABLE, empty.getState());
  EXPECT_EQ("ListContinuation()", textOf(empty));
}

// The waits are a=2, b=0 and c=1. The first pass finishes b, the second finishes c, and the third
// finishes a.
TEST(ListContinuationTest, ResumeKeepsThePendingInOrderUntilAllFinish) {
  std::vector<std::string> log;
  ListContinuation* list = nullptr;
  list = ListContinuation::append(list, new Step("a", 2, log));
  list = ListContinuation::append(list, new Step("b", 0, log));
  list = ListContinuation::append(list, new Step("c", 1, log));

  ListContinuation::Result r = resumeOnce(list);
  ASSERT_FALSE(r.isDone());
  auto* next = static_cast<ListContinuation*>(r.continuation());
  EXPECT_NE(list, next) << "the pending elements make a new list";
  EXPECT_EQ("ListContinuation(a, c)", textOf(*next));
  // A finished element is destroyed at once: "~b" comes before "resume c", not at the end of the
  // pass.
  EXPECT_EQ((std::vector<std::string>{"resume a", "resume b", "~b", "resume c"}), log);

  log.clear();
  r = resumeOnce(next);
  ASSERT_FALSE(r.isDone());
  next = static_cast<ListContinuation*>(r.continuation());
  EXPECT_EQ("ListContinuation(a)", textOf(*next));

  r = resumeOnce(next);
  ASSERT_TRUE(r.isDone());
  // The finished list yields 0, not the 1 that its elements return; their values are not passed
  // on.
  EXPECT_EQ(0, r.value().i);
  EXPECT_EQ((std::vector<std::string>{"resume a", "resume c", "~c", "resume a", "~a"}), log);
}

TEST(ListContinuationTest, NotificationsReachEveryElement) {
  std::vector<std::string> log;
  ListContinuation* list = ListContinuation::append(nullptr, new Step("a", 1, log));
  ListContinuation::append(list, new Step("b", 1, log));
  Context context("listContinuationNotify");
  list->notifyExecutionFinished(context);
  EXPECT_EQ((std::vector<std::string>{"notify a", "notify b"}), log);
  delete list;
}

TEST(ListContinuationTest, AThrowingElementLosesNothing) {
  std::vector<std::string> log;
  ListContinuation* list = ListContinuation::append(nullptr, new Step("a", 1, log));
  ListContinuation::append(list, new Step("b", 0, log, true));
  ListContinuation::append(list, new Step("c", 1, log));
  // Called directly instead of through resumeOnce, since the list is still needed after the
  // exception. By then a has been resumed, b has thrown and c has not been reached.
  EXPECT_THROW(list->resume(nullptr), std::runtime_error);
  EXPECT_EQ("ListContinuation(a, b, c)", textOf(*list)) << "what was resumed already goes back, in order";
  EXPECT_EQ(3u, list->size());
  log.clear();
  delete list;
  // One destruction per element shows that putting them back neither lost nor duplicated one.
  EXPECT_EQ((std::vector<std::string>{"~a", "~b", "~c"}), log);
}

}  // namespace
}  // namespace com::veloq::zavuvivivu
