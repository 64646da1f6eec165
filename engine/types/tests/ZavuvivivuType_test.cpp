#include "types/ZavuvivivuType.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "connectivity/data_t.h"
#include "engineclient/StringBuffer.h"
#include "execution/Context.h"
#include "testsupport/FakeNamedObjects.h"
#include "compiler/Compiler.h"
#include "types/NameStore.h"
#include "types/ZavuvivivuDummyType.h"
#include "runtime/ZavuvivivuException.h"
#include "types/ZavuvivivuMember.h"
#include "types/ZavuvivivuObjectBase.h"

namespace com::veloq::zavuvivivu {
namespace {

using testsupport::FakeType;

// A type that exists only while something uses it, as sequence types do.
class DependentType : public FakeType {
 public:
  DependentType(const char* name, NamedParent* parent) : FakeType(name, parent) {}
  // Answering false lets the type go once its last dependant is deregistered; FakeType's own
  // answer is true, so a plain FakeType stays in the store.
  bool hasIndependentLifetime() override { return false; }
};

// An unowned object value holding further values: a container that walks
// its contents for canHashImpl and is written as text by GraphTextType.
class Box : public ZavuvivivuObjectBase {
 public:
  Box(ZavuvivivuType* type, int64_t payload) : ZavuvivivuObjectBase(type, nullArgs, false), payload(payload) {}

  // Spreads an index over the whole graph, cycles included. The index is set before the children
  // are visited, so a path leading back here ends at the comparison. The same comparison stops the
  // walk at a box that already has the wanted index, leaving whatever lies behind it untouched.
  void setIndexRecursively(unsigned index) override {
    if (getIndex() == index) return;
    setIndex(index);
    for (Box* child : children) child->setIndexRecursively(index);
  }
  bool canHashImpl() override {
    // A non-zero index means this walk has been here already, so shared and cyclic boxes are
    // probed once. The caller has to start with all indexes at 0 and clear them afterwards, as
    // nothing in this method does.
    if (getIndex() != 0) return true;
    setIndex(1);
    // Thrown after the index was set, so that a failing probe leaves a mark behind for the caller
    // to clear.
    if (throwOnHash) throw ZavuvivivuException("probe failed", "OtherInternalException");
    for (Box* child : children) {
      // The child's type is asked first, so a child of an uncomparable type is never entered and
      // keeps index 0. The first failure ends the loop, leaving later siblings unvisited.
      if (!child->getType()->isComparable || !child->canHashImpl()) return false;
    }
    return true;
  }
  ZavuvivivuObjectBase* mark(GCState&) override { return this; }
  void unmark() override {}
  bool isMarked() override { return true; }
  ZavuvivivuObjectBase* copyAcyclic(const CorrObjBaseConstructorArgs&) override { return this; }
  // Deep deletion of a heap box (a constant) frees it.
  void del(MThread*) override {
    // Boxes in these tests mostly live on the stack, where a delete would be fatal; only one that
    // a test flagged as onHeap frees itself.
    if (onHeap) delete this;
  }
  void estimateSizeCount(memprofiler::ObjectCounter&) override {}

