// What a compiled stream query holds: where it is written, which enclosing
// locals its code reads, its copies, and its registration with its type.
#include "definitions/StreamDefinitionTable.h"
#include "definitions/StreamQueryDefinition.h"

#include <gtest/gtest.h>

#include <boost/smart_ptr/intrusive_ptr.hpp>

#include <string>
#include <vector>

#include "types/CodeSource.h"
#include "types/CompilerException.h"
#include "events/ZavuvivivuEventType.h"
#include "runtime/ObjectHeader.h"
#include "runtime/Schema.h"
#include "runtime/StreamsItemHeader.h"
#include "runtime/Table.h"
#include "streams/definitions/FactoryImpl.h"
#include "streams/network/NodeSpec.h"
#include "testsupport/FakeCallables.h"
#include "testsupport/FakeNamedObjects.h"
#include "testsupport/TemporaryPersistence.h"
#include "types/NameStore.h"
#include "types/ZavuvivivuAction.h"
#include "types/ZavuvivivuActionNested.h"
#include "types/ZavuvivivuMember.h"

namespace com::veloq::zavuvivivu::esq {
namespace {

using testsupport::FakeType;
using testsupport::rootType;

// An owner with a source and an outer action of five slots (two
// parameters, three locals) whose nested actions stand for the clauses.
class StreamQueryDefinitionTest : public ::testing::Test {
 protected:
  // Outer's slots are numbered in order of creation: a and b are 0 and 1, l1 to l3 are 2 to 4. The
  // tests pass these numbers to clause() and count on there being five.
  void SetUp() override {
    NameStore::makingBuiltins = false;
    integer = rootType("integer");
    NameStore::Locker locked;
    owner = new FakeType("queryDefTest.M", NameStore::root);
    // The path given here is the file that getLocation is expected to report.
    owner->setSource(new CodeSource(CodeSource::VUZEZEZOVUVER, "/src/queryDefTest.mon", "hash-of-queryDefTest"));
    vqtl::Vector<ZavuvivivuType*> types;
    vqtl::Vector<std::string> names;
    types.add(integer);
    types.add(integer);
    names.add("a");
    names.add("b");
    outer = new ZavuvivivuAction(owner, "outer", nullptr, types, names, true, false);
    owner->addAction(outer);
    for (const char* local : {"l1", "l2", "l3"}) outer->addMember(new ZavuvivivuMember(local, integer));
  }
  void TearDown() override {
    NameStore::Locker locked;
    // A test may delete the owner itself, provided it sets the pointer to null; deleting null does
    // nothing.
    delete owner;
  }

  // A clause action over outer's slots and one item parameter, reading the
  // enclosing slots used (null: all of them), starting at line.
  ZavuvivivuActionNested* clause(const char* name, std::vector<unsigned> used, uint32_t line = 0xFFFFFFFFu) {
    // Takes the lock itself, so tests build their clauses first and lock afterwards for the
    // registration.
    NameStore::Locker locked;
    auto* nested = new ZavuvivivuActionNested(outer, name, integer, ZavuvivivuAction::Param(integer, "item"), true);
    owner->addAction(nested);
    // The default, all bits set, stands for an unknown line, which a location reports as 0.
    nested->firstLine = line;
    nested->usedLocals = vqtl::BitSet(nested->paramCount);
    for (unsigned slot : used) nested->usedLocals->set(slot, true);
    // What the clause reads of its own parameter never counts as a local.
    nested->usedLocals->set(nested->paramCount - 1, true);
    return nested;
  }
  // Gives a definition its owner without registering it: no table is opened and no factory
  // installed. The input is added first because fixupParent can only mark the inputs already
  // there.
  StreamQueryDefinition attached() {
    StreamQueryDefinition definition;
    definition.inputs.add(StreamQueryDefinition::Input());
    definition.fixupParent(owner, 0);
    return definition;
  }

