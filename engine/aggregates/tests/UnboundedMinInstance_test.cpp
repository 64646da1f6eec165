// The unbounded min and max (UnboundedMinInstance, UnboundedMaxInstance):
// the best value and its flag through the ROZ methods, ties, dirty marking,
// hash and equality, and the persisted row against the test's store.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "aggregates/UnboundedMinInstance.h"
#include "aggregates/tests/InstanceCalls.h"
#include "execution/Context.h"
#include "execution/MThread.h"
#include "platform/Decimal64.h"
#include "testsupport/SnapshotStore.h"

namespace com::veloq::zavuvivivu::esq {
namespace {

using namespace aggregatetests;
using traits::DecimalTraits;
using traits::FloatTraits;
using traits::IntegerTraits;

// The window kind of types that can add but not remove.
constexpr AggregateType::WindowKind kUnbounded = AggregateType::unbounded;
ZavuvivivuValue in(int64_t x) { return ZavuvivivuValue::fromInt(x); }
// The ends of the signed range: an order taken on the unsigned bits would put the least value
// above the greatest.
const int64_t kLeast = std::numeric_limits<int64_t>::min();
const int64_t kGreatest = std::numeric_limits<int64_t>::max();

// The first value is accepted because the instance is empty, not because it beats a starting
// value: a min starting from 0 would never reach 5, nor a max -5. After that a value has to be
// strictly better, so ties such as 0.0 and -0.0, or 1.0 and 1.00, keep what came first. A NaN is
// dropped and leaves an empty instance empty.
TEST(UnboundedMinInstanceTest, EdgeCasesPerDirectionAndElementType) {
  runStepCases({
      {"integer min: the first value whatever it is", "min", {*I},
       {addStep({in(5)}, in(5)), addStep({in(3)}, in(3)), addStep({in(3)}, in(3)), addStep({in(7)}, in(3))},
       kUnbounded},
      {"integer max: the first value whatever it is", "max", {*I},
       {addStep({in(-5)}, in(-5)), addStep({in(7)}, in(7)), addStep({in(3)}, in(7))}, kUnbounded},
      {"integer min, signed order", "min", {*I},
       {addStep({in(1)}, in(1)), addStep({in(-1)}, in(-1)), addStep({in(kLeast)}, in(kLeast)),
        addStep({in(kGreatest)}, in(kLeast))},
       kUnbounded},
      {"integer max, signed order", "max", {*I},
       {addStep({in(kGreatest)}, in(kGreatest)), addStep({in(kLeast)}, in(kGreatest))}, kUnbounded},
      {"float min ties keep +0.0", "min", {*F}, {addStep({fl(0.0)}, fl(0.0)), addStep({fl(-0.0)}, fl(0.0))},
       kUnbounded},
      {"float min ties keep -0.0", "min", {*F}, {addStep({fl(-0.0)}, fl(-0.0)), addStep({fl(0.0)}, fl(-0.0))},
       kUnbounded},
      {"float max ties keep the first zero", "max", {*F},
       {addStep({fl(0.0)}, fl(0.0)), addStep({fl(-0.0)}, fl(0.0))}, kUnbounded},
      {"float NaN only stays empty", "min", {*F},
       {addStep({fl(kNaN)}, floatNaN()), addStep({fl(3.0)}, fl(3.0)), addStep({fl(kNaN)}, fl(3.0))}, kUnbounded},
      {"float min infinities", "min", {*F},
       {addStep({fl(kInf)}, fl(kInf)), addStep({fl(2.0)}, fl(2.0)), addStep({fl(-kInf)}, fl(-kInf)),
        addStep({fl(-1e300)}, fl(-kInf))},
       kUnbounded},
      {"float max infinities", "max", {*F},
       {addStep({fl(-kInf)}, fl(-kInf)), addStep({fl(2.0)}, fl(2.0)), addStep({fl(kInf)}, fl(kInf))}, kUnbounded},
      {"decimal min", "min", {*D},
       {addStep({dec("1.0")}, dec("1.0")), addStep({dec("1.00")}, dec("1.0")), addStep({dec("0.99")}, dec("0.99")),
        addStep({decimalNaN()}, dec("0.99")), addStep({decimalInf(true)}, decimalInf(true)),
        addStep({dec("-5")}, decimalInf(true))},
       kUnbounded},
      {"decimal max", "max", {*D},
       {addStep({decimalNaN()}, decimalNaN()), addStep({dec("1.0")}, dec("1.0")), addStep({dec("1.01")}, dec("1.01")),
        addStep({decimalInf(false)}, decimalInf(false)), addStep({dec("5")}, decimalInf(false))},
       kUnbounded},
  });
}

TEST(UnboundedMinInstanceTest, EmptyInstancesAndTiesKeepTheFirstEncoding) {
  for (const char* direction : {"min", "max"}) {
    SCOPED_TRACE(direction);
    Instance integer(direction, {*I}, nullptr, kUnbounded);
    Instance floating(direction, {*F}, nullptr, kUnbounded);
    Instance decimal(direction, {*D}, nullptr, kUnbounded);
    EXPECT_EQ(integer.result().i, 0);
    // The bits are compared because a NaN is not equal to itself.
    EXPECT_EQ(floating.result().u, 0x7FF8000000000000ULL);
    EXPECT_EQ(decimal.result().u, decimal64::DECIMAL64_NAN.bits());
    // An unbounded instance keeps its best value alone and could not tell which value comes next,
    // so there is no remove routine.
    EXPECT_EQ(integer.type->getRemoveRoutine(), nullptr);
    decimal.add({dec("1.0")});
    decimal.add({dec("1.00")});
    // Both encodings are the same number, so the bits are needed to see which one was kept.
    EXPECT_EQ(decimal.result().u, dec("1.0").u);
    floating.add({fl(-0.0)});
    floating.add({fl(0.0)});
    // Holds for max as well: +0.0 does not count as greater than -0.0.
    EXPECT_EQ(floating.result().u, bitsOf(-0.0));
  }
}

TEST(UnboundedMinInstanceValueTest, HashHoldsTheFieldsEqualityDoesNot) {
  Instance empty("min", {*I}, nullptr, kUnbounded);
  Instance zero("min", {*I}, nullptr, kUnbounded);
  // The value held is now 0, the same as the empty instance answers, so the two differ in the flag
  // alone.
  zero.add({in(0)});
  // Literal hashes pin the result itself: any change to the fields hashed, their order or the
  // mixing shows up here.
  EXPECT_EQ(empty.hash(), 0x46cb0fa0aca381b9ULL);
  EXPECT_EQ(zero.hash(), 0xd295b0debcc3ad40ULL);
  EXPECT_EQ(empty.result().i, zero.result().i);
  // Filled and empty are equal here although their hashes differ, so equality does not promise
  // equal hashes.
  EXPECT_TRUE(empty.type->equalImpl(empty.value, zero.value));
  EXPECT_EQ(empty.type->compareImpl(empty.value, zero.value), 0);

  // A float zero hashes alike whatever its sign; decimals by encoding.
  Instance plus("max", {*F}, nullptr, kUnbounded);
  Instance minus("max", {*F}, nullptr, kUnbounded);
  plus.add({fl(0.0)});
  minus.add({fl(-0.0)});
  EXPECT_EQ(plus.hash(), minus.hash());
  Instance tenths("max", {*D}, nullptr, kUnbounded);
  Instance hundredths("max", {*D}, nullptr, kUnbounded);
  tenths.add({dec("1.0")});
  hundredths.add({dec("1.00")});
  // 1.0 and 1.00 are equal numbers with different encodings, and the hash works on the encoding.
  EXPECT_NE(tenths.hash(), hundredths.hash());
  EXPECT_TRUE(tenths.type->equalImpl(tenths.value, hundredths.value));
}

class UnboundedPersistenceTest : public ::testing::Test {
 protected:
  void SetUp() override { owner.setObjId(Context::nextObjId.fetch_add(1)); }
  void TearDown() override {
    // The types outlive the test while the store does not, so each opened table is closed before
    // the store goes away; the next test then opens them in its own store.
    for (AggregateType* type : opened) type->table.reset();
  }
  AggregateType* open(const char* direction, ZavuvivivuType* element) {
    AggregateType* type = family(direction)->get(sig({element}, kUnbounded));
    type->initPersistenceSchema();
    // A type may be listed twice when a test opens it again; resetting its table a second time
    // changes nothing.
    opened.push_back(type);
    return type;
  }

