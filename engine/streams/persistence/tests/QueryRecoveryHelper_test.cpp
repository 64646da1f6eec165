// A persistent query's row: what a snapshot writes of the query and its
// nodes, and what a restart reads back into the query made again from it.
#include "streams/persistence/QueryRecoveryHelper.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <ostream>
#include <string>
#include <type_traits>
#include <vector>

#include "execution/Context.h"
#include "execution/MThread.h"
#include "types/Monitor.h"
#include "execution/MThreadRecoverer.h"
#include "execution/MThreadRecovery.h"
#include "persistence/PersistInterface.h"
#include "runtime/MThreadHeader.h"
#include "runtime/ObjectHeader.h"
#include "runtime/Schema.h"
#include "runtime/StreamsGroupHeader.h"
#include "runtime/StreamsItemHeader.h"
#include "runtime/Table.h"
#include "runtime/TypedValuesIterator.h"
#include "streams/network/Flow.h"
#include "streams/network/FlowWriter.h"
#include "streams/windows/ImmediateWindow.h"
#include "streams/network/NodeScaffold.h"
#include "streams/network/OneInOneOut.h"
#include "streams/persistence/PersistentNetwork.h"
#include "streams/persistence/PersistentQueryImpl.h"
#include "streams/keys/SubQuery.h"
#include "testsupport/FakeNamedObjects.h"
#include "testsupport/RestartDriver.h"
#include "testsupport/ScriptedLeaf.h"
#include "testsupport/SnapshotStore.h"
#include "testsupport/StreamTestEnds.h"
#include "types/NameStore.h"
#include "types/ZavuvivivuAction.h"
#include "types/ZavuvivivuType.h"

namespace com::veloq::zavuvivivu::esq {
namespace {

using persistence::ObjectHeader;
using persistence::TypedValuesImpl;
using Persistent = PersistentQueryImpl<NonJoinedQuery>;

// A node kind with state: one integer column, written and read back.
class CountingNode : public NodeScaffold<CountingNode, Node> {
 public:
  CountingNode(uint64_t ordinal, Owner* owner, int64_t count) : NodeScaffold(ordinal, owner), count(count) {}
  unsigned getTypeDiscriminant() const override { return kWhere; }
  Result<void> run(MThread&, Network&) override { return {}; }

  using NodeScaffold::applyVisitorImpl;
  void applyVisitorImpl(visitors::Persist& visitor) { visitor.cells->put(ZavuvivivuValue::fromInt(count)); }
  void applyVisitorImpl(visitors::Recover& visitor) {
    count = (*visitor.cells->row)[visitor.cells->index].i;
    ++visitor.cells->index;
  }

  int64_t count;
};

// A node kind without state: it writes no column.
class PlainNode : public NodeScaffold<PlainNode, Node> {
 public:
  using NodeScaffold::NodeScaffold;
  unsigned getTypeDiscriminant() const override { return kWhere; }
  Result<void> run(MThread&, Network&) override { return {}; }
};

// What a node of a query's input chain read of one recovered item: the
// input, the item's ordinal, its cell, and its expiry's ordinal (-1: none).
struct ItemSeen {
  unsigned input;
  uint64_t itemId;
  int64_t cell;
  int64_t expiry;
  bool operator==(const ItemSeen&) const = default;
};
void PrintTo(const ItemSeen& s, std::ostream* out) {
  *out << "{" << s.input << ", " << s.itemId << ", " << s.cell << ", " << s.expiry << "}";
}

// A node that takes part in each recovered item: reads one integer cell of
// the item row and records it, then passes the item on when Forward.
template <bool Forward>
class ItemProbe : public NodeScaffold<ItemProbe<Forward>, OneInOneOut, Expiry::Interest::Dummy, true, Forward> {
  using Scaffold = NodeScaffold<ItemProbe<Forward>, OneInOneOut, Expiry::Interest::Dummy, true, Forward>;

 public:
  ItemProbe(uint64_t ordinal, Owner* owner) : Scaffold(ordinal, owner) {}
  unsigned getTypeDiscriminant() const override { return Forward ? Node::kImmediateWindow : Node::kGroup; }
  Result<void> run(MThread&, Network&) override { return {}; }

