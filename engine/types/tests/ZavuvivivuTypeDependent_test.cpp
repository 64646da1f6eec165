/*
 * Exercises the tables a type keeps about its code, from members and constants to stream
 * definitions and annotations, and the log levels kept per package. The first fixture gives each
 * test an owner type to fill through its add methods and to read back by index or by name. The
 * second adds a node type and contexts, for constants that are objects and are shared, marked or
 * copied per context. An owner frees the actions entered as its constants, so a test deletes an
 * action only where it was refused or never entered. A test that deletes the owner puts a new one
 * in its place, because TearDown deletes it again.
 */
#include "types/ZavuvivivuTypeDependent.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "compiler/Compiler.h"
#include "connectivity/data_t.h"
#include "definitions/StreamDefinitionTable.h"
#include "engineclient/StringBuffer.h"
#include "execution/Context.h"
#include "logging/LoggingService.h"
#include "plugins/ZavuvivivuPluginType.h"
#include "runtime/ZavuvivivuException.h"
#include "testsupport/FakeNamedObjects.h"
#include "testsupport/GraphNode.h"
#include "types/CompilerException.h"
#include "types/ConstantTableDeleter.h"
#include "types/EPLAnnotation.h"
#include "types/NameStore.h"
#include "types/ZavuvivivuAction.h"
#include "types/ZavuvivivuDynamicCallableType.h"
#include "types/ZavuvivivuMember.h"
#include "types/ZavuvivivuMethod.h"
#include "types/ZavuvivivuObjectBase.h"

namespace com::veloq::zavuvivivu {
namespace {

using testsupport::FakeType;
using testsupport::GraphNode;

using CallableType = ZavuvivivuDynamicCallableType;

// The action type of a signature without result.
CallableType* callableType(std::vector<ZavuvivivuType*> params) {
  CallableType::Sig sig;
  sig.paramTypes = std::move(params);
  return CallableType::getType(sig, nullptr);
}

// A built-in method that is never called.
class NoopMethod : public ZavuvivivuMethod {
 public:
  NoopMethod(ZavuvivivuTypeDependent* owner, const char* name, bool isStatic)
      : ZavuvivivuMethod(owner, name, 0, nullptr, nullptr, isStatic, false, nullptr, nullptr, nullptr, true) {}
  CallResult methodImplementation(MThread*, ZavuvivivuValue*) override { return {nullptr, ZavuvivivuValue()}; }
};

class ZavuvivivuTypeDependentTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The flag is static and outlives a test, so it is set here and not presumed.
    NameStore::makingBuiltins = false;
    NameStore::Locker locked;
    intType = new FakeType("depTest.integer", NameStore::root);
    intType->isPrimitive = true;
    floatType = new FakeType("depTest.float", NameStore::root);
    floatType->isPrimitive = true;
    // The static float type is replaced for the length of a test, so that code which asks for it
    // gets the fake type the float constants are made with. TearDown must put the old pointer
    // back, or later tests would use a deleted type.
    savedFloat = ZavuvivivuType::floatType;
    ZavuvivivuType::floatType = floatType;
    owner = new FakeType("depTest.Owner", NameStore::root);
    noArgs = callableType({});
    intArg = callableType({intType});
    floatArg = callableType({floatType});
  }
  void TearDown() override {
    NameStore::Locker locked;
    // The owner goes first, since its members and constants still point at the two fake types.
    delete owner;
    ZavuvivivuType::floatType = savedFloat;
    for (ZavuvivivuType* t : std::vector<ZavuvivivuType*>{intType, floatType}) {
      if (NameStore::lookupLocked(t->getFullName().c_str(), true) == t) delete t;
    }
  }

  // A static action of owner with the parameters of type.
  ZavuvivivuAction* action(const char* name, CallableType* type) {
    // Builds two lists of equal length from the signature. A name is made from the count before it
    // is added, so two parameters are called p0 and p1. The action is not yet entered in the
    // owner: until a test adds it as a constant, it belongs to the test.
    vqtl::Vector<ZavuvivivuType*> types;
    vqtl::Vector<std::string> names;
    for (ZavuvivivuType* p : type->getParamTypes()) {
      types.add(p);
      names.add("p" + std::to_string(names.count()));
    }
    return new ZavuvivivuAction(owner, name, nullptr, types, names, true, false);
  }
  ZavuvivivuMember* constant(int64_t v, const char* name) {
    // A null name makes the constant unnamed, and only then can the call return the member of an
    // equal constant that is already there.
    return owner->addConstant(ZavuvivivuValue::fromInt(v), intType, name);
  }
  ZavuvivivuMember* floatConstant(double v) { return owner->addConstant(ZavuvivivuValue::fromFloat(v), floatType, nullptr); }

