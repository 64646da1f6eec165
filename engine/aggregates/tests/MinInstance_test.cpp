// The bounded min and max (MinType, MaxType, MinInstance and the value store
// MinImpl): the window's values with their counts, called through the ROZ
// methods; hash, equality and text; the value tables, persists, copies,
// deaths and recovery against the test's store.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "aggregates/MinType.h"
#include "aggregates/tests/InstanceCalls.h"
#include "execution/Context.h"
#include "execution/MThread.h"
#include "platform/Decimal64.h"
#include "runtime/StreamsMinMaxHeader.h"
#include "testsupport/LogLineRecorder.h"
#include "testsupport/SnapshotStore.h"
#include "testsupport/TemporaryPersistence.h"
#include "testsupport/ValueTextHelpers.h"
#include "types/ZavuvivivuDynamicCallableType.h"

namespace com::veloq::zavuvivivu::esq {
namespace {

using namespace aggregatetests;
using testsupport::thrownBy;
using traits::DecimalTraits;
using traits::FloatTraits;
using traits::IntegerTraits;

// Passed as the last argument of each Instance and step case below, and to sig() when a type is
// looked up directly.
constexpr AggregateType::WindowKind kBounded = AggregateType::bounded;
ZavuvivivuValue in(int64_t x) { return ZavuvivivuValue::fromInt(x); }
// The two ends of the int64 range, where a comparison done by subtraction would overflow.
const int64_t kLeast = std::numeric_limits<int64_t>::min();
const int64_t kGreatest = std::numeric_limits<int64_t>::max();

// Gives access to the fields behind an Instance. The cast is unchecked, so IsMin and T must match
// the direction and element type the Instance was built with: "max" over F needs <false,
// FloatTraits>.
template <bool IsMin, class T>
MinInstance<IsMin, T>* instanceOf(const Instance& i) {
  return static_cast<MinInstance<IsMin, T>*>(i.value.o);
}

TEST(MinInstanceTest, EdgeCasesPerDirectionAndElementType) {
  // Integers have no NaN to stand for an empty window, so its result is 0, the same as for a
  // window that holds a 0. The case with 0 only therefore expects 0 both before and after the
  // removal.
  const ZavuvivivuValue iNone = in(0);
  // Values are counted, not just held: of 3, 7, 7 the first removal of 7 lowers its count from 2
  // to 1 and the max stays 7, and the second drops the entry and uncovers 3. A removal finds its
  // entry by value, so 1.00 removed twice empties a window filled with 1.0 and 1.00. Adding or
  // removing NaN changes nothing.
  runStepCases({
      {"integer min of 3, 1, 2 less 1", "min", {*I},
       {addStep({in(3)}, in(3)), addStep({in(1)}, in(1)), addStep({in(2)}, in(1)), removeStep({in(1)}, in(2))},
       kBounded},
      {"integer max of 3, 1, 2 less 3", "max", {*I},
       {addStep({in(3)}, in(3)), addStep({in(1)}, in(3)), addStep({in(2)}, in(3)), removeStep({in(3)}, in(2))},
       kBounded},
      {"integer max of 3, 7, 7 less 7 twice", "max", {*I},
       {addStep({in(3)}, in(3)), addStep({in(7)}, in(7)), addStep({in(7)}, in(7)), removeStep({in(7)}, in(7)),
        removeStep({in(7)}, in(3))},
       kBounded},
      {"duplicates of 5", "min", {*I},
       {addStep({in(5)}, in(5)), addStep({in(5)}, in(5)), removeStep({in(5)}, in(5)), removeStep({in(5)}, iNone)},
       kBounded},
      {"integer window of 0 only", "max", {*I}, {addStep({in(0)}, in(0)), removeStep({in(0)}, iNone)}, kBounded},
      {"integer extremes, min", "min", {*I},
       {addStep({in(kGreatest)}, in(kGreatest)), addStep({in(kLeast)}, in(kLeast)),
        removeStep({in(kLeast)}, in(kGreatest))},
       kBounded},
      {"integer extremes, max", "max", {*I},
       {addStep({in(kLeast)}, in(kLeast)), addStep({in(kGreatest)}, in(kGreatest)),
        removeStep({in(kGreatest)}, in(kLeast))},
       kBounded},
      {"float -0.0 then 0.0, min", "min", {*F},
       {addStep({fl(-0.0)}, fl(-0.0)), addStep({fl(0.0)}, fl(-0.0)), removeStep({fl(0.0)}, fl(-0.0)),
        removeStep({fl(-0.0)}, floatNaN())},
       kBounded},
      {"float -0.0 then 0.0, max", "max", {*F}, {addStep({fl(-0.0)}, fl(-0.0)), addStep({fl(0.0)}, fl(-0.0))},
       kBounded},
      {"float NaN is dropped", "max", {*F},
       {addStep({fl(kNaN)}, floatNaN()), addStep({fl(2.0)}, fl(2.0)), addStep({fl(kNaN)}, fl(2.0)),
        removeStep({fl(kNaN)}, fl(2.0)), removeStep({fl(2.0)}, floatNaN())},
       kBounded},
      {"float +inf is the max", "max", {*F},
       {addStep({fl(1.5)}, fl(1.5)), addStep({fl(kInf)}, fl(kInf)), addStep({fl(-kInf)}, fl(kInf)),
        removeStep({fl(kInf)}, fl(1.5))},
       kBounded},
      {"float -inf is the min", "min", {*F}, {addStep({fl(1.5)}, fl(1.5)), addStep({fl(-kInf)}, fl(-kInf))},
       kBounded},
      {"decimal 1.0 and 1.00, min", "min", {*D},
       {addStep({dec("1.0")}, dec("1.0")), addStep({dec("1.00")}, dec("1.0")), removeStep({dec("1.00")}, dec("1")),
        removeStep({dec("1.00")}, decimalNaN())},
       kBounded},
      {"decimal NaN is dropped, max", "max", {*D},
       {addStep({decimalNaN()}, decimalNaN()), addStep({dec("2.5")}, dec("2.5")), addStep({dec("-3")}, dec("2.5")),
        addStep({decimalNaN()}, dec("2.5")), removeStep({dec("2.50")}, dec("-3"))},
       kBounded},
      {"decimal infinities", "min", {*D},
       {addStep({decimalInf(false)}, decimalInf(false)), addStep({dec("7")}, dec("7")),
        addStep({decimalInf(true)}, decimalInf(true))},
       kBounded},
  });
}

// These instances never see an add, unlike the emptied windows in the step cases, so the result
// comes from the state they are constructed in.
TEST(MinInstanceTest, EmptyWindowsGiveTheUndefinedValue) {
  for (const char* direction : {"min", "max"}) {
    SCOPED_TRACE(direction);
    Instance integer(direction, {*I}, nullptr, kBounded);
    Instance floating(direction, {*F}, nullptr, kBounded);
    Instance decimal(direction, {*D}, nullptr, kBounded);
    EXPECT_EQ(integer.result().i, 0);
    // A NaN is unequal to itself under ==, so the bits are compared, which also pins the exact
    // pattern returned.
    EXPECT_EQ(floating.result().u, 0x7FF8000000000000ULL);
    EXPECT_EQ(decimal.result().u, decimal64::DECIMAL64_NAN.bits());
  }
}

// Equal values share one entry whose key is the encoding that came first.
TEST(MinInstanceTest, EqualValuesShareTheFirstEncodingsEntry) {
  // The negative zero goes in first, so it becomes the key; the 0.0 after it only raises the count
  // to 2.
  Instance zeros("max", {*F}, nullptr, kBounded);
  zeros.add({fl(-0.0)});
  zeros.add({fl(0.0)});
  auto& counts = instanceOf<false, FloatTraits>(zeros)->valueCounts;
  ASSERT_EQ(counts.size(), 1u);
  // Both zeros pass ==, so only the bits tell which of them was kept as the key.
  EXPECT_EQ(bitsOf(counts.begin()->first), bitsOf(-0.0));
  EXPECT_EQ(counts.begin()->second, 2);
  EXPECT_EQ(zeros.result().u, bitsOf(-0.0));

  Instance ones("min", {*D}, nullptr, kBounded);
  ones.add({dec("1.0")});
  ones.add({dec("1.00")});
  ASSERT_EQ((instanceOf<true, DecimalTraits>(ones)->valueCounts.size()), 1u);
  // The result is the key itself, so it has the encoding of the first add, 1.0, and not that of
  // the later 1.00.
  EXPECT_EQ(ones.result().u, dec("1.0").u);
}

TEST(MinInstanceTest, TypesRegisterTheirRoutinesWithTheElementType) {
  for (const char* direction : {"min", "max"}) {
    // The list holds pointers to the type pointers, hence the extra dereference wherever an
    // element is used.
    for (ZavuvivivuType* const* element : {I, F, D}) {
      Instance i(direction, {*element}, nullptr, kBounded);
      ASSERT_NE(i.type, nullptr);
      SCOPED_TRACE(i.type->getFullName());
      // For integers this is "(integer)[bounded]". The persistent table names end in the same
      // text, so changing it would also change which tables a type opens.
      EXPECT_EQ(i.type->getLocalName(), "(" + (*element)->getFullName() + ")[bounded]");
      // Both routines take the aggregate first and the element second; the value routine below
      // returns the element type, not a wider one.
      for (ZavuvivivuRoutine* r : {i.type->getAddRoutine(), i.type->getRemoveRoutine()}) {
        ASSERT_NE(r, nullptr);
        ASSERT_EQ(r->getCallableType()->getParamCount(), 2u);
        EXPECT_EQ(r->getCallableType()->getParamType(0), i.type);
        EXPECT_EQ(r->getCallableType()->getParamType(1), *element);
      }
      EXPECT_EQ(i.type->getValueRoutine()->getCallableType()->getReturnType(), *element);
    }
  }
}

TEST(MinInstanceValueTest, HashFollowsTheWindowEqualityDoesNot) {
  Instance empty("min", {*I}, nullptr, kBounded);
  // A literal pins the hash of an empty window, so a change in how hashes are made fails here even
  // where the comparisons between instances below would still hold.
  EXPECT_EQ(empty.hash(), 0xe203bb7df787a369ULL);

  Instance forwards("min", {*I}, nullptr, kBounded);
  Instance backwards("min", {*I}, nullptr, kBounded);
  // The two orders end in the same counts, 4 twice and 9 once, so the hash must depend on the
  // contents and not on the order of the adds.
  for (int64_t x : {4, 9, 4}) forwards.add({in(x)});
  for (int64_t x : {4, 4, 9}) backwards.add({in(x)});
  EXPECT_EQ(forwards.hash(), backwards.hash());
  EXPECT_NE(forwards.hash(), empty.hash());
  // Equality and ordering look past the contents: a window of three values and an empty one of the
  // same type compare as equal although their hashes differ.
  EXPECT_TRUE(empty.type->equalImpl(forwards.value, empty.value));
  EXPECT_EQ(empty.type->compareImpl(forwards.value, empty.value), 0);

  // A float zero hashes as 0 whatever its sign; decimals by their encoding.
  Instance plus("max", {*F}, nullptr, kBounded);
  Instance minus("max", {*F}, nullptr, kBounded);
  plus.add({fl(0.0)});
  minus.add({fl(-0.0)});
  EXPECT_EQ(plus.hash(), minus.hash());
  Instance tenths("max", {*D}, nullptr, kBounded);
  Instance hundredths("max", {*D}, nullptr, kBounded);
  tenths.add({dec("1.0")});
  hundredths.add({dec("1.00")});
  EXPECT_NE(tenths.hash(), hundredths.hash());
}

TEST(MinInstanceValueTest, TextIsTheShapeOfTheWindow) {
  // The text has one comma fewer than there are distinct values and never shows the values. An
  // empty window and one that holds 1 twice therefore both print as "()", and three distinct
  // values print as "(,,)".
  Instance i("max", {*I}, nullptr, kBounded);
  EXPECT_EQ(testsupport::printValue(i.type, i.value), "()");
  i.add({in(1)});
  i.add({in(1)});
  EXPECT_EQ(testsupport::printValue(i.type, i.value), "()");
  i.add({in(2)});
  EXPECT_EQ(testsupport::printValue(i.type, i.value), "(,)");
  i.add({in(3)});
  EXPECT_EQ(testsupport::printValue(i.type, i.value), "(,,)");

  // Parsing accepts the shape, with or without blanks, but the text has no values to restore, so
  // the instance is empty however many commas were read.
  for (const char* text : {"(,,)", "()", "( , )"}) {
    SCOPED_TRACE(text);
    ZavuvivivuValue parsed = testsupport::parseText(i.type, text).value;
    ASSERT_NE(parsed.o, nullptr);
    EXPECT_TRUE((static_cast<MinInstance<false, IntegerTraits>*>(parsed.o)->valueCounts.empty()));
    // The parsed instance belongs to the test, which has to free it.
    parsed.o->deepDelete();
  }

  struct Failure {
    const char* text;
    const char* message;
  };
  const Failure failures[] = {
      {"(5)",
       "Unable to parse object. Expecting separator delimiter ',' or termination delimiter ')' at the beginning of "
       "this string: \"5)\""},
      {"5", "Unable to parse further. Expecting character '(' at the beginning of this string: \"5\""},
  };
  for (const Failure& f : failures) {
    // The parser moves this cursor as it reads, and its messages quote what is left: for "(5)" the
    // parenthesis is already consumed, so the text quoted is "5)".
    const char* cursor = f.text;
    ZavuvivivuType::StringParseArgs args(&cursor, ZavuvivivuObjectBase::nullArgs, nullptr, nullptr);
    ZavuvivivuValue v;
    const testsupport::Thrown thrown = thrownBy([&] { i.type->parse(v, args); });
    if (v.o != nullptr) v.o->deepDelete();  // what a failed parse made is its caller's to free
    EXPECT_EQ(thrown.message, f.message);
    EXPECT_EQ(thrown.type, "ParseException");
  }
}

TEST(MinInstanceValueTest, CopiesHoldTheSourcesValues) {
  Instance i("min", {*D}, nullptr, kBounded);
  i.add({dec("2")});
  i.add({dec("2")});
  i.add({dec("-1")});
  ZavuvivivuObjectBase* copy = i.value.o->copyAcyclic(ZavuvivivuObjectBase::nullArgs);
  // This refers into the copy, so it must not be used after the deepDelete at the end.
  const auto& counts = static_cast<MinInstance<true, DecimalTraits>*>(copy)->valueCounts;
  EXPECT_EQ(counts, (instanceOf<true, DecimalTraits>(i)->valueCounts));
  // Changing the source after the copy shows that the two share no map: the copy still has both
  // its entries, -1 and 2.
  i.remove({dec("-1")});
  EXPECT_EQ(counts.size(), 2u);
  copy->deepDelete();
}

// --- persistence ---

// Every test of a store opens the bounded tables in its own SnapshotStore
// and recovers into fresh instances of owner's id.
class MinPersistenceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The id comes from the shared counter, so it differs from the ids that other objects draw
    // from it. The object rows carry it in their +mThreadId column.
    owner.setObjId(Context::nextObjId.fetch_add(1));
    for (const char* direction : {"min", "max"}) {
      for (ZavuvivivuType* const* element : {I, F, D}) {
        AggregateType* type = family(direction)->get(sig({*element}, kBounded));
        // Opens the type's object table and value table. The store is a member and so already
        // exists when this runs.
        type->initPersistenceSchema();
        types.push_back(type);
      }
    }
  }
  void TearDown() override {
    // TearDown runs before the fixture's members are destroyed, so no type still holds a table
    // when the store goes away. The types themselves come from the family and are not the
    // fixture's to free.
    for (AggregateType* type : types) closeTables(type);
  }
  // The value table is a member of the concrete templates and not of AggregateType, so each
  // direction and element type is tried in turn; a cast that does not match gives null and is
  // passed over. A new element type needs its two lines here, or its value table would stay open.
  static void closeTables(AggregateType* type) {
    type->table.reset();
    if (auto* m = dynamic_cast<MinType<IntegerTraits>*>(type)) m->valueTable.reset();
    if (auto* m = dynamic_cast<MaxType<IntegerTraits>*>(type)) m->valueTable.reset();
    if (auto* m = dynamic_cast<MinType<FloatTraits>*>(type)) m->valueTable.reset();
    if (auto* m = dynamic_cast<MaxType<FloatTraits>*>(type)) m->valueTable.reset();
    if (auto* m = dynamic_cast<MinType<DecimalTraits>*>(type)) m->valueTable.reset();
    if (auto* m = dynamic_cast<MaxType<DecimalTraits>*>(type)) m->valueTable.reset();
  }