  using Scaffold::applyVisitorImpl;
  void applyVisitorImpl(RecoverInterest& item) {
    const int64_t cell = (*item.cells->row)[item.cells->index].i;
    ++item.cells->index;
    const auto* expiry = static_cast<const PersistentExpiry*>(item.expiry);
    seen.push_back({item.input, item.itemId, cell, expiry != nullptr ? static_cast<int64_t>(expiry->ordinal) : -1});
  }

  std::vector<ItemSeen> seen;
};

// One stored query row as a restart reads it.
struct StoredQuery {
  uint64_t instance;
  uint64_t objectId;
  TypedValuesImpl<8, 1> cells;
};
struct QueryRows {
  std::vector<StoredQuery> rows;
  void recover(const ObjectHeader& header, TypedValuesImpl<8, 1>&& row, persistence::Table<ObjectHeader>&) {
    rows.push_back({header.mthreadId, header.objId, std::move(row)});
  }
};

// A persistent monitor in a fresh store whose query definition reads the
// second of two enclosing locals (a float) from one input, with a node
// table of two: a stateless node and a counting one. Its query table has
// "+ordinal", the local, "+up", "+down" and the counter.
class QueryRowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    PersistentNetwork::table.reset();
    {
      NameStore::Locker locked;
      monitor = new Monitor(("queryRow.M" + std::to_string(++made)).c_str());
      monitor->setPersistent(true);
      monitor->initPersistenceSchema();
      owner = new testsupport::FakeType(("queryRow.T" + std::to_string(made)).c_str(), NameStore::root);
      vqtl::Vector<ZavuvivivuType*> types;
      vqtl::Vector<std::string> names;
      for (ZavuvivivuType* type : {ZavuvivivuType::integerType, ZavuvivivuType::floatType, ZavuvivivuType::integerType}) {
        types.add(type);
        names.add("p" + std::to_string(names.count()));
      }
      select = new ZavuvivivuAction(owner, "select", nullptr, types, names, true, false);
      owner->addAction(select);
      select->outerMemberCount = 2;
    }
    definition.selectAction = select;
    definition.inputs.setCount(1);
    definition.capturedLocals.size(2);
    definition.capturedLocals.set(1, true);
    definition.persistData.emplace().nodeCount = 2;
    openQueryTable();
  }
  void openQueryTable() {
    persistence::Schema schema(monitor->getFullName() + ":q:stream_query", persistence::OBJECT_HEADER);
    for (const char* column : {"+ordinal", "+local1", "+up", "+down", "+count"}) {
      schema.addUserColumn(column, std::string(column) == "+local1" ? persistence::FLOAT : persistence::INTEGER);
    }
    definition.persistData->queryTable = store->openTable<ObjectHeader>(schema, {}, false);
  }
  void TearDown() override {
    stopEngine();
    definition.persistData->queryTable.reset();
    NameStore::Locker locked;
    delete monitor;
    delete owner;
  }

