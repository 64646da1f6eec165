#include "events/ListenerRecoverer.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "events/EventExpressionNode.h"
#include "events/PersistentTree.h"
#include "events/ZavuvivivuEventExpression.h"
#include "execution/MThread.h"
#include "execution/MThreadRecoverer.h"
#include "execution/MThreadRecovery.h"
#include "runtime/PersistenceException.h"
#include "runtime/Schema.h"
#include "runtime/TypeDisc.h"
#include "runtime/TypedValuesIterator.h"
#include "streams/network/Flow.h"
#include "streams/persistence/PersistentNetwork.h"
#include "streams/network/StreamEventExpression.h"
#include "testsupport/FakeNamedObjects.h"
#include "testsupport/TemporaryPersistence.h"
#include "types/EventExpressionInfo.h"
#include "types/NameStore.h"
#include "events/SubListenerRecoverer.h"

namespace com::veloq::zavuvivivu {
namespace {

using persistence::cellOf;
using persistence::cellOfText;
using persistence::ObjectHeader;
using persistence::Schema;
using persistence::TypedValuesImpl;

// What the node operations of the recovered trees were asked to do.
struct NodeLog {
  int copies = 0;
  std::vector<unsigned> recoveredFrom;
  int referencesRebuilt = 0;
};

// A root node that records the operations recovery calls.
class RecordingNode : public eventexpression::LeafNode {
 public:
  explicit RecordingNode(NodeLog& log) : log_(log) {}
  uint8_t evaluate(bool) override { return kWaiting; }
  void stopEvaluation() override {}
  void coassign(vqtl::Vector<ZavuvivivuEvent*>&) override {}
  void persistValues(persistence::TypedValuesIterator&) override {}
  EventExpressionNode* copy(EventExpression*) override {
    ++log_.copies;
    return new RecordingNode(log_);
  }
  void populateSubListenerSchema(Schema&, EventExpressionInfo&) override {}
  void recoverRefValues(persistence::TypedValuesIterator& values) override { log_.recoveredFrom.push_back(values.index); }
  void rebuildReferences(persistence::RecoveredObjects*) override { ++log_.referencesRebuilt; }

 private:
  NodeLog& log_;
};

constexpr uint64_t kRecoveredInstance = 5;
constexpr uint64_t kLostInstance = 6;

// One definition's listeners and sub-listeners tables in a fresh store,
// filled row by row, and a restarting engine with one recovered instance.
class ListenerRecoveryTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    NameStore::Locker locked;
    owner = new testsupport::FakeType("ListenerRecoveryOwner", NameStore::root);
  }

  // A new definition of the owner over root.
  unsigned define() {
    EventExpressionInfo definition;
    definition.name = ":on" + std::to_string(owner->numEventExpressions());
    definition.root = &root;
    return owner->addEventExpression(definition);
  }

  void SetUp() override {
    Schema listeners("Owner.:on0:Listeners", persistence::OBJECT_HEADER);
    listeners.addUserColumn("+expressionId", persistence::INTEGER);
    listeners.addUserColumn("v0", persistence::INTEGER);
    info.listenersTable = store->openTable<ObjectHeader>(listeners, {}, false);
    Schema subListeners("Owner.:on0:SubListeners", persistence::OBJECT_HEADER);
    subListeners.addUserColumn("+Listener", persistence::REFERENCE_OR_STRING);
    subListeners.addUserColumn("count", persistence::INTEGER);
    info.subListenersTable = store->openTable<ObjectHeader>(subListeners, {}, false);
    instance.setObjId(kRecoveredInstance);
    recoverer.addInstance(kRecoveredInstance, &instance);
  }

  void addListener(uint64_t instanceId, uint64_t id, int64_t expressionId) {
    TypedValuesImpl<8, 1> row(info.listenersTable->getSchema().userTypes());
    row.setValue(0, persistence::INTEGER, cellOf(expressionId));
    row.setValue(1, persistence::INTEGER, cellOf(42));
    ObjectHeader header(instanceId, id);
    info.listenersTable->updateRow(header, std::move(row));
  }
  void addSubListener(uint64_t instanceId, uint64_t id, const char* listenerRef) {
    TypedValuesImpl<8, 1> row(info.subListenersTable->getSchema().userTypes());
    row.setValue(0, persistence::REFERENCE_OR_STRING, cellOfText(listenerRef));
    row.setValue(1, persistence::INTEGER, cellOf(3));
    ObjectHeader header(instanceId, id);
    info.subListenersTable->updateRow(header, std::move(row));
  }

  static testsupport::FakeType* owner;
  testsupport::TemporaryPersistence store;
  NodeLog log;
  RecordingNode root{log};
  unsigned index = define();
  EventExpressionInfo& info = owner->getEventExpressionInfo(index);
  MThread instance{nullptr, nullptr, true};
  MThreadRecoverer recoverer;
};

testsupport::FakeType* ListenerRecoveryTest::owner = nullptr;

// Only the rows of recovered instances become listeners; each is
// registered with its instance and restored from its row at once.
TEST_F(ListenerRecoveryTest, ListenersOfRecoveredInstancesOnly) {
  addListener(kRecoveredInstance, 100, 7);
  addListener(kLostInstance, 101, 8);
  store.snapshotAndCommit();

  info.recoverListeners(recoverer, owner, index);
  auto* listener = dynamic_cast<ZavuvivivuEventExpression*>(recoverer.find(100));
  ASSERT_NE(listener, nullptr);
  EXPECT_EQ(dynamic_cast<persistence::PersistentObject*>(listener)->getObjId(), 100u);
  EXPECT_FALSE(dynamic_cast<persistence::PersistentObject*>(listener)->isDirty());
  EXPECT_EQ(listener->getInstance(), &instance);
  EXPECT_EQ(listener->getIndex(), 0u);
  EXPECT_EQ(listener->getId(), 7) << "the identity saved in the row";
  EXPECT_EQ(instance.listenerCount(), 1u);
  EXPECT_EQ(recoverer.find(101), nullptr);
}

