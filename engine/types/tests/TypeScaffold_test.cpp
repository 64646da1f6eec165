/*
 * Runs the object and type scaffolding through a minimal pair, Record and RecordType, whose fields
 * are whatever members a test gives the type. The fixture makes types under the name store lock
 * and deletes them after the test, so unowned records have to be freed inside the test. The tests
 * build small graphs and run walks over them (text, copy, deletion, reachability), which share one
 * index per object; that is why endWalk stands between walks. The later tests give records an
 * owning MThread and follow them through garbage collection, storage and recovery.
 */
#include "types/TypeScaffold.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <unordered_set>
#include <vector>

#include "connectivity/data_t.h"
#include "engineclient/StringBuffer.h"
#include "execution/MThread.h"
#include "execution/MThreadRecoverer.h"
#include "runtime/PersistenceException.h"
#include "runtime/Schema.h"
#include "testsupport/TemporaryPersistence.h"
#include "testsupport/ValueTextHelpers.h"
#include "types/EPLAnnotationType.h"
#include "types/NameStore.h"
#include "types/ObjectScaffold.h"
#include "types/Persistent.h"
#include "types/ZavuvivivuMember.h"

namespace com::veloq::zavuvivivu {
namespace {

using persistence::ObjectHeader;
using persistence::Schema;
using persistence::Table;
using persistence::TypedValuesImpl;
using testsupport::Thrown;
using testsupport::thrownBy;

// Declared ahead because Record names it in PersistentType, while RecordType in turn derives from
// Record's scaffold.
class RecordType;

// A record value with a persistent variant that stores its first field.
class Record : public ObjectScaffold<Record, ObjectVisitorVeneer<ZavuvivivuStruct> > {
 public:
  using PersistentType = persistence::Persistent<Record, RecordType>;
  static constexpr uint64_t kProfiledSize = 40;

  // The visitor's type selects the constructor: Initialise for a new value, the Copy visitors for
  // copies of a source, and RecoveryCreation for an instance whose contents come later. The
  // fixture's record() uses the last one too and then fills the fields itself.
  Record(ZavuvivivuType* type, const visitors::Initialise& v) : ObjectScaffold(type, v) {}
  Record(Record* source, const visitors::CopyAcyclic& v) : ObjectScaffold(source, v) {}
  Record(Record* source, const visitors::CopyShape& v) : ObjectScaffold(source, v) {}
  Record(Record* source, const visitors::CopyForCC& v) : ObjectScaffold(source, v) {}
  Record(ZavuvivivuType* type, const visitors::RecoveryCreation& v) : ObjectScaffold(type, v) {}

  // Writes the full type name, then the fields in brackets. valueType has to be set before each
  // writeValue because neighbouring fields may differ in type, as the integer and the leaves of
  // Pair do.
  void applyVisitor(visitors::ToString& v) {
    v.out << getType()->getFullName().c_str();
    visitors::ToString::Stepper stepper(v, "(,)", fieldCount());
    for (unsigned i = 0; i < fieldCount(); ++i) {
      v.valueType = fieldType(i);
      v.writeValue(field(i));
      stepper.step();
    }
  }
  // Counterpart of the text writer, and must accept what that one produces. Fields are parsed in
  // place into the object, so when a later field fails the earlier ones are already set and the
  // caller still has to free what they hold.
  void applyVisitor(visitors::ParseString& v) {
    v.eventString.expect(getType()->getFullName().c_str());
    v.eventString.expect('(');
    for (unsigned i = 0; i < fieldCount(); ++i) {
      if (i != 0) v.eventString.expect(',');
      v.valueType = fieldType(i);
      v.parseValue(field(i));
      // Blanks after a value are dropped here, so that the next thing seen is the comma or the
      // closing bracket.
      v.eventString.skipSpaces();
    }
    v.eventString.expect(')');
  }