  MThread* addInstance(uint64_t id) {
    auto* instance = new MThread(monitor, &context, id);
    context.addMThread(instance);
    return instance;
  }
  // A query of instance over in and out (id 0: a new one), its storage's
  // used local set to local, its nodes at ordinal and ordinal + 1.
  Persistent* makeQuery(MThread* instance, Flow* in, Flow* out, uint64_t id, uint64_t ordinal, int64_t count) {
    Params storage{Params::Spec(definition)};
    Persistent::Spec spec;
    spec.instance = instance;
    spec.in = in;
    spec.out = out;
    spec.definition = &definition;
    spec.location = {"q.mon", 4};
    spec.storage = storage.storage();
    spec.id = id;
    Persistent* query = Persistent::create(spec);
    queries.emplace_back(query);
    nodes.push_back(std::make_unique<PlainNode>(ordinal, query));
    query->setNode(0, nodes.back().get());
    auto counting = std::make_unique<CountingNode>(ordinal + 1, query, count);
    counter = counting.get();
    nodes.push_back(std::move(counting));
    query->setNode(1, counter);
    return query;
  }
  std::vector<std::vector<double>> queryRows() {
    std::vector<std::vector<double>> out;
    for (const auto& row : store.rows(definition.persistData->queryTable->getSchema().getName())) {
      out.push_back({static_cast<double>(row[0].u), static_cast<double>(row[2].i), row[3].f,
                     static_cast<double>(row[4].i), static_cast<double>(row[5].i), static_cast<double>(row[6].i)});
    }
    return out;
  }
  // An item table of the query's input, kind "window" or "batch", with two
  // integer cells per item: "+window" and "+tail".
  std::shared_ptr<persistence::Table<persistence::StreamsItemHeader>> itemTable(const char* kind) {
    persistence::Schema schema(monitor->getFullName() + ":q:stream_query " + kind, persistence::STREAMS_ITEM_HEADER);
    schema.addUserColumn("+window", persistence::INTEGER);
    schema.addUserColumn("+tail", persistence::INTEGER);
    return store->openTable<persistence::StreamsItemHeader>(schema, {}, false);
  }
  static void storeItem(const std::shared_ptr<persistence::Table<persistence::StreamsItemHeader>>& table,
                        uint64_t queryId, uint64_t itemId, int64_t window, int64_t tail) {
    TypedValuesImpl<8, 1> row(table->getSchema().userTypes());
    row.checkSize(2);
    row.setValue(0, persistence::INTEGER, persistence::cellOf(window));
    row.setValue(1, persistence::INTEGER, persistence::cellOf(tail));
    persistence::StreamsItemHeader key(queryId, itemId);
    table->updateRow(key, std::move(row));
  }
  // The instance's row as a run of the engine leaves it.
  void storeInstance(uint64_t id) {
    persistence::MThreadHeader header(context.getId(), id);
    monitor->getInstanceTable()->updateRow(
        header, TypedValuesImpl<8, 1>(monitor->getInstanceTable()->getSchema().userTypes()));
  }
  // The engine stops: its instances and queries go from memory, their rows
  // stay (no query table is open to take their removal, and the instance
  // rows that deleting the instances removes are stored again); a new start
  // opens the query table again.
  void stopEngine() {
    definition.persistData->queryTable.reset();
    PersistentNetwork::table.reset();
    queries.clear();
    nodes.clear();
    Context::flushAllQueues();
    std::vector<uint64_t> stopped;
    for (MThread* running : context.copyMThreads()) {
      stopped.push_back(running->getId());
      context.removeMThread(running);
      delete running;
    }
    context.endOfPass();
    context.persistInstances();
    for (uint64_t id : stopped) storeInstance(id);
    store.snapshotContexts({});
    openQueryTable();
  }

  static int made;
  testsupport::SnapshotStore store;
  Context context{"queryRow"};
  Monitor* monitor = nullptr;
  testsupport::FakeType* owner = nullptr;
  ZavuvivivuAction* select = nullptr;
  StreamQueryDefinition definition;
  std::vector<Owner::Ref> queries;
  std::vector<std::unique_ptr<Node>> nodes;
  CountingNode* counter = nullptr;
  testsupport::LeafBoard board;
  testsupport::ScriptedLeaf waiting{board, "wait"};
};

int QueryRowTest::made = 0;

TEST_F(QueryRowTest, TheRowHoldsTheFirstOrdinalTheUsedLocalTheFlowIdsAndTheNodeColumns) {
  MThread* instance = addInstance(701);
  Flow* in = Flow::make(*instance, nullptr);
  Flow* out = Flow::make(*instance, nullptr);
  Persistent* query = makeQuery(instance, in, out, 0, 30, 5);
  query->storage()->values()[0] = ZavuvivivuValue::fromInt(99);  // not read by the query: not written
  query->storage()->values()[1] = ZavuvivivuValue::fromFloat(2.5);
  store.snapshotContexts({&context});
  EXPECT_EQ((std::vector<std::vector<double>>{{701, 30, 2.5, static_cast<double>(Flow::Persistent::idOf(in)),
                                              static_cast<double>(Flow::Persistent::idOf(out)), 5}}),
            queryRows());
  EXPECT_EQ(query->getObjId(), store.rows(definition.persistData->queryTable->getSchema().getName())[0][1].u);
  EXPECT_FALSE(query->isDirty());
}

