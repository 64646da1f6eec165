#include "execution/MThread.h"

#include <gtest/gtest.h>

#include "testsupport/GraphNode.h"
#include "types/ZavuvivivuAction.h"
#include "types/ZavuvivivuException.h"
#include "types/ZavuvivivuObjectBase.h"

namespace com::veloq::zavuvivivu {
namespace {

using testsupport::GraphNode;

class MThreadTest : public ::testing::Test {
 protected:
  void SetUp() override { type = testsupport::makeNodeType("MThreadTest_Node"); }
  void TearDown() override { testsupport::destroyNodeType(type); }
  ZavuvivivuType* type = nullptr;
};

TEST_F(MThreadTest, ConstructionArgumentsOfAnOwner) {
  MThread plain(nullptr, nullptr, false);
  CorrObjBaseConstructorArgs args = MThread::getCorrObjConsArgs(&plain);
  EXPECT_EQ(&plain, args.owner);
  EXPECT_EQ(plain.getPile(), args.pile);
  EXPECT_TRUE(args.countOnOwner);
  EXPECT_FALSE(args.persistent || args.forEnqueue || args.forSpawn || args.withOrigin || args.fromParser);

  MThread persistent(nullptr, nullptr, true);
  EXPECT_TRUE(MThread::getCorrObjConsArgs(&persistent).persistent);

  CorrObjBaseConstructorArgs none = MThread::getCorrObjConsArgs(nullptr);
  EXPECT_EQ(nullptr, none.owner);
  EXPECT_EQ(nullptr, none.pile);
  EXPECT_TRUE(none.countOnOwner);
}

TEST_F(MThreadTest, GcRunsWhenForcedOrWhenEnoughWasAllocated) {
  MThread instance(nullptr, nullptr, false);
  EXPECT_FALSE(instance.gc(false));
  CorrObjBaseConstructorArgs args = MThread::getCorrObjConsArgs(&instance);
  for (unsigned long i = 0; i < MThread::kObjectsBetweenCollections; ++i) GraphNode::make(type, args, 0);
  EXPECT_TRUE(instance.gc(false));
  EXPECT_EQ(0u, instance.pileObjectCount());
  EXPECT_FALSE(instance.gc(false));
  EXPECT_TRUE(instance.gc(true));
}

TEST_F(MThreadTest, PersistentOwnerKeepsObjectsOnItsListAndPreDeletesTheDead) {
  MThread instance(nullptr, nullptr, true);
  CorrObjBaseConstructorArgs args = MThread::getCorrObjConsArgs(&instance);
  GraphNode* n = GraphNode::make(type, args, 1);
  EXPECT_EQ(ZavuvivivuObjectBaseGC::kListState, n->state()) << "objects of a persistent owner are not in piles";
  long before = GraphNode::destroyed;
  instance.reallygc();
  EXPECT_EQ(before + 1, GraphNode::destroyed);
  EXPECT_EQ(nullptr, instance.objectListHead());
}

TEST_F(MThreadTest, DestructionFreesWhatTheInstanceHolds) {
  long before = GraphNode::destroyed;
  {
    MThread instance(nullptr, nullptr, false);
    CorrObjBaseConstructorArgs listArgs(&instance, nullptr, true);
    GraphNode* a = GraphNode::make(type, listArgs, 1);
    a->add(GraphNode::make(type, listArgs, 2));
    instance.addVariable(type, markObjectValue, ZavuvivivuValue::fromObject(a));
  }
  EXPECT_EQ(before + 2, GraphNode::destroyed);
}

TEST_F(MThreadTest, ReachesViaAnyAsksTheObjectVariablesOnly) {
  MThread instance(nullptr, nullptr, false);
  instance.addVariable(type, nullptr, ZavuvivivuValue::fromInt(12345));  // a primitive slot
  instance.addVariable(type, markObjectValue, ZavuvivivuValue());
  GraphNode* n = GraphNode::make(type, MThread::getCorrObjConsArgs(&instance), 1);
  instance.addVariable(type, markObjectValue, ZavuvivivuValue::fromObject(n));
  EXPECT_FALSE(instance.reachesViaAny(type));
}

TEST_F(MThreadTest, PersistentInstanceMarksItselfDirtyOnChange) {
  MThread persistent(nullptr, nullptr, true);
  persistent.containerNowDirty();
  EXPECT_TRUE(persistent.isDirty());
  MThread plain(nullptr, nullptr, false);
  plain.containerNowDirty();
  EXPECT_FALSE(plain.isDirty());
}

MThread::RunResult doublingRunner(MThread& instance, ZavuvivivuAction*, ZavuvivivuValue* arguments, bool option) {
  return {nullptr, ZavuvivivuValue::fromInt(option ? -1 : arguments[0].i * 2 + instance.variableCount())};
}

TEST_F(MThreadTest, RunGoesThroughTheInstalledRunner) {
  MThread instance(nullptr, nullptr, false);
  ZavuvivivuAction action(nullptr, "::run");
  ZavuvivivuValue arguments[1] = {ZavuvivivuValue::fromInt(21)};
  // No runner: refused, not crashed.
  try {
    instance.run(&action, arguments, false);
    FAIL() << "ran without a runner";
  } catch (const ZavuvivivuException& e) {
    EXPECT_STREQ(e.getType(), "OtherInternalException");
  }
  MThread::setActionRunner(&doublingRunner);
  EXPECT_EQ(MThread::getActionRunner(), &doublingRunner);
  MThread::RunResult result = instance.run(&action, arguments, false);
  MThread::setActionRunner(nullptr);
  EXPECT_EQ(result.first, nullptr);
  EXPECT_EQ(result.second.i, 42);
}

}  // namespace
}  // namespace com::veloq::zavuvivivu
