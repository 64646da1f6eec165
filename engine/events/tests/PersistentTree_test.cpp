/*
 * Checks how a live listener tree is saved as a row of its monitor's sub-listener table and
 * rebuilt from it. The fixture derives the table's schema from a compiled tree, and live trees are
 * copies of that tree handed to a fake listener. Creating or mutating a tree marks it dirty, and a
 * snapshot of the instance writes the row. Recovery runs in two steps: recoverRefValues reads the
 * leaf cells, then rebuildReferences resolves captured events. A test calls describe first,
 * because the other helpers read the compiled tree and the table it sets up.
 */
#include "events/PersistentTree.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "events/EventTemplateNode.h"
#include "events/FollowbyNode.h"
#include "events/WaitNode.h"
#include "events/WithinNode.h"
#include "events/ZavuvivivuEvent.h"
#include "events/ZavuvivivuEventType.h"
#include "execution/Context.h"
#include "execution/MThread.h"
#include "execution/RecoveredObjects.h"
#include "runtime/ObjectHeader.h"
#include "runtime/Schema.h"
#include "runtime/TypedValuesIterator.h"
#include "testsupport/FakeEventExpression.h"
#include "testsupport/LogLineRecorder.h"
#include "testsupport/SnapshotStore.h"
#include "types/EventExpressionInfo.h"
#include "types/NameStore.h"
#include "types/ZavuvivivuMember.h"

namespace com::veloq::zavuvivivu {
namespace {

using persistence::ObjectHeader;
using persistence::Schema;
using persistence::TypedValuesImpl;
using persistence::TypedValuesIterator;
using testsupport::FakeEventExpression;
using testsupport::ListenerRecord;

constexpr uint64_t kInstanceId = 4242;

// A persistent monitor instance with one listener whose description has a
// sub-listener table built from the compiled tree, as the owner type does
// for a persistent monitor.
class PersistentTreeTest : public ::testing::Test {
 protected:
  // The type is shared by the whole suite, so it is built once. The name store lock is held until
  // the function returns and so covers the registration, the added member and the activation.
  static void SetUpTestSuite() {
    NameStore::Locker locked;
    type = new ZavuvivivuEventType("PersistentTreeE", NameStore::root);
    type->addMember(new ZavuvivivuMember("k", ZavuvivivuType::integerType));
    type->activate();
  }

  void TearDown() override {
    // The record tells whether the listener has already been destroyed; deleting it only when it
    // has not avoids a double delete.
    if (!record.destroyed) delete listener;
    context.endOfPass();
  }

  // Opens the sub-listener table for compiled (owned by the test) and
  // hands the description to the listener.
  void describe(EventExpressionNode* tree) {
    compiled.reset(tree);
    info.templateTypes.add(type);
    info.root = tree;
    Schema schema("PersistentTreeMonitor:zee:SubListeners", persistence::OBJECT_HEADER);
    schema.addUserColumn("+Listener", persistence::REFERENCE);
    // Appends the leaf columns after +Listener, so it has to run before the table is opened with
    // this schema.
    tree->populateSubListenerSchema(schema, info);
    info.subListenersTable = store->openTable<ObjectHeader>(schema, {}, false);
    listener->info = &info;
    listener->setTemplates({{type, nullptr}});
    listener->setTimeValues({5});
  }

  // A new live tree of the listener over a copy of the compiled tree.
  PersistentTree* liveTree() {
    // The live tree gets a copy of its own; compiled stays with the fixture and can be copied
    // again for another tree.
    auto* tree = new PersistentTree(compiled->copy(listener), listener);
    listener->addTree(tree);
    return tree;
  }

  std::vector<std::string> columns() { return info.subListenersTable->getSchema().getNames(); }
  std::vector<TypedValuesImpl<8, 3>> rows() { return store.rows(info.subListenersTable->getSchema().getName()); }