TEST_F(QueryRowTest, AnEndedInputIsWrittenAsZero) {
  MThread* instance = addInstance(702);
  Flow* in = Flow::make(*instance, nullptr);
  Persistent* query = makeQuery(instance, in, nullptr, 0, 3, 1);
  in->quit(nullptr);
  ASSERT_EQ(nullptr, query->upstream(0));
  query->mutating();
  store.snapshotContexts({&context});
  const std::vector<std::vector<double>> rows = queryRows();
  ASSERT_EQ(1u, rows.size());
  EXPECT_EQ(0.0, rows[0][3]) << "+up";
  EXPECT_EQ(0.0, rows[0][4]) << "+down: made without output";
}

// Written in one run, the row comes back into the query that the next run
// makes again under the stored id; a second restart finds what the first
// one wrote after changing it. Every run recovers the instance from the row
// stored before the first.
TEST_F(QueryRowTest, ARestartReadsTheRowBackIntoTheQueryMadeAgain) {
  storeInstance(703);
  store.snapshotContexts({});
  for (int64_t run = 0; run <= 2; ++run) {
    SCOPED_TRACE(run);
    stopEngine();
    testsupport::RestartDriver restart;
    restart.recoverTables({monitor}, {});
    MThread* instance = restart.recoverer().findInstance(703);
    ASSERT_NE(nullptr, instance);
    instance->createEsqNetwork();
    PersistentNetwork* network = PersistentNetwork::of(*instance);
    ASSERT_NE(nullptr, network);
    QueryRows stored;
    definition.persistData->queryTable->recoverObjects(stored);
    ASSERT_EQ(run == 0 ? 0u : 1u, stored.rows.size());
    Persistent* query = nullptr;
    // What writes the query's input, as a recovered source does.
    testsupport::RecordingWriter source;
    if (run == 0) {
      query = makeQuery(instance, Flow::make(*instance, nullptr), Flow::make(*instance, nullptr), 0, 8, 11);
      query->storage()->values()[1] = ZavuvivivuValue::fromFloat(-4.25);
    } else {
      const StoredQuery& row = stored.rows[0];
      ASSERT_EQ(703u, row.instance);
      source.attach(*network->getOrCreateFlow(*instance, row.cells[2].u));
      query = makeQuery(instance, network->getOrCreateFlow(*instance, row.cells[2].u),
                        network->getOrCreateFlow(*instance, row.cells[3].u), row.objectId, row.cells[0].u, 0);
      query->recoverValues(row.cells, &restart.recoverer());
    }
    restart.recoverer().getRecovery(703).addListener(&waiting);
    restart.restartInstances();
    restart.finish();

    if (run > 0) {
      EXPECT_EQ(stored.rows[0].objectId, query->getObjId());
      EXPECT_EQ(-4.25, query->storage()->values()[1].f);
      EXPECT_EQ(0, query->storage()->values()[0].i) << "a local the query does not read stays empty";
      EXPECT_EQ(10 + run, counter->count) << "the counting node's column";
      EXPECT_EQ(8u, nodes[0]->ordinal());
      EXPECT_EQ(1u, query->nextItemOrdinal()) << "after the last written item, 0";
      counter->count = 11 + run;
      query->mutating();
    }
    store.snapshotContexts({&context});
    ASSERT_EQ(1u, queryRows().size()) << "the row is written over";
  }
}

// The input's window rows of the query come back first, each with a new
// expiry record of its item's ordinal, then its batch rows without one,
// each table's in the order the query admitted its items;
// the nodes of the input chain read their own cells in turn, and rows of
// other queries stay where they are.
TEST_F(QueryRowTest, PhaseThreeBringsBackTheWindowThenTheBatchItemsOfTheQuery) {
  StreamQueryDefinition::Input::PersistData& tables = definition.inputs[0].persistData.emplace();
  tables.windowTable = itemTable("window");
  tables.batchTable = itemTable("batch");
  MThread* instance = addInstance(704);
  Persistent* query = makeQuery(instance, nullptr, nullptr, 0, 1, 0);
  storeItem(tables.batchTable, query->getObjId(), 7, 70, 71);
  storeItem(tables.windowTable, query->getObjId(), 41, 410, 411);
  storeItem(tables.windowTable, query->getObjId() + 1, 5, 50, 51);  // another query's
  storeItem(tables.windowTable, query->getObjId(), 3, 30, 31);
  store.snapshotContexts({});

  // Declared first, gone last: the window deletes the flow it writes.
  ItemProbe<false> tail(3, query);
  ItemProbe<true> window(2, query);
  auto* between = new Flow();
  window.output().attach(*between);
  tail.input().attach(*between);
  query->setInput(0, &window.input());
  TypedValuesImpl<8, 1> row(definition.persistData->queryTable->getSchema().userTypes());
  row.checkSize(5);
  query->phase3(row, nullptr);

  EXPECT_EQ((std::vector<ItemSeen>{{0, 3, 30, 3}, {0, 41, 410, 41}, {0, 7, 70, -1}}), window.seen);
  EXPECT_EQ((std::vector<ItemSeen>{{0, 3, 31, 3}, {0, 41, 411, 41}, {0, 7, 71, -1}}), tail.seen);
  EXPECT_EQ(41u, query->lastWrittenItemOrdinal());
  EXPECT_EQ(42u, query->nextItemOrdinal()) << "the next item admitted follows the highest stored";
  tables = {};
}

