// The store tables of stream query and listener definitions: which tables a
// query opens, their columns in order, the node counts, and nothing at all
// while persistence is off.
#include "streams/definitions/DefinitionTables.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "aggregates/AggregateFamily.h"
#include "aggregates/MSAggregateType.h"
#include "runtime/JoinedItemHeader.h"
#include "runtime/ObjectHeader.h"
#include "runtime/Schema.h"
#include "runtime/StreamsGroupHeader.h"
#include "runtime/StreamsItemHeader.h"
#include "runtime/Table.h"
#include "definitions/StreamDefinitionTable.h"
#include "definitions/StreamListenerDefinition.h"
#include "definitions/StreamQueryDefinition.h"
#include "testsupport/FakeNamedObjects.h"
#include "testsupport/TemporaryPersistence.h"
#include "types/NameStore.h"
#include "types/ZavuvivivuAction.h"
#include "types/ZavuvivivuActionNested.h"
#include "types/ZavuvivivuMember.h"
#include "types/ZavuvivivuStreamType.h"
#include "types/ZavuvivivuType.h"

namespace com::veloq::zavuvivivu::esq {
namespace {

using Definition = StreamQueryDefinition;
using Columns = std::vector<std::string>;
// Table name to its columns (header columns included); absent tables are
// not listed.
using Tables = std::map<std::string, Columns>;

// A monitor type "T" whose outer action has the slots a, b (parameters)
// and l1 (a local), with clause actions nested in it, and an aggregate
// type; persistence on in a scratch store.
class DefinitionTablesTest : public ::testing::Test {
 public:
  // Slots follow the order of creation: the parameters a and b take 0 and 1, then the member l1
  // takes 2. The cases below name slots by these numbers, so adding a parameter or moving l1 would
  // change the columns they expect.
  void SetUp() override {
    NameStore::makingBuiltins = false;
    // Held to the end of SetUp, because every step from here on creates types or adds to them.
    NameStore::Locker locked;
    owner = new testsupport::FakeType("T", NameStore::root);
    vqtl::Vector<ZavuvivivuType*> types;
    vqtl::Vector<std::string> names;
    for (const char* name : {"a", "b"}) {
      types.add(ZavuvivivuType::integerType);
      names.add(name);
    }
    outer = new ZavuvivivuAction(owner, "outer", nullptr, types, names, true, false);
    owner->addAction(outer);
    outer->addMember(new ZavuvivivuMember("l1", ZavuvivivuType::floatType));
    family = new AggregateFamily("defTablesAgg", NameStore::root);
    AggregateType::Sig sig(vqtl::Vector<ZavuvivivuType*>(), AggregateType::either);
    aggregate = new MSAggregateType(family, sig, ZavuvivivuType::floatType);
  }
  // Runs before the fixture's members are destroyed, so the store is still there while the type,
  // with its registered definitions and their table handles, is deleted.
  void TearDown() override {
    NameStore::Locker locked;
    delete owner;
    delete family;
  }