  ZavuvivivuType* integer = nullptr;
  FakeType* owner = nullptr;
  ZavuvivivuAction* outer = nullptr;
};

// The main action is the plain select, or the projection's own select for an aggregate, and the
// line follows whichever applies. The file comes from the owner's source in both cases.
TEST_F(StreamQueryDefinitionTest, TheLocationIsTheOwnersFileAndTheMainActionsLine) {
  StreamQueryDefinition definition = attached();
  definition.selectAction = clause("select", {}, 12);
  EXPECT_EQ("/src/queryDefTest.mon", definition.getLocation().file);
  EXPECT_EQ(12u, definition.getLocation().line);

  // An aggregate projection has no select action of its own.
  definition.projectionKind = StreamQueryDefinition::Aggregate;
  // Cleared so that the line can come only from the projection's select, which starts at 30 and
  // not at 12.
  definition.selectAction = nullptr;
  definition.aggrProj.emplace().selectAction = clause("aggrSelect", {}, 30);
  EXPECT_EQ(definition.aggrProj->selectAction, definition.mainAction());
  EXPECT_EQ(30u, definition.getLocation().line);

  // Changing the action is enough: the location is worked out at each call and not kept from the
  // earlier one.
  definition.aggrProj->selectAction->firstLine = 0xFFFFFFFFu;
  EXPECT_EQ(0u, definition.getLocation().line) << "an unknown line reads 0";
}

// Every query about place or locals must cope with a definition that is still bare, since each of
// them needs an owner or an action that is null here. An init in that state leaves no captured
// local.
TEST_F(StreamQueryDefinitionTest, WithoutOwnerOrMainActionTheLocationIsEmpty) {
  StreamQueryDefinition definition;
  EXPECT_EQ("", definition.getLocation().file);
  EXPECT_EQ(0u, definition.getLocation().line);
  EXPECT_EQ(0u, definition.nLocals());
  definition.init();
  EXPECT_EQ(0u, definition.usedLocals());
}

// The captured locals are the union of what the clauses read. Select reads 0, where reads 3 and
// retain reads 0 and 4, which gives slots 0, 3 and 4: three locals, with slot 0 counted once. The
// clauses' own parameter, which clause() also marks as read, lies beyond the five enclosing slots
// and is left out.
TEST_F(StreamQueryDefinitionTest, InitGathersTheEnclosingLocalsEveryClauseReads) {
  StreamQueryDefinition definition = attached();
  definition.selectAction = clause("select", {0});
  definition.whereAction = clause("where", {3});
  definition.inputs[0].retainAction = clause("retain", {0, 4});
  definition.init();
  EXPECT_EQ(5u, definition.nLocals());
  // Asserted because the expected vector below has one entry per slot.
  ASSERT_EQ(5u, definition.capturedLocals.size()) << "sized to the enclosing slots";
  EXPECT_EQ(3u, definition.usedLocals());
  std::vector<bool> bits;
  for (unsigned i = 0; i < definition.capturedLocals.size(); ++i) bits.push_back(definition.capturedLocals.get(i));
  EXPECT_EQ((std::vector<bool>{true, false, false, true, true}), bits);

  StreamQueryDefinition::Input side;
  // Slot 1 is read by no other clause, so the count can rise from 3 to 4 only if the second input
  // is visited too.
  side.partitionKeyAction = clause("otherSide", {1});
  definition.inputs.add(side);
  // A second init gathers the locals again from the clauses as they are now.
  definition.init();
  EXPECT_EQ(4u, definition.usedLocals()) << "every input's clauses count";
}

// The pointers, kinds and counts must have their defaults without any setup, because callers fill
// in only the parts a query has and the rest is read as absent.
TEST_F(StreamQueryDefinitionTest, ADefaultDefinitionHoldsNothing) {
  const StreamQueryDefinition definition;
  EXPECT_EQ(nullptr, definition.groupKeyAction);
  EXPECT_EQ(nullptr, definition.whereAction);
  EXPECT_EQ(nullptr, definition.selectAction);
  EXPECT_EQ(nullptr, definition.streamType);
  EXPECT_EQ(nullptr, definition.parent);
  EXPECT_EQ(StreamQueryDefinition::Simple, definition.projectionKind);
  EXPECT_EQ(StreamQueryDefinition::NoJoin, definition.joinKind);
  EXPECT_EQ(0u, definition.inputs.count());
  EXPECT_EQ(0u, definition.capturedLocals.size());
  EXPECT_FALSE(definition.createFactory);
  EXPECT_FALSE(definition.groupFactory);
  EXPECT_FALSE(definition.aggrProj.has_value());
  EXPECT_FALSE(definition.persistData.has_value());
  EXPECT_EQ("", definition.name);
  const StreamQueryDefinition::Input input;
  EXPECT_EQ(StreamQueryDefinition::NoWindow, input.windowKind);
  EXPECT_FALSE(input.partitionFactory);
  EXPECT_FALSE(input.persistData.has_value());
  EXPECT_EQ(0u, input.partitionNodeCount);
  // Checked when the test is compiled: a change in the width of any of the three kind fields stops
  // the build.
  static_assert(sizeof(StreamQueryDefinition::Input::windowKind) == 4 && sizeof(StreamQueryDefinition::joinKind) == 4 &&
                sizeof(StreamQueryDefinition::projectionKind) == 4);
}

// Copies of a definition with every optional part, made in a temporary store.
class StreamQueryDefinitionCopyTest : public StreamQueryDefinitionTest {
 protected:
  using Table = persistence::Table<persistence::ObjectHeader>;
  using ItemTable = persistence::Table<persistence::StreamsItemHeader>;

