/*
 * Checks two tables that a context keeps: the registry of its monitor instances, found by 64-bit
 * id or by monitor name, and the constants it holds for each type. An instance enters the registry
 * through addMThread and leaves it when it is destroyed. A constant table is filled when first
 * asked for and goes with deleteMonitor or with the context. Types are created and deleted
 * directly under the NameStore lock, and the context's registry is read under the context's own
 * lock.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "execution/Context.h"
#include "execution/ContextInstanceRegistry.h"
#include "execution/MThread.h"
#include "types/Monitor.h"
#include "testsupport/FakeCallables.h"
#include "testsupport/FakeNamedObjects.h"
#include "testsupport/GraphNode.h"
#include "types/NameStore.h"
#include "runtime/ZavuvivivuException.h"
#include "types/ZavuvivivuObjectBase.h"
#include "types/ZavuvivivuStringStatic.h"

namespace com::veloq::zavuvivivu {
namespace {

using testsupport::FakeType;
using testsupport::GraphNode;

// Ids that agree in their low 32 bits: only the whole id tells them apart.
constexpr uint64_t kHigh = (uint64_t{1} << 32) + 5;
// kHigh is 4294967301, which cut to 32 bits is also 5, so a narrowed key would make the two
// collide.
constexpr uint64_t kLow = 5;

// Two monitors and a context holding instances of them.
class ContextInstanceRegistryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    NameStore::Locker locked;
    // The counter is static because each test gets a new fixture. It is raised here and only read
    // for the second monitor, so the first test makes First1 and Second1, the next First2 and
    // Second2.
    first = new Monitor(("tables.First" + std::to_string(++made)).c_str());
    second = new Monitor(("tables.Second" + std::to_string(made)).c_str());
  }
  void TearDown() override {
    // The loop walks a copy because each deletion takes the instance out of the context's
    // registry. Instances go before the monitors they were built on.
    for (MThread* instance : context.copyMThreads()) delete instance;
    NameStore::Locker locked;
    delete first;
    delete second;
  }
  // The registry does not take over the instance: the test deletes it, or TearDown does if it is
  // still registered.
  MThread* add(Monitor* monitor, uint64_t id) {
    auto* instance = new MThread(monitor, &context, id);
    context.addMThread(instance);
    return instance;
  }
  // The result points into the registry itself and the lock is released on return, so it may be
  // used only while no instance is added or removed. It is null when the monitor has no instance
  // in this context.
  const ContextInstanceRegistry::ById* instancesOf(Monitor* monitor) {
    AutoMutex held(&context.getLock());
    return context.mthreadsLocked().instancesOf(monitor->getFullName());
  }

  static unsigned made;
  Context context{"tables"};
  Monitor* first = nullptr;
  Monitor* second = nullptr;
};

unsigned ContextInstanceRegistryTest::made = 0;

TEST_F(ContextInstanceRegistryTest, InstancesWhoseIdsShareTheLow32BitsStayApart) {
  // The highest id is added first, so the ascending order 5, 7, 4294967301 cannot come from the
  // order of insertion.
  MThread* high = add(first, kHigh);
  MThread* low = add(first, kLow);
  MThread* other = add(second, 7);
  EXPECT_EQ(context.copyMThreads(), (std::vector<MThread*>{low, other, high})) << "ascending by the whole id";
  EXPECT_EQ(high, context.findMThread(kHigh));
  EXPECT_EQ(low, context.findMThread(kLow));
  EXPECT_EQ(nullptr, context.findMThread(6));
  ASSERT_NE(nullptr, instancesOf(first));
  EXPECT_EQ(2u, instancesOf(first)->size());

  delete high;  // its destruction unregisters it
  EXPECT_EQ(low, context.findMThread(kLow)) << "the instance sharing its low bits stays";
  EXPECT_EQ(nullptr, context.findMThread(kHigh));
  ASSERT_NE(nullptr, instancesOf(first));
  // Comparing the whole map shows that the deletion took exactly one entry and kept the other
  // under its full id.
  EXPECT_EQ((ContextInstanceRegistry::ById{{kLow, low}}), *instancesOf(first));
  {
    AutoMutex held(&context.getLock());
    EXPECT_TRUE(context.mthreadsLocked().contains(kLow, low));
    EXPECT_FALSE(context.mthreadsLocked().contains(kHigh, high)) << "decided without reading the dead instance";
  }

  delete low;  // the monitor's last instance here: its set goes
  EXPECT_EQ(nullptr, instancesOf(first));
  ASSERT_NE(nullptr, instancesOf(second));
  // Taken only now, because instancesOf takes the same lock itself.
  AutoMutex held(&context.getLock());
  // Only monitors that still have an instance count, which leaves the second one with its single
  // instance, id 7.
  EXPECT_EQ(1u, context.mthreadsLocked().monitorCount());
  EXPECT_EQ(1u, context.mthreadsLocked().size());
}

TEST(ContextInstanceRegistryUnitTest, RemovingAnUnregisteredInstanceLeavesTheRegisteredOneOfItsId) {
  Monitor* monitor;
  {
    NameStore::Locker locked;
    monitor = new Monitor("tables.Unit");
  }
  {
    // This scope ends the instances and their context before the monitor is deleted below.
    Context context("unit");
    MThread registered(monitor, &context, uint64_t{9});
    MThread stranger(monitor, &context, uint64_t{9});
    // A registry apart from the context's own. Neither instance is added to the context, so only
    // the calls below change what it holds.
    ContextInstanceRegistry registry;
    registry.add(&registered);
    // Removal compares the instance and not just the id: both have id 9, but only the registered
    // one may take the entry out.
    EXPECT_FALSE(registry.remove(&stranger));
    EXPECT_EQ(&registered, registry.find(9));
    ASSERT_NE(nullptr, registry.instancesOf(monitor->getFullName()));
    EXPECT_TRUE(registry.remove(&registered));
    EXPECT_TRUE(registry.empty());
    EXPECT_EQ(nullptr, registry.instancesOf(monitor->getFullName()));
  }
  NameStore::Locker locked;
  delete monitor;
}

// A type owning constants: an object of a type copied into each context, an
// object of a type whose values all contexts share, and a primitive.
class ConstantTableTest : public ::testing::Test {
 protected:
  void SetUp() override {
    NameStore::makingBuiltins = false;
    Context::initMainContext();
    copied = testsupport::makeNodeType("tables.Copied");
    shared = testsupport::makeNodeType("tables.Shared");
    // Turns off copying for this type: contexts then use the owner's object itself.
    shared->perContextConstants = false;
    NameStore::Locker locked;
    primitive = new FakeType("tables.Primitive", NameStore::root);
    primitive->isPrimitive = true;
    owner = new FakeType("tables.Owner", NameStore::root);
    empty = new FakeType("tables.Empty", NameStore::root);
  }
  void TearDown() override {
    {
      NameStore::Locker locked;
      // The owner goes before the types of its constants, and the types before the main context is
      // shut down.
      delete owner;
      delete empty;
      delete primitive;
    }
    testsupport::destroyNodeType(copied);
    testsupport::destroyNodeType(shared);
    Context::flushAllQueues();
    Context::postShutdown();
  }
  GraphNode* node(ZavuvivivuType* type, int64_t payload) {
    return GraphNode::make(type, ZavuvivivuObjectBase::nullArgs, payload);
  }

  ZavuvivivuType* copied = nullptr;
  ZavuvivivuType* shared = nullptr;
  FakeType* primitive = nullptr;
  FakeType* owner = nullptr;
  FakeType* empty = nullptr;
};

TEST_F(ConstantTableTest, OnlyObjectsThatMustNotBeSharedGetACopyPerContext) {
  GraphNode* mine = node(copied, 11);
  GraphNode* everyones = node(shared, 12);
  owner->addConstant(ZavuvivivuValue::fromObject(mine), copied, "A");
  owner->addConstant(ZavuvivivuValue::fromObject(everyones), shared, "B");
  owner->addConstant(ZavuvivivuValue::fromInt(13), primitive, "C");
  // The count of destroyed nodes runs on across tests, so only its growth from here is compared.
  const long before = GraphNode::destroyed.load();
  {
    Context context("constants");
    // The first request builds the table. The reference leads into the context's own storage and
    // is not to be used after deleteMonitor.
    std::vector<ZavuvivivuValue>& table = context.getConstantTable(owner->getId());
    ASSERT_EQ(3u, table.size());
    ASSERT_NE(nullptr, table[0].o);
    EXPECT_NE(mine, table[0].o) << "a copy of its own";
    EXPECT_EQ(11, static_cast<GraphNode*>(table[0].o)->payload);
    // An empty slot means that the context has no copy, and getConstant then returns the owner's
    // value, as the reads below show.
    EXPECT_EQ(nullptr, table[1].o) << "shared by every context";
    EXPECT_EQ(nullptr, table[2].o) << "primitive";
    EXPECT_EQ(&table, &context.getConstantTable(owner->getId())) << "loaded once";
    ZavuvivivuObjectBase* copy = table[0].o;

    // What code in the context reads.
    EXPECT_EQ(copy, owner->getConstant(0, &context).o);
    EXPECT_EQ(everyones, owner->getConstant(1, &context).o);
    EXPECT_EQ(13, owner->getConstant(2, &context).i);
    // Without a context there is no table to look in, so the owner's original comes back.
    EXPECT_EQ(mine, owner->getConstant(0, nullptr).o);
    // What the interpreter's constant loads read: the same values.
    EXPECT_EQ(copy, owner->loadConstant(0, &context).o);
    EXPECT_EQ(everyones, owner->loadConstant(1, &context).o);
    EXPECT_EQ(13, owner->loadConstant(2, &context).i);

    // Drops the table together with its one copy, so the count grows by 1. From here on both table
    // and copy are stale.
    context.deleteMonitor(owner->getId());
    EXPECT_FALSE(context.hasConstantTable(owner->getId()));
    EXPECT_EQ(before + 1, GraphNode::destroyed.load()) << "the copy went, the shared constants stay";
    // Loading again makes a second copy. It is freed when the context ends, which brings the
    // growth to 2, while the original outlives both.
    context.loadConstants(owner->getId());
    EXPECT_NE(nullptr, context.getConstantTable(owner->getId())[0].o);
  }
  EXPECT_EQ(before + 2, GraphNode::destroyed.load()) << "a context's destruction frees its copies";
  EXPECT_EQ(mine, owner->getConstant(0, nullptr).o);
}

// A spawn marks the constants its copy takes as they are: its context's
// own copies. What the context shares with every other one is left alone,
// as other contexts' spawns walk it meanwhile, and is taken as it is by the
// copy's own rule.
TEST_F(ConstantTableTest, ASpawnsMarkingReachesTheContextsOwnCopiesAndNothingEveryContextShares) {
  GraphNode* mine = node(copied, 11);
  GraphNode* everyones = node(shared, 12);
  owner->addConstant(ZavuvivivuValue::fromObject(mine), copied, "A");
  owner->addConstant(ZavuvivivuValue::fromObject(everyones), shared, "B");
  // The static empty string is one object for the whole process, so a mark left on it would show
  // up in every context.
  owner->addConstant(ZavuvivivuValue::fromObject(ZavuvivivuStringStatic::empty), testsupport::rootType("string"), "C");
  Context context("marking");
  // This read builds the context's table, so there is a copy for markConstants to reach.
  ZavuvivivuObjectBase* copy = owner->getConstant(0, &context).o;
  ASSERT_NE(mine, copy);
  owner->markConstants(7, &context, false);
  EXPECT_EQ(7u, copy->getIndex());
  EXPECT_EQ(0u, mine->getIndex());
  EXPECT_EQ(0u, everyones->getIndex());
  EXPECT_EQ(0u, ZavuvivivuStringStatic::empty->getIndex());
  // Marking with 0 puts the copy's index back to its unmarked value.
  owner->markConstants(0, &context, false);
  EXPECT_EQ(0u, copy->getIndex());
  context.deleteMonitor(owner->getId());
}

TEST_F(ConstantTableTest, ATypeWithoutConstantsHasAnEmptyTableAndADeletedTypeNone) {
  Context context("constants");
  EXPECT_FALSE(context.hasConstantTable(empty->getId()));
  // Asking for the table creates it even when there is nothing to put in it, so an empty table and
  // no table are different states.
  EXPECT_TRUE(context.getConstantTable(empty->getId()).empty());
  EXPECT_TRUE(context.hasConstantTable(empty->getId()));

  uint32_t gone;
  {
    NameStore::Locker locked;
    auto* deleted = new FakeType("tables.Deleted", NameStore::root);
    // The id is noted before the deletion, as the type cannot be asked for it afterwards.
    gone = deleted->getId();
    delete deleted;
  }
  try {
    context.getConstantTable(gone);
    FAIL() << "no table for a deleted type";
  } catch (const ZavuvivivuException& e) {
    EXPECT_STREQ(
        "Unable to start monitor instance, the monitor or a dependent type has already been deleted (internal error)",
        e.what());
    EXPECT_STREQ("OtherInternalException", e.getType());
  }
  // The failed request must not leave an empty table behind, which would pass for that of a type
  // without constants.
  EXPECT_FALSE(context.hasConstantTable(gone));
}

}  // namespace
}  // namespace com::veloq::zavuvivivu