  // The (value, count) cells of the rows of table for object id.
  std::vector<std::pair<uint64_t, int64_t>> valueRows(const std::string& table, uint64_t id) {
    // The cells follow the schema's column order: object id, value, count. The value is returned
    // as raw bits, so one helper serves integers, floats and decimals.
    std::vector<std::pair<uint64_t, int64_t>> out;
    for (const auto& row : store.rows(table)) {
      if (row[0].u == id) out.emplace_back(row[1].u, row[2].i);
    }
    return out;
  }

  // Recovers the types' instances of owner; they stay until the test ends.
  Recovery& recover(std::initializer_list<AggregateType*> recovering) {
    // Emplacing destroys an earlier Recovery, so pointers found through that one are dead after a
    // second call in the same test.
    recovery.emplace(owner, recovering);
    return *recovery;
  }

  // The cast gives null for an object that is not dirtyable, and the result is used unchecked, so
  // pass only instances created with an owner.
  static uint64_t idOf(const Instance& i) { return dynamic_cast<persistence::DirtyableObject*>(i.value.o)->getObjId(); }

  // Declared first and so destroyed last, after the recovered instances and the owner.
  testsupport::SnapshotStore store;
  MThread owner{nullptr, nullptr, true};
  std::optional<Recovery> recovery;
  std::vector<AggregateType*> types;
};