  // Fills one of each optional part: the projection, both levels of persistence data and two
  // factories. The factories' callables do nothing, as the copy and move tests only ask whether a
  // factory is set.
  StreamQueryDefinition full() {
    StreamQueryDefinition definition = attached();
    definition.name = "full";
    definition.projectionKind = StreamQueryDefinition::Aggregate;
    definition.aggrProj.emplace().payloadTypes.add(integer);
    definition.aggrProj->selectAction = clause("aggrSelect", {1});
    definition.createFactory =
        StreamQueryDefinition::CreateFactory::of([](const create::spec::Query&) -> Flow* { return nullptr; });
    definition.persistData.emplace().queryTable = queryTable;
    // Any count other than the default 0 would do; it shows that plain numbers are carried over
    // along with the handles.
    definition.persistData->nodeCount = 4;
    definition.inputs[0].persistData.emplace().windowTable = windowTable;
    definition.inputs[0].partitionFactory =
        StreamQueryDefinition::PartitionFactory::of([](const create::spec::Input&) {});
    return definition;
  }

  // Declared before the tables because their initialisers open them in it. Members are destroyed
  // in reverse order, so the fixture's handles are also released before the store goes.
  testsupport::TemporaryPersistence store;
  std::shared_ptr<Table> queryTable =
      store->openTable<persistence::ObjectHeader>(persistence::Schema("copied", persistence::OBJECT_HEADER), {}, false);
  std::shared_ptr<ItemTable> windowTable = store->openTable<persistence::StreamsItemHeader>(
      persistence::Schema("copied window", persistence::STREAMS_ITEM_HEADER), {}, false);
};

// The definition's own data is duplicated, while the table handles are shared. The use count tells
// the two apart: 3 is one reference each for the fixture, the source and the copy, and a second
// table would have left it at 2.
TEST_F(StreamQueryDefinitionCopyTest, ACopyIsDeepAndSharesTheTables) {
  StreamQueryDefinition source = full();
  StreamQueryDefinition copy = source;
  ASSERT_TRUE(copy.aggrProj.has_value());
  EXPECT_EQ(1u, copy.aggrProj->payloadTypes.count());
  // Compares the addresses of the first elements, since equal contents would not show whether the
  // storage is shared.
  EXPECT_NE(&source.aggrProj->payloadTypes[0], &copy.aggrProj->payloadTypes[0]) << "its own vector";
  ASSERT_TRUE(copy.persistData.has_value());
  EXPECT_EQ(queryTable, copy.persistData->queryTable);
  EXPECT_EQ(4u, copy.persistData->nodeCount);
  EXPECT_EQ(3, queryTable.use_count()) << "the fixture's, the source's and the copy's";
  ASSERT_EQ(1u, copy.inputs.count());
  EXPECT_EQ(windowTable, copy.inputs[0].persistData->windowTable);
  EXPECT_TRUE(copy.createFactory);
  EXPECT_TRUE(copy.inputs[0].partitionFactory);
  EXPECT_EQ(owner, copy.inputs[0].parent);

  copy.aggrProj->payloadTypes.add(integer);
  EXPECT_EQ(1u, source.aggrProj->payloadTypes.count()) << "changing the copy leaves the source";
}

// Assignment has to clear what the target had and the source lacks, not merely copy what the
// source has. Otherwise a query could keep the tables and factories of the definition it replaced.
TEST_F(StreamQueryDefinitionCopyTest, CopyingAPlainDefinitionOntoAFullOneLeavesNoOptionalPartOrTable) {
  StreamQueryDefinition target = full();
  StreamQueryDefinition two = attached();
  two.inputs.add(StreamQueryDefinition::Input());
  // A second input holding the same window table, so that the assignment must also release what a
  // dropped input held. The table then has three references, the fixture's and two here, and must
  // come back to one.
  target.inputs.add(target.inputs[0]);
  const StreamQueryDefinition plain = attached();
  target = plain;
  EXPECT_FALSE(target.aggrProj.has_value());
  EXPECT_FALSE(target.persistData.has_value());
  EXPECT_FALSE(target.createFactory);
  ASSERT_EQ(1u, target.inputs.count());
  EXPECT_FALSE(target.inputs[0].persistData.has_value());
  EXPECT_FALSE(target.inputs[0].partitionFactory);
  EXPECT_EQ(1, queryTable.use_count()) << "the target released the query table";
  EXPECT_EQ(1, windowTable.use_count()) << "and both inputs' window tables, the dropped one included";

  // The opposite direction: the target grows from one input to two after having shrunk.
  target = two;
  EXPECT_EQ(2u, target.inputs.count());
}

// The source's optional parts must read as absent after the move, not as present with emptied
// contents, since code tests their presence to decide whether a query has them.
TEST_F(StreamQueryDefinitionCopyTest, AMovedDefinitionTakesEveryPartAndLeavesTheSourceEmpty) {
  StreamQueryDefinition source = full();
  StreamQueryDefinition moved = std::move(source);
  EXPECT_EQ("full", moved.name);
  EXPECT_EQ(1u, moved.inputs.count());
  EXPECT_TRUE(moved.inputs[0].partitionFactory);
  EXPECT_TRUE(moved.createFactory);
  ASSERT_TRUE(moved.aggrProj.has_value());
  EXPECT_EQ(1u, moved.aggrProj->payloadTypes.count());
  // One reference is the fixture's and one the moved definition's; a source that still held its
  // handle would make it 3.
  EXPECT_EQ(2, queryTable.use_count()) << "the table changed hands without a further reference";
  // NOLINTBEGIN(bugprone-use-after-move): what a move leaves is the point
  EXPECT_EQ(0u, source.inputs.count());
  EXPECT_FALSE(source.createFactory);
  EXPECT_FALSE(source.aggrProj.has_value());
  EXPECT_FALSE(source.persistData.has_value());
  // NOLINTEND(bugprone-use-after-move)
  source = std::move(moved);
  EXPECT_EQ(1u, source.inputs.count()) << "a moved-from definition takes a definition again";
}

// Here the contents are moved out and the optional part itself stays present, so the source can
// still be read through it. Each field must have been reset: the handle to null, the factory to
// empty and the count to 0, which a plain copy of the number would have left at 4.
TEST_F(StreamQueryDefinitionCopyTest, MovingPersistenceDataLeavesTheSourceEmpty) {
  StreamQueryDefinition source = full();
  source.persistData->recover = StreamQueryDefinition::RecoverFactory::of(
      [](create::spec::QueryRecover&, unsigned long) { return boost::intrusive_ptr<Owner>(); });
  StreamQueryDefinition::PersistData taken = std::move(*source.persistData);
  EXPECT_EQ(queryTable, taken.queryTable);
  EXPECT_EQ(4u, taken.nodeCount);
  EXPECT_TRUE(taken.recover);
  EXPECT_EQ(nullptr, source.persistData->queryTable);
  EXPECT_EQ(0u, source.persistData->nodeCount);
  EXPECT_FALSE(source.persistData->recover);

  // Default-constructed first, so that this exercises move assignment, where the query's data
  // above went through move construction.
  StreamQueryDefinition::Input::PersistData tables;
  tables = std::move(*source.inputs[0].persistData);
  EXPECT_EQ(windowTable, tables.windowTable);
  EXPECT_EQ(nullptr, source.inputs[0].persistData->windowTable);
}

// An input carries the owner and the index itself, so both have to be written into each one. The
// index 9 is arbitrary but not 0, which keeps it apart from a field that was never set.
TEST_F(StreamQueryDefinitionTest, FixupParentTellsEveryInputItsOwnerAndIndex) {
  StreamQueryDefinition definition;
  definition.inputs.add(StreamQueryDefinition::Input());
  definition.inputs.add(StreamQueryDefinition::Input());
  definition.fixupParent(owner, 9);
  EXPECT_EQ(owner, definition.parent);
  EXPECT_EQ(9u, definition.getIndex());
  for (unsigned long i = 0; i < definition.inputs.count(); ++i) {
    EXPECT_EQ(owner, definition.inputs[i].parent);
    EXPECT_EQ(9u, definition.inputs[i].definitionIndex);
  }
}

TEST_F(StreamQueryDefinitionTest, RegistrationRefusesADefinitionOfNoInputOrMoreThanTwo) {
  // The nearest counts on either side of the accepted one and two.
  for (unsigned inputs : {0u, 3u}) {
    StreamQueryDefinition definition;
    definition.selectAction = clause("select", {0});
    for (unsigned i = 0; i < inputs; ++i) definition.inputs.add(StreamQueryDefinition::Input());
    // Taken after clause(), which locks for itself, and released at the end of each round.
    NameStore::Locker locked;
    try {
      esq::addStreamQueryDefinition(*owner, definition);
      // Reached only if the registration did not throw; the loop then goes on to the other count.
      ADD_FAILURE() << inputs << " inputs registered";
    } catch (const CompilerException& e) {
      // The text is general, so the type is checked as well to identify the error.
      EXPECT_STREQ("Internal error in code generator", e.what());
      EXPECT_EQ("OtherInternalException", std::string(e.getType()));
    }
  }
  StreamQueryDefinition one;
  one.inputs.add(StreamQueryDefinition::Input());
  NameStore::Locker locked;
  // Index 0 shows that the check comes before a place is taken in the owner's table. This also
  // shows that one input is enough: the definition has no select action.
  EXPECT_EQ(0u, esq::addStreamQueryDefinition(*owner, one)) << "the refused definitions took no index";
}

// More definitions than the owner's table first holds: the table moves its
// definitions as it grows, and each one's tables and factory still serve
// that definition, taken from the record the factory is called with.
TEST_F(StreamQueryDefinitionTest, FortyDefinitionsOfOneTypeEachKeepTheirOwnTablesAndFactory) {
  // The fixture of this test has no store, so persistence is turned on here, before the first
  // registration.
  testsupport::TemporaryPersistence store;
  constexpr unsigned kQueries = 40;
  for (unsigned i = 0; i < kQueries; ++i) {
    StreamQueryDefinition definition;
    definition.name = "q" + std::to_string(i);
    // Cycles through outer's five slots, so each query reads exactly one local: query 7, for
    // example, reads slot 2, which is l1. The within clause reads none, hence the expected count
    // of 1 for every stored definition.
    definition.selectAction = clause("select", {i % 5});
    StreamQueryDefinition::Input input;
    input.windowKind = StreamQueryDefinition::Within;
    input.withinAction = clause("within", {});
    definition.inputs.add(input);
    NameStore::Locker locked;
    // Indexes are handed out in order from 0, so the loop counter is also the key for reading the
    // definition back.
    EXPECT_EQ(i, esq::addStreamQueryDefinition(*owner, definition));
  }
  for (unsigned i = 0; i < kQueries; ++i) {
    // Read back only after all forty are registered, when the table has finished growing and the
    // definitions no longer move.
    const StreamQueryDefinition& stored = esq::getStreamQueryDefinition(*owner, static_cast<uint16_t>(i));
    SCOPED_TRACE(stored.name);
    EXPECT_EQ("q" + std::to_string(i), stored.name);
    EXPECT_EQ(owner, stored.inputs[0].parent);
    // The input's own index must agree with the place where its definition is stored, as code that
    // holds only the input needs it to find the definition.
    EXPECT_EQ(i, stored.inputs[0].definitionIndex);
    EXPECT_EQ(1u, stored.usedLocals());
    ASSERT_TRUE(stored.persistData.has_value());
    // For query 7 this is "queryDefTest.Mq7:stream_query": the owner's name and the query's are
    // joined directly. A handle mixed up during a move would show another number.
    EXPECT_EQ("queryDefTest.Mq" + std::to_string(i) + ":stream_query",
              stored.persistData->queryTable->getSchema().getName());
    EXPECT_EQ(2u, stored.persistData->nodeCount);
    ASSERT_TRUE(stored.inputs[0].persistData.has_value());
    EXPECT_EQ("queryDefTest.Mq" + std::to_string(i) + ":stream_query window",
              stored.inputs[0].persistData->windowTable->getSchema().getName());
    // Registration installed its create function (which builds over the
    // definition it is called for: NetworkBuilder_test).
    EXPECT_TRUE(stored.createFactory);
  }
}

// A registered "within" query's tables (the query and the window table)
// are in the store after a commit of their rows; dropping its persistence
// data, or deleting its type, drops them at the next.
TEST_F(StreamQueryDefinitionTest, ThePersistDataOfAQueryGoesWithItOrWithItsType) {
  testsupport::TemporaryPersistence store;
  FakeType* other = nullptr;
  {
    NameStore::Locker locked;
    other = new FakeType("queryDefDropped.M", NameStore::root);
  }
  // Both types get a query of the same name, so their tables differ only by the owner's name. The
  // clauses belong to the fixture's owner in both rounds, so deleting the other type does not
  // delete them.
  for (ZavuvivivuTypeDependent* type : {static_cast<ZavuvivivuTypeDependent*>(owner), static_cast<ZavuvivivuTypeDependent*>(other)}) {
    StreamQueryDefinition definition;
    definition.name = "dropped";
    definition.selectAction = clause("select", {});
    StreamQueryDefinition::Input input;
    input.windowKind = StreamQueryDefinition::Within;
    input.withinAction = clause("within", {});
    definition.inputs.add(input);
    NameStore::Locker locked;
    esq::addStreamQueryDefinition(*type, definition);
    const StreamQueryDefinition& added = esq::getStreamQueryDefinition(*type, 0);
    // One row in each table, so that the next commit has something to write and both tables appear
    // in the store.
    testsupport::TemporaryPersistence::queueRow(*added.persistData->queryTable,
                                                persistence::ObjectHeader(uint64_t{1}, 1));
    testsupport::TemporaryPersistence::queueRow(*added.inputs[0].persistData->windowTable,
                                                persistence::StreamsItemHeader(1, 1));
  }
  store.snapshotAndCommit();
  // The name refers to the type, which stays alive, and not to the tables: after the second commit
  // both sets must be gone.
  const std::string kept = "queryDefTest.Mdropped:stream_query";
  const std::string dropped = "queryDefDropped.Mdropped:stream_query";
  for (const std::string& base : {kept, dropped}) {
    ASSERT_TRUE(store.storedSchema(base)) << base;
    ASSERT_TRUE(store.storedSchema(base + " window")) << base;
  }

  // The first way: the persistence data is dropped while the definition and its type remain.
  esq::getStreamQueryDefinition(*owner, 0).deletePersistData();
  {
    NameStore::Locker locked;
    // The second way: the type's deletion takes its definitions along, with no separate call for
    // their data.
    delete other;
  }
  // Dropping is only requested above; the tables leave the store with this commit.
  store.snapshotAndCommit();
  for (const std::string& base : {kept, dropped}) {
    EXPECT_FALSE(store.storedSchema(base)) << base;
    EXPECT_FALSE(store.storedSchema(base + " window")) << base;
  }
}

// Neither the definition nor its two inputs have persistence data, so the call must pass over all
// three. The commit that follows reports 0.
TEST_F(StreamQueryDefinitionTest, WithoutPersistenceDeletingThePersistDataDropsNothing) {
  testsupport::TemporaryPersistence store(false);
  StreamQueryDefinition definition = attached();
  definition.inputs.add(StreamQueryDefinition::Input());
  EXPECT_FALSE(definition.persistData);
  definition.deletePersistData();
  EXPECT_EQ(0u, store.snapshotAndCommit());
}

// One payload that is not primitive is enough to make the answer true, wherever it stands in the
// list; an empty list gives false.
TEST_F(StreamQueryDefinitionTest, AProjectionReferencesItsPayloadsWhenOneIsNotPrimitive) {
  FakeType* primitive = nullptr;
  FakeType* object = nullptr;
  {
    NameStore::Locker locked;
    primitive = new FakeType("queryDefPayloadPrimitive", NameStore::root);
    object = new FakeType("queryDefPayloadObject", NameStore::root);
  }
  // Set by hand, so the result depends on the flag alone and not on how a real type would derive
  // it.
  primitive->isPrimitive = true;
  object->isPrimitive = false;
  StreamQueryDefinition::AggrProj projection;
  EXPECT_FALSE(projection.referencePayloadTypes()) << "no payload";
  projection.payloadTypes.add(primitive);
  EXPECT_FALSE(projection.referencePayloadTypes());
  projection.payloadTypes.add(object);
  EXPECT_TRUE(projection.referencePayloadTypes());
  // The fixture does not delete these two types, so the test does, under the lock.
  NameStore::Locker locked;
  delete object;
  delete primitive;
}

// The key types of partition by (with and without a suffix) and group by:
// named after the query, one member per key, a child of the owning type,
// which is registered as their user and deletes them with itself (the
// children never delete it back).
TEST_F(StreamQueryDefinitionTest, TheKeyMakersNameTheKeyTypeAndRegisterItsOwnerAsItsUser) {
  // A suffix is joined with an underscore, and an empty one adds nothing, not even the underscore:
  // "s" gives "qs:partitionkeys_s", "" gives "q:partitionkeys". Group by takes no suffix, so the
  // field is unused in that row.
  const struct {
    const char* query;
    bool group;
    const char* suffix;
    const char* typeName;
  } cases[] = {
      {"qs", false, "s", "qs:partitionkeys_s"},
      {"q", false, "", "q:partitionkeys"},
      {"qg", true, "", "qg:groupkeys"},
  };
  std::vector<std::string> made;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.typeName);
    StreamQueryDefinition definition = attached();
    definition.name = c.query;
    vqtl::Vector<ZavuvivivuType*> keys;
    // Three keys of one type, so the members can be told apart only by their names, key0 to key2.
    for (int i = 0; i < 3; ++i) keys.add(integer);
    ZavuvivivuActionNested* key = clause(c.group ? "::group by::" : "::partition by::", {});
    ZavuvivivuActionNested* action;
    {
      // Covers just the maker, which creates a type; the key clause above was built under its own
      // lock.
      NameStore::Locker locked;
      action = c.group ? StreamQueryDefinition::makeGroupBy(definition, key, keys)
                       : StreamQueryDefinition::Input::makePartitionBy(definition.inputs[0], key, keys, definition,
                                                                        c.suffix);
    }
    // The makers both return the new action and store it in the definition, and the two must be
    // the same.
    EXPECT_EQ(action, c.group ? definition.groupKeyAction : definition.inputs[0].partitionKeyAction);
    ZavuvivivuEventType* type = StreamQueryDefinition::keyTypeOf(action);
    ASSERT_NE(nullptr, type);
    EXPECT_EQ(c.typeName, type->getLocalName());
    EXPECT_EQ(owner, type->getParent());
    ASSERT_EQ(3u, type->numMembers());
    for (unsigned i = 0; i < 3; ++i) EXPECT_EQ("key" + std::to_string(i), std::string(type->getMember(i)->name));
    // The link is checked from both ends: the key type lists the owner as its user, and the owner
    // lists the key type among what it depends on.
    EXPECT_TRUE(type->getDependents().contains(owner));
    EXPECT_TRUE(owner->dependencies().contains(type));
    // The names are kept, not the pointers, because the types are gone by the time they are looked
    // up.
    made.push_back(type->getFullName());
  }
  {
    NameStore::Locker locked;
    delete owner;
    // Keeps TearDown from deleting the owner a second time.
    owner = nullptr;
  }
  for (const std::string& name : made) EXPECT_EQ(nullptr, NameStore::lookup(name, true)) << name;
}