  // The row has a single integer cell, so a type stored through this needs an integer as field 0,
  // and its schema needs one INTEGER user column. Further fields are not written.
  void writeRow(TypedValuesImpl<8, 1>& row) {
    row.checkSize(1);
    row.setValue(0, persistence::INTEGER, persistence::cellOf(field(0).i));
  }
  // Reads the cell that writeRow sets, so the two must keep the same column. No object references
  // are stored, hence the table of recovered objects is ignored.
  void readRow(const TypedValuesImpl<8, 1>& row, persistence::RecoveredObjects*) { field(0).i = row[0].i; }
};

class RecordType : public TypeScaffold<RecordType, ZavuvivivuObjectBaseType>,
                   public ObjectScaffold<Record, ObjectVisitorVeneer<ZavuvivivuStruct> >::TypeImplementation {
 public:
  RecordType(const char* name) : TypeScaffold(name, NameStore::root, false) {
    // Plain state that a test may change later: clearing it on a leaf type is how the hashability
    // test makes a record unhashable.
    isComparable = true;
    hasReferences = true;
  }
  // Stubs: conversion to data yields empty data and conversion from data yields an empty value.
  // Text parsing comes from the scaffold, and the using declaration below keeps it visible beside
  // this overload.
  data_t toData(ZavuvivivuValue, unsigned*, const DataSerialiseArgs&) override { return data_t(); }
  void parse(ZavuvivivuValue& out, DataParseArgs&) override { out = ZavuvivivuValue(); }
  using TypeScaffold::parse;

  // Null until a test opens a table for the type; the persistence test needs it for both writing
  // and recovery.
  std::shared_ptr<Table<ObjectHeader> > table;
};

class TypeScaffoldTest : public ::testing::Test {
 protected:
  void TearDown() override {
    NameStore::Locker lock;
    // Goes backwards so that a type is deleted before the earlier types its members refer to, for
    // example Pair before Leaf.
    for (auto it = types_.rbegin(); it != types_.rend(); ++it) delete *it;
  }

  // Names the members f0, f1 and so on, and adds them before activate(). The result belongs to
  // types_, so a caller must not delete it, and any member type has to be made first.
  RecordType* makeType(const char* name, const std::vector<ZavuvivivuType*>& memberTypes) {
    NameStore::Locker lock;
    auto* type = new RecordType(name);
    for (size_t i = 0; i < memberTypes.size(); ++i) {
      type->addMember(new ZavuvivivuMember(("f" + std::to_string(i)).c_str(), memberTypes[i]));
    }
    type->activate();
    types_.push_back(type);
    return type;
  }

  // A record of type whose fields are values (unowned unless args say).
  static Record* record(RecordType* type, std::vector<ZavuvivivuValue> values,
                        const CorrObjBaseConstructorArgs& args = ZavuvivivuObjectBase::nullArgs) {
    Record* r = MakeInstance<Record>(static_cast<ZavuvivivuType*>(type), visitors::RecoveryCreation(args, 0));
    // Fields beyond the given values stay as the constructor left them: record(link, {num(1)})
    // sets field 0 and not field 1. There must not be more values than fields.
    for (unsigned i = 0; i < values.size(); ++i) r->field(i) = values[i];
    return r;
  }
  static ZavuvivivuValue obj(ZavuvivivuObjectBase* o) { return ZavuvivivuValue::fromObject(o); }
  static ZavuvivivuValue num(int64_t i) { return ZavuvivivuValue::fromInt(i); }

  static std::string text(ZavuvivivuType* type, ZavuvivivuValue v) {
    StringBuffer out;
    type->toStringGraph(v, out, true);
    // Takes the length from the buffer, so no terminator is needed; data is tested for null
    // because a null pointer may not go to std::string.
    return std::string(out.data == nullptr ? "" : out.data, out.size);
  }