// Sub-listeners attach to their listener ("+Listener" as the id itself or
// "r:" and the id); rows that cannot be attached are ignored.
TEST_F(ListenerRecoveryTest, SubListenersAttachToTheirListeners) {
  addListener(kRecoveredInstance, 17, 1);
  addSubListener(kRecoveredInstance, 200, "r:17");
  addSubListener(kRecoveredInstance, 201, "r:0");
  addSubListener(kRecoveredInstance, 202, "r:999");
  addSubListener(kLostInstance, 203, "r:17");
  store.snapshotAndCommit();

  info.recoverListeners(recoverer, owner, index);
  auto* listener = dynamic_cast<ZavuvivivuEventExpression*>(recoverer.find(17));
  ASSERT_NE(listener, nullptr);
  ASSERT_EQ(listener->treeCount(), 1u);
  auto* tree = dynamic_cast<PersistentTree*>(recoverer.find(200));
  ASSERT_NE(tree, nullptr);
  EXPECT_TRUE(listener->hasTree(tree));
  EXPECT_EQ(tree->getListener(), listener);
  EXPECT_EQ(log.copies, 1);
  // The tree skips the "+Listener" cell; its leaves read from the next.
  EXPECT_EQ(log.recoveredFrom, std::vector<unsigned>{1});
  EXPECT_EQ(recoverer.getRecovery(kRecoveredInstance).getListeners(), std::vector<EventExpressionNode*>{tree});
  EXPECT_EQ(recoverer.find(201), nullptr);
  EXPECT_EQ(recoverer.find(202), nullptr);
  EXPECT_EQ(recoverer.find(203), nullptr);
}

// The second phase reconnects what the first made and skips what it
// ignored, rows of instances that were not recovered included.
TEST_F(ListenerRecoveryTest, ReferencesAreRebuiltOnlyForRecoveredObjects) {
  addListener(kRecoveredInstance, 17, 1);
  addListener(kLostInstance, 18, 2);
  addSubListener(kRecoveredInstance, 200, "r:17");
  addSubListener(kRecoveredInstance, 201, "r:999");
  addSubListener(kLostInstance, 203, "r:18");
  store.snapshotAndCommit();

  info.recoverListeners(recoverer, owner, index);
  info.rebuildReferences(recoverer, owner);
  auto* listener = dynamic_cast<ZavuvivivuEventExpression*>(recoverer.find(17));
  ASSERT_NE(listener, nullptr);
  EXPECT_EQ(log.referencesRebuilt, 1);
}

// A recovered instance's listener row without its listener object means a
// damaged store: the table and row are named.
TEST_F(ListenerRecoveryTest, AMissingListenerOfARecoveredInstanceIsAPersistenceError) {
  addListener(kRecoveredInstance, 17, 1);
  store.snapshotAndCommit();
  try {
    info.rebuildReferences(recoverer, owner);
    ADD_FAILURE() << "a missing listener was not reported";
  } catch (const persistence::PersistenceException& e) {
    EXPECT_NE(std::string(e.what()).find("Owner.:on0:Listeners"), std::string::npos) << e.what();
  }
}

// A stream listener feeds the flow of its "+flowId" in the instance's
// network and is restored later, with the other recorded objects.
TEST(StreamListenerRecovery, JoinsTheFlowOfItsRow) {
  testsupport::TemporaryPersistence store;
  NodeLog log;
  RecordingNode root(log);
  EventExpressionInfo info;
  info.root = &root;
  info.isStreamListener = true;
  Schema listeners("Owner.:stream0:Listeners", persistence::OBJECT_HEADER);
  listeners.addUserColumn("+expressionId", persistence::INTEGER);
  listeners.addUserColumn("+flowId", persistence::INTEGER);
  info.listenersTable = store->openTable<ObjectHeader>(listeners, {}, false);
  TypedValuesImpl<8, 1> row(info.listenersTable->getSchema().userTypes());
  row.setValue(0, persistence::INTEGER, cellOf(9));
  row.setValue(1, persistence::INTEGER, cellOf(3));
  ObjectHeader header(uint64_t{kRecoveredInstance}, uint64_t{300});
  info.listenersTable->updateRow(header, std::move(row));
  store.snapshotAndCommit();

  MThread instance(nullptr, nullptr, true);
  MThreadRecoverer recoverer;
  recoverer.addInstance(kRecoveredInstance, &instance);
  info.recoverListeners(recoverer, nullptr, 2);
  auto* network = dynamic_cast<esq::PersistentNetwork*>(instance.getEsqNetwork());
  ASSERT_NE(network, nullptr);
  EXPECT_EQ(network->registry().size(), 1u);
  ASSERT_NE(recoverer.findKept(300), nullptr);
  EXPECT_EQ(recoverer.findKept(300)->first->getObjId(), 300u);
  auto* source = dynamic_cast<esq::StreamEventExpression*>(recoverer.findKept(300)->first);
  ASSERT_NE(source, nullptr);
  EXPECT_EQ(source->getFlow(), network->getOrCreateFlow(instance, 3)) << "the flow of the row's id";
  // No reference walk over the listeners of a stream listener.
  info.rebuildReferences(recoverer, nullptr);
}

}  // namespace
}  // namespace com::veloq::zavuvivivu