TEST_F(MinPersistenceTest, TablesAreNamedAfterTheType) {
  // The lookup returns the type whose tables SetUp opened, which is why the value table can be
  // expected to be there.
  auto* max = dynamic_cast<MaxType<IntegerTraits>*>(family("max")->get(sig({*I}, kBounded)));
  ASSERT_NE(max, nullptr);
  ASSERT_NE(max->valueTable, nullptr);
  EXPECT_EQ(max->valueTable->getSchema().getName(), "com.veloq.aggregates.max.(integer)[bounded] data");
  EXPECT_EQ(max->valueTable->getSchema().getNames(), (std::vector<std::string>{"+objId", "+value", "+count"}));
  EXPECT_EQ(max->table->getSchema().getName(), "com.veloq.aggregates.max.(integer)[bounded]");
  EXPECT_EQ(max->table->getSchema().getNames(), (std::vector<std::string>{"+mThreadId", "+objId"}));
  auto* floats = dynamic_cast<MinType<FloatTraits>*>(family("min")->get(sig({*F}, kBounded)));
  auto* decimals = dynamic_cast<MinType<DecimalTraits>*>(family("min")->get(sig({*D}, kBounded)));
  // Index 1 is the +value column. Its storage type follows the element type, while the column
  // names are the same for each.
  EXPECT_EQ(floats->valueTable->getSchema().getTypes()[1], persistence::FLOAT);
  EXPECT_EQ(decimals->valueTable->getSchema().getTypes()[1], persistence::DECIMAL);
}

