/*
 * Checks that a removed event type's id becomes free only after each context has dropped the
 * matcher it built for that id. Types are made and deleted under the name store's lock, while
 * matchers are built and dropped on the contexts' own threads. The tests therefore use runOn as a
 * barrier: once its body has run, the work queued on that context before it is done. A context
 * held up by a blocking call shows the state in between.
 */
#include "events/TypeFreer.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "engineclient/StringBuffer.h"
#include "events/ZavuvivivuEventType.h"
#include "events/ZavuvivivuMatch.h"
#include "execution/Context.h"
#include "threads/AutoMutex.h"
#include "threads/Semaphore.h"
#include "types/NameStore.h"
#include "types/ZavuvivivuMember.h"

namespace com::veloq::zavuvivivu {
namespace {

// Runs body on the context's thread, then posts done.
class Call : public Executor {
 public:
  Call(std::function<void(Context*)> body, Semaphore& done) : body_(std::move(body)), done_(done) {}
  ExecResult execute(Context* context) override {
    body_(context);
    // Posted after the body and as the last use of the members, since the waiting thread may then
    // leave the scope that holds this object.
    done_.post();
    return {};
  }
  void toString(StringBuffer& out) override { out << "Call"; }

 private:
  std::function<void(Context*)> body_;
  // Not owned: the semaphore has to outlive the call, so it is declared before it.
  Semaphore& done_;
};

// Runs body on context's thread and waits for it.
void runOn(Context& context, std::function<void(Context*)> body) {
  Semaphore done(0);
  Call call(std::move(body), done);
  context.enqueue(&call);
  done.wait();
}

bool idInUse(uint32_t id) {
  AutoMutex held(&ZavuvivivuEventType::usedTypeIdsMutex);
  // The lock is still held during the lookup, as the result is computed before held is destroyed.
  return ZavuvivivuEventType::usedTypeIds.contains(id);
}

class TypeFreerTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { NameStore::makingBuiltins = false; }

  // One lock spans construction, adding the member and activation. The caller owns the result and
  // gives it to remove().
  static ZavuvivivuEventType* makeType(const char* name) {
    NameStore::Locker locked;
    auto* type = new ZavuvivivuEventType(name, NameStore::root);
    type->addMember(new ZavuvivivuMember("key", ZavuvivivuType::integerType));
    type->activate();
    return type;
  }
  static void remove(ZavuvivivuEventType* type) {
    NameStore::Locker locked;
    delete type;
  }
};

TEST_F(TypeFreerTest, NamesItsId) {
  // An id no type holds, so that handing it back changes nothing.
  auto* freer = new TypeFreer(1000000);
  StringBuffer out;
  freer->toString(out);
  out.terminate();
  EXPECT_STREQ("TypeFreer(1000000)", out.data);
  EXPECT_EQ(1000000u, freer->getTypeId());
  // The freer is reference counted, so it is let go by giving up the reference instead of by
  // delete.
  freer->decrExecRefCount();
}

TEST_F(TypeFreerTest, TypesTakeTheLowestFreeIdAndGetItBackWithoutContexts) {
  ZavuvivivuEventType* a = makeType("TfA");
  ZavuvivivuEventType* b = makeType("TfB");
  const uint32_t idA = a->getTypeId();
  EXPECT_EQ(idA + 1, b->getTypeId());
  EXPECT_TRUE(idInUse(idA));
  remove(a);
  EXPECT_FALSE(idInUse(idA));
  // If a had id 7 and b has 8, removing a frees 7, and c takes 7 rather than 9.
  ZavuvivivuEventType* c = makeType("TfC");
  EXPECT_EQ(idA, c->getTypeId());
  remove(b);
  remove(c);
}

TEST_F(TypeFreerTest, IdReturnsOnlyAfterEveryContextDroppedItsMatcher) {
  auto first = std::make_unique<Context>("tf-first");
  auto second = std::make_unique<Context>("tf-second");
  ZavuvivivuEventType* old = makeType("TfOld");
  const uint32_t id = old->getTypeId();
  for (Context* context : {first.get(), second.get()}) {
    // Both contexts need a matcher of their own, so that each has something to drop later.
    runOn(*context, [&](Context* c) { c->getOrBuildMatcher(id, old); });
  }

  // The second context is busy while the type goes.
  Semaphore busy(0), release(0);
  // The body blocks until release is posted, and only then is busy posted. Whatever is queued on
  // the second context meanwhile stays behind it.
  Call blocker([&](Context*) { release.wait(); }, busy);
  second->enqueue(&blocker);
  remove(old);
  runOn(*first, [](Context*) {});
  {
    AutoMutex held(&first->getMatcherLock());
    EXPECT_EQ(nullptr, first->getMatcher(id));
  }
  EXPECT_TRUE(idInUse(id));
  ZavuvivivuEventType* early = makeType("TfEarly");
  // If the id were reused now, the second context would still find the old type's matcher under
  // the new type's id.
  EXPECT_NE(id, early->getTypeId());

  release.post();
  // Waits for the blocker to end before the barrier checks that the second context has dropped its
  // matcher too.
  busy.wait();
  runOn(*second, [](Context*) {});
  {
    AutoMutex held(&second->getMatcherLock());
    EXPECT_EQ(nullptr, second->getMatcher(id));
  }
  EXPECT_FALSE(idInUse(id));
  ZavuvivivuEventType* late = makeType("TfLate");
  EXPECT_EQ(id, late->getTypeId());
  remove(early);
  remove(late);
  second.reset();
  first.reset();
}

}  // namespace
}  // namespace com::veloq::zavuvivivu