  // A clause nested in outer returning type (integer by default) that
  // reads the enclosing slots used.
  ZavuvivivuActionNested* clause(std::vector<unsigned> used = {}, ZavuvivivuType* type = ZavuvivivuType::integerType) {
    // The lock is taken here rather than by the caller, so a case can build its clauses from a
    // plain lambda.
    NameStore::Locker locked;
    auto* nested =
        new ZavuvivivuActionNested(outer, "clause", type, ZavuvivivuAction::Param(ZavuvivivuType::integerType, "item"), true);
    owner->addAction(nested);
    // A fresh set replaces whatever the action held, so the enclosing locals a clause reads are
    // exactly those listed: clause({1}) reads b alone, and clause() reads none and adds no local
    // column.
    nested->usedLocals = vqtl::BitSet(nested->paramCount);
    for (unsigned slot : used) nested->usedLocals->set(slot, true);
    return nested;
  }
  // A definition named "q0" with a plain select and the given inputs.
  Definition query(std::vector<Definition::Input> inputs) {
    // The select reads no enclosing slot, so a local's column in an expected table comes from a
    // clause the case itself supplies. Two inputs need a join kind, and a cross join is the
    // default because it needs no key; a case with join keys overrides it afterwards.
    Definition definition;
    definition.name = "q0";
    definition.selectAction = clause();
    for (const Definition::Input& in : inputs) definition.inputs.add(in);
    if (inputs.size() == 2) definition.joinKind = Definition::CrossJoin;
    return definition;
  }
  // Sets the window kind and the item type only. The case must add the actions that belong to that
  // kind, such as withinAction for Within.
  Definition::Input input(uint32_t window) {
    Definition::Input in;
    in.windowKind = window;
    in.itemType = ZavuvivivuType::integerType;
    return in;
  }
  // Registers definition with T and returns the stored copy.
  Definition& registered(Definition& definition) {
    // Registration changes the type, so it runs under the lock. The tables and counts are set on
    // the copy the type stores, which is why that copy is returned and not the argument. The
    // reference is good only until another definition is added, since the owner's table may move
    // its definitions as it grows.
    NameStore::Locker locked;
    return esq::getStreamQueryDefinition(*owner, esq::addStreamQueryDefinition(*owner, definition));
  }

