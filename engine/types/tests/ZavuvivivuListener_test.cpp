/*
 * Checks listener handles taken straight from the listener type: what a default one prints, how
 * graph walks mark it, when a copy is a new object and how it refuses to be read. Each test gets
 * its handles from make() and calls the object behind the value directly. Walks and copies
 * communicate through the index stored in the object, so the tests set it before a call and return
 * it to 0 before the next walk.
 */
#include "types/ZavuvivivuListener.h"

#include <gtest/gtest.h>

#include <string>

#include "connectivity/data_t.h"
#include "execution/MThread.h"
#include "runtime/ObjectCounter.h"
#include "runtime/PersistentObject.h"
#include "testsupport/TemporaryPersistence.h"
#include "types/Persistent.h"
#include "runtime/ZavuvivivuException.h"
#include "types/ZavuvivivuListenerType.h"
#include "types/ZavuvivivuType.h"

namespace com::veloq::zavuvivivu {
namespace {

// A listener handle owned by a directly built instance.
class ListenerTest : public ::testing::Test {
 protected:
  // The type stores the new handle in v.o. The downcast there is unchecked, so it relies on
  // listenerType producing nothing but ZavuvivivuListener objects.
  ZavuvivivuListener* make(MThread& owner) {
    ZavuvivivuValue v;
    ZavuvivivuType::listenerType->initialise(v, MThread::getCorrObjConsArgs(&owner));
    return static_cast<ZavuvivivuListener*>(v.o);
  }
  static std::string text(ZavuvivivuListener* l, bool full) {
    StringBuffer out;
    ZavuvivivuType::listenerType->toString(ZavuvivivuValue::fromObject(l), out, full, nullptr);
    // The buffer has no data pointer until something is written, and constructing a string from
    // null is undefined, hence the empty literal. The length comes from size, not from a
    // terminator.
    return std::string(out.data == nullptr ? "" : out.data, out.size);
  }
  // Handles keep a pointer to this instance, so it has to live as long as they are used; as a
  // fixture member it lasts through the whole test body.
  MThread owner{nullptr, nullptr, false};
};

TEST_F(ListenerTest, TheTypeIsBuiltInAndItsDefaultIsAnInertHandle) {
  ASSERT_NE(nullptr, ZavuvivivuType::listenerType);
  EXPECT_EQ("listener", ZavuvivivuType::listenerType->getFullName());
  EXPECT_FALSE(ZavuvivivuType::listenerType->isRoutable || ZavuvivivuType::listenerType->isParsable);
  ZavuvivivuListener* l = make(owner);
  ASSERT_NE(nullptr, dynamic_cast<ZavuvivivuListener::Dummy*>(l));
  EXPECT_EQ(&owner, l->getOwner());
  EXPECT_FALSE(l->isSet());
  l->quit(&owner);  // nothing to stop
  EXPECT_EQ("listener", text(l, false));
  EXPECT_EQ("listener (dummy)", text(l, true)) << "the handle's detail only in a full dump";
}

TEST_F(ListenerTest, WalksAnswerFromTheTypeAndLeaveOneMark) {
  ZavuvivivuListener* l = make(owner);
  ZavuvivivuListener* other = make(owner);
  EXPECT_TRUE(l->reachesViaAny(ZavuvivivuType::listenerType));
  EXPECT_EQ(0u, l->getIndex()) << "a positive answer marks nothing";
  // A failed search leaves the index at 1, so a later walk that meets the handle again can tell it
  // was already visited.
  EXPECT_FALSE(l->reachesViaAny(ZavuvivivuType::integerType));
  EXPECT_EQ(1u, l->getIndex());
  // Marks outlive the walk that set them. Without this reset the later check for an index of 1
  // would pass on the old mark.
  l->setIndexRecursively(0);

  EXPECT_TRUE(l->notRoutableDynamic());
  EXPECT_FALSE(l->canHashImpl()) << "listeners are not hashable";
  EXPECT_TRUE(l->canReach(l));
  // Only identity counts here: a handle reaches itself but not a second handle with the same
  // owner.
  EXPECT_FALSE(l->canReach(other));
  EXPECT_EQ(1u, l->getIndex());
  l->setIndexRecursively(0);

  memprofiler::ObjectCounter counter;
  l->estimateSizeCount(counter);
  // The second call finds the mark left by the first and adds nothing, so both the count and the
  // bytes stay at those of one handle.
  l->estimateSizeCount(counter);
  EXPECT_EQ(1u, counter.count("listener")) << "counted once per walk";
  EXPECT_EQ(ZavuvivivuListener::kProfiledSize, counter.bytes("listener"));
  l->setIndexRecursively(0);
  std::vector<ZavuvivivuValue> found;
  std::string name("onBeginRecovery");
  l->deepRecoverObjects(found, name);
  EXPECT_TRUE(found.empty());
  l->setIndexRecursively(0);
}

TEST_F(ListenerTest, AllListenerValuesAreEqual) {
  ZavuvivivuListener* a = make(owner);
  ZavuvivivuListener* b = make(owner);
  ZavuvivivuType* t = ZavuvivivuType::listenerType;
  const ZavuvivivuValue va = ZavuvivivuValue::fromObject(a);
  const ZavuvivivuValue vb = ZavuvivivuValue::fromObject(b);
  // The two values hold different objects, yet they compare equal in both directions. Equal values
  // must hash alike, which the constant hash of 0 satisfies.
  EXPECT_TRUE(t->equalImpl(va, vb));
  EXPECT_EQ(0, t->compareImpl(va, vb));
  EXPECT_EQ(0, t->compareImpl(vb, va));
  EXPECT_EQ(0u, t->hashImpl(va));
  EXPECT_EQ(t->hashImpl(va), t->hashImpl(vb));
}

TEST_F(ListenerTest, CopiesShareTheHandleUnlessIntoANewOwner) {
  ZavuvivivuListener* l = make(owner);
  MThread child(nullptr, nullptr, false);
  CorrObjBaseConstructorArgs childArgs = MThread::getCorrObjConsArgs(&child);
  // The arguments name another owner, but an acyclic copy still hands back the same pointer.
  EXPECT_EQ(l, l->copyAcyclic(childArgs));

  vqtl::VectorCoal<ZavuvivivuObjectBase*> copies;
  l->setIndex(ZavuvivivuObjectBase::kReached);
  EXPECT_EQ(l, l->copyShape(childArgs, copies)) << "not a copy into a new owner";
  // The shared index takes precedence over forSpawn: with both set, the original is returned.
  l->setIndex(ZavuvivivuObjectBase::kShared);
  childArgs.forSpawn = true;
  EXPECT_EQ(l, l->copyShape(childArgs, copies)) << "a shared constant";

  // Reached together with forSpawn is the one combination in this test that yields a new object.
  l->setIndex(ZavuvivivuObjectBase::kReached);
  ZavuvivivuObjectBase* dummy = l->copyShape(childArgs, copies);
  ASSERT_NE(l, dummy);
  ASSERT_NE(nullptr, dynamic_cast<ZavuvivivuListener::Dummy*>(dummy));
  EXPECT_EQ(nullptr, dynamic_cast<persistence::PersistentObject*>(dummy)) << "a plain dummy for a plain owner";
  EXPECT_EQ(&child, static_cast<ZavuvivivuListener*>(dummy)->getOwner());
  // The index and the copies vector are left as the first call made them. That is how two
  // references to one handle remain two references to one dummy after the copy.
  EXPECT_EQ(dummy, l->copyShape(childArgs, copies)) << "a second reference finds the same dummy";
  l->setIndex(0);
}

TEST_F(ListenerTest, APersistentNewOwnerGetsAPersistentDummy) {
  // Locals are destroyed in reverse order, so the store, declared first, outlives the persistent
  // instance that follows.
  testsupport::TemporaryPersistence store;
  ZavuvivivuListener* l = make(owner);
  MThread child(nullptr, nullptr, true);
  CorrObjBaseConstructorArgs childArgs = MThread::getCorrObjConsArgs(&child);
  childArgs.forSpawn = true;
  vqtl::VectorCoal<ZavuvivivuObjectBase*> copies;
  // Read before the copy, so an id drawn during the copy cannot be lower than this value.
  const int64_t nextId = Context::nextObjId.load();
  l->setIndex(ZavuvivivuObjectBase::kReached);
  auto* dummy = dynamic_cast<PersistentDummyListener*>(l->copyShape(childArgs, copies));
  // Reset ahead of the assertion, which returns from the test on failure and would otherwise leave
  // the mark in place.
  l->setIndex(0);
  ASSERT_NE(nullptr, dummy);
  EXPECT_GE(static_cast<int64_t>(dummy->getObjId()), nextId) << "an identity of its own";
  EXPECT_NE(0u, dummy->getObjId());
  EXPECT_EQ("listener (dummy)", text(dummy, true));
}

TEST_F(ListenerTest, AListenerCannotBeReadFromTextOrData) {
  const char* source = "listener";
  const char* cursor = source;
  ZavuvivivuType::StringParseArgs args(&cursor, MThread::getCorrObjConsArgs(&owner), nullptr, nullptr);
  ZavuvivivuValue out;
  try {
    ZavuvivivuType::listenerType->parse(out, args);
    FAIL() << "parsed a listener";
  } catch (const ZavuvivivuException& e) {
    EXPECT_STREQ("Illegal to try to send a listener into a zavuvivivu", e.what());
    EXPECT_STREQ("IllegalArgumentException", e.getType());
  }

  ZavuvivivuType::data_t datum("listener");
  ZavuvivivuType::DataParseArgs dataArgs(datum, MThread::getCorrObjConsArgs(&owner), false);
  try {
    ZavuvivivuType::listenerType->parse(out, dataArgs);
    FAIL() << "read a listener from data";
  } catch (const ZavuvivivuException& e) {
    EXPECT_STREQ("Illegal to try to send a listener into a zavuvivivu", e.what());
    // Text and data share the message but not the exception type, so callers can tell the two
    // refusals apart only by getType().
    EXPECT_STREQ("OtherInternalException", e.getType());
  }
  // Neither refused parse stored an object in the output value.
  EXPECT_EQ(nullptr, out.o);
  ZavuvivivuType::DataSerialiseArgs serialise;
  ZavuvivivuType::data_t written =
      ZavuvivivuType::listenerType->toData(ZavuvivivuValue::fromObject(make(owner)), nullptr, serialise);
  // Unlike reading, writing does not throw; it yields a fixed text in place of the handle.
  EXPECT_EQ(written, ZavuvivivuType::data_t("This was a listener"));
}

}  // namespace
}  // namespace com::veloq::zavuvivivu