// The queries of one restart share its view of each item table: each finds
// its own rows, and the table is read once for all of them (a row stored
// after the first query came back is not read for the second).
TEST_F(QueryRowTest, TheQueriesOfOneRestartShareOneReadOfEachItemTable) {
  StreamQueryDefinition::Input::PersistData& tables = definition.inputs[0].persistData.emplace();
  tables.windowTable = itemTable("window");
  MThread* instance = addInstance(705);
  Persistent* first = makeQuery(instance, nullptr, nullptr, 0, 1, 0);
  Persistent* second = makeQuery(instance, nullptr, nullptr, 0, 3, 0);
  storeItem(tables.windowTable, first->getObjId(), 6, 60, 0);
  storeItem(tables.windowTable, second->getObjId(), 5, 50, 0);
  storeItem(tables.windowTable, first->getObjId(), 4, 40, 0);
  store.snapshotContexts({});

  ItemProbe<false> firstEntry(5, first);
  ItemProbe<false> secondEntry(6, second);
  first->setInput(0, &firstEntry.input());
  second->setInput(0, &secondEntry.input());
  TypedValuesImpl<8, 1> row(definition.persistData->queryTable->getSchema().userTypes());
  row.checkSize(5);
  persistence::RecoveredObjects recovery;
  first->phase3(row, &recovery);
  storeItem(tables.windowTable, second->getObjId(), 9, 90, 0);
  store.snapshotContexts({});
  second->phase3(row, &recovery);

  EXPECT_EQ((std::vector<ItemSeen>{{0, 4, 40, 4}, {0, 6, 60, 6}}), firstEntry.seen);
  EXPECT_EQ((std::vector<ItemSeen>{{0, 5, 50, 5}}), secondEntry.seen);
  EXPECT_EQ(7u, first->nextItemOrdinal());
  EXPECT_EQ(6u, second->nextItemOrdinal());
  tables = {};
}

// A group of the query with one counting node, its rows in a group table
// of one column.
class SubQueryRowTest : public QueryRowTest {
 protected:
  using Group = SubQueryImpl<details::GroupSubQuerySizeFunction>;

  void SetUp() override {
    QueryRowTest::SetUp();
    persistence::Schema schema(monitor->getFullName() + ":q:stream_query group", persistence::STREAMS_GROUP_HEADER);
    schema.addUserColumn("+count", persistence::INTEGER);
    definition.persistData->groupTable = store->openTable<persistence::StreamsGroupHeader>(schema, {}, false);
    definition.persistData->groupNodeCount = 1;
  }
  void TearDown() override {
    groupNode.reset();
    definition.persistData->groupTable.reset();
    QueryRowTest::TearDown();
  }
  // A group of query whose one node counts from count.
  Group* makeGroup(Persistent* query, int64_t count) {
    Group* group = Group::create(definition, query, definition.persistData->groupTable, nullptr, nullptr);
    groupNode = std::make_unique<CountingNode>(100, group, count);
    group->setNode(0, groupNode.get());
    return group;
  }
  std::vector<int64_t> groupCounts() {
    std::vector<int64_t> counts;
    for (const auto& row : store.rows(definition.persistData->groupTable->getSchema().getName())) {
      counts.push_back(row[2].i);
    }
    return counts;
  }
  static unsigned listed(PersistentQuery& query) {
    unsigned n = 0;
    query.dirtySubQueries().forEach([&n](Link*) { ++n; });
    return n;
  }