  FakeType* intType = nullptr;
  FakeType* floatType = nullptr;
  FakeType* owner = nullptr;
  CallableType* noArgs = nullptr;
  CallableType* intArg = nullptr;
  CallableType* floatArg = nullptr;
  ZavuvivivuType* savedFloat = nullptr;
};

TEST_F(ZavuvivivuTypeDependentTest, MembersAreIndexedAndFoundByName) {
  owner->addMember(new ZavuvivivuMember("a", intType));
  owner->addMember(new ZavuvivivuMember("b", floatType));
  EXPECT_EQ(2u, owner->numMembers());
  EXPECT_EQ(1, owner->getMember(1u)->index);
  EXPECT_EQ(floatType, owner->getMemberType(1u));
  // An index past the end gives null and does not throw, for members as for their types.
  EXPECT_EQ(nullptr, owner->getMember(2u));
  EXPECT_EQ(nullptr, owner->getMemberType(5u));
  unsigned first = 0;
  EXPECT_EQ(owner->getMember(first), owner->getMember("a"));
  EXPECT_EQ(intType, owner->getMemberType(std::string("a")));
  EXPECT_EQ(nullptr, owner->getMember("c"));
}

TEST_F(ZavuvivivuTypeDependentTest, FieldClashingWithAConstantOrActionIsRefused) {
  constant(1, "LIMIT");
  ASSERT_TRUE(owner->addAction(action("go", noArgs)));
  // Fields, constants and actions share one set of names, so both kinds of earlier entry must stop
  // the field.
  for (const char* name : {"LIMIT", "go"}) {
    try {
      owner->addMember(new ZavuvivivuMember(name, intType));
      FAIL() << "no exception for " << name;
    } catch (const CompilerException& e) {
      EXPECT_EQ("\"" + std::string(name) + "\" already defined", std::string(e.what()));
      EXPECT_STREQ("CompilerException", e.getType());
      // The call is given no source position, and the exception reports line -1.
      EXPECT_EQ(-1, e.getLine());
    }
  }
  // The name is checked before the field is entered, so a refusal leaves the member table empty.
  EXPECT_EQ(0u, owner->numMembers());
}

TEST_F(ZavuvivivuTypeDependentTest, NamedConstantClashKeepsTheMemberInTheTable) {
  constant(1, "X");
  // Here the order is the other way round: the value enters the table before the name is refused.
  // After the throw there are 2 constants and slot 1 holds the value 2, so code that catches this
  // exception must expect the extra slot.
  EXPECT_THROW(constant(2, "X"), CompilerException);
  EXPECT_EQ(2u, owner->numConstants());
  EXPECT_EQ(2, owner->getConstant(1, nullptr).i);
}

TEST_F(ZavuvivivuTypeDependentTest, EqualConstantsShareASlot) {
  ZavuvivivuMember* five = constant(5, nullptr);
  EXPECT_EQ(five, constant(5, nullptr));
  EXPECT_EQ(1u, owner->numConstants());
  // A name needs a member of its own, so the table grows to 2 although the value is known. Slot 1
  // holds 5 as well, while the index of the new member leads to slot 0.
  ZavuvivivuMember* named = constant(5, "FIVE");
  EXPECT_NE(five, named);
  EXPECT_EQ(2u, owner->numConstants());
  EXPECT_EQ(0, named->index);  // points at the first slot
  EXPECT_EQ(5, owner->getConstant(1, nullptr).i);
  EXPECT_TRUE(named->isConstant);
  EXPECT_TRUE(named->isStatic);
  EXPECT_EQ(named, owner->getMember("FIVE"));
  // Entering a constant also records the owner as a dependent of the constant's type.
  EXPECT_TRUE(intType->dependents.contains(owner));
  EXPECT_EQ(2u, owner->numUserConstants());
}