  int64_t payload;
  bool onHeap = false;
  bool throwOnHash = false;
  std::vector<Box*> children;
};

// Writes a Box graph as "payload(children...)", a repeated box as "@n",
// and throws for a negative payload.
class GraphTextType : public FakeType {
 public:
  GraphTextType(const char* name, NamedParent* parent) : FakeType(name, parent) {
    // With this flag on, toStringGraph passes a counter and numbers the objects; a test below
    // turns it off to get the plain form.
    hasReferences = true;
    isComparable = true;
  }
  void toString(ZavuvivivuValue v, StringBuffer& out, bool full, unsigned* counter) override {
    auto* box = static_cast<Box*>(v.o);
    // No counter means no graph walk is under way, so the indexes mean nothing and the box is not
    // looked into.
    if (counter == nullptr) {
      out << "flat";
      return;
    }
    // Before writing starts, each box in the graph must carry kReached, meaning seen but not yet
    // numbered. Any other index is taken as the number given at the first visit and is written as
    // a back reference.
    if (box->getIndex() != ZavuvivivuObjectBase::kReached) {
      out << ("@" + std::to_string(box->getIndex())).c_str();
      return;
    }
    // Numbered before the children are written, so a cycle back to this box finds its number
    // instead of recursing forever. It also comes before the throw, so a failure leaves numbered
    // and merely reached boxes side by side.
    box->setIndex((*counter)++);
    if (box->payload < 0) throw ZavuvivivuException("bad payload", "IllegalArgumentException");
    out << std::to_string(box->payload).c_str() << "(";
    for (Box* child : box->children) toString(ZavuvivivuValue::fromObject(child), out, full, counter);
    out << ")";
  }
};

std::string text(StringBuffer& buffer) { return std::string(buffer.data, buffer.size); }

class ZavuvivivuTypeTest : public ::testing::Test {
 protected:
  // The flag is static and read when a type is constructed, so a value left on by another test
  // would turn this test's types into builtins.
  void SetUp() override { NameStore::makingBuiltins = false; }