  std::unique_ptr<CountingNode> groupNode;
};

TEST_F(SubQueryRowTest, TwoChangesBetweenSnapshotsListTheGroupOnceAndWriteItsRowOnce) {
  MThread* instance = addInstance(705);
  Persistent* query = makeQuery(instance, nullptr, nullptr, 0, 1, 0);
  Group* group = makeGroup(query, 4);
  EXPECT_EQ(1u, group->count());
  EXPECT_EQ(query, &group->query());
  EXPECT_EQ(query, group->persistentQuery()) << "the query's ordinals and dirty state";
  store.snapshotContexts({&context});
  ASSERT_FALSE(query->isDirty());

  groupNode->mutating();
  groupNode->mutating();
  EXPECT_TRUE(query->isDirty());
  EXPECT_EQ(1u, listed(*query));
  store.snapshotContexts({&context});
  EXPECT_EQ((std::vector<int64_t>{4}), groupCounts());
  EXPECT_EQ(0u, listed(*query)) << "written and taken off";

  // Unchanged, the group's row is not written again.
  groupNode->count = 9;
  query->mutating();
  store.snapshotContexts({&context});
  EXPECT_EQ((std::vector<int64_t>{4}), groupCounts());
  groupNode->mutating();
  store.snapshotContexts({&context});
  EXPECT_EQ((std::vector<int64_t>{9}), groupCounts());
}

// A group holding the last reference to its query, still on the query's
// dirty list, leaves the list before the query (and the list's head) go.
TEST_F(SubQueryRowTest, AGroupWithTheLastReferenceToItsQueryLeavesItsListFirst) {
  MThread* instance = addInstance(706);
  Persistent* query = makeQuery(instance, nullptr, nullptr, 0, 1, 0);
  Owner::Ref group(makeGroup(query, 2));
  groupNode->mutating();
  store.snapshotContexts({&context});
  ASSERT_EQ((std::vector<int64_t>{2}), groupCounts());
  groupNode->mutating();
  ASSERT_EQ(1u, listed(*query));
  nodes.clear();
  queries.clear();  // the group now holds the query's last reference
  groupNode.reset();
  group = Owner::Ref();
  store.snapshotContexts({&context});
  EXPECT_TRUE(groupCounts().empty()) << "the group's row goes with it";
}

// Without a group table (no columns) a group writes and removes nothing.
TEST_F(SubQueryRowTest, AGroupWithoutATableWritesNothing) {
  MThread* instance = addInstance(707);
  Persistent* query = makeQuery(instance, nullptr, nullptr, 0, 1, 0);
  Owner::Ref group(Group::create(definition, query, nullptr, nullptr, nullptr));
  group->mutating();
  store.snapshotContexts({&context});
  EXPECT_TRUE(groupCounts().empty());
  EXPECT_EQ(0u, listed(*query));
}

// A node behind a window that hangs on each item's expiry an interest
// writing one cell, the item's value (none for a negative value).
struct CellInterest : Expiry::Interest {
  int64_t cell = 0;
};
class CellNode : public NodeScaffold<CellNode, OneInOneOut, CellInterest> {
 public:
  CellNode(uint64_t ordinal, Owner* owner) : NodeScaffold(ordinal, owner) {}
  unsigned getTypeDiscriminant() const override { return kWhere; }
  Result<void> run(MThread&, Network&) override {
    const Lot& lot = input().flow()->items();
    for (const Lot::Item* item = lot.begin; item != lot.end; ++item) {
      CellInterest& interest = interests.emplace_back();
      interest.node = this;
      interest.cell = item->value.i;
      item->expiry->addInterest(&interest);
    }
    return {};
  }
  template <class Visitor>
  void visitInterestImpl(CellInterest* interest, Visitor& visitor) {
    if constexpr (std::is_same_v<Visitor, visitors::Persist>) {
      if (interest->cell >= 0) visitor.cells->put(ZavuvivivuValue::fromInt(interest->cell));
    }
  }
  CellInterest* copyAndMarkInterestImpl(CellInterest*, visitors::Mark<>&) { return nullptr; }