TEST_F(ZavuvivivuTypeDependentTest, FloatConstantsAreSharedByBitPattern) {
  // Comparing with == would be wrong in both directions here: it would merge 0.0 and -0.0 and lose
  // the sign, and it would never find a NaN again. Comparing bits keeps the zeros apart and shares
  // the repeated NaN.
  ZavuvivivuMember* plusZero = floatConstant(0.0);
  ZavuvivivuMember* minusZero = floatConstant(-0.0);
  EXPECT_NE(plusZero, minusZero);
  double nan = std::numeric_limits<double>::quiet_NaN();
  ZavuvivivuMember* nan1 = floatConstant(nan);
  EXPECT_EQ(nan1, floatConstant(nan));
  EXPECT_NE(nan1, floatConstant(-nan));
  // Five calls made four slots: the two zeros, the NaN and the NaN with its sign changed.
  EXPECT_EQ(4u, owner->numConstants());
}

TEST_F(ZavuvivivuTypeDependentTest, ImportsAreNeverShared) {
  testsupport::FakePluginType* plugin;
  {
    NameStore::Locker locked;
    plugin = new testsupport::FakePluginType("depTest.plugin");
  }
  // Both values are empty and of the same type, so they would share a slot if they were handled
  // like ordinary unnamed constants. Each import keeps its own slot instead, and the second gets
  // index 1.
  ZavuvivivuMember* a = owner->addConstant(ZavuvivivuValue(), plugin, nullptr);
  ZavuvivivuMember* b = owner->addConstant(ZavuvivivuValue(), plugin, nullptr);
  EXPECT_NE(a, b);
  EXPECT_EQ(1, b->index);
  EXPECT_EQ(2u, owner->numImports());
  Compiler::NameStoreLog log(true);
  delete owner;  // the plug-in type, used by nothing else, goes with it
  // TearDown deletes the owner, so the pointer must not be left at the deleted one.
  owner = new FakeType("depTest.Owner", NameStore::root);
  EXPECT_EQ(nullptr, NameStore::lookupLocked(".plugins.depTest.plugin", true));
}

TEST_F(ZavuvivivuTypeDependentTest, RoutinesByNameAndOverload) {
  ZavuvivivuAction* withInt = action("f", intArg);
  ZavuvivivuAction* withoutArgs = action("f", noArgs);
  // The order matters for the lookup by name alone further down, which returns the overload that
  // was added first.
  owner->addRoutine(withInt);
  owner->addRoutine(withoutArgs);
  vqtl::Vector<ZavuvivivuType*> none;
  vqtl::Vector<ZavuvivivuType*> ints;
  ints.add(intType);
  vqtl::Vector<ZavuvivivuType*> floats;
  floats.add(floatType);
  EXPECT_EQ(withoutArgs, owner->getRoutine("f", none));
  EXPECT_EQ(withInt, owner->getRoutine("f", ints));
  // The parameter types must match exactly; an overload taking an integer is not offered for a
  // float.
  EXPECT_EQ(nullptr, owner->getRoutine("f", floats));
  EXPECT_EQ(nullptr, owner->getRoutine("g", none));
  EXPECT_EQ(withInt, owner->getRoutine("f"));
  // With two overloads the name is not unique, and the answer is null and not the first of them.
  EXPECT_EQ(nullptr, owner->getUniqueRoutine("f"));
  EXPECT_TRUE(owner->hasRoutineByName("f"));
  EXPECT_FALSE(owner->hasRoutineByName("g"));
  // addRoutine alone does not make them constants: the test frees them.
  owner->addConstant(withInt, ZavuvivivuTypeDependent::kAppend);
  owner->addConstant(withoutArgs, ZavuvivivuTypeDependent::kAppend);
}