  template <typename T>
  static T* make(const char* name, NamedParent* parent = nullptr) {
    // Held until the constructor has returned, since creating a type enters it in the shared name
    // store. The helpers take the lock themselves, so tests call them outside their own Locker
    // scopes.
    NameStore::Locker locked;
    return new T(name, parent == nullptr ? NameStore::root : parent);
  }
  // Deleting a type also deletes its remaining dependants and its children, so a test must not
  // call this for an object that went with an earlier one.
  static void destroy(NamedObject* object) {
    NameStore::Locker locked;
    delete object;
  }
  static bool exists(const char* name) { return NameStore::lookup(name, true) != nullptr; }
};

TEST_F(ZavuvivivuTypeTest, NewTypeHasTheDefaultFlags) {
  auto* t = make<FakeType>("typeTest.defaults");
  EXPECT_FALSE(t->isPrimitive);
  EXPECT_TRUE(t->isMutable);
  EXPECT_FALSE(t->isComparable);
  EXPECT_FALSE(t->isParsable);
  EXPECT_FALSE(t->isSendable);
  EXPECT_FALSE(t->isRoutable);
  EXPECT_FALSE(t->hasReferences);
  EXPECT_FALSE(t->mayContainAny);
  EXPECT_TRUE(t->perContextConstants);
  EXPECT_TRUE(t->isValueType);
  EXPECT_EQ(1u, t->parsableState);
  EXPECT_EQ(0u, t->indexDimensions);
  EXPECT_EQ(10u, t->indexKind);
  EXPECT_TRUE(t->isActive());
  EXPECT_TRUE(t->hasIndependentLifetime());
  EXPECT_TRUE(t->isPersistentReference());
  EXPECT_EQ(nullptr, t->getSequenceType());
  EXPECT_FALSE(t->supportsGetEntries());
  EXPECT_EQ(0u, t->getEntry(ZavuvivivuValue(), ZavuvivivuValue(), ZavuvivivuObjectBase::nullArgs).u);
  // Changing the flag alone changes the answer, so isPersistentReference is worked out on each
  // call and not fixed at construction.
  t->isPrimitive = true;
  EXPECT_FALSE(t->isPersistentReference());
  destroy(t);
}

// By default the three allow queries answer false and each event expression method throws. A type
// that starts answering true has to override the matching methods too, or its matches end in these
// throws.
TEST_F(ZavuvivivuTypeTest, UnsupportedMatchesThrowTheMarker) {
  auto* t = make<FakeType>("typeTest.matches");
  EXPECT_FALSE(t->allowExactMatch());
  EXPECT_FALSE(t->allowOrderingMatch());
  EXPECT_FALSE(t->allowRangeMatch());
  EXPECT_FALSE(t->hasNaNInIndex(ZavuvivivuValue()));
  auto& hv = *reinterpret_cast<HyperVolume*>(t);  // never dereferenced by the defaults
  ZavuvivivuValue v;
  EXPECT_THROW(t->singleValueEventExpImpl(hv, 0, v), ZavuvivivuRuntimeException);
  EXPECT_THROW(t->lessThanEventExpImpl(hv, 0, v), ZavuvivivuRuntimeException);
  EXPECT_THROW(t->lessThanEqualEventExpImpl(hv, 0, v), ZavuvivivuRuntimeException);
  EXPECT_THROW(t->greaterThanEventExpImpl(hv, 0, v), ZavuvivivuRuntimeException);
  EXPECT_THROW(t->greaterThanEqualEventExpImpl(hv, 0, v), ZavuvivivuRuntimeException);
  EXPECT_THROW(t->rangedValueEventExpImpl(hv, 0, v, v, true, false), ZavuvivivuRuntimeException);
  EXPECT_THROW(t->lhsRangedValueEventExpImpl(hv, 0, v), ZavuvivivuRuntimeException);
  EXPECT_THROW(t->rhsRangedValueEventExpImpl(hv, 0, v), ZavuvivivuRuntimeException);
  EXPECT_THROW(t->lhsExclusiveRangedValueEventExpImpl(hv, 0, v), ZavuvivivuRuntimeException);
  EXPECT_THROW(t->rhsExclusiveRangedValueEventExpImpl(hv, 0, v), ZavuvivivuRuntimeException);
  EXPECT_THROW(t->wildcardEventExpImpl(hv, 0), ZavuvivivuRuntimeException);
  destroy(t);
}

TEST_F(ZavuvivivuTypeTest, IndexableNeedsDimensionsAndNoWildcard) {
  auto* t = make<FakeType>("typeTest.indexed");
  ZavuvivivuMember member("f", t);
  // Refused for the dimensions alone, as indexDimensions starts at 0. The next two checks keep it
  // at 1 and vary only the wildcard.
  EXPECT_FALSE(t->isIndexable(&member));
  t->indexDimensions = 1;
  member.wildcard = false;
  EXPECT_TRUE(t->isIndexable(&member));
  member.setWildcard();
  EXPECT_FALSE(t->isIndexable(&member));
  destroy(t);
}

TEST_F(ZavuvivivuTypeTest, RegisterIgnoresNullSelfAndRepeats) {
  auto* used = make<FakeType>("typeTest.used");
  auto* user = make<FakeType>("typeTest.user");
  {
    NameStore::Locker locked;
    // The argument is the user and the receiver the type being used. Each link is held at both
    // ends: in the used type's dependents and in the user's dependencies.
    used->registerDependency(nullptr);
    used->registerDependency(used);
    used->registerDependency(user);
    used->registerDependency(user);
  }
  EXPECT_EQ(1u, used->dependents.size());
  EXPECT_TRUE(used->dependents.contains(user));
  EXPECT_FALSE(used->dependents.contains(used));
  EXPECT_TRUE(user->dependencies().contains(used));
  EXPECT_TRUE(user->usedTypes().contains(used));
  {
    NameStore::Locker locked;
    // One call undoes both registrations above, because links form a set and are not counted.
    used->deregisterDependency(user);
  }
  EXPECT_EQ(0u, used->dependents.size());
  EXPECT_FALSE(user->dependencies().contains(used));
  EXPECT_TRUE(exists("typeTest.used"));  // independent lifetime: kept
  destroy(user);
  destroy(used);
}

TEST_F(ZavuvivivuTypeTest, RegistrationPropagatesUsedTypesAndTheirObjectConstants) {
  auto* leaf = make<FakeType>("typeTest.leaf");
  auto* middle = make<FakeType>("typeTest.middle");
  auto* top = make<FakeType>("typeTest.top");
  auto* late = make<FakeType>("typeTest.late");
  auto* objType = make<FakeType>("typeTest.objType");
  Box* constant = new Box(objType, 1);
  // The constant belongs to leaf once added, and its deep deletion frees the box only with this
  // flag set.
  constant->onHeap = true;
  {
    NameStore::Locker locked;
    // Added before any link exists, so middle and top can learn of it only through the
    // registrations that follow.
    leaf->addConstant(ZavuvivivuValue::fromObject(constant), objType, "C");
    leaf->registerDependency(middle);  // middle uses leaf
    middle->registerDependency(top);   // top uses middle
    // The link from middle to top already exists here, so the new used type has to be pushed on to
    // middle's own dependants, not just recorded in middle.
    late->registerDependency(middle);  // middle uses late: top learns it too
  }
  EXPECT_TRUE(top->usedTypes().contains(middle));
  EXPECT_TRUE(top->usedTypes().contains(leaf));
  EXPECT_TRUE(top->usedTypes().contains(late));
  // dependencies holds direct links only, while usedTypes also holds what is reached through them:
  // top uses leaf by way of middle.
  EXPECT_FALSE(top->dependencies().contains(leaf));
  bool found = false;
  top->usedTypeConstants().forEach([&](const ZavuvivivuTypeDependent::UsedTypeConstant& entry) {
    // An entry's key pairs the owning type's id with the constant's index in that type, 0 for
    // leaf's first constant; its value is the object itself.
    if (entry.first.first == leaf->getId() && entry.first.second == 0 && entry.second.o == constant) found = true;
  });
  EXPECT_TRUE(found);
  // Users go before the types they use. In the opposite order, destroying leaf would take middle
  // and top with it, and the later calls would delete them twice. objType goes last because the
  // constant is an object of that type.
  destroy(top);
  destroy(middle);
  destroy(late);
  destroy(leaf);
  destroy(objType);
}

TEST_F(ZavuvivivuTypeTest, LastDependantGoneDeletesADependentTypeAtOnceWhileCompiling) {
  auto* seq = make<DependentType>("typeTest.seq");
  auto* user = make<FakeType>("typeTest.seqUser");
  {
    NameStore::Locker locked;
    seq->registerDependency(user);
  }
  {
    // While this log is alive, losing the last dependant deletes the type within the deregister
    // call itself. The pointer seq is dead from then on, so only the name is checked.
    Compiler::NameStoreLog log(true);
    seq->deregisterDependency(user);
  }
  EXPECT_FALSE(exists("typeTest.seq"));
  EXPECT_EQ(0u, user->dependencies().size());
  destroy(user);
}

// The analysis service's effect on this (it makes the process delete at
// once for good) is tested in the service's own test program.

TEST_F(ZavuvivivuTypeTest, LastDependantGoneDeletesADependentTypeAsynchronouslyOtherwise) {
  Context::initMainContext();
  auto* seq = make<DependentType>("typeTest.seqAsync");
  auto* user = make<FakeType>("typeTest.seqAsyncUser");
  {
    NameStore::Locker locked;
    seq->registerDependency(user);
    seq->deregisterDependency(user);
    // Queued, not yet run: the runner needs the locks held here.
    EXPECT_NE(nullptr, NameStore::lookupLocked("typeTest.seqAsync", true));
  }
  // Called after the Locker's scope has closed: the queued deletion needs that lock, so waiting
  // for it while holding the lock would never end.
  NameStore::AsyncDeleter::flushUntilAsyncDeletersCompleted();
  EXPECT_FALSE(exists("typeTest.seqAsync"));
  Context::postShutdown();
  destroy(user);
}

// A monitor deleted and injected again at once: the new version's actions
// find the old version's signature types still named while their deletion
// waits in the queue. A type used again by then stays.
TEST_F(ZavuvivivuTypeTest, ATypeUsedAgainBeforeItsQueuedDeletionRunsIsKept) {
  Context::initMainContext();
  auto* seq = make<DependentType>("typeTest.seqReused");
  auto* first = make<FakeType>("typeTest.seqReusedFirst");
  auto* second = make<FakeType>("typeTest.seqReusedSecond");
  {
    NameStore::Locker locked;
    seq->registerDependency(first);
    seq->deregisterDependency(first);
    // By now the deletion is queued but can't have run, as the lock has been held throughout. The
    // new dependant must therefore be noticed when the deletion runs, or second would be left
    // using a deleted type.
    seq->registerDependency(second);
  }
  NameStore::AsyncDeleter::flushUntilAsyncDeletersCompleted();
  EXPECT_TRUE(exists("typeTest.seqReused"));
  {
    NameStore::Locker locked;
    // Being spared once doesn't exempt the type: losing its last dependant again queues a fresh
    // deletion, which the next flush carries out.
    seq->deregisterDependency(second);
  }
  NameStore::AsyncDeleter::flushUntilAsyncDeletersCompleted();
  EXPECT_FALSE(exists("typeTest.seqReused")) << "unused again, it goes";
  Context::postShutdown();
  destroy(first);
  destroy(second);
}

TEST_F(ZavuvivivuTypeTest, BuiltinDependentTypeIsNeverDeletedThatWay) {
  DependentType* seq;
  NameStore::makingBuiltins = true;
  seq = make<DependentType>("typeTest.seqBuiltin");
  // Switched off straight after construction so that user is an ordinary type. The assertion that
  // follows shows that seq keeps its builtin status regardless.
  NameStore::makingBuiltins = false;
  ASSERT_TRUE(seq->isBuiltin());
  auto* user = make<FakeType>("typeTest.seqBuiltinUser");
  {
    // The same setting that deletes an ordinary dependent type at once, so builtin status is the
    // only thing that keeps seq here.
    Compiler::NameStoreLog log(true);
    seq->registerDependency(user);
    seq->deregisterDependency(user);
  }
  EXPECT_TRUE(exists("typeTest.seqBuiltin"));
  destroy(user);
  destroy(seq);
}

TEST_F(ZavuvivivuTypeTest, DestroyingATypeDeletesItsDependants) {
  auto* used = make<FakeType>("typeTest.doomed");
  auto* user = make<FakeType>("typeTest.doomedUser");
  {
    NameStore::Locker locked;
    used->registerDependency(user);
  }
  // This frees user as well, which is why it has no destroy call of its own.
  destroy(used);
  EXPECT_FALSE(exists("typeTest.doomedUser"));
}

// A type that uses a child of its own owns it: either may go first, and
// the child never deletes its parent (nor the grandparent above it).
TEST_F(ZavuvivivuTypeTest, AChildTypeUsedByItsAncestorsDiesWithThemAndNeverDeletesThem) {
  for (const bool childFirst : {true, false}) {
    SCOPED_TRACE(childFirst ? "the child deleted first" : "the owner deleted first");
    auto* owner = make<FakeType>("typeTest.owner");
    auto* middle = make<FakeType>("middle", owner);
    auto* child = make<FakeType>("child", middle);
    auto* stranger = make<FakeType>("typeTest.childUser");
    {
      NameStore::Locker locked;
      // child gets three users: its parent, its grandparent and an unrelated type. Only the last
      // may be deleted along with it; the ancestors just lose their link to it.
      child->registerDependency(middle);
      child->registerDependency(owner);
      child->registerDependency(stranger);
    }
    if (childFirst) {
      destroy(child);
      EXPECT_TRUE(exists("typeTest.owner.middle"));
      EXPECT_FALSE(exists("typeTest.owner.middle.child"));
      EXPECT_FALSE(exists("typeTest.childUser")) << "a user that is no ancestor goes with the type";
      EXPECT_FALSE(owner->dependencies().contains(child));
      EXPECT_FALSE(middle->dependencies().contains(child));
      // Takes middle along as its child. stranger already went with child, so neither is destroyed
      // by hand, and the names are free again for the next round.
      destroy(owner);
    } else {
      destroy(owner);
      EXPECT_FALSE(exists("typeTest.owner.middle.child"));
      EXPECT_FALSE(exists("typeTest.childUser"));
    }
    EXPECT_FALSE(exists("typeTest.owner"));
  }
}

TEST_F(ZavuvivivuTypeTest, MarkDeadRefusesAnIndependentUserOutsideTheRoot) {
  NameSpace* pkg;
  {
    NameStore::Locker locked;
    pkg = new NameSpace("typeTestPkg.inner");
  }
  auto* event = make<FakeType>("E", pkg);
  auto* inside = make<FakeType>("Inside", pkg);
  auto* outside = make<FakeType>("typeTest.outsideUser");
  auto* dependent = make<DependentType>("typeTest.dependentUser");
  {
    NameStore::Locker locked;
    event->registerDependency(inside);
    // This user lies outside pkg as well, but has no independent lifetime, so it is added to the
    // dead list instead of blocking the call.
    event->registerDependency(dependent);
  }
  {
    vqtl::Vector<NamedObject*> dead;
    NameStore::Locker locked;
    // markDead only checks and collects: the types are still used afterwards, and nothing is
    // deleted until pkg is destroyed at the end. The last argument is the root against which users
    // count as inside or outside.
    pkg->markDead(false, dead, pkg);  // inside and a dependent type: allowed
    bool listedDependent = false;
    for (unsigned long i = 0; i < dead.count(); ++i) listedDependent |= dead[i] == dependent;
    EXPECT_TRUE(listedDependent);
  }
  {
    NameStore::Locker locked;
    event->registerDependency(outside);
  }
  try {
    vqtl::Vector<NamedObject*> dead;
    NameStore::Locker locked;
    pkg->markDead(false, dead, pkg);
    FAIL() << "no exception";
  } catch (const ZavuvivivuException& e) {
    // The message names the outside user and the root being removed, not E, the type inside it
    // that is actually used.
    EXPECT_EQ("typeTest.outsideUser depends on typeTestPkg.inner", std::string(e.what()));
    EXPECT_STREQ("IllegalStateException", e.getType());
  }
  {
    vqtl::Vector<NamedObject*> dead;
    NameStore::Locker locked;
    // With true as the first argument the same outside user no longer blocks the call.
    EXPECT_NO_THROW(pkg->markDead(true, dead, pkg));
  }
  // Deletes the types in pkg together with their dependants outside it, so outside and dependent
  // need no destroy calls.
  destroy(pkg);
  EXPECT_FALSE(exists("typeTest.outsideUser"));
  EXPECT_FALSE(exists("typeTest.dependentUser"));
}

// Supplies three kinds of type: a comparable container whose contents get walked, a comparable
// type without references, and one without comparisons. Boxes are locals of the test bodies, so
// they are gone before TearDown destroys their types.
class ComparableTest : public ZavuvivivuTypeTest {
 protected:
  void SetUp() override {
    // Has to come first, as it clears the builtin flag before the types below are made.
    ZavuvivivuTypeTest::SetUp();
    seqType = make<FakeType>("boxes<any>");
    seqType->isComparable = true;
    seqType->hasReferences = true;
    plainType = make<FakeType>("Plain");
    plainType->isComparable = true;
    opaqueType = make<FakeType>("Opaque");
  }
  void TearDown() override {
    destroy(seqType);
    destroy(plainType);
    destroy(opaqueType);
  }
  // Turns the outcome into a text, either the exception's message or "passed", so that a test can
  // compare both cases in one line.
  static std::string message(ZavuvivivuValue v, const char* op) {
    try {
      ZavuvivivuType::checkTypeComparable(v, op);
    } catch (const ZavuvivivuException& e) {
      EXPECT_STREQ("IllegalArgumentException", e.getType());
      return e.what();
    }
    return "passed";
  }