  // Declared first, so it is built before the owner and destroyed after it.
  testsupport::SnapshotStore store;
  MThread owner{nullptr, nullptr, true};
  std::vector<AggregateType*> opened;
};

// Every accepted value marks the instance dirty, also when the min stays;
// a NaN does not.
TEST_F(UnboundedPersistenceTest, EveryAcceptedValueMarksTheInstanceDirty) {
  // Both tables have to be open before the snapshots write instances of these types.
  open("min", *I);
  AggregateType* floats = open("min", *F);
  Instance i("min", {*I}, &owner, kUnbounded);
  Instance f("min", {*F}, &owner, kUnbounded);
  // New instances start with something to write; this snapshot clears that, so the checks below
  // see the marks left by the adds.
  store.snapshot({&owner});
  auto* dirtyable = dynamic_cast<persistence::DirtyableObject*>(i.value.o);
  ASSERT_NE(dirtyable, nullptr);
  int notifications = 0;
  // The min changes at 5 and at the first 3. The second 3 and the 7 leave it alone but still mark
  // the instance, hence four marks.
  for (int64_t x : {5, 3, 3, 7}) {
    ASSERT_FALSE(dirtyable->isDirty());
    i.add({in(x)});
    notifications += dirtyable->isDirty() ? 1 : 0;
    // Clears the mark, so that the next round can see whether its own add sets it.
    store.snapshot({&owner});
  }
  EXPECT_EQ(notifications, 4);
  EXPECT_EQ(i.result().i, 3);

  f.add({fl(kNaN)});
  EXPECT_FALSE(dynamic_cast<persistence::DirtyableObject*>(f.value.o)->isDirty());
  // Nothing is left to write for either instance: the integer one was written at the end of the
  // loop, and the NaN left no mark.
  EXPECT_EQ(store.snapshot({&owner}), 0u);
  (void)floats;
}

TEST_F(UnboundedPersistenceTest, RowsHoldTheFieldsAndRecoverBitForBit) {
  struct Case {
    const char* direction;
    ZavuvivivuType* const* element;
    std::vector<ZavuvivivuValue> adds;
    const char* column;
  };
  // The first two cases both store a zero in the value column, so the flag column has to tell a
  // held 0 from no value.
  const std::vector<Case> cases = {
      {"min", I, {in(0)}, "min"},
      {"min", I, {}, "min"},
      {"max", F, {fl(-kInf), fl(2.5), fl(kNaN)}, "max"},
      {"min", D, {dec("1.0"), dec("1.00")}, "min"},
      {"max", D, {dec("2.50")}, "max"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.direction) + " over " + (*c.element)->getFullName());
    AggregateType* type = open(c.direction, *c.element);
    EXPECT_EQ(type->table->getSchema().getNames(),
              (std::vector<std::string>{"+mThreadId", "+objId", c.column, "full"}));
    // Index 1 counts the type's own columns, after the two id columns: the value is 0 and the flag
    // 1.
    EXPECT_EQ(type->table->getSchema().userTypes()[1], persistence::BOOLEAN);
    Instance i(c.direction, {*c.element}, &owner, kUnbounded);
    for (ZavuvivivuValue x : c.adds) i.add({x});
    store.snapshot({&owner});
    const uint64_t id = dynamic_cast<persistence::DirtyableObject*>(i.value.o)->getObjId();
    const std::vector<persistence::TypedValuesImpl<8, 3>> rows = store.rows(type->getFullName());
    const persistence::TypedValuesImpl<8, 3>* row = nullptr;
    for (const auto& r : rows) {
      // Matched by object id, since the table may hold rows of other instances.
      if (r[1].u == id) row = &r;
    }
    ASSERT_NE(row, nullptr);
    // The field's bits as they stand: all zero while empty.
    EXPECT_EQ((*row)[2].u, c.adds.empty() ? 0 : i.result().u);
    // For the max over -infinity, 2.5 and NaN the row holds 2.5 with the flag set; the NaN has no
    // part in it.
    EXPECT_EQ((*row)[3].u, c.adds.empty() ? 0u : 1u);

    Recovery recovered(owner, {type});
    auto* back = dynamic_cast<ZavuvivivuObjectBase*>(recovered.find(id));
    ASSERT_NE(back, nullptr);
    // The hash covers the value and the flag, so equal hashes show that both came back, which
    // equalImpl would not.
    EXPECT_EQ(type->hashImpl(ZavuvivivuValue::fromObject(back)), i.hash());
    ZavuvivivuValue slots[] = {ZavuvivivuValue::fromObject(back)};
    auto* value = static_cast<ZavuvivivuMethod*>(type->getValueRoutine());
    // Compared bit for bit, so a decimal has to return in the encoding it was added with: 1.0, not
    // 1.00.
    EXPECT_EQ(value->methodImplementation(&recovered.instance, slots).second.u, i.result().u);
  }
}

}  // namespace
}  // namespace com::veloq::zavuvivivu::esq
