#include <gtest/gtest.h>

#include <string>

#include "events/ZavuvivivuEvent.h"
#include "events/ZavuvivivuEventType.h"
#include "execution/MThread.h"
#include "runtime/ObjectCounter.h"
#include "testsupport/GraphNode.h"
#include "testsupport/TestMonitor.h"
#include "types/ZavuvivivuType.h"

namespace com::veloq::zavuvivivu {
namespace {

using testsupport::GraphNode;

// A monitor whose globals are "count" (integer) and "node" (a graph node),
// and a first instance of it (its globals and their node in its pile, so
// that only what a test adds is on its object list).
class TraversalTest : public ::testing::Test {
 protected:
  void SetUp() override {
    nodeType = testsupport::makeNodeType("TraversalTest_Node");
    otherType = testsupport::makeNodeType("TraversalTest_Other");
    m = std::make_unique<testsupport::TestMonitor>(
        "traversal.M", testsupport::TestMonitor::Globals{{"count", ZavuvivivuType::integerType}, {"node", nodeType}});
    ZavuvivivuEvent* globals = m->globals({ZavuvivivuValue::fromInt(42)});
    globals->slot(1) = ZavuvivivuValue::fromObject(GraphNode::make(nodeType, ZavuvivivuObjectBase::nullArgs, 1));
    instance = std::make_unique<MThread>(globals, m->monitor, nullptr);
    top = instance->getTopLevelObject();
  }
  // A new object on the instance's object list.
  GraphNode* listObject(ZavuvivivuType* type) {
    CorrObjBaseConstructorArgs listArgs(instance.get(), nullptr, true);
    return GraphNode::make(type, listArgs, 2);
  }
  void TearDown() override {
    instance.reset();
    m.reset();
    testsupport::destroyNodeType(otherType);
    testsupport::destroyNodeType(nodeType);
  }
  GraphNode* node() const { return static_cast<GraphNode*>(top->slot(1).o); }
  void expectAtRest(GraphNode* listed = nullptr) const {
    EXPECT_EQ(0u, top->getIndex());
    EXPECT_EQ(0u, node()->getIndex());
    if (listed == nullptr) return;
    EXPECT_EQ(0u, listed->getIndex());
    EXPECT_FALSE(listed->isMarked());
  }

  ZavuvivivuType* nodeType = nullptr;
  ZavuvivivuType* otherType = nullptr;
  std::unique_ptr<testsupport::TestMonitor> m;
  std::unique_ptr<MThread> instance;
  ZavuvivivuEvent* top = nullptr;
};

TEST_F(TraversalTest, SetIndexRecursivelyReachesTheGlobalsGraph) {
  GraphNode* listed = listObject(nodeType);
  node()->add(listed);
  instance->setIndexRecursively(5);
  EXPECT_EQ(5u, top->getIndex());
  EXPECT_EQ(5u, node()->getIndex());
  EXPECT_EQ(5u, listed->getIndex());
  instance->setIndexRecursively(0);
  expectAtRest(listed);
}

TEST_F(TraversalTest, ReachesViaAnyAsksTheGlobalsOnlyWhenTheirTypeMayHoldAny) {
  nodeType->mayContainAny = true;  // the globals' node field is searched
  m->globalsType->mayContainAny = false;
  EXPECT_FALSE(instance->reachesViaAny(nodeType)) << "globals not asked";
  expectAtRest();
  m->globalsType->mayContainAny = true;
  EXPECT_TRUE(instance->reachesViaAny(nodeType));
  expectAtRest();
  EXPECT_FALSE(instance->reachesViaAny(otherType));
  expectAtRest();
  m->globalsType->mayContainAny = false;
}

TEST_F(TraversalTest, ReachesViaAnyAsksEveryCollectedObject) {
  GraphNode* unreached = listObject(otherType);
  GraphNode* reached = listObject(nodeType);
  node()->add(reached);
  EXPECT_TRUE(instance->reachesViaAny(otherType)) << "an object nothing reaches is still alive";
  expectAtRest(unreached);
  expectAtRest(reached);
  EXPECT_FALSE(instance->reachesViaAny(ZavuvivivuType::stringType));
  expectAtRest(unreached);
  expectAtRest(reached);
}

TEST_F(TraversalTest, MemoryProfileCountsTheGlobalsAndResetsTheMarks) {
  memprofiler::ObjectCounter counter;
  instance->eplMemoryProfileMonitorDetails(counter);
  EXPECT_EQ(1u, counter.count(m->globalsType->getFullName()));
  expectAtRest();
}

TEST_F(TraversalTest, DumpWithoutListenersEndsAfterTheListenersHeading) {
  StringBuffer globalsText;
  m->globalsType->toStringGraph(ZavuvivivuValue::fromObject(top), globalsText, true);
  const std::string expected = "\tMThread:\n\t\tGlobals:\n" + std::string(globalsText.data, globalsText.size) +
                               "\t\tListeners:\n";
  EXPECT_EQ(expected, instance->dump());
  EXPECT_NE(std::string::npos, expected.find("42"));
  StringBuffer listeners;
  instance->toString(listeners);
  EXPECT_EQ(0u, listeners.size);
  expectAtRest();
}

}  // namespace
}  // namespace com::veloq::zavuvivivu