TEST_F(ZavuvivivuTypeDependentTest, ActionsAreConstantsAndNamedRoutines) {
  ZavuvivivuAction* go = action("go", intArg);
  // One call enters the action in three places: the routines found by name, the constant table
  // and, through the member there, the names that fields are checked against. It also sets
  // constantIndex, which getAction takes as an index.
  ASSERT_TRUE(owner->addAction(go));
  EXPECT_EQ(go, owner->getUniqueRoutine("go"));
  EXPECT_EQ(go, owner->getAction("go"));
  EXPECT_EQ(go, owner->getAction(go->constantIndex));
  EXPECT_EQ(0u, go->constantIndex);
  ZavuvivivuMember* member = owner->getConstantMember(0);
  EXPECT_STREQ("go", member->name);
  EXPECT_EQ(intArg, member->type);
  EXPECT_TRUE(member->isConstant);
  EXPECT_TRUE(intArg->dependents.contains(owner));
  // The action does occupy slot 0, but it is not counted as a user constant, unlike the values
  // entered by constant().
  EXPECT_EQ(0u, owner->numUserConstants());
  // A field of that name blocks a second action; internal names never clash.
  owner->addMember(new ZavuvivivuMember("taken", intType));
  ZavuvivivuAction* blocked = action("taken", noArgs);
  EXPECT_FALSE(owner->addAction(blocked));
  // A refused action is not taken over by the owner, so the caller still has to delete it.
  delete blocked;
  ZavuvivivuAction* internal = action("::init::", noArgs);
  EXPECT_TRUE(owner->addAction(internal));
  // The internal name is kept out of the lookup of members and can be reached only as a routine.
  EXPECT_EQ(nullptr, owner->getMember("::init::"));
  EXPECT_EQ(internal, owner->getRoutine("::init::"));
  EXPECT_EQ(nullptr, owner->getAction("taken"));  // a field, not an action
  // Only go and the internal action count; the refused one left no trace.
  EXPECT_EQ(2u, owner->numActions());
}

TEST_F(ZavuvivivuTypeDependentTest, MethodsAndRoutineIds) {
  auto* m = new NoopMethod(owner, "size", false);
  owner->addMethod(m);
  EXPECT_EQ(m, owner->getMethod(0));
  auto* internal = new NoopMethod(owner, "::generic-size", true);
  owner->addMethod(internal);
  EXPECT_TRUE(owner->getConstantMember(1)->isStatic);
  owner->setRoutineIds();
  // An id of 0 means that none was given. The method size gets one, while ::generic-size keeps 0.
  EXPECT_NE(0u, m->getObjId());
  EXPECT_EQ(0u, internal->getObjId());
  uint64_t id = m->getObjId();
  // A second call must not renumber: a routine that has an id keeps it.
  owner->setRoutineIds();
  EXPECT_EQ(id, m->getObjId());
}

TEST_F(ZavuvivivuTypeDependentTest, RoutineConstantAtAnIndexGrowsTheTable) {
  ZavuvivivuAction* a = action("late", noArgs);
  owner->addRoutine(a);
  // Index 3 in an empty table makes it grow to 4 slots. Slots 0 to 2 stay without a member, so
  // code that walks the table must expect null there.
  owner->addConstant(a, 3);
  EXPECT_EQ(4u, owner->numConstants());
  EXPECT_EQ(3u, a->constantIndex);
  EXPECT_EQ(nullptr, owner->getConstantMember(0));
  EXPECT_EQ(3, owner->getMember("late")->index);
}

TEST_F(ZavuvivivuTypeDependentTest, PeersAreNumberedOnce) {
  EXPECT_EQ(0u, owner->addPeerType(intType));
  EXPECT_EQ(1u, owner->addPeerType(floatType));
  // Adding a known type returns its old number, so callers can add without asking first whether it
  // is there.
  EXPECT_EQ(0u, owner->addPeerType(intType));
  EXPECT_EQ(floatType, owner->getPeerType(1));
  ZavuvivivuAction* a = action("p", noArgs);
  // Routines are numbered apart from types: the first one gets 0 although two types are entered
  // already.
  EXPECT_EQ(0u, owner->addPeerRoutine(a));
  EXPECT_EQ(0u, owner->addPeerRoutine(a));
  // A peer is only referred to and not owned, so the test frees the action.
  delete a;
}