  FakeType* seqType = nullptr;
  FakeType* plainType = nullptr;
  FakeType* opaqueType = nullptr;
};

TEST_F(ComparableTest, NullAndComparableValuesPass) {
  Box a(plainType, 1), b(plainType, 2);
  EXPECT_EQ("passed", message(ZavuvivivuValue(), ZavuvivivuType::kComparisons));
  EXPECT_EQ("passed", message(ZavuvivivuValue::fromObject(&a), ZavuvivivuType::kComparisons));
  EXPECT_TRUE(seqType->equalCheckImpl(ZavuvivivuValue(), ZavuvivivuValue()));
}

TEST_F(ComparableTest, TypeWithoutComparisonsIsNamed) {
  Box o(opaqueType, 1);
  ZavuvivivuValue v = ZavuvivivuValue::fromObject(&o);
  // The operation constant supplies the end of the message, so the same value gives three
  // different texts.
  EXPECT_EQ("Opaque types do not support comparisons", message(v, ZavuvivivuType::kComparisons));
  EXPECT_EQ("Opaque types do not support equality comparisons", message(v, ZavuvivivuType::kEqualityComparisons));
  EXPECT_EQ("Opaque types do not support hash operations", message(v, ZavuvivivuType::kHashOperations));
}

TEST_F(ComparableTest, ContainerWithAnUncomparableValueFailsAndIsLeftAtRest) {
  Box seq(seqType, 0), inner(seqType, 0), good(plainType, 1), bad(opaqueType, 2);
  seq.children = {&good, &inner};
  // The walk marks seq, good and inner, finds good already marked on its second visit, then stops
  // at bad because its type is not comparable. The failure lies two levels down, yet the message
  // names the outermost type.
  inner.children = {&good, &bad};
  ZavuvivivuValue v = ZavuvivivuValue::fromObject(&seq);
  try {
    seqType->compareCheckImpl(v, v);
    FAIL() << "no exception";
  } catch (const ZavuvivivuException& e) {
    EXPECT_EQ("boxes<any> contains a value that does not support comparisons", std::string(e.what()));
    EXPECT_STREQ("IllegalArgumentException", e.getType());
  }
  // These repeats also depend on the reset: if seq still had index 1, its canHashImpl would return
  // true at once and the check would wrongly pass.
  EXPECT_THROW(seqType->hashCheckImpl(v), ZavuvivivuException);
  EXPECT_THROW(seqType->equalCheckImpl(v, v), ZavuvivivuException);
  EXPECT_THROW(seqType->typeUtil.compare(v, v), ZavuvivivuException);
  for (Box* box : {&seq, &inner, &good, &bad}) EXPECT_EQ(0u, box->getIndex());
}

TEST_F(ComparableTest, WalkIndexesAreResetWhenTheProbeThrows) {
  Box seq(seqType, 0), inner(seqType, 0), good(plainType, 1);
  seq.children = {&inner, &good};
  // seq and inner are marked when the throw comes, while good has not been visited. The reset
  // therefore has to happen on the exception path as well.
  inner.throwOnHash = true;
  EXPECT_THROW(ZavuvivivuType::checkTypeComparable(ZavuvivivuValue::fromObject(&seq), ZavuvivivuType::kComparisons),
               ZavuvivivuException);
  for (Box* box : {&seq, &inner, &good}) EXPECT_EQ(0u, box->getIndex());
}

TEST_F(ComparableTest, TypeUtilComparesThroughTheType) {
  EXPECT_LT(plainType->typeUtil.compare(ZavuvivivuValue::fromInt(1), ZavuvivivuValue::fromInt(2)), 0);
  EXPECT_TRUE(plainType->typeUtil.less(ZavuvivivuValue::fromInt(1), ZavuvivivuValue::fromInt(2)));
  // Equal values are not less than each other, which keeps the ordering strict.
  EXPECT_FALSE(plainType->typeUtil.less(ZavuvivivuValue::fromInt(2), ZavuvivivuValue::fromInt(2)));
}

TEST_F(ZavuvivivuTypeTest, ToStringGraphWritesBackReferencesAndRestoresIndexes) {
  auto* t = make<GraphTextType>("typeTest.graphText");
  Box root(t, 1), shared(t, 2), other(t, 3);
  root.children = {&shared, &other, &shared};
  other.children = {&root};
  StringBuffer out;
  t->toStringGraph(ZavuvivivuValue::fromObject(&root), out, false);
  // root is numbered 0, shared 1 and other 2. Inside other, root comes up again as @0, and the
  // second mention of shared becomes @1.
  EXPECT_EQ("1(2()3(@0)@1)", text(out));
  for (Box* box : {&root, &shared, &other}) EXPECT_EQ(0u, box->getIndex());

  // The throw now comes with root at 0, shared at 1 and other at 2. A single
  // setIndexRecursively(0) from root would return at once, because root already holds 0, so
  // restoring the others takes more than that one call.
  other.payload = -1;
  StringBuffer failed;
  EXPECT_THROW(t->toStringGraph(ZavuvivivuValue::fromObject(&root), failed, false), ZavuvivivuException);
  for (Box* box : {&root, &shared, &other}) EXPECT_EQ(0u, box->getIndex());

  t->hasReferences = false;
  StringBuffer flat;
  t->toStringGraph(ZavuvivivuValue::fromObject(&root), flat, false);
  EXPECT_EQ("flat", text(flat));
  destroy(t);
}

TEST_F(ZavuvivivuTypeTest, CopyGraphInstanceKeepsImmutableAndNullValues) {
  auto* t = make<FakeType>("typeTest.immutable");
  t->isMutable = false;
  Box box(t, 1);
  ZavuvivivuValue v = ZavuvivivuValue::fromObject(&box);
  // An immutable value comes back as the same object, since sharing it can't be noticed.
  EXPECT_EQ(&box, t->copyGraphInstance(v, nullptr).o);
  t->isMutable = true;
  EXPECT_EQ(nullptr, t->copyGraphInstance(ZavuvivivuValue(), nullptr).o);
  destroy(t);
}

TEST_F(ZavuvivivuTypeTest, DummyTypeRefusesValueOperations) {
  ZavuvivivuDummyType* dummy;
  {
    NameStore::Locker locked;
    // Built directly because the constructor is given only a name, while make also passes a
    // parent.
    dummy = new ZavuvivivuDummyType("::dummy::test");
  }
  EXPECT_TRUE(dummy->isPrimitive);
  EXPECT_TRUE(dummy->isComparable);
  EXPECT_TRUE(dummy->isParsable);
  EXPECT_TRUE(dummy->isRoutable);
  // Starts from a non-zero value so that the zero written by initialise shows.
  ZavuvivivuValue v = ZavuvivivuValue::fromInt(9);
  dummy->initialise(v, ZavuvivivuObjectBase::nullArgs);
  EXPECT_EQ(0, v.i);
  // The flags above say the type is comparable, yet each value operation throws. Code that checks
  // only isComparable would still end up here.
  EXPECT_THROW(dummy->equalImpl(v, v), ZavuvivivuRuntimeException);
  EXPECT_THROW(dummy->hashImpl(v), ZavuvivivuRuntimeException);
  EXPECT_THROW(dummy->compareImpl(v, v), ZavuvivivuRuntimeException);
  StringBuffer out;
  try {
    dummy->toString(v, out, false, nullptr);
    FAIL() << "no exception";
  } catch (const ZavuvivivuException& e) {
    EXPECT_EQ("Internal error: Dummy type should not be called on to stringify instance", std::string(e.what()));
    EXPECT_STREQ("OtherInternalException", e.getType());
  }
  try {
    dummy->toData(v, nullptr, ZavuvivivuType::DataSerialiseArgs());
    FAIL() << "no exception";
  } catch (const ZavuvivivuException& e) {
    EXPECT_EQ("Internal error: Dummy type should not be called on to data_tarify instance", std::string(e.what()));
  }
  destroy(dummy);
}

}  // namespace
}  // namespace com::veloq::zavuvivivu