TEST_F(MinPersistenceTest, PersistsWriteTheChangedValuesOnly) {
  Instance i("min", {*I}, &owner, kBounded);
  // Giving an owner is what selects the persistable subclass, which adds changedValues to the
  // plain instance.
  ASSERT_NE((dynamic_cast<PersistableMinInstance<true, IntegerTraits>*>(i.value.o)), nullptr);
  const std::string table = "com.veloq.aggregates.min.(integer)[bounded] data";
  const uint64_t id = idOf(i);
  i.add({in(8)});
  // The value row for 8 is written here and then left alone: the next snapshot has no update for
  // it, yet it still shows in the rows.
  store.snapshot({&owner});
  EXPECT_EQ(valueRows(table, id), (std::vector<std::pair<uint64_t, int64_t>>{{8, 1}}));

  // 5 twice and once less: its row has the live count; 3 added and
  // removed again leaves no row.
  i.add({in(5)});
  i.add({in(5)});
  i.remove({in(5)});
  i.add({in(3)});
  i.remove({in(3)});
  EXPECT_EQ(store.snapshot({&owner}), 3u);  // the object row, the removal of 3's row, 5's row
  EXPECT_EQ(valueRows(table, id), (std::vector<std::pair<uint64_t, int64_t>>{{5, 1}, {8, 1}}));
  // Persisting uses up the set of changed values. If it kept them, each later snapshot would write
  // the same rows again.
  EXPECT_TRUE((static_cast<PersistableMinInstance<true, IntegerTraits>*>(i.value.o)->changedValues.empty()));

  // Nothing changed: a persist writes the object row alone.
  static_cast<PersistableMinInstance<true, IntegerTraits>*>(i.value.o)->persistImpl();
  EXPECT_EQ(store.snapshot({}), 1u);
  // The object row was written over, not added to, so there is still one for the instance.
  EXPECT_EQ(store.rows("com.veloq.aggregates.min.(integer)[bounded]").size(), 1u);
}