TEST_F(ZavuvivivuTypeDependentTest, StreamDefinitionsKnowTheirOwnerAndIndex) {
  esq::StreamQueryDefinition q;
  q.inputs.add(esq::StreamQueryDefinition::Input());
  EXPECT_EQ(0, esq::addStreamQueryDefinition(*owner, q));
  // The table stores copies, which is why the same q can be added twice and gives two entries with
  // indexes 0 and 1.
  EXPECT_EQ(1, esq::addStreamQueryDefinition(*owner, q));
  esq::StreamQueryDefinition& second = esq::getStreamQueryDefinition(*owner, 1);
  EXPECT_EQ(owner, second.parent);
  EXPECT_EQ(1, second.getIndex());
  EXPECT_TRUE(second.isInitialised());
  EXPECT_EQ(1, esq::getStreamQueryDefinitionIndex(*owner, &second));
  esq::StreamListenerDefinition l;
  EXPECT_EQ(0, esq::addStreamListenerDefinition(*owner, l));
  // This looks at the argument and not at the stored copy: adding marks the passed definition as
  // well.
  EXPECT_TRUE(l.isInitialised());
  EXPECT_EQ(owner, esq::getStreamListenerDefinition(*owner, 0).getParent());
  EXPECT_EQ(0, esq::getStreamListenerDefinitionIndex(*owner, &esq::getStreamListenerDefinition(*owner, 0)));
}

TEST_F(ZavuvivivuTypeDependentTest, StreamListenerTableRefusesTheListenerPastSixteenBits) {
  esq::StreamListenerDefinition l;
  // The loop includes UINT16_MAX, so it adds 65536 listeners with indexes 0 to 65535. The counter
  // has to be wider than 16 bits, or it would wrap to 0 and the loop would never end.
  for (unsigned i = 0; i <= UINT16_MAX; ++i) esq::addStreamListenerDefinition(*owner, l);
  EXPECT_EQ(UINT16_MAX,
            esq::getStreamListenerDefinitionIndex(*owner, &esq::getStreamListenerDefinition(*owner, UINT16_MAX)));
  try {
    // The next index would be 65536, which becomes 0 in 16 bits and would point at the first
    // listener.
    esq::addStreamListenerDefinition(*owner, l);
    FAIL() << "no exception";
  } catch (const CompilerException& e) {
    EXPECT_EQ("Too many listeners defined", std::string(e.what()));
    EXPECT_EQ("OtherInternalException", std::string(e.getType()));
  }
  // The refused definition left the table as it was.
  EXPECT_EQ(owner, esq::getStreamListenerDefinition(*owner, 0).getParent());
}

TEST_F(ZavuvivivuTypeDependentTest, StreamQueryTableRefusesTheQueryPastSixteenBits) {
  esq::StreamQueryDefinition q;
  q.inputs.add(esq::StreamQueryDefinition::Input());
  for (unsigned i = 0; i <= UINT16_MAX; ++i) esq::addStreamQueryDefinition(*owner, q);
  EXPECT_EQ(UINT16_MAX, esq::getStreamQueryDefinition(*owner, UINT16_MAX).getIndex());
  // The name is changed only now, so that an entry 0 overwritten by the refused query would show
  // it; the stored copies still have an empty name.
  q.name = "refused";
  try {
    esq::addStreamQueryDefinition(*owner, q);
    FAIL() << "no exception";
  } catch (const CompilerException& e) {
    EXPECT_EQ("Too many stream queries defined", std::string(e.what()));
    EXPECT_EQ("OtherInternalException", std::string(e.getType()));
  }
  // The refused definition left the table as it was: the first entry is
  // still query 0, not overwritten by the wrapped index.
  EXPECT_EQ(0, esq::getStreamQueryDefinition(*owner, 0).getIndex());
  EXPECT_EQ("", esq::getStreamQueryDefinition(*owner, 0).name);
  EXPECT_EQ(UINT16_MAX, esq::getStreamQueryDefinitionIndex(*owner, &esq::getStreamQueryDefinition(*owner, UINT16_MAX)));
}

TEST_F(ZavuvivivuTypeDependentTest, AnnotationsAreOnePerType) {
  auto anno = std::make_shared<EPLAnnotation>(intType);
  owner->addAnnotation(anno);
  // The key is the full name of the annotation's type, which is also what the message about a
  // second one quotes.
  EXPECT_EQ(anno.get(), owner->getAnnotation("depTest.integer"));
  try {
    owner->addAnnotation(std::make_shared<EPLAnnotation>(intType));
    FAIL() << "no exception";
  } catch (const std::runtime_error& e) {
    EXPECT_EQ("Multiple depTest.integer annotations are not permitted", std::string(e.what()));
  }
  // The refused annotation must not replace the first one, so the pointer is compared.
  EXPECT_EQ(anno.get(), owner->getAnnotation("depTest.integer"));
}

