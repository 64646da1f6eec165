// The state rules every built-in aggregate shares, checked on the numeric
// ones: the hash of the flag and the fields, equality by value, the order
// decided by the last differing field, the columns of each table, and the
// row of a persistent instance (dirty only when a call counted, written
// and recovered bit for bit).
#include "aggregates/AggregateState.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "aggregates/MeanInstance.h"
#include "aggregates/StdDev2Instance.h"
#include "aggregates/StdDevInstance.h"
#include "aggregates/WAvgInstance.h"
#include "aggregates/tests/InstanceCalls.h"
#include "execution/Context.h"
#include "runtime/DirtyableObject.h"
#include "testsupport/SnapshotStore.h"
#include "testsupport/TemporaryPersistence.h"
#include "testsupport/ValueTextHelpers.h"
#include "types/ZavuvivivuString.h"

namespace com::veloq::zavuvivivu::esq {
namespace {

using namespace aggregatetests;
using FloatMean = MeanInstance<traits::FloatTraits>;
using DecimalMean = MeanInstance<traits::DecimalTraits>;

TEST(AggregateStateTest, FreshInstancesHashTheFlagAndZeroFields) {
  struct Case {
    const char* family;
    std::vector<ZavuvivivuType*> args;
    uint64_t hash;
  };
  const Case cases[] = {
      {"wavg", {*F, *F}, 0x3a5f4f42e4b0fb7fULL},
      {"avg", {*F}, 0x86170dc26efa39f2ULL},
      {"mean", {*F}, 0x86170dc26efa39f2ULL},
      {"count", {}, 0x31a4ab60ecc91f49ULL},
  };
  for (const Case& c : cases) {
    vqtl::Vector<ZavuvivivuType*> types;
    for (ZavuvivivuType* t : c.args) types.add(t);
    AggregateType* type = family(c.family)->get(AggregateType::Sig(types, AggregateType::either));
    ZavuvivivuValue v;
    type->initialise(v, ZavuvivivuObjectBase::nullArgs);
    EXPECT_EQ(type->hashImpl(v), c.hash) << type->getFullName();
    v.o->deepDelete();
  }
}

// Two float avg instances set field by field: the last field that differs
// orders them, NaN orders nothing and equals nothing, the two zeros are one.
TEST(AggregateStateTest, TheLastDifferingFieldOrders) {
  using State = details::MeanState<traits::FloatTraits>;
  struct Case {
    const char* name;
    std::function<void(State&)> left;
    std::function<void(State&)> right;
    int order;
    bool equal;
  };
  const Case cases[] = {
      {"FirstFieldOnly", [](State& s) { s.A = 1.0; }, [](State& s) { s.A = 2.0; }, -1, false},
      {"LastFieldOverridesFirst", [](State& s) { s.A = 2.0; },
       [](State& s) {
         s.A = 1.0;
         s.ninf = 1;
       },
       -1, false},
      {"MiddleFieldOverridesFirst",
       [](State& s) {
         s.A = 1.0;
         s.count = 3;
       },
       [](State& s) {
         s.A = 2.0;
         s.count = 1;
       },
       1, false},
      {"NaNIsUnorderedAndUnequal", [](State& s) { s.A = kNaN; }, [](State& s) { s.A = 1.0; }, 0, false},
      {"NaNOrdersNothingItself",
       [](State& s) {
         s.A = kNaN;
         s.pinf = 2;
       },
       [](State& s) {
         s.A = 1.0;
         s.pinf = 1;
       },
       1, false},
      {"TheTwoZeros",
       [](State& s) {
         s.A = -0.0;
         s.count = 1;
       },
       [](State& s) {
         s.A = 0.0;
         s.count = 1;
       },
       0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Instance left("avg", {*F});
    Instance right("avg", {*F});
    c.left(static_cast<FloatMean*>(left.value.o)->state);
    c.right(static_cast<FloatMean*>(right.value.o)->state);
    EXPECT_EQ(left.type->compareImpl(left.value, right.value), c.order);
    EXPECT_EQ(left.type->compareImpl(right.value, left.value), -c.order);
    EXPECT_EQ(left.type->equalImpl(left.value, right.value), c.equal);
    if (c.equal) {
      EXPECT_EQ(left.hash(), right.hash());
    }
  }
}

// A decimal field compares and hashes by value: 1.0 and 1.00 are one mean,
// so equal instances hash alike.
TEST(AggregateStateTest, EqualDecimalFieldsHashAlike) {
  Instance tenths("avg", {*D});
  Instance hundredths("avg", {*D});
  auto& a = static_cast<DecimalMean*>(tenths.value.o)->state;
  auto& b = static_cast<DecimalMean*>(hundredths.value.o)->state;
  a.A = decimal64::parse("1.0");
  b.A = decimal64::parse("1.00");
  a.count = b.count = 2;
  ASSERT_NE(a.A.bits(), b.A.bits());
  EXPECT_TRUE(tenths.type->equalImpl(tenths.value, hundredths.value));
  EXPECT_EQ(tenths.type->compareImpl(tenths.value, hundredths.value), 0);
  EXPECT_EQ(tenths.hash(), hundredths.hash());
  b.A = decimal64::parse("1.5");
  EXPECT_FALSE(tenths.type->equalImpl(tenths.value, hundredths.value));
  EXPECT_EQ(tenths.type->compareImpl(tenths.value, hundredths.value), -1);
}

// The text form is empty, fields cannot be set, and a copy keeps every
// field.
TEST(AggregateStateTest, TextIsEmptyAndCopiesKeepTheFields) {
  Instance wavg("wavg", {*F, *F});
  wavg.add({fl(2.0), fl(3.0)});
  wavg.add({fl(kInf), fl(1.0)});
  EXPECT_EQ(wavg.type->getFullName(), "com.veloq.aggregates.wavg.(float, float)");
  EXPECT_EQ(testsupport::printValue(wavg.type, wavg.value), "");
  const ZavuvivivuValue key =
      ZavuvivivuValue::fromObject(ZavuvivivuString::create("state", ZavuvivivuObjectBase::nullArgs, false));
  const testsupport::Thrown refused =
      testsupport::thrownBy([&] { wavg.type->setField(wavg.value, key, fl(1.0), wavg.args()); });
  EXPECT_EQ(refused.message, "Cannot set entries of this type via setEntry or setField method");
  EXPECT_EQ(refused.type, "IllegalArgumentException");
  key.o->deepDelete();
  ZavuvivivuObjectBase* copy = wavg.value.o->copyAcyclic(ZavuvivivuObjectBase::nullArgs);
  EXPECT_TRUE(wavg.type->equalImpl(wavg.value, ZavuvivivuValue::fromObject(copy)));
  EXPECT_EQ(wavg.hash(), wavg.type->hashImpl(ZavuvivivuValue::fromObject(copy)));
  EXPECT_EQ(static_cast<WAvgInstance<traits::FloatTraits>*>(copy)->state.pinfval, 1);
  copy->deepDelete();
}

struct TypeCase {
  const char* family;
  std::vector<ZavuvivivuType*> args;
  std::vector<std::string> columns;  // after "+mThreadId", "+objId"
  std::vector<std::vector<ZavuvivivuValue>> items;
};

std::vector<TypeCase> numericTypes() {
  const std::vector<std::string> mean = {"A", "count", "pinf", "ninf"};
  const std::vector<std::string> deviation = {"A", "Q", "count", "ieee"};
  const std::vector<std::string> weighted = {"state", "weights", "ieeeweight", "pinfval", "ninfval", "count"};
  const std::vector<std::vector<ZavuvivivuValue>> floats = {{fl(0.1)}, {fl(kInf)}, {fl(0.7)}};
  const std::vector<std::vector<ZavuvivivuValue>> decimals = {{dec("0.1")}, {dec("-Inf")}, {dec("0.70")}};
  return {
      {"avg", {*F}, mean, floats},
      {"mean", {*D}, mean, decimals},
      {"stddev", {*F}, deviation, floats},
      {"stddev", {*D}, deviation, decimals},
      {"stddev2", {*F}, deviation, floats},
      {"stddev2", {*D}, deviation, decimals},
      {"wavg", {*F, *F}, weighted, {{fl(0.1), fl(0.3)}, {fl(kInf), fl(2.0)}, {fl(1.0), fl(-kInf)}}},
      {"wavg", {*D, *D}, weighted, {{dec("0.1"), dec("0.3")}, {dec("Inf"), dec("2")}, {dec("1"), dec("Inf")}}},
  };
}

AggregateType* typeOf(const TypeCase& c) {
  vqtl::Vector<ZavuvivivuType*> types;
  for (ZavuvivivuType* t : c.args) types.add(t);
  return family(c.family)->get(AggregateType::Sig(types, AggregateType::either));
}

std::vector<uint64_t> userCells(const persistence::TypedValuesImpl<8, 3>& row) {
  std::vector<uint64_t> cells;
  for (unsigned i = 2; i < row.size(); ++i) cells.push_back(row[i].u);
  return cells;
}

// Each numeric type's table: its columns, a persistent instance dirty from
// birth and after each counted call but not after a NaN, its row recovered
// into an equal instance with the same bits, and an add with its remove
// leaving the row of a fresh instance.
void checkRows(testsupport::SnapshotStore& store, const TypeCase& c, AggregateType* type) {
  ASSERT_NE(type->table, nullptr);
  std::vector<std::string> names = {"+mThreadId", "+objId"};
  names.insert(names.end(), c.columns.begin(), c.columns.end());
  EXPECT_EQ(type->table->getSchema().getNames(), names);
  EXPECT_EQ(type->table->getSchema().getName(), type->getFullName());

  MThread owner{nullptr, nullptr, true};
  owner.setObjId(Context::nextObjId.fetch_add(1));
  const CorrObjBaseConstructorArgs& args = MThread::getCorrObjConsArgs(&owner);
  ZavuvivivuValue used;
  ZavuvivivuValue fresh;
  type->initialise(used, args);
  type->initialise(fresh, args);
  auto* dirtyable = dynamic_cast<persistence::DirtyableObject*>(used.o);
  ASSERT_NE(dirtyable, nullptr);
  EXPECT_TRUE(dirtyable->isDirty());
  auto call = [&](ZavuvivivuRoutine* routine, const std::vector<ZavuvivivuValue>& values) {
    std::vector<ZavuvivivuValue> slots{used};
    slots.insert(slots.end(), values.begin(), values.end());
    static_cast<ZavuvivivuMethod*>(routine)->methodImplementation(&owner, slots.data());
  };
  for (const auto& item : c.items) call(type->getAddRoutine(), item);
  store.snapshot({&owner});
  EXPECT_FALSE(dirtyable->isDirty());
  std::vector<ZavuvivivuValue> nans(c.args.size(), c.args[0] == *F ? fl(kNaN) : dec("NaN"));
  call(type->getAddRoutine(), nans);
  call(type->getRemoveRoutine(), nans);
  EXPECT_FALSE(dirtyable->isDirty()) << "a NaN call counts nothing";

  // Recovered: equal, and the same bits in every cell.
  Recovery recovered(owner, {type});
  auto* back = dynamic_cast<ZavuvivivuObjectBase*>(recovered.find(dirtyable->getObjId()));
  ASSERT_NE(back, nullptr);
  EXPECT_TRUE(type->equalImpl(used, ZavuvivivuValue::fromObject(back)));
  EXPECT_FALSE(recovered.find(dirtyable->getObjId())->isDirty());

  // An add and its remove: the row is a fresh instance's.
  for (auto item = c.items.rbegin(); item != c.items.rend(); ++item) call(type->getRemoveRoutine(), *item);
  EXPECT_TRUE(dirtyable->isDirty());
  store.snapshot({&owner});
  const std::vector<persistence::TypedValuesImpl<8, 3>> rows = store.rows(type->getFullName());
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(userCells(rows[0]), userCells(rows[1]));
  EXPECT_EQ(userCells(rows[0]), std::vector<uint64_t>(c.columns.size(), 0));
}

TEST(AggregateStatePersistenceTest, RowsHoldTheFieldsAndRecover) {
  testsupport::SnapshotStore store;
  for (const TypeCase& c : numericTypes()) {
    AggregateType* type = typeOf(c);
    ASSERT_NE(type, nullptr) << c.family;
    SCOPED_TRACE(type->getFullName());
    type->initPersistenceSchema();
    checkRows(store, c, type);
    type->table.reset();  // the store goes with the test
  }
}

// A store written while these aggregates were not computed holds each
// one's table with the object header only: the table opens, gaining the
// state's columns (an old row reads as a fresh state).
TEST(AggregateStatePersistenceTest, HeaderOnlyTablesOfAnOlderStoreGainTheStateColumns) {
  testsupport::TemporaryPersistence store;
  std::vector<std::shared_ptr<persistence::Table<persistence::ObjectHeader>>> tables;
  for (const TypeCase& c : numericTypes()) {
    AggregateType* type = typeOf(c);
    ASSERT_NE(type, nullptr) << c.family;
    SCOPED_TRACE(type->getFullName());
    persistence::Schema older(type->getFullName(), persistence::OBJECT_HEADER);
    auto olderTable = store->openTable<persistence::ObjectHeader>(older, {}, false);
    ASSERT_NE(olderTable, nullptr);
    persistence::ObjectHeader header(7, 8);
    olderTable->updateRow(header, persistence::TypedValuesImpl<8, 1>());
    tables.push_back(std::move(olderTable));
  }
  store.snapshotAndCommit();
  tables.clear();
  for (const TypeCase& c : numericTypes()) {
    AggregateType* type = typeOf(c);
    SCOPED_TRACE(type->getFullName());
    type->initPersistenceSchema();
    ASSERT_NE(type->table, nullptr);
    EXPECT_EQ(type->table->getSchema().getNames().size(), 2 + c.columns.size());
    {
      // The rows read refer to the table's schema: they go first.
      const auto rows = type->table->readAllRows();
      EXPECT_EQ(rows.size(), 1u);
      if (!rows.empty()) {
        EXPECT_EQ(userCells(rows[0]), std::vector<uint64_t>(c.columns.size(), 0));
      }
    }
    type->table.reset();
  }
}

// One decimal state, written and read back: the encodings survive as they
// are (1.50 stays 150 x 10^-2).
TEST(AggregateStateTest, DecimalCellsKeepTheirEncodings) {
  details::DeviationState<traits::DecimalTraits> written;
  written.A = decimal64::parse("1.50");
  written.Q = decimal64::parse("-0.000");
  written.count = 7;
  written.ieee = -1;
  persistence::TypedValuesImpl<8, 1> row;
  written.write(row);
  details::DeviationState<traits::DecimalTraits> read;
  read.read(row);
  EXPECT_EQ(read.A.bits(), written.A.bits());
  EXPECT_EQ(read.Q.bits(), written.Q.bits());
  EXPECT_EQ(read.count, 7);
  EXPECT_EQ(read.ieee, -1);
}

}  // namespace
}  // namespace com::veloq::zavuvivivu::esq