TEST_F(MinPersistenceTest, InstancesOfOneTypeRecoverTheirOwnValues) {
  Instance a("max", {*F}, &owner, kBounded);
  Instance b("max", {*F}, &owner, kBounded);
  // Gets no values and so has no value rows; its object row alone must bring it back as an empty
  // instance.
  Instance none("max", {*F}, &owner, kBounded);
  for (double x : {1.5, 1.5, -kInf}) a.add({fl(x)});
  for (double x : {7.0, 2.0}) b.add({fl(x)});
  store.snapshot({&owner});
  a.add({fl(99.0)});  // after the snapshot: not recovered

  // Naming the type once is enough for all three instances, as they share it. Their value rows lie
  // in one table, and the object id in each row keeps them apart.
  Recovery& r = recover({a.type});
  auto* backA = dynamic_cast<PersistableMinInstance<false, FloatTraits>*>(r.find(idOf(a)));
  auto* backB = dynamic_cast<PersistableMinInstance<false, FloatTraits>*>(r.find(idOf(b)));
  auto* backNone = dynamic_cast<PersistableMinInstance<false, FloatTraits>*>(r.find(idOf(none)));
  ASSERT_NE(backA, nullptr);
  ASSERT_NE(backB, nullptr);
  ASSERT_NE(backNone, nullptr);
  using Counts = MinInstance<false, FloatTraits>::Store::Map;
  // 1.5 was added twice and comes back with count 2. The 99.0 is absent because it only reached
  // memory.
  EXPECT_EQ(backA->valueCounts, (Counts{{-kInf, 1}, {1.5, 2}}));
  EXPECT_EQ(backB->valueCounts, (Counts{{2.0, 1}, {7.0, 1}}));
  EXPECT_TRUE(backNone->valueCounts.empty());
  // A recovered instance is dirty: the first snapshot rewrites its object
  // row (and no value row).
  EXPECT_TRUE(backA->isDirty());
  // The recovered values already match their rows, so none of them may be marked as changed.
  EXPECT_TRUE(backA->changedValues.empty());
}