  std::vector<ZavuvivivuType*> types_;
};

TEST_F(TypeScaffoldTest, RecordsCompareHashAndEqualFieldByField) {
  RecordType* empty = makeType("RecEmpty", {});
  Record* e1 = record(empty, {});
  Record* e2 = record(empty, {});
  EXPECT_TRUE(empty->equalImpl(obj(e1), obj(e2)));
  EXPECT_EQ(0, empty->compareImpl(obj(e1), obj(e2)));
  // A record without fields hashes to 0, the start value of the fold checked below.
  EXPECT_EQ(0u, empty->hashImpl(obj(e1)));

  RecordType* one = makeType("RecOne", {ZavuvivivuType::integerType});
  Record* o = record(one, {num(5)});
  // With a single field the fold leaves that field's own hash unchanged, since rotating the start
  // value 0 gives 0.
  EXPECT_EQ(ZavuvivivuType::integerType->hashImpl(num(5)), one->hashImpl(obj(o)));

  RecordType* two = makeType("RecTwo", {ZavuvivivuType::integerType, ZavuvivivuType::integerType});
  Record* a = record(two, {num(1), num(2)});
  Record* b = record(two, {num(1), num(3)});
  Record* c = record(two, {num(1), num(2)});
  uint64_t x = ZavuvivivuType::integerType->hashImpl(num(1));
  uint64_t y = ZavuvivivuType::integerType->hashImpl(num(2));
  // Before each field is mixed in, the hash so far is rotated left by 13 within 32 bits (13 + 19 =
  // 32) and then combined by exclusive or. Here x comes from field 0 and y from field 1, so the
  // order of the fields matters.
  EXPECT_EQ(y ^ ((x << 13) | (x >> 19)), two->hashImpl(obj(a)));
  EXPECT_TRUE(two->equalImpl(obj(a), obj(c)));
  EXPECT_FALSE(two->equalImpl(obj(a), obj(b)));
  // Field 0 is 1 in both, so field 1 decides: 2 against 3 gives a negative result, and swapping
  // the arguments a positive one.
  EXPECT_GT(0, two->compareImpl(obj(a), obj(b)));
  EXPECT_LT(0, two->compareImpl(obj(b), obj(a)));
  // These records have no owner, and they must be gone before TearDown deletes their types.
  for (Record* r : {e1, e2, o, a, b, c}) r->deepDelete();
}

TEST_F(TypeScaffoldTest, ARecordHoldingOneObjectTwiceIsWrittenAndReadWithAnAlias) {
  RecordType* leaf = makeType("Leaf", {ZavuvivivuType::integerType});
  RecordType* pair = makeType("Pair", {ZavuvivivuType::integerType, leaf, leaf});
  Record* shared = record(leaf, {num(2)});
  Record* p = record(pair, {num(1), obj(shared), obj(shared)});
  // Objects are numbered from 0 in the order they are met: the Pair is 0 and the Leaf is 1, so the
  // second field holding that leaf is written as @1.
  EXPECT_EQ("Pair(1,Leaf(2),@1)", text(pair, obj(p)));
  // The numbering lives in each object's index and has to be back at 0 afterwards, or the next
  // walk would take the objects for ones it had already met.
  EXPECT_EQ(0u, p->getIndex());
  EXPECT_EQ(0u, shared->getIndex());

  const char* input = "Pair(1,Leaf(2),@1)";
  const char* cursor = input;
  ZavuvivivuType::StringParseArgs::AliasVector aliases;
  ZavuvivivuType::StringParseArgs args(&cursor, ZavuvivivuObjectBase::nullArgs, &aliases, nullptr);
  ZavuvivivuValue read;
  pair->parse(read, args);
  auto* r = static_cast<Record*>(read.o);
  ASSERT_NE(nullptr, r);
  EXPECT_EQ(r->field(1).o, r->field(2).o);
  // One entry for the Pair and one for the Leaf; reading @1 looks an entry up and adds none.
  EXPECT_EQ(2u, aliases.count());
  EXPECT_EQ(input, text(pair, read));
  EXPECT_TRUE(pair->equalImpl(read, obj(p)));
  // Two fields point at the one leaf, so this also checks that a shared object is freed once.
  r->deepDelete();
  p->deepDelete();
}

TEST_F(TypeScaffoldTest, AliasesThatNameNothingOrTheWrongTypeAreRefused) {
  RecordType* leaf = makeType("Leaf2", {ZavuvivivuType::integerType});
  RecordType* pair = makeType("Pair2", {leaf, leaf});
  struct Case {
    const char* text;
    const char* message;
    const char* type;
  };
  // The Pair2 is entry 0 from the moment its fields are being read, so @0 is found but is no
  // Leaf2. In the second case the table holds entries 0 and 1, which makes @2 one past the end.
  const Case cases[] = {
      {"Pair2(@0,Leaf2(1))", "Parse: positional reference to the wrong type", "IllegalArgumentException"},
      {"Pair2(Leaf2(1),@2)", "Unexpected value in @ position", "IllegalArgumentException"},
      {"Pair2(Leaf2(1),@-1)", "Unexpected negative value in @ position", "IllegalArgumentException"},
      {"Pair2(Leaf2(1),@x)", "Unable to parse integer: \"x)\"", "ParseException"},
  };
  for (const Case& c : cases) {
    // Declared outside the lambda, so that the table outlives the exception and still gives access
    // to the objects made.
    ZavuvivivuType::StringParseArgs::AliasVector aliases;
    Thrown thrown = thrownBy([&] {
      const char* cursor = c.text;
      ZavuvivivuType::StringParseArgs args(&cursor, ZavuvivivuObjectBase::nullArgs, &aliases, nullptr);
      ZavuvivivuValue v;
      pair->parse(v, args);
    });
    EXPECT_EQ(c.message, thrown.message) << c.text;
    EXPECT_EQ(c.type, thrown.type) << c.text;
    // Every object the parse made is in the alias table; the failed slots
    // hold nothing half made.
    aliases[0].object->deepDelete();
  }
}

TEST_F(TypeScaffoldTest, GraphCopiesKeepSharingAndAcyclicCopiesDoNot) {
  RecordType* leaf = makeType("Leaf3", {ZavuvivivuType::integerType});
  RecordType* pair = makeType("Pair3", {leaf, leaf});
  Record* shared = record(leaf, {num(7)});
  Record* p = record(pair, {obj(shared), obj(shared)});

  // Each source object gets one copy, which stands in for it wherever it is met, so both fields of
  // the new pair hold the same new leaf.
  auto* graph = static_cast<Record*>(p->copyGraph(ZavuvivivuObjectBase::nullArgs));
  EXPECT_NE(p, graph);
  EXPECT_EQ(graph->field(0).o, graph->field(1).o);
  EXPECT_NE(shared, graph->field(0).o);
  EXPECT_EQ(7, static_cast<Record*>(graph->field(0).o)->field(0).i);

  // This copy follows each reference separately and ends up with two leaves. It still compares
  // equal, because equality looks at contents and not at sharing.
  auto* flat = static_cast<Record*>(p->copyAcyclic(ZavuvivivuObjectBase::nullArgs));
  EXPECT_NE(flat->field(0).o, flat->field(1).o);
  EXPECT_TRUE(pair->equalImpl(obj(flat), obj(p)));

  ZavuvivivuValue nothing;
  // An empty receiver gives an empty clone and does not throw.
  EXPECT_EQ(nullptr, MethodImplementor<Record>::clone_method(nullptr, &nothing).o);
  ZavuvivivuValue receiver = obj(p);
  auto* clone = static_cast<Record*>(MethodImplementor<Record>::clone_method(nullptr, &receiver).o);
  EXPECT_EQ(clone->field(0).o, clone->field(1).o);

  std::unordered_set<ZavuvivivuObjectBase*> seen;
  p->checkIndex(seen);
  // The set collects each object once: the pair and its shared leaf make 2, although there are two
  // references to the leaf.
  EXPECT_EQ(2u, seen.size());
  for (Record* r : {p, graph, flat, clone}) r->deepDelete();
}

TEST_F(TypeScaffoldTest, DealiasClearsTheBackReferenceAndDeepDeleteFreesACycleOnce) {
  RecordType* node = makeType("Node", {ZavuvivivuType::integerType});
  // A field of the record's own type, added after creation so that no
  // default record is made for it.
  RecordType* link = makeType("Link", {ZavuvivivuType::integerType});
  {
    // The member's type is link itself, so it can only be added once the type exists.
    NameStore::Locker lock;
    link->addMember(new ZavuvivivuMember("next", link));
  }
  Record* a = record(link, {num(1)});
  Record* b = record(link, {num(2), obj(a)});
  // Closes the cycle a -> b -> a. It takes a separate step because b has to exist before a can
  // point to it.
  a->field(1) = obj(b);

  // The walk goes from a to b and there meets a again. Only that reference back is cleared; the
  // one from a to b stays.
  a->dealias();
  EXPECT_EQ(b, a->field(1).o);
  EXPECT_EQ(nullptr, b->field(1).o);
  // The walk leaves its marks in the objects; they are cleared before the next walk reads them.
  a->endWalk();
  b->endWalk();

  // Restores the cycle, so that canReach and deepDelete both have to stop at an object they have
  // already met.
  b->field(1) = obj(a);
  EXPECT_TRUE(a->canReach(b));
  a->endWalk();
  a->deepDelete();  // ASan reports a double or missing free
  Record* single = record(node, {num(3)});
  single->deepDelete();
}

TEST_F(TypeScaffoldTest, WalksAnswerReachabilityAndHashability) {
  RecordType* leaf = makeType("Leaf4", {ZavuvivivuType::integerType});
  RecordType* pair = makeType("Pair4", {leaf, leaf});
  Record* l = record(leaf, {num(1)});
  // Field 1 stays empty, so each walk below also has to pass over a null reference.
  Record* p = record(pair, {obj(l), ZavuvivivuValue()});
  EXPECT_TRUE(p->canHashImpl());
  p->endWalk();
  // Only the leaf's type changes, yet the pair is no longer hashable: the answer depends on the
  // objects it holds, not just on its own type.
  leaf->isComparable = false;
  EXPECT_FALSE(p->canHashImpl());
  p->endWalk();
  EXPECT_TRUE(p->reachesViaAny(pair));
  EXPECT_FALSE(p->reachesViaAny(ZavuvivivuType::stringType));
  p->endWalk();
  EXPECT_FALSE(p->notRoutableDynamic() && pair->isRoutable);
  p->endWalk();
  p->deepDelete();
}

TEST_F(TypeScaffoldTest, CollectionCopiesPileRecordsWithTheirFieldsAndKeepsSharing) {
  RecordType* leaf = makeType("Leaf6", {ZavuvivivuType::integerType});
  RecordType* pair = makeType("Pair6", {leaf, leaf});
  MThread instance(nullptr, nullptr, false);
  CorrObjBaseConstructorArgs args = MThread::getCorrObjConsArgs(&instance);
  // Records made for a plain owner live in its pile; the pair's default
  // leaves become garbage when the shared one replaces them.
  auto* shared = MakeInstance<Record>(static_cast<ZavuvivivuType*>(leaf), visitors::Initialise(args));
  shared->field(0) = num(8);
  auto* p = MakeInstance<Record>(static_cast<ZavuvivivuType*>(pair), visitors::Initialise(args));
  p->field(0) = obj(shared);
  p->field(1) = obj(shared);
  ASSERT_NE(nullptr, p->getPile());
  // The variable is the root that keeps the pair alive. It is also the way to find it again,
  // because a collection moves pile objects and updates the slot.
  unsigned slot = instance.addVariable(pair, pair->getMarkFunction(), obj(p));

  for (unsigned survival = 1; survival <= 2; ++survival) {
    instance.setMayNeedGC();  // as after an action: a collection is not skipped
    instance.reallygc();
    auto* moved = static_cast<Record*>(instance.variable(slot).o);
    EXPECT_NE(p, moved) << survival;
    EXPECT_EQ(moved->field(0).o, moved->field(1).o) << survival;
    EXPECT_EQ(8, static_cast<Record*>(moved->field(0).o)->field(0).i) << survival;
    // The old address is stale after the move, so p follows the object for the next round's
    // comparison.
    p = moved;
  }
  EXPECT_EQ(nullptr, p->getPile()) << "promoted to the owner's list after two survivals";
  instance.setMayNeedGC();
  // The third collection differs from the first two: the pair has left the pile, so it is kept in
  // place and the slot does not change.
  instance.reallygc();
  EXPECT_EQ(p, instance.variable(slot).o) << "list objects stay where they are";
  EXPECT_EQ(8, static_cast<Record*>(p->field(1).o)->field(0).i);
}

TEST_F(TypeScaffoldTest, ScaffoldedTypesRefuseEntriesAndListNothing) {
  RecordType* leaf = makeType("Leaf5", {ZavuvivivuType::integerType});
  Record* l = record(leaf, {num(1)});
  // The key and value do not matter here; the call is refused for the type as a whole.
  Thrown thrown = thrownBy([&] { leaf->setField(obj(l), num(0), num(1), ZavuvivivuObjectBase::nullArgs); });
  EXPECT_EQ("Cannot set entries of this type via setEntry or setField method", thrown.message);
  EXPECT_EQ("IllegalArgumentException", thrown.type);
  EXPECT_EQ(&RecordType::normalMarkFunction, leaf->getMarkFunction());
  l->deepDelete();
}

TEST_F(TypeScaffoldTest, ThePersistentVariantIsWrittenAndRecovered) {
  testsupport::TemporaryPersistence store;
  RecordType* leaf = makeType("PLeaf", {ZavuvivivuType::integerType});
  // Has to agree with writeRow, which fills exactly one INTEGER cell.
  Schema schema("PLeaf", persistence::OBJECT_HEADER);
  schema.addUserColumn("n", persistence::INTEGER);
  leaf->table = store->openTable<ObjectHeader>(schema, {}, false);

  uint64_t id = 0;
  {
    MThread instance(nullptr, nullptr, true);
    instance.setObjId(77);
    ZavuvivivuValue v;
    leaf->initialise(v, MThread::getCorrObjConsArgs(&instance));
    // The owner is made with true as its third argument, and initialise then creates the
    // persistent variant. The cast proves it, as a plain Record is no PersistentObject.
    auto* persistent = dynamic_cast<persistence::PersistentObject*>(v.o);
    ASSERT_NE(nullptr, persistent);
    id = persistent->getObjId();
    EXPECT_NE(0u, id);
    EXPECT_TRUE(persistent->isDirty());
    // The field can be written directly because a new value is already dirty. Once persistImpl has
    // cleared that state, a change has to be announced through mutating() to be stored, as below.
    static_cast<Record*>(v.o)->field(0) = num(42);
    instance.persistImpl();
    EXPECT_FALSE(persistent->isDirty());
    store.snapshotAndCommit();
    EXPECT_EQ(1u, store.rows("PLeaf").size());

    // A change after the snapshot marks it dirty once more.
    static_cast<ZavuvivivuObjectBaseGC*>(v.o)->mutating(&instance);
    EXPECT_TRUE(persistent->isDirty());
    instance.persistImpl();
    store.snapshotAndCommit();
  }
  // The instance's end deleted the value, and its row with it.
  store.snapshotAndCommit();

  // Recovery: a row of an instance being recovered makes a value with the
  // row's id, whose contents phase 2 applies; other rows are skipped.
  {
    MThread writer(nullptr, nullptr, true);
    writer.setObjId(78);
    ZavuvivivuValue v;
    leaf->initialise(v, MThread::getCorrObjConsArgs(&writer));
    static_cast<Record*>(v.o)->field(0) = num(9);
    id = dynamic_cast<persistence::PersistentObject*>(v.o)->getObjId();
    writer.persistImpl();
    // The owner's id comes first, then the object's own. Nobody adds 555 to the recoverer, so row
    // 12345 must be passed over.
    ObjectHeader stray(uint64_t{555}, uint64_t{12345});
    TypedValuesImpl<8, 1> row(leaf->table->getSchema().userTypes());
    row.checkSize(1);
    row.setValue(0, persistence::INTEGER, persistence::cellOf(1));
    leaf->table->updateRow(stray, std::move(row));
    store.snapshotAndCommit();

    MThread recovered(nullptr, nullptr, true);
    // Takes the writer's id, 78, since rows are matched to the instances being recovered by that
    // number.
    recovered.setObjId(78);
    MThreadRecoverer recoverer;
    recoverer.addInstance(78, &recovered);
    leaf->recoverObjectsImpl(recoverer);
    ASSERT_NE(nullptr, recoverer.findKept(id));
    EXPECT_EQ(nullptr, recoverer.findKept(12345));
    // Until this call the kept value exists but does not have its row's contents, so the field is
    // checked only afterwards.
    recoverer.phase2Objects();
    auto* value = dynamic_cast<Record*>(recoverer.findKept(id)->first);
    ASSERT_NE(nullptr, value);
    EXPECT_EQ(9, value->field(0).i);
  }
}

TEST_F(TypeScaffoldTest, RecoveringAValueWithoutPersistentVariantFails) {
  testsupport::TemporaryPersistence store;
  // Used here as a type whose values have no persistent variant.
  EPLAnnotationType* note;
  {
    NameStore::Locker lock;
    note = new EPLAnnotationType("NoteRecovered", NameStore::root, EPLAnnotationType::kOnEvents);
    types_.push_back(note);
  }
  Schema schema("NoteRecovered", persistence::OBJECT_HEADER);
  schema.addUserColumn("n", persistence::INTEGER);
  note->table = store->openTable<ObjectHeader>(schema, {}, false);
  {
    // Owner 5 is the instance added below, so the row is not skipped and recovery gets as far as
    // creating the value, which is where it fails.
    ObjectHeader header(uint64_t{5}, uint64_t{6});
    TypedValuesImpl<8, 1> row(note->table->getSchema().userTypes());
    row.checkSize(1);
    row.setValue(0, persistence::INTEGER, persistence::cellOf(1));
    note->table->updateRow(header, std::move(row));
  }
  store.snapshotAndCommit();

  MThread instance(nullptr, nullptr, true);
  MThreadRecoverer recoverer;
  recoverer.addInstance(5, &instance);
  Thrown thrown = thrownBy([&] { note->recoverObjectsImpl(recoverer); });
  EXPECT_NE(std::string::npos, thrown.message.find("Type created during recovery was not persistent")) << thrown.message;
  // Lets go of the table while the store still exists; the type itself is deleted later, in
  // TearDown.
  note->table.reset();
}

}  // namespace
}  // namespace com::veloq::zavuvivivu