  // Constructed with the fixture, so persistence is already on when SetUp runs; a test that wants
  // it off must say so before it registers anything.
  testsupport::TemporaryPersistence store;
  testsupport::FakeType* owner = nullptr;
  ZavuvivivuAction* outer = nullptr;
  AggregateFamily* family = nullptr;
  AggregateType* aggregate = nullptr;
};

// The key is the name in the schema, not the field the handle came from, so a table opened under a
// wrong name shows up as a difference. A null handle adds no entry.
template <class Header>
void listTable(Tables& tables, const std::shared_ptr<persistence::Table<Header>>& table) {
  if (table != nullptr) tables[table->getSchema().getName()] = table->getSchema().getNames();
}

// Every table the definition and its inputs hold.
Tables tablesOf(const Definition& definition) {
  // Comparing the whole map finds a table too many as well as one missing. Each schema name is
  // distinct, the two sides of a join included, so no entry overwrites another.
  Tables tables;
  if (!definition.persistData) return tables;
  listTable(tables, definition.persistData->queryTable);
  listTable(tables, definition.persistData->joinTable);
  listTable(tables, definition.persistData->groupTable);
  for (unsigned long i = 0; i < definition.inputs.count(); ++i) {
    const auto& data = definition.inputs[i].persistData;
    // An input without persistence data is skipped here; the shape test checks separately that
    // every input has some.
    if (!data) continue;
    listTable(tables, data->partitionTable);
    listTable(tables, data->batchTable);
    listTable(tables, data->windowTable);
  }
  return tables;
}

// The four helpers put a table's header columns before the case's own, one helper per header type.
// The order counts, because the columns are compared as vectors.
Columns queryHeader(Columns user) {
  Columns all{"+mThreadId", "+objId"};
  all.insert(all.end(), user.begin(), user.end());
  return all;
}
Columns itemHeader(Columns user) {
  Columns all{"+queryId", "+itemId"};
  all.insert(all.end(), user.begin(), user.end());
  return all;
}
Columns groupHeader(Columns user) {
  Columns all{"+queryId", "+keyObj"};
  all.insert(all.end(), user.begin(), user.end());
  return all;
}
// A pair is identified by both of its items, hence one id column more than the other headers have.
Columns joinHeader(Columns user) {
  Columns all{"+queryId", "+leftItemId", "+rightItemId"};
  all.insert(all.end(), user.begin(), user.end());
  return all;
}

// The owner's full name "T", the definition's name "q0" and the suffix, joined without a
// separator. It must stay above kTablesCases: both are initialised at run time in order of
// definition, and the cases copy this string into their table names.
const std::string kBase = "Tq0:stream_query";

// One query shape with everything its registration should produce. The definition is made by a
// function, not stored, because clauses and aggregate types exist only once a fixture has been set
// up, long after this array is built.
struct TablesCase {
  const char* name;
  // Shapes the definition (made by query() with the inputs given).
  std::function<Definition(DefinitionTablesTest&)> make;
  // The complete set: a table left out here is expected not to be opened.
  Tables tables;
  uint64_t nodeCount;
  uint64_t groupNodeCount;
  // One count per input, so its size is also the expected number of inputs; 0 means the input has
  // no partition network.
  std::vector<uint64_t> partitionNodeCounts;
};

// The fixture's helpers are public because the lambdas of the cases call them from outside the
// class.
class DefinitionTablesShapeTest : public DefinitionTablesTest, public ::testing::WithParamInterface<TablesCase> {};

const TablesCase kTablesCases[] = {
    {"PlainSelectHasTheQueryTableOnly",
     [](DefinitionTablesTest& t) { return t.query({t.input(Definition::NoWindow)}); },
     {{kBase, queryHeader({"+ordinal", "+up", "+down"})}},
     2, 0, {0}},
    {"WithinOnlyHasTheQueryAndWindowTables",
     [](DefinitionTablesTest& t) {
       // The within clause reads slot 1 and the select slot 2, so b and l1 both become columns of
       // the query table, placed between "+ordinal" and "+up". The window's "+timeout" is also
       // kept per query, while the items' times go to the window table.
       Definition::Input in = t.input(Definition::Within);
       in.withinAction = t.clause({1});
       Definition d = t.query({in});
       d.selectAction = t.clause({2}, ZavuvivivuType::floatType);
       return d;
     },
     {{kBase, queryHeader({"+ordinal", "b", "l1", "+up", "+down", "+timeout"})},
      {kBase + " window", itemHeader({"+time", "+item-order"})}},
     2, 0, {0}},
    {"WithinEveryKeepsTheBatchTimesAndItsItems",
     [](DefinitionTablesTest& t) {
       // Adding an every clause replaces "+timeout" by "+last", "+period" and "+next", and opens a
       // batch table that stores each waiting item's value with its time.
       Definition::Input in = t.input(Definition::Within);
       in.withinAction = t.clause();
       in.everyAction = t.clause();
       return t.query({in});
     },
     {{kBase, queryHeader({"+ordinal", "+up", "+down", "+last", "+period", "+next"})},
      {kBase + " batch", itemHeader({"+value", "+time"})},
      {kBase + " window", itemHeader({"+time", "+item-order"})}},
     2, 0, {0}},
    {"RetainEveryOutsideAPartitionKeepsItsCountersPerQuery",
     [](DefinitionTablesTest& t) {
       // With no partition key, the counters "+batch", "+start" and "+end" belong to the query
       // itself and lie in its table. The unique key adds "+uKey" to the window's items.
       Definition::Input in = t.input(Definition::Retain);
       in.retainAction = t.clause();
       in.everyAction = t.clause();
       in.uniqueKeyAction = t.clause();
       return t.query({in});
     },
     {{kBase, queryHeader({"+ordinal", "+up", "+down", "+batch", "+start", "+end"})},
      {kBase + " batch", itemHeader({"+value"})},
      {kBase + " window", itemHeader({"+retain-order", "+uKey"})}},
     4, 0, {0}},
    {"APartitionKeepsItsCountersPerKey",
     [](DefinitionTablesTest& t) {
       // The same retain and every clauses with a partition key: the three counters move from the
       // query table to a row per key, and both item tables gain "+pKey". The nodes split too, two
       // in the query's network and two in each partition's.
       Definition::Input in = t.input(Definition::Retain);
       in.retainAction = t.clause();
       in.everyAction = t.clause();
       in.partitionKeyAction = t.clause();
       return t.query({in});
     },
     {{kBase, queryHeader({"+ordinal", "+up", "+down"})},
      {kBase + " partition", groupHeader({"+batch", "+start", "+end"})},
      {kBase + " batch", itemHeader({"+pKey", "+value"})},
      {kBase + " window", itemHeader({"+pKey", "+retain-order"})}},
     2, 0, {2}},
    {"PartitionByWithinRetainPutsTheQualifiedRetainInThePartition",
     [](DefinitionTablesTest& t) {
       // Only the retain is kept per key. The within stays outside, which is why "+timeout"
       // remains in the query table and the partition's single node needs just "+start" and
       // "+end".
       Definition::Input in = t.input(Definition::Within);
       in.withinAction = t.clause();
       in.retainAction = t.clause();
       in.partitionKeyAction = t.clause();
       return t.query({in});
     },
     {{kBase, queryHeader({"+ordinal", "+up", "+down", "+timeout"})},
      {kBase + " partition", groupHeader({"+start", "+end"})},
      {kBase + " window", itemHeader({"+time", "+item-order", "+pKey", "+retain-order"})}},
     3, 0, {1}},
    {"PartitionByWithoutRetainOrUniqueMakesNoPartition",
     [](DefinitionTablesTest& t) {
       // The key alone changes nothing: the tables and the counts equal those of a plain within
       // query, with no "+pKey" column and a partition count of 0.
       Definition::Input in = t.input(Definition::Within);
       in.withinAction = t.clause();
       in.partitionKeyAction = t.clause();
       return t.query({in});
     },
     {{kBase, queryHeader({"+ordinal", "+up", "+down", "+timeout"})},
      {kBase + " window", itemHeader({"+time", "+item-order"})}},
     2, 0, {0}},
    {"ACrossJoinSidesItsInputsAndKeepsThePairsInTheJoinTable",
     [](DefinitionTablesTest& t) {
       // The right input is a copy of the left, so both share one retain clause. Their columns
       // still differ, by the left and right prefixes in the query table and by the suffixes of
       // the window tables.
       Definition::Input left = t.input(Definition::Retain);
       left.retainAction = t.clause();
       Definition::Input right = left;
       Definition d = t.query({left, right});
       d.whereAction = t.clause();
       return d;
     },
     {{kBase, queryHeader({"+ordinal", "+left_up", "+right_up", "+down", "+left_start", "+left_end", "+right_start",
                           "+right_end"})},
      {kBase + " join", joinHeader({"+item-order"})},
      {kBase + " window left", itemHeader({"+retain-order", "+value", "+join-order"})},
      {kBase + " window right", itemHeader({"+retain-order", "+value", "+join-order"})}},
     6, 0, {0, 0}},
    {"AnEquiJoinAlsoKeepsEachItemsKey",
     [](DefinitionTablesTest& t) {
       // Unbounded inputs have no counters, so the query table holds only the links. The join key
       // is stored with each item as "+jKey" on its own side, not with the pairs.
       Definition::Input left = t.input(Definition::Unbounded);
       left.joinKeyAction = t.clause();
       Definition::Input right = left;
       right.joinKeyAction = t.clause();
       Definition d = t.query({left, right});
       // Replaces the cross join that query() sets for two inputs.
       d.joinKind = Definition::EquiJoin;
       return d;
     },
     {{kBase, queryHeader({"+ordinal", "+left_up", "+right_up", "+down"})},
      {kBase + " join", joinHeader({"+item-order"})},
      {kBase + " window left", itemHeader({"+value", "+jKey", "+join-order"})},
      {kBase + " window right", itemHeader({"+value", "+jKey", "+join-order"})}},
     5, 0, {0, 0}},
    {"AnUngroupedAggregateKeepsItsInstancesInTheQueryTable",
     [](DefinitionTablesTest& t) {
       // One aggregate and two payload types give one "+aggregate" column and two "+aggregate arg"
       // columns: instances are counted by aggregates, stored arguments by payloadTypes.
       Definition d = t.query({t.input(Definition::Unbounded)});
       // The select of an aggregate projection is the one inside aggrProj, so the plain one from
       // query() is removed.
       d.selectAction = nullptr;
       d.projectionKind = Definition::Aggregate;
       Definition::AggrProj& p = d.aggrProj.emplace();
       p.selectAction = t.clause();
       p.aggregates.add(t.aggregate);
       p.payloadTypes.add(ZavuvivivuType::floatType);
       p.payloadTypes.add(ZavuvivivuType::integerType);
       return d;
     },
     {{kBase, queryHeader({"+ordinal", "+up", "+down", "+aggregate 0"})},
      {kBase + " window", itemHeader({"+aggregate arg 0", "+aggregate arg 1"})}},
     2, 0, {0}},
    {"AGroupedRStreamQueryKeepsTheKeyAndTheResultPerItem",
     [](DefinitionTablesTest& t) {
       // Even without a window the items get a window table, because the group key and the result
       // must be stored for each. The group has a node but no column beyond its header, so no
       // group table is opened although groupNodeCount is 1.
       Definition d = t.query({t.input(Definition::NoWindow)});
       d.groupKeyAction = t.clause();
       d.projectionKind = Definition::SimpleRStream;
       d.selectAction = t.clause();
       d.streamType = ZavuvivivuStreamType::getStreamType(ZavuvivivuType::floatType, nullptr);
       return d;
     },
     {{kBase, queryHeader({"+ordinal", "+up", "+down"})},
      {kBase + " window", itemHeader({"+gKey", "+result"})}},
     3, 1, {0}},
    {"AGroupedAggregateOfAJoinKeepsItsArgumentsWithThePairs",
     [](DefinitionTablesTest& t) {
       // Two aggregates over one payload: the group table gets two instance columns and the join
       // table a single argument column. Key and argument are stored once per joined pair, so
       // neither window table has them.
       Definition d = t.query({t.input(Definition::Unbounded), t.input(Definition::Unbounded)});
       d.selectAction = nullptr;
       d.groupKeyAction = t.clause();
       d.projectionKind = Definition::Aggregate;
       Definition::AggrProj& p = d.aggrProj.emplace();
       p.selectAction = t.clause();
       p.aggregates.add(t.aggregate);
       p.aggregates.add(t.aggregate);
       p.payloadTypes.add(ZavuvivivuType::floatType);
       return d;
     },
     {{kBase, queryHeader({"+ordinal", "+left_up", "+right_up", "+down"})},
      {kBase + " group", groupHeader({"+aggregate 0", "+aggregate 1"})},
      {kBase + " join", joinHeader({"+item-order", "+gKey", "+aggregate arg 0"})},
      {kBase + " window left", itemHeader({"+value", "+join-order"})},
      {kBase + " window right", itemHeader({"+value", "+join-order"})}},
     5, 1, {0, 0}},
};

TEST_P(DefinitionTablesShapeTest, OpensTheTablesWithTheColumnsOfItsNodesAndCountsThem) {
  const TablesCase& c = GetParam();
  Definition definition = c.make(*this);
  const Definition& stored = registered(definition);
  EXPECT_EQ(c.tables, tablesOf(stored));
  // Asserted, not just expected, since the next checks read through it; the size check below
  // guards the indexing of the case's counts in the same way.
  ASSERT_TRUE(stored.persistData.has_value());
  EXPECT_EQ(c.nodeCount, stored.persistData->nodeCount);
  EXPECT_EQ(c.groupNodeCount, stored.persistData->groupNodeCount);
  ASSERT_EQ(c.partitionNodeCounts.size(), stored.inputs.count());
  for (unsigned long i = 0; i < stored.inputs.count(); ++i) {
    EXPECT_EQ(c.partitionNodeCounts[i], stored.inputs[i].partitionNodeCount) << "input " << i;
    EXPECT_TRUE(stored.inputs[i].persistData.has_value()) << "every input has persistence data";
  }
  EXPECT_FALSE(definition.persistData.has_value()) << "the caller's definition is not registered itself";
}

// The case name becomes part of the test's name, so it must be unique and made of letters and
// digits only.
INSTANTIATE_TEST_SUITE_P(Shapes, DefinitionTablesShapeTest, ::testing::ValuesIn(kTablesCases),
                         [](const ::testing::TestParamInfo<TablesCase>& info) { return std::string(info.param.name); });

// Checks the kind of each column, which the shape cases leave out because they compare names
// alone.
TEST_F(DefinitionTablesTest, ColumnKindsFollowTheStoredValues) {
  Definition::Input in = input(Definition::Within);
  in.withinAction = clause();
  // A string key, so that "+uKey" takes its kind from the clause's type and differs from the
  // integer columns beside it.
  in.uniqueKeyAction = clause({}, ZavuvivivuType::stringType);
  Definition definition = query({in});
  definition.selectAction = clause({2}, ZavuvivivuType::floatType);
  const Definition& stored = registered(definition);
  const persistence::Schema& queryTable = stored.persistData->queryTable->getSchema();
  EXPECT_EQ(persistence::OBJECT_HEADER, queryTable.getHeaderType());
  // The first two entries are the header's columns; the five after them are those named in the
  // message below.
  EXPECT_EQ((std::vector<persistence::TypeDisc>{persistence::REFERENCE, persistence::REFERENCE, persistence::INTEGER,
                                                persistence::FLOAT, persistence::INTEGER, persistence::INTEGER,
                                                persistence::FLOAT}),
            queryTable.getTypes())
      << "+ordinal, l1 (a float local), +up, +down, +timeout";
  const persistence::Schema& window = stored.inputs[0].persistData->windowTable->getSchema();
  EXPECT_EQ(persistence::STREAMS_ITEM_HEADER, window.getHeaderType());
  EXPECT_EQ(itemHeader({"+time", "+item-order", "+uKey"}), window.getNames());
  // Only the last three kinds are compared, which skips the header's: "+time", "+item-order" and
  // "+uKey".
  EXPECT_EQ((std::vector<persistence::TypeDisc>{persistence::FLOAT, persistence::INTEGER, persistence::STRING}),
            std::vector<persistence::TypeDisc>(window.getTypes().end() - 3, window.getTypes().end()));
}

TEST_F(DefinitionTablesTest, WithoutPersistenceNothingIsOpenedOrKept) {
  // Must come before the registration, which is when the tables would be opened.
  store.setEnabled(false);
  Definition::Input in = input(Definition::Within);
  in.withinAction = clause();
  Definition definition = query({in});
  const Definition& stored = registered(definition);
  EXPECT_FALSE(stored.persistData.has_value());
  EXPECT_FALSE(stored.inputs[0].persistData.has_value());
  EXPECT_EQ(0u, stored.inputs[0].partitionNodeCount);

  // This listener has a target but neither an action nor an owner, and the function is called
  // directly. It can return normally only by checking for persistence before it reads either of
  // them.
  StreamListenerDefinition listener;
  listener.coassignments.add(StreamListenerDefinition::CoassignmentTo{});
  createStreamListenerDefinitionTables(listener);
  EXPECT_EQ(nullptr, listener.table);
}

TEST_F(DefinitionTablesTest, AListenerHasItsOrdinalOneUpColumnPerTargetAndTheLocalsItReads) {
  // Reads a and l1 but not b, so b must be missing from the columns. The null type makes it a
  // block that returns nothing.
  ZavuvivivuActionNested* block = clause({0, 2}, nullptr);
  StreamListenerDefinition listener;
  listener.name = "l0";
  listener.action = block;
  // The targets' slots are 5, 6 and 7 while the columns are "+up 0" to "+up 2": a column is
  // numbered by the target's position, not by its slot.
  for (uint32_t slot : {5, 6, 7}) listener.coassignments.add(StreamListenerDefinition::CoassignmentTo{slot, 0, 0});
  {
    NameStore::Locker locked;
    esq::addStreamListenerDefinition(*owner, listener);
  }
  // Unlike a query's registration, a listener's also leaves the table in the caller's own object.
  ASSERT_NE(nullptr, listener.table);
  const persistence::Schema& schema = listener.table->getSchema();
  EXPECT_EQ("Tl0:stream_listener", schema.getName());
  EXPECT_EQ(queryHeader({"+ordinal", "+up 0", "+up 1", "+up 2", "a", "l1"}), schema.getNames())
      << "the block's own parameter is no enclosing local";
  EXPECT_EQ(listener.table, esq::getStreamListenerDefinition(*owner, 0).table) << "the stored copy shares the table";
}

}  // namespace
}  // namespace com::veloq::zavuvivivu::esq