// Every hidden projection action takes these after the clause's own
// parameters.
TEST_F(StreamQueryDefinitionTest, TheExtraParametersAreTheGroupKeysTheCacheAndOneInstancePerAggregate) {
  StreamQueryDefinition definition = attached();
  auto& projection = definition.aggrProj.emplace();
  // Null entries suffice, as only the number of aggregates matters for the parameters' names and
  // the two indexes.
  projection.aggregates.add(nullptr);
  projection.aggregates.add(nullptr);
  const auto extra = StreamQueryDefinition::AggrProj::getExtraParams(definition);
  // One for the group keys, one for the cache and two for the instances.
  ASSERT_EQ(4u, extra.count());
  // The first place is filled even without a group by, so the cache is always at 1 and the
  // instances start at 2.
  EXPECT_EQ(ZavuvivivuType::integerType, extra[0].first) << "no group by";
  EXPECT_EQ("::groupKeys(not present)::", extra[0].second);
  EXPECT_EQ(ZavuvivivuType::dummyType, extra[1].first);
  EXPECT_EQ("::argCache::", extra[1].second);
  EXPECT_EQ("::aggregate::", extra[2].second);
  EXPECT_EQ("::aggregate::", extra[3].second);

  // N aggregates in an add action of P parameters: the instances from
  // P - N, the cache just before them.
  projection.addAction = clause("::aggrProjAdd::", {});
  // Outer's five slots and the item make P 6, so with two aggregates the instances start at 4 and
  // the cache is at 3. Both indexes are counted from the end, which makes them independent of how
  // many parameters the clause itself has.
  const unsigned p = projection.addAction->paramCount;
  EXPECT_EQ(p - 2, projection.aggregatesIdx());
  EXPECT_EQ(p - 3, projection.cacheIdx());
}

}  // namespace
}  // namespace com::veloq::zavuvivivu::esq