// One decimal value under two encodings at two persists keeps one row, so a
// removal leaves nothing for a restart to bring back.
TEST_F(MinPersistenceTest, EqualDecimalsShareOneRowWhateverTheirEncodings) {
  // The first snapshot writes the value with count 1. The second must update that same row to 2,
  // although the latest add came in another encoding.
  Instance i("min", {*D}, &owner, kBounded);
  const std::string table = "com.veloq.aggregates.min.(decimal)[bounded] data";
  i.add({dec("1.0")});
  store.snapshot({&owner});
  i.add({dec("1.00")});
  store.snapshot({&owner});
  const auto rows = valueRows(table, idOf(i));
  ASSERT_EQ(rows.size(), 1u);
  // The row's key is the encoding of plain 1, whichever encodings were added. With keys taken as
  // they came, 1.0 and 1.00 could end up in two rows.
  EXPECT_EQ(rows[0], (std::pair<uint64_t, int64_t>{dec("1").u, 2}));
  // Neither removal has to repeat an encoding used by an add; together they bring the count from 2
  // to 0, which deletes the row.
  i.remove({dec("1.000")});
  i.remove({dec("1")});
  store.snapshot({&owner});
  EXPECT_TRUE(valueRows(table, idOf(i)).empty());

  // Zero of every encoding and a coefficient with trailing zeros.
  i.add({dec("0.000")});
  i.add({dec("-0")});
  i.add({dec("1200")});
  store.snapshot({&owner});
  Recovery& r = recover({i.type});
  auto* back = dynamic_cast<PersistableMinInstance<true, DecimalTraits>*>(r.find(idOf(i)));
  ASSERT_NE(back, nullptr);
  ASSERT_EQ(back->valueCounts.size(), 2u);
  // The map is ordered, so the zero comes first and 1200 last. 0.000 and -0 were merged into one
  // entry with count 2, and its key comes back as the all-zero encoding.
  EXPECT_EQ(back->valueCounts.begin()->first.bits(), 0u);
  EXPECT_EQ(back->valueCounts.begin()->second, 2);
  // 1200 returns as coefficient 12, its two trailing zeros moved into the exponent.
  EXPECT_EQ(back->valueCounts.rbegin()->first.bits(), decimal64::fromBits((uint64_t{400} << 53) | 12).bits());
}

