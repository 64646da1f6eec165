// The built-in aggregates: the registry under com.veloq.aggregates, the
// instance scaffold (hash, equality, order, text, refused entries,
// persistence and recovery) and the routines of count, the number and
// predicated counts, and the integer, float and decimal sums, called
// through their ROZ methods.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "aggregates/AggregateFamily.h"
#include "aggregates/AggregateTraits.h"
#include "aggregates/BuiltinAggregateType.h"
#include "aggregates/CountInstance.h"
#include "aggregates/SumInstance.h"
#include "execution/Context.h"
#include "execution/MThread.h"
#include "platform/Decimal64.h"
#include "aggregates/tests/InstanceCalls.h"
#include "testsupport/BuiltinTypes.h"
#include "testsupport/SnapshotStore.h"
#include "testsupport/ValueTextHelpers.h"
#include "types/NameStore.h"
#include "types/ZavuvivivuDynamicCallableType.h"
#include "types/ZavuvivivuMethod.h"
#include "types/ZavuvivivuRoutine.h"
#include "types/ZavuvivivuString.h"

namespace com::veloq::zavuvivivu::esq {
namespace {

using testsupport::thrownBy;

using namespace aggregatetests;

// The total is read from the live registry: each family is looked up by name and its children are
// counted, so a type that is added or dropped without a change here moves the count away from 62.
TEST(BuiltinAggregateRegistryTest, FourteenFamiliesHoldSixtyTwoTypes) {
  NamedParent* space = aggregatesSpace();
  ASSERT_NE(space, nullptr);
  EXPECT_EQ(space->getFullName(), "com.veloq.aggregates");
  const std::vector<std::string> names = {"count", "sum",   "wavg", "avg",  "mean", "min",         "max",
                                          "stddev", "stddev2", "first", "last", "nth", "countUnique", "percentile"};
  size_t types = 0;
  for (const std::string& name : names) {
    AggregateFamily* f = family(name.c_str());
    ASSERT_NE(f, nullptr) << name;
    for (NamedObject* child : f->getChildren()) {
      auto* type = dynamic_cast<AggregateType*>(child);
      ASSERT_NE(type, nullptr) << child->getFullName();
      ++types;
    }
  }
  // The loop has shown that the fourteen named families exist; an equal size then shows that the
  // space holds nothing else.
  EXPECT_EQ(space->getChildren().size(), names.size());
  EXPECT_EQ(types, 62u);

  // The dictionaries made for countUnique and percentile are whole types,
  // with the methods every dictionary has.
  using traits::DictionaryTraits;
  using traits::IntegerTraits;
  for (ZavuvivivuType* dictionary : {DictionaryTraits<traits::StringTraits, IntegerTraits>::stringIntegerType,
                                     DictionaryTraits<traits::FloatTraits, IntegerTraits>::floatIntegerType,
                                     DictionaryTraits<traits::DecimalTraits, IntegerTraits>::decimalIntegerType}) {
    ASSERT_NE(dictionary, nullptr);
    EXPECT_NE(dictionary->getRoutine("toString"), nullptr) << dictionary->getFullName();
  }
}

TEST(BuiltinAggregateRegistryTest, SignaturesResolveAsTheTableSays) {
  struct Case {
    const char* family;
    AggregateType::Sig sig;
    const char* name;  // null: no member
  };
  // A lookup matches the window kind exactly. A signature registered as either is not found under
  // bounded, and one registered as bounded only is not found under unbounded, so callers must ask
  // for the kind a member was registered with. min has separate bounded and unbounded members for
  // the same argument.
  const Case cases[] = {
      {"count", sig({}, AggregateType::either), "()"},
      {"count", sig({*B}, AggregateType::either), "(boolean)"},
      {"count", sig({*I}, AggregateType::either), nullptr},
      {"sum", sig({*I}, AggregateType::bounded), nullptr},  // an either member serves no bounded call
      {"min", sig({*I}, AggregateType::bounded), "(integer)[bounded]"},
      {"min", sig({*I}, AggregateType::unbounded), "(integer)[unbounded]"},
      {"wavg", sig({*F, *F}, AggregateType::either), "(float, float)"},
      {"percentile", sig({*D, *F}, AggregateType::either), "(decimal, float)"},
      {"nth", sig({ZavuvivivuType::stringType, *I}, AggregateType::bounded), "(string, integer)[bounded]"},
      {"nth", sig({ZavuvivivuType::stringType, *I}, AggregateType::unbounded), nullptr},
      {"first", sig({ZavuvivivuType::locationType}, AggregateType::unbounded), "(location)[unbounded]"},
  };
  for (const Case& c : cases) {
    AggregateType* type = family(c.family)->get(c.sig);
    if (c.name == nullptr) {
      EXPECT_EQ(type, nullptr) << c.family << c.sig.makeName();
    } else {
      ASSERT_NE(type, nullptr) << c.family << c.name;
      EXPECT_EQ(type->getLocalName(), c.name);
    }
  }
  // The same argument list with two window kinds gives two type objects, so the pointer alone
  // tells them apart.
  EXPECT_NE(family("min")->get(sig({*I}, AggregateType::bounded)),
            family("min")->get(sig({*I}, AggregateType::unbounded)));
}

// The routines each kind of member has: remove except unbounded, metadata
// for the bounded first, last and nth only, context marked by add/remove.
TEST(BuiltinAggregateRegistryTest, RoutinesAndMetadataFollowTheWindowKind) {
  for (const char* name : {"count", "sum", "wavg", "avg", "mean", "min", "max", "stddev", "stddev2", "first", "last",
                           "nth", "countUnique", "percentile"}) {
    for (NamedObject* child : family(name)->getChildren()) {
      // The unchecked cast rests on the registry test above, which proves with dynamic_cast that
      // the children of these families are AggregateType objects.
      auto* type = static_cast<AggregateType*>(child);
      const AggregateType::WindowKind kind = type->getSig().windowKind;
      const std::string n = name;
      // True for the members whose remove needs the position that add returned. The metadata
      // checks and the extra parameter of remove below all hang on this one condition.
      const bool traverses = kind == AggregateType::bounded && (n == "first" || n == "last" || n == "nth");
      SCOPED_TRACE(type->getFullName());
      ASSERT_NE(type->getAddRoutine(), nullptr);
      ASSERT_NE(type->getValueRoutine(), nullptr);
      EXPECT_EQ(type->getInitRoutine(), nullptr);
      // An unbounded window never gives an item back, so its members have no remove routine;
      // bounded and either members must have one.
      EXPECT_EQ(type->getRemoveRoutine() == nullptr, kind == AggregateType::unbounded);
      EXPECT_EQ(type->usesItemMetadata(), traverses);
      EXPECT_EQ(type->getMetadataType(), traverses ? *I : nullptr);
      EXPECT_EQ(type->getValueRoutine()->getCallableType()->getReturnType(), type->getReturnType());
      // Parameter 0 is the state itself, so add takes one parameter more than the signature has
      // arguments. For nth over (string, integer)[bounded] args is 2: add has 3 parameters and
      // remove has 4, the extra one being the position.
      const unsigned args = static_cast<unsigned>(type->getSig().argTypes.count());
      EXPECT_EQ(type->getAddRoutine()->getCallableType()->getParamCount(), args + 1);
      EXPECT_EQ(type->getAddRoutine()->getCallableType()->getParamType(0), type);
      if (type->getRemoveRoutine() != nullptr) {
        EXPECT_EQ(type->getRemoveRoutine()->getCallableType()->getParamCount(), args + 1 + (traverses ? 1 : 0));
      }
    }
  }
}

TEST(BuiltinAggregateRoutineTest, CountsCountWhatTheirArgumentSays) {
  Instance count("count", {});
  EXPECT_EQ(count.result().i, 0);
  count.add();
  count.add();
  count.add();
  count.remove();
  EXPECT_EQ(count.result().i, 2);
  // With this the count has seen four removes against three adds and goes 2, 1, 0, -1: it is a
  // plain signed counter that does not stop at zero.
  count.remove();
  count.remove();
  count.remove();
  EXPECT_EQ(count.result().i, -1);

  Instance numbers("count", {*F});
  // Both infinities count as numbers and only the NaN is passed over, so four adds give 3.
  for (double x : {1.5, std::nan(""), kInf, -kInf}) numbers.add({fl(x)});
  EXPECT_EQ(numbers.result().i, 3);
  // remove has to apply the same test as add. If it did not, a NaN leaving the window would take 1
  // from a count it never raised, and the result would be 2.
  numbers.remove({fl(std::nan(""))});
  EXPECT_EQ(numbers.result().i, 3);

  Instance decimals("count", {*D});
  for (const char* x : {"1.5", "NaN", "Inf", "-Inf"}) decimals.add({dec(x)});
  EXPECT_EQ(decimals.result().i, 3);

  Instance truths("count", {*B});
  // The boolean count takes the true items only, so two of the four are counted.
  for (bool b : {true, false, true, false}) truths.add({ZavuvivivuValue::fromBool(b)});
  EXPECT_EQ(truths.result().i, 2);
  ZavuvivivuValue otherTrue;
  otherTrue.u = 2;  // any non-zero byte is true
  // The byte 2 adds one to the count, not two: the result goes from 2 to 3, so the routine tests
  // the value and does not add it up.
  truths.add({otherTrue});
  EXPECT_EQ(truths.result().i, 3);
}

TEST(BuiltinAggregateRoutineTest, IntegerSumWraps) {
  Instance sum("sum", {*I});
  // The sum wraps in two's complement: the largest integer plus 1 is the smallest one. Taking the
  // 1 out again wraps back, so an overflow inside the window does no lasting harm to the result
  // once the items that caused it have left.
  sum.add({ZavuvivivuValue::fromInt(std::numeric_limits<int64_t>::max())});
  sum.add({ZavuvivivuValue::fromInt(1)});
  EXPECT_EQ(sum.result().i, std::numeric_limits<int64_t>::min());
  sum.remove({ZavuvivivuValue::fromInt(1)});
  EXPECT_EQ(sum.result().i, std::numeric_limits<int64_t>::max());
}

TEST(BuiltinAggregateRoutineTest, FloatSumKeepsInfinitiesApartAndIgnoresNaN) {
  struct Step {
    bool add;
    double x;
    // Bits are compared because a NaN is unequal to itself and because == would not tell +0.0 from
    // -0.0.
    uint64_t expected;  // bits of the value after the step
  };
  // Infinities are held apart from the running sum, so removing one restores the finite sum: 1.0,
  // then infinity, then 1.0 again. Rounding is not undone: 0.1 + 0.2 - 0.1 stays at
  // 0.20000000000000004. In the last case the finite sum itself overflows to infinity and stays
  // there after a remove, yet an added -infinity gives -infinity and not NaN, because the held
  // infinities decide before the sum is looked at.
  const std::vector<std::vector<Step>> cases = {
      {{true, 0.1, bitsOf(0.1)}, {true, 0.2, bitsOf(0.1 + 0.2)}, {false, 0.1, bitsOf(0.20000000000000004)}},
      {{true, 1.0, bitsOf(1.0)}, {true, kInf, bitsOf(kInf)}, {false, kInf, bitsOf(1.0)}},
      {{true, kInf, bitsOf(kInf)}, {true, -kInf, 0x7FF8000000000000ULL}, {false, -kInf, bitsOf(kInf)}},
      {{true, 1.0, bitsOf(1.0)}, {true, std::nan(""), bitsOf(1.0)}, {false, std::nan(""), bitsOf(1.0)}},
      {{true, 1e308, bitsOf(1e308)}, {true, 1e308, bitsOf(kInf)}, {false, 1e308, bitsOf(kInf)},
       {true, -kInf, bitsOf(-kInf)}},
  };
  for (const auto& steps : cases) {
    // Each case gets a fresh state, since overflow or rounding left in the sum would carry over to
    // the next case.
    Instance sum("sum", {*F});
    EXPECT_EQ(sum.result().u, bitsOf(0.0));
    for (const Step& s : steps) {
      if (s.add) {
        sum.add({fl(s.x)});
      } else {
        sum.remove({fl(s.x)});
      }
      EXPECT_EQ(sum.result().u, s.expected) << s.x;
    }
  }
}

TEST(BuiltinAggregateRoutineTest, DecimalSumIsExactInDecimal) {
  auto value = [](Instance& sum) { return decimal64::fromBits(sum.result().u); };
  Instance sum("sum", {*D});
  EXPECT_EQ(value(sum), decimal64());
  // These are the numbers that leave an error in the float sum. In decimal each step is exact, so
  // 0.1 + 0.2 - 0.1 is 0.2.
  sum.add({dec("0.1")});
  sum.add({dec("0.2")});
  sum.remove({dec("0.1")});
  EXPECT_EQ(value(sum), decimal64::parse("0.2"));

  Instance fresh("sum", {*D});
  EXPECT_EQ(value(fresh).bits(), 0u);  // the all-zero encoding
  fresh.add({dec("1.5")});
  EXPECT_EQ(value(fresh), decimal64::parse("1.5"));

  Instance lost("sum", {*D});
  // Exactness ends at the 16 digits a decimal64 holds. 1E+16 + 1 would need 17, so the 1 is
  // rounded away, and removing 1E+16 leaves zero instead of 1.
  lost.add({dec("1E+16")});
  lost.add({dec("1")});
  lost.remove({dec("1E+16")});
  EXPECT_EQ(value(lost), decimal64());

  Instance infinities("sum", {*D});
  // Opposite infinities give NaN only while both are in the window. Once -Inf is removed the
  // result is Inf again, which a plain running sum could not give back from a NaN.
  infinities.add({dec("Inf")});
  infinities.add({dec("-Inf")});
  EXPECT_TRUE(value(infinities).isNaN());
  infinities.remove({dec("-Inf")});
  EXPECT_EQ(value(infinities), decimal64::DECIMAL64_INFINITY);
}

TEST(BuiltinAggregateValueTest, HashFoldsTheFlagThenTheState) {
  Instance count("count", {});
  // These fixed numbers pin the hash of a count of 0 and of 1. Tests that only compare two hashes
  // with each other would still pass if the folding order or the seed changed; this one would not.
  EXPECT_EQ(count.hash(), 0x31a4ab60ecc91f49ULL);
  count.add();
  EXPECT_EQ(count.hash(), 0xa5fa141efca933b0ULL);
}

// Sums equal by value hash alike, whatever their encodings: +0.0 and -0.0,
// and decimals with other exponents.
TEST(BuiltinAggregateValueTest, EqualSumsHashAlike) {
  Instance plusZero("sum", {*F});
  Instance minusZero("sum", {*F});
  // The state is written directly because adding cannot produce it: 0.0 + -0.0 is +0.0 in IEEE
  // arithmetic.
  static_cast<SumInstance<traits::FloatTraits>*>(minusZero.value.o)->state.state = -0.0;
  // Makes sure the sign survives into the result; otherwise the checks below would compare two
  // equal encodings and prove nothing.
  ASSERT_EQ(bitsOf(minusZero.result().f), bitsOf(-0.0));
  EXPECT_TRUE(plusZero.type->equalImpl(plusZero.value, minusZero.value));
  EXPECT_EQ(plusZero.hash(), minusZero.hash());

  // 1 as 1 x 10^0 and as 10 x 10^-1.
  Instance one("sum", {*D});
  Instance ten("sum", {*D});
  auto& tenTenths = static_cast<SumInstance<traits::DecimalTraits>*>(ten.value.o)->state.state;
  one.add({dec("1")});
  // The biased exponent sits above the 53 coefficient bits and the bias is 398, so 397 stands for
  // 10^-1 and the coefficient 10 makes the value 1.
  tenTenths = decimal64::fromBits((uint64_t{397} << 53) | 10);
  // The two encodings must differ here, or equal hashes would say nothing about hashing by value.
  ASSERT_NE(decimal64::fromBits(one.result().u).bits(), tenTenths.bits());
  EXPECT_TRUE(one.type->equalImpl(one.value, ten.value));
  EXPECT_EQ(one.hash(), ten.hash());
}

TEST(BuiltinAggregateValueTest, EqualityAndOrderGoByTheState) {
  Instance low("count", {});
  Instance high("count", {});
  Instance same("count", {});
  low.add();
  same.add();
  high.add();
  high.add();
  EXPECT_TRUE(low.type->equalImpl(low.value, same.value));
  EXPECT_EQ(low.hash(), same.hash());
  EXPECT_FALSE(low.type->equalImpl(low.value, high.value));
  EXPECT_LT(low.type->compareImpl(low.value, high.value), 0);
  EXPECT_GT(low.type->compareImpl(high.value, low.value), 0);
  EXPECT_EQ(low.type->compareImpl(low.value, same.value), 0);

  // Sums: ninf first, then pinf, then the sum.
  Instance small("sum", {*F});
  Instance infinite("sum", {*F});
  Instance negative("sum", {*F});
  small.add({fl(5.0)});
  infinite.add({fl(kInf)});
  // The order is that of the fields and not of the numeric results. Here 5.0 sorts below +infinity
  // because its pinf is smaller, but +infinity sorts below -infinity because ninf is compared
  // first and is 0 against 1.
  negative.add({fl(-kInf)});
  EXPECT_LT(small.type->compareImpl(small.value, infinite.value), 0);
  EXPECT_LT(small.type->compareImpl(infinite.value, negative.value), 0);
  EXPECT_EQ(small.type->compareImpl(small.value, small.value), 0);
}

TEST(BuiltinAggregateValueTest, TextIsEmptyAndEntriesAreRefused) {
  Instance count("count", {});
  count.add();
  // The text carries no state: a count of 1 prints as nothing, and parsing gives a new count of 0.
  // Text is therefore no way to save or copy an aggregate of this kind.
  EXPECT_EQ(testsupport::printValue(count.type, count.value), "");
  ZavuvivivuValue parsed = testsupport::parseText(count.type, "").value;
  ASSERT_NE(parsed.o, nullptr);
  EXPECT_EQ(static_cast<CountInstance*>(parsed.o)->state.state, 0);
  // The parsed state was made for this caller, who has to free it.
  parsed.o->deepDelete();

  const ZavuvivivuValue key =
      ZavuvivivuValue::fromObject(ZavuvivivuString::create("state", ZavuvivivuObjectBase::nullArgs, false));
  const testsupport::Thrown thrown =
      thrownBy([&] { count.type->setField(count.value, key, ZavuvivivuValue::fromInt(7), count.args()); });
  EXPECT_EQ(thrown.message, "Cannot set entries of this type via setEntry or setField method");
  EXPECT_EQ(thrown.type, "IllegalArgumentException");
  // Reading an entry is not refused as writing one is: it answers null without throwing.
  EXPECT_EQ(count.type->getEntry(count.value, key, ZavuvivivuObjectBase::nullArgs).o, nullptr);
  EXPECT_TRUE(count.type->hasIndependentLifetime());
  // The key was created with nullArgs, so it has no owner to free it and the test does so itself.
  key.o->deepDelete();

  // Copies keep the state.
  ZavuvivivuObjectBase* copy = count.value.o->copyAcyclic(ZavuvivivuObjectBase::nullArgs);
  EXPECT_EQ(static_cast<CountInstance*>(copy)->state.state, 1);
  EXPECT_TRUE(count.type->equalImpl(count.value, ZavuvivivuValue::fromObject(copy)));
  copy->deepDelete();
}

TEST(BuiltinAggregatePersistenceTest, TablesHaveTheStateColumnsAndRowsRecover) {
  static auto* store = new testsupport::SnapshotStore;
  Instance probeCount("count", {});
  Instance probeSum("sum", {*F});
  // The tables exist only after the schema has been set up, so this has to come before table is
  // read.
  for (AggregateType* type : {probeCount.type, probeSum.type}) type->initPersistenceSchema();
  ASSERT_NE(probeCount.type->table, nullptr);
  EXPECT_EQ(probeCount.type->table->getSchema().getNames(),
            (std::vector<std::string>{"+mThreadId", "+objId", "state"}));
  EXPECT_EQ(probeSum.type->table->getSchema().getNames(),
            (std::vector<std::string>{"+mThreadId", "+objId", "state", "pinf", "ninf"}));

  MThread owner{nullptr, nullptr, true};
  owner.setObjId(Context::nextObjId.fetch_add(1));
  Instance sum("sum", {*F}, &owner);
  // A persistent owner makes initialise choose the persistable subclass; the later cast to
  // DirtyableObject, which supplies the object id, depends on it.
  ASSERT_NE(dynamic_cast<SumInstance<traits::FloatTraits>::PersistentType*>(sum.value.o), nullptr);
  sum.add({fl(2.5)});
  sum.add({fl(kInf)});
  store->snapshot({&owner});
  // The live state drops to pinf 0 here while the snapshot holds 1, so the recovered pinf shows
  // which of the two moments came back.
  sum.remove({fl(kInf)});  // after the snapshot: not recovered
  const uint64_t id = dynamic_cast<persistence::DirtyableObject*>(sum.value.o)->getObjId();

  Recovery recovered(owner, {sum.type});
  auto* back = dynamic_cast<SumInstance<traits::FloatTraits>*>(recovered.find(id));
  ASSERT_NE(back, nullptr);
  // The infinity was never added into state: the finite part is still 2.5 and the infinity is only
  // the 1 in pinf.
  EXPECT_EQ(back->state.state, 2.5);
  EXPECT_EQ(back->state.pinf, 1);
  EXPECT_EQ(back->state.ninf, 0);
}

}  // namespace
}  // namespace com::veloq::zavuvivivu::esq