  std::deque<CellInterest> interests;
};

// An immediate window of a persistent query whose window table has the
// one column the node behind it writes per item.
class WindowRowTest : public QueryRowTest {
 protected:
  void SetUp() override {
    QueryRowTest::SetUp();
    persistence::Schema schema(monitor->getFullName() + ":q:stream_query window", persistence::STREAMS_ITEM_HEADER);
    schema.addUserColumn("+cell", persistence::INTEGER);
    definition.inputs[0].persistData.emplace().windowTable =
        store->openTable<persistence::StreamsItemHeader>(schema, {}, false);
    instance = addInstance(708);
    network = esq::Network::from(instance->createEsqNetwork());
    query = makeQuery(instance, nullptr, nullptr, 0, 1, 0);
    Flow* in = Flow::make(*instance, nullptr);
    writer.attach(*in);
    Flow* between = Flow::make(*instance, nullptr);
    Owner::Ref owner(query);
    uint64_t index = 0;
    create::spec::Input record;
    record.thread = instance;
    record.owner = &owner;
    record.nodeIndex = &index;
    record.nodeOrdinal = network->ordinalCounter();
    record.in = in;
    record.out = between;
    record.input = &definition.inputs[0];
    window = new ImmediateWindow(record);
    cells = std::make_unique<CellNode>(network->takeOrdinal(), query);
    cells->input().attach(*between);
  }
  void TearDown() override {
    // The window first: letting go of its items tells the node behind it.
    delete window;
    cells.reset();
    definition.inputs[0].persistData.reset();
    QueryRowTest::TearDown();
  }
  void push(const std::vector<int64_t>& values) {
    {
      Flow::NodeToFlow::Writer lot(writer, *network);
      for (int64_t v : values) lot.append(ZavuvivivuValue::fromInt(v));
    }
    ASSERT_TRUE(network->run(*instance, NAN).isDone());
  }
  void persist() {
    visitors::Persist visitor{instance};
    window->applyVisitor(visitor);
    store.snapshotContexts({});
  }
  // The stored rows: item id and cell.
  std::map<uint64_t, int64_t> stored() {
    std::map<uint64_t, int64_t> rows;
    for (const auto& row : store.rows(definition.inputs[0].persistData->windowTable->getSchema().getName())) {
      rows[row[1].u] = row[2].i;
    }
    return rows;
  }

  MThread* instance = nullptr;
  Network* network = nullptr;
  Persistent* query = nullptr;
  testsupport::RecordingWriter writer;
  ImmediateWindow* window = nullptr;
  std::unique_ptr<CellNode> cells;
};

TEST_F(WindowRowTest, APersistWritesEachHeldItemOnceAndASecondWithoutARunWritesNothing) {
  push({5, 6});
  persist();
  EXPECT_TRUE(window->persisted());
  const uint64_t first = static_cast<PersistentExpiry*>(window->expiry(0))->ordinal;
  EXPECT_EQ((std::map<uint64_t, int64_t>{{first, 5}, {first + 1, 6}}), stored());
  EXPECT_EQ(first + 1, query->lastWrittenItemOrdinal());

  for (CellInterest& interest : cells->interests) interest.cell += 100;
  persist();
  EXPECT_EQ((std::map<uint64_t, int64_t>{{first, 5}, {first + 1, 6}}), stored()) << "not written again";

  // The next run lets them go, and their rows with them.
  cells->activateImpl(*network);
  ASSERT_TRUE(network->run(*instance, NAN).isDone());
  store.snapshotContexts({});
  EXPECT_FALSE(window->persisted());
  EXPECT_TRUE(stored().empty());
}

TEST_F(WindowRowTest, AnItemWhoseRowWouldLackCellsIsNotWrittenAndNoLongerHeld) {
  push({7, -1});
  persist();
  const uint64_t first = static_cast<PersistentExpiry*>(window->expiry(0))->ordinal;
  EXPECT_EQ((std::map<uint64_t, int64_t>{{first, 7}}), stored());
  EXPECT_EQ(nullptr, window->expiry(1));
}

}  // namespace
}  // namespace com::veloq::zavuvivivu::esq