  static ZavuvivivuEventType* type;
  testsupport::SnapshotStore store;
  Context context{"persistent-tree"};
  MThread instance{nullptr, &context, true};
  ListenerRecord record;
  // A raw pointer, because the listener may be destroyed while a test runs; TearDown decides
  // whether it still has to be deleted.
  FakeEventExpression* listener = new FakeEventExpression(&context, &instance, 1, record);
  EventExpressionInfo info;
  std::unique_ptr<EventExpressionNode> compiled;
};

ZavuvivivuEventType* PersistentTreeTest::type = nullptr;

TEST_F(PersistentTreeTest, LeavesNumberTheirColumnsInTreeOrder) {
  // followed-by of a coassigning template and a wait.
  describe(new FollowbyNode(new EventTemplateNode(0, 0), new WaitNode(0)));
  // Two header columns come first, then +Listener, then the leaves numbered from 1. The cell of
  // leaf n is therefore at index n + 2, which is why the kinds below are read at 3 and 4.
  EXPECT_EQ(columns(), (std::vector<std::string>{"+mThreadId", "+objId", "+Listener", "1:PersistentTreeE", "2:timer"}));
  const auto& kinds = info.subListenersTable->getSchema().getTypes();
  EXPECT_EQ(kinds[3], persistence::REFERENCE);
  EXPECT_EQ(kinds[4], persistence::FLOAT);

  // within puts its operand first; a template without coassignment keeps a
  // boolean.
  EventExpressionInfo other;
  other.templateTypes.add(type);
  Schema schema("other", persistence::OBJECT_HEADER);
  schema.addUserColumn("+Listener", persistence::REFERENCE);
  WithinNode within(0, new EventTemplateNode(0, -1));
  within.populateSubListenerSchema(schema, other);
  EXPECT_EQ(schema.getNames(), (std::vector<std::string>{"+mThreadId", "+objId", "+Listener", "1:PersistentTreeE", "2:timer"}));
  EXPECT_EQ(schema.getTypes()[3], persistence::BOOLEAN);
}

TEST_F(PersistentTreeTest, ANewTreeIsWrittenAtTheNextSnapshotAndItsRowGoesWithIt) {
  instance.setObjId(kInstanceId);
  describe(new FollowbyNode(new EventTemplateNode(0, -1), new WaitNode(0)));
  PersistentTree* tree = liveTree();
  EXPECT_EQ(static_cast<uint64_t>(tree->getId()), tree->getObjId());
  EXPECT_TRUE(tree->isDirty());
  ASSERT_NE(instance.getContainerState(), nullptr);
  EXPECT_TRUE(instance.getContainerState()->dirty.contains(tree));

  store.snapshot({&instance});
  EXPECT_FALSE(tree->isDirty());
  auto written = rows();
  ASSERT_EQ(written.size(), 1u);
  EXPECT_EQ(written[0][0].u, kInstanceId);
  EXPECT_EQ(written[0][1].u, tree->getObjId());
  EXPECT_EQ(written[0][2].u, 0u);  // the fake listener is no persistent object
  // Only the low bit is compared because the cell holds a boolean; 0 means that the template has
  // not fired.
  EXPECT_EQ(written[0][3].u & 1, 0u);

  // A leaf that fires rewrites the row.
  tree->mutating();
  EXPECT_TRUE(tree->isDirty());
  delete tree;
  (void)listener->removeTree(tree);
  // The tree was dirty when it was deleted, yet the snapshot has to remove its row rather than
  // write it once more.
  store.snapshot({&instance});
  EXPECT_TRUE(rows().empty());
}

TEST_F(PersistentTreeTest, ARepeatingTreeStaysCleanWhenItFires) {
  describe(new RepeatingEventTemplateNode(0, -1));
  PersistentTree* tree = liveTree();
  store.snapshot({&instance});
  // A repeating template goes on waiting after it fires, so there is no new leaf state to save and
  // the row need not be rewritten.
  tree->mutating();
  EXPECT_FALSE(tree->isDirty());
}

TEST_F(PersistentTreeTest, ACopyIsANewTreeWithARowOfItsOwn) {
  describe(new EventTemplateNode(0, -1));
  PersistentTree* tree = liveTree();
  auto* copy = static_cast<PersistentTree*>(tree->copy(listener));
  listener->addTree(copy);
  // With a shared id both trees would claim the same row; two ids give the two rows counted below.
  EXPECT_NE(copy->getObjId(), tree->getObjId());
  EXPECT_TRUE(copy->isDirty());
  store.snapshot({&instance});
  EXPECT_EQ(rows().size(), 2u);
}

TEST_F(PersistentTreeTest, ARecoveredTreeTakesItsLeafStateFromTheRow) {
  describe(new FollowbyNode(new EventTemplateNode(0, -1), new WaitNode(0)));
  // The user types leave out the two header columns, so the row has three cells: +Listener, the
  // template's boolean and the wait's deadline.
  TypedValuesImpl<8, 1> row(info.subListenersTable->getSchema().userTypes());
  row.checkSize(3);
  TypedValuesIterator writer{0, &row};
  writer.put(ZavuvivivuValue::fromInt(0));
  writer.put(ZavuvivivuValue::fromBool(true));
  writer.put(ZavuvivivuValue::fromFloat(17.5));

  // The constructor that takes an id serves recovery: the tree keeps 99 and starts clean, since
  // its row already exists.
  auto* tree = new PersistentTree(99, compiled->copy(listener), listener);
  TypedValuesIterator reader{0, &row};
  tree->recoverRefValues(reader);
  EXPECT_EQ(reader.index, 3u);
  EXPECT_EQ(tree->getId(), 99);
  EXPECT_FALSE(tree->isDirty());
  listener->addTree(tree);

  auto* followby = static_cast<FollowbyNode*>(tree->getTree());
  auto* leaf = static_cast<EventTemplateNode*>(followby->getLeft());
  auto* wait = static_cast<WaitNode*>(followby->getRight());
  EXPECT_EQ(leaf->getState(), EventExpressionNode::kTrueForever);
  EXPECT_EQ(wait->getTimeout(), 17.5);
  // Re-armed at the saved deadline; the fired leaf does not register again.
  context.setTime(3);
  // A deadline counted afresh from time 3 with the time value 5 would be 8; evaluating as a
  // recovery keeps the saved 17.5.
  EXPECT_EQ(tree->evaluate(true), EventExpressionNode::kWaiting);
  EXPECT_FALSE(leaf->isRegistered());
  EXPECT_TRUE(wait->isRegistered());
  EXPECT_EQ(wait->getTimeout(), 17.5);
}

TEST_F(PersistentTreeTest, ACapturedEventThatWasNotRecoveredLeavesTheTemplateWaiting) {
  describe(new EventTemplateNode(0, 0));
  TypedValuesImpl<8, 1> row(info.subListenersTable->getSchema().userTypes());
  row.checkSize(2);
  // Cell 0 is +Listener; cell 1 is the template's captured event, here the object id 555.
  row.setValue(1, persistence::REFERENCE, persistence::cellOf(555));
  auto* tree = new PersistentTree(98, compiled->copy(listener), listener);
  listener->addTree(tree);
  TypedValuesIterator reader{0, &row};
  tree->recoverRefValues(reader);
  auto* leaf = static_cast<EventTemplateNode*>(tree->getTree());
  // At this stage the non-null reference alone marks the leaf as fired. The event behind it is
  // looked up only in rebuildReferences.
  EXPECT_EQ(leaf->getState(), EventExpressionNode::kTrueForever);

  testsupport::LogLineRecorder log(logging::LoggingService::WARN);
  persistence::RecoveredObjects recovered;
  // The set of recovered objects is empty, so 555 cannot be resolved. The leaf goes back to
  // waiting instead of staying fired without its event.
  tree->rebuildReferences(&recovered);
  EXPECT_EQ(leaf->getState(), EventExpressionNode::kWaiting);
  EXPECT_EQ(leaf->getCapturedEvent(), nullptr);
  ASSERT_EQ(log.lines().size(), 1u);
  // A search with rfind from position 0 can match only at the start, so this is a prefix test.
  EXPECT_EQ(log.lines()[0].rfind("Internal error:", 0), 0u) << log.lines()[0];
}

}  // namespace
}  // namespace com::veloq::zavuvivivu