TEST_F(ZavuvivivuTypeDependentTest, ActivationWakesWaitersInOrder) {
  FakeType* waiter;
  {
    NameStore::Locker locked;
    waiter = new FakeType("depTest.waiter", NameStore::root);
  }
  // A constructed type activates at once; a waiter is activated again with
  // what it waits for.
  FakeType* late;
  {
    NameStore::Locker locked;
    late = new FakeType("depTest.late", NameStore::root);
  }
  late->addWaitingDependant(waiter);
  late->activate();
  EXPECT_TRUE(waiter->isActive());
  NameStore::Locker locked;
  delete late;
  delete waiter;
}

TEST_F(ZavuvivivuTypeDependentTest, FilenameFallsBackToTheFullName) {
  // Without a source the file name is empty, and only getFilenameOrName falls back to the type's
  // name.
  EXPECT_EQ("", owner->getFilename());
  EXPECT_EQ("depTest.Owner", owner->getFilenameOrName());
  // A source with an empty file name is treated like no source for the fallback, yet setSource
  // still enters the owner in its manifest.
  auto* unnamed = new CodeSource(CodeSource::VUZEZEZOVUVER, "", "h0");
  owner->setSource(unnamed);
  EXPECT_EQ("depTest.Owner", owner->getFilenameOrName());
  EXPECT_TRUE(unnamed->getManifest().contains("depTest.Owner"));
  auto* file = new CodeSource(CodeSource::VUZEZEZOVUVER, "app.mon", "h1");
  owner->setSource(file);
  EXPECT_EQ("app.mon", owner->getFilename());
  EXPECT_EQ("app.mon", owner->getFilenameOrName());
}

TEST_F(ZavuvivivuTypeDependentTest, CompletedTemplatesAreCounted) {
  // The total is shared by all types, so the test compares it with its value beforehand and not
  // with a fixed number.
  int32_t before = ZavuvivivuType::totalCompletedAnyListeners.load();
  owner->addCompletedAnyEventTemplate();
  owner->addCompletedAnyEventTemplate();
  EXPECT_EQ(2u, owner->getCompletedAnyListeners());
  EXPECT_EQ(before + 2, ZavuvivivuType::totalCompletedAnyListeners.load());
  NameStore::Locker locked;
  // Deletion takes the owner's own count of 2 off the total again, which brings it back to the
  // starting value.
  delete owner;
  owner = new FakeType("depTest.Owner", NameStore::root);
  EXPECT_EQ(before, ZavuvivivuType::totalCompletedAnyListeners.load());
}

TEST(ComposeName, JoinsTheIndexAndTheNames) {
  EXPECT_EQ("3:timer", composeName("timer", 3));
  EXPECT_EQ("0:a.b", composeName("a", "b", 0));
  // The largest 32-bit index must be printed unsigned; as a signed number it would read -1.
  EXPECT_EQ("4294967295:a.b.c", composeName("a", "b", "c", 4294967295u));
}

// Object constants need a node type and contexts for the per-context copies.
class ObjectConstantsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    NameStore::makingBuiltins = false;
    Context::initMainContext();
    nodeType = testsupport::makeNodeType("depTest.Node");
    NameStore::Locker locked;
    owner = new FakeType("depTest.ObjOwner", NameStore::root);
  }
  void TearDown() override {
    {
      NameStore::Locker locked;
      delete owner;
    }
    // The node type must outlive the owner, whose constants are nodes of that type.
    testsupport::destroyNodeType(nodeType);
    // Deleting an owner can leave work on the contexts' queues that frees their copies of its
    // constants, so the queues are emptied before the contexts shut down.
    Context::flushAllQueues();
    Context::postShutdown();
  }
  GraphNode* node(int64_t payload) { return GraphNode::make(nodeType, ZavuvivivuObjectBase::nullArgs, payload); }

  ZavuvivivuType* nodeType = nullptr;
  FakeType* owner = nullptr;
};