TEST_F(MinPersistenceTest, APersistentCopysValuesSurviveARestart) {
  Instance i("max", {*I}, &owner, kBounded);
  for (int64_t x : {4, 6, 6}) i.add({in(x)});
  // The arguments tie the copy to the owner, which makes it persistent under an object id of its
  // own.
  ZavuvivivuObjectBase* copy = i.value.o->copyAcyclic(MThread::getCorrObjConsArgs(&owner));
  const uint64_t copyId = dynamic_cast<persistence::DirtyableObject*>(copy)->getObjId();
  // The copy has had no add of its own, so its copied values must count as changed. Otherwise the
  // snapshot would write no value rows under its id and it would recover empty.
  store.snapshot({&owner});

  Recovery& r = recover({i.type});
  auto* back = dynamic_cast<PersistableMinInstance<false, IntegerTraits>*>(r.find(copyId));
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(back->valueCounts, (MinInstance<false, IntegerTraits>::Store::Map{{4, 1}, {6, 2}}));
  (void)copy;  // owned by owner, as the source is
}

TEST_F(MinPersistenceTest, ADeadInstanceLeavesNoValueRows) {
  const std::string table = "com.veloq.aggregates.min.(float)[bounded] data";
  // Declared outside the block because the rows are looked up by id after the instance is gone.
  uint64_t id;
  {
    Instance dying("min", {*F}, &owner, kBounded);
    dying.add({fl(1.0)});
    dying.add({fl(2.0)});
    store.snapshot({&owner});
    id = idOf(dying);
    ASSERT_EQ(valueRows(table, id).size(), 2u);
    dying.add({fl(3.0)});  // changed, never written
  }
  // Nothing holds it: the owner's collection frees it.
  owner.setMayNeedGC();
  owner.reallygc();
  // The removals reach the store only with a snapshot, so the rows are checked after this one. The
  // 3.0 that was still waiting to be written must not turn up either.
  store.snapshot({&owner});
  EXPECT_TRUE(valueRows(table, id).empty());
  EXPECT_TRUE(store.rows("com.veloq.aggregates.min.(float)[bounded]").empty());
}