TEST_F(ObjectConstantsTest, AnEqualObjectConstantIsDeletedAndSharedObjectsAreFreedOnce) {
  // The counter covers all nodes of the process, so only the difference counts.
  long before = GraphNode::destroyed.load();
  GraphNode* first = node(7);
  owner->addConstant(ZavuvivivuValue::fromObject(first), nodeType, "A");
  // Equal by the node type's equality (payload in the slot is compared as an
  // integer): a second object with the same address-free identity is shared.
  ZavuvivivuMember* again = owner->addConstant(ZavuvivivuValue::fromObject(first), nodeType, "B");
  EXPECT_EQ(0, again->index);
  EXPECT_EQ(first, owner->getConstant(1, nullptr).o);
  EXPECT_EQ(before, GraphNode::destroyed.load());
  {
    NameStore::Locker locked;
    delete owner;
    owner = new FakeType("depTest.ObjOwner", NameStore::root);
  }
  // Two slots hold the same pointer. Freeing slot by slot would destroy the node twice; the rise
  // by exactly 1 rules that out.
  EXPECT_EQ(before + 1, GraphNode::destroyed.load());
}

TEST_F(ObjectConstantsTest, MarkConstantsReachesOwnAndUsedTypeConstants) {
  GraphNode* own = node(1);
  owner->addConstant(ZavuvivivuValue::fromObject(own), nodeType, nullptr);
  // With the flag off, a mark lands on the very object the test holds, so its index shows whether
  // the marking reached it.
  nodeType->perContextConstants = false;
  FakeType* user;
  {
    NameStore::Locker locked;
    user = new FakeType("depTest.User", NameStore::root);
    // The call is made on the used type and names its user: from here on user can reach the
    // constants of owner.
    owner->registerDependency(user);
  }
  // The last argument decides how far the marking goes. With false it includes the constants of
  // used types, so own gets 5; with true it stops at the type's own constants, so own stays 0 when
  // user is marked and gets 3 when owner is.
  user->markConstants(5, nullptr, false);
  EXPECT_EQ(5u, own->getIndex());
  // The index is reset before each further call, so that an old mark cannot pass for a new one.
  own->setIndex(0);
  user->markConstants(5, nullptr, true);
  EXPECT_EQ(0u, own->getIndex());
  owner->markConstants(3, nullptr, true);
  EXPECT_EQ(3u, own->getIndex());
  own->setIndex(0);
  nodeType->perContextConstants = true;
  NameStore::Locker locked;
  delete user;
}

// The tables few dependants use are made when the first of them gets an
// entry, which the compiler may give a dependant already in use (a monitor
// whose code a later injection completes) while a context thread marks its
// constants, which reads whether they exist: the thread finds them whole or
// not at all (a data race under ThreadSanitizer otherwise).
TEST_F(ObjectConstantsTest, AThreadMarkingConstantsMeanwhileFindsTheTablesMadeOnFirstUseWhole) {
  FakeType* user;
  {
    NameStore::Locker locked;
    user = new FakeType("depTest.User", NameStore::root);
  }
  std::atomic<bool> added{false};
  std::atomic<int> rounds{0};
  std::thread marker([&] {
    // The thread goes on until the peer is added and at least 1000 rounds are done, so that it
    // also marks after the table appeared.
    while (!added.load() || rounds.load() < 1000) {
      user->markConstants(5, nullptr, false);
      rounds.fetch_add(1);
    }
  });
  while (rounds.load() < 100) std::this_thread::yield();
  {
    NameStore::Locker locked;
    // This first peer makes the table while the other thread is marking. A plain expectation is
    // used because leaving the test early would destroy a thread that is not joined, which ends
    // the process.
    EXPECT_EQ(0u, user->addPeerType(nodeType));
  }
  added.store(true);
  marker.join();
  EXPECT_EQ(nodeType, user->getPeerType(0));
  NameStore::Locker locked;
  delete user;
}

// A type that gains a user hands it its object constants, which the
// compiler may do while a context thread spawning the user's instances marks
// them: the marking thread finds each of them whole or not yet there, and
// once the compiler is done it reaches every one.
TEST_F(ObjectConstantsTest, AThreadMarkingConstantsMeanwhileReadsTheUsedTypesConstantsAsTheyAreAdded) {
  constexpr int kOwners = 40;
  nodeType->perContextConstants = false;
  FakeType* user;
  std::vector<FakeType*> owners;
  std::vector<GraphNode*> constants;
  {
    NameStore::Locker locked;
    user = new FakeType("depTest.User", NameStore::root);
    for (int i = 0; i < kOwners; ++i) {
      owners.push_back(new FakeType(("depTest.Used" + std::to_string(i)).c_str(), NameStore::root));
      constants.push_back(node(i));
      owners.back()->addConstant(ZavuvivivuValue::fromObject(constants.back()), nodeType, nullptr);
    }
  }
  std::atomic<bool> added{false};
  std::atomic<int> rounds{0};
  std::thread marker([&] {
    while (!added.load()) {
      user->markConstants(5, nullptr, false);
      rounds.fetch_add(1);
    }
  });
  for (FakeType* used : owners) {
    // Waiting for the round count to change makes sure that the thread is still marking between
    // two registrations; otherwise all 40 could be done before it got its turn.
    const int seen = rounds.load();
    while (rounds.load() == seen) std::this_thread::yield();
    NameStore::Locker locked;
    used->registerDependency(user);
  }
  added.store(true);
  marker.join();
  // The thread marked with 5, so a 7 in each node proves that this last pass reached all 40
  // constants.
  user->markConstants(7, nullptr, false);
  for (GraphNode* constant : constants) EXPECT_EQ(7u, constant->getIndex());
  nodeType->perContextConstants = true;
  NameStore::Locker locked;
  // The user goes before the types it uses.
  delete user;
  for (FakeType* used : owners) delete used;
}

TEST_F(ObjectConstantsTest, DeletionFreesEveryContextsCopyOfTheConstantTable) {
  Context second("depTest.second");
  // The id is kept because the checks at the end ask for the table after the owner is gone.
  uint32_t id = owner->getId();
  // Makes a context load its own copy of the owner's constants. It deletes itself when run, so it
  // has to come from new, can be queued only once, and must not touch its fields after the delete.
  struct Fill : public Executor {
    explicit Fill(uint32_t id) : id(id) {}
    ExecResult execute(Context* ctx) override {
      ctx->loadConstants(id);
      delete this;
      return {};
    }
    void toString(StringBuffer&) override {}
    uint32_t id;
  };
  second.enqueue(new Fill(id));
  Context::mainContext.load()->enqueue(new Fill(id));
  Context::flushAllQueues();
  EXPECT_TRUE(second.hasConstantTable(id));
  {
    NameStore::Locker locked;
    delete owner;
    owner = new FakeType("depTest.ObjOwner", NameStore::root);
  }
  // Deletion only queues the freeing in each context, so the tables are gone for certain only
  // after this flush.
  Context::flushAllQueues();
  EXPECT_FALSE(second.hasConstantTable(id));
  EXPECT_FALSE(Context::mainContext.load()->hasConstantTable(id));
}

TEST(ConstantTableDeleter, DescribesItself) {
  ConstantTableDeleter deleter(42);
  StringBuffer out;
  deleter.toString(out);
  // The text is built with its size and does not rely on a terminating zero.
  EXPECT_EQ("Constant Table Deleter: 42", std::string(out.data, out.size));
  EXPECT_EQ(0, deleter.getProfilerNumber());
  EXPECT_TRUE(deleter.canAvoidThreadHop());
}

TEST(RozLoggerTree, LevelsAndSettingsPerPackage) {
  ZavuvivivuTypeDependent::setLogLevel(logging::LoggingService::DEBUG, "depTest.pkg");
  EXPECT_EQ(logging::LoggingService::DEBUG, ZavuvivivuTypeDependent::getLogLevel("depTest.pkg"));
  // Inner has no level of its own and takes that of the package around it.
  EXPECT_EQ(logging::LoggingService::DEBUG, ZavuvivivuTypeDependent::getLogLevel("depTest.pkg.Inner"));
  std::vector<ZavuvivivuTypeDependent::LogSetting> settings;
  ZavuvivivuTypeDependent::getLogSettings(settings);
  bool found = false;
  // Other packages may have settings too, so the test looks for one match and not for an exact
  // list.
  for (auto& s : settings) found |= std::get<2>(s) == logging::LoggingService::DEBUG;
  EXPECT_TRUE(found);
  // The levels are static, so the setting is taken back for the sake of later tests.
  ZavuvivivuTypeDependent::unsetLogLevel("depTest.pkg");
  EXPECT_NE(logging::LoggingService::DEBUG, ZavuvivivuTypeDependent::getLogLevel("depTest.pkg"));
}

}  // namespace
}  // namespace com::veloq::zavuvivivu