TEST_F(MinPersistenceTest, RowsWithoutAPositiveCountAreSkipped) {
  Instance i("min", {*I}, &owner, kBounded);
  i.add({in(1)});
  store.snapshot({&owner});
  auto* min = dynamic_cast<MinType<IntegerTraits>*>(i.type);
  // These rows go straight into the table, since an instance deletes a value's row when its count
  // reaches 0 and would not write them. The values are 10 for count 0 and 8 for count -2, so
  // neither collides with the real row for 1.
  for (int64_t count : {0, -2}) {
    persistence::StreamsIntegerMinMaxHeader header(idOf(i), 10 + count);
    persistence::TypedValuesImpl<8, 1> row(min->valueTable->getSchema().userTypes());
    row.checkSize(1);
    // The count is the row's only cell outside the key; the object id and the value are in the
    // header.
    row.setValue(0, persistence::INTEGER, persistence::cellOf(count));
    min->valueTable->updateRow(header, std::move(row));
  }
  // No owner is needed here, as the rows were put into the table directly and only have to reach
  // the store.
  store.snapshot({});

  // The recorder has to exist before the recovery, which is when the warnings are logged.
  testsupport::LogLineRecorder log(logging::LoggingService::WARN);
  Recovery& r = recover({i.type});
  auto* back = dynamic_cast<PersistableMinInstance<true, IntegerTraits>*>(r.find(idOf(i)));
  ASSERT_NE(back, nullptr);
  // A skipped row does not stop the recovery: the instance still gets its good row, 1 with count
  // 1.
  EXPECT_EQ(back->valueCounts, (MinInstance<true, IntegerTraits>::Store::Map{{1, 1}}));
  for (int count : {0, -2}) {
    EXPECT_TRUE(log.has("Skipping value row with count " + std::to_string(count) +
                        " in table com.veloq.aggregates.min.(integer)[bounded] data"))
        << log.text();
  }
}

TEST(MinPersistenceOffTest, NothingOpensWhilePersistenceIsOff) {
  // Persistence stays off for as long as this object lives, so it has to outlast the call to
  // initPersistenceSchema.
  testsupport::TemporaryPersistence off(false);
  auto* type = dynamic_cast<MinType<IntegerTraits>*>(family("min")->get(sig({*I}, kBounded)));
  ASSERT_NE(type, nullptr);
  // The type is shared with the other tests, so both tables are cleared first; the null checks
  // then speak only of what initPersistenceSchema does.
  type->table.reset();
  type->valueTable.reset();
  type->initPersistenceSchema();
  EXPECT_EQ(type->table, nullptr);
  EXPECT_EQ(type->valueTable, nullptr);
}

}  // namespace
}  // namespace com::veloq::zavuvivivu::esq
