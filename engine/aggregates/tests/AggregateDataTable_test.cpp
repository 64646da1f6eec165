// The aggregates with a data table (countUnique, percentile): their two
// tables, the rows a snapshot writes, the data row's removal with its
// instance, and the recovery of an instance whose data row is missing.
#include "aggregates/AggregateDataTable.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "aggregates/CountUniqueInstance.h"
#include "aggregates/PercentileInstance.h"
#include "aggregates/tests/InstanceCalls.h"
#include "execution/Context.h"
#include "execution/MThread.h"
#include "execution/MThreadRecoverer.h"
#include "runtime/DirtyableObject.h"
#include "testsupport/LogLineRecorder.h"
#include "testsupport/SnapshotStore.h"
#include "testsupport/TemporaryPersistence.h"
#include "types/ZavuvivivuMethod.h"
#include "types/ZavuvivivuRoutine.h"
#include "types/ZavuvivivuString.h"

namespace com::veloq::zavuvivivu::esq {
namespace {

using aggregatetests::fl;

// The data table of a type whose instances are X.
template <class X> AggregateDataTable &dataTableOf(AggregateType *type) {
  return static_cast<DataTableAggregateType<X> *>(type)->dataTable;
}

struct TypeCase {
  const char *family;
  AggregateDataTable &(*dataTable)(AggregateType *);
  std::vector<ZavuvivivuType *> args;
  std::vector<std::string> dataColumns;
  // The arguments of one add (and its remove) for the owner's arguments.
  std::function<std::vector<ZavuvivivuValue>(
      const CorrObjBaseConstructorArgs &)>
      item;
  int64_t valueAfterOneAdd; // integer result, or the float's value
};

std::vector<TypeCase> cases() {
  return {
      {"countUnique",
       &dataTableOf<CountUniqueInstance<traits::StringTraits>>,
       {ZavuvivivuType::stringType},
       {"+objId", "+dictObj"},
       [](const CorrObjBaseConstructorArgs &args) {
         return std::vector<ZavuvivivuValue>{ZavuvivivuValue::fromObject(
             ZavuvivivuString::create("a", args, false))};
       },
       1},
      {"percentile",
       &dataTableOf<PercentileInstance<traits::FloatTraits>>,
       {ZavuvivivuType::floatType, ZavuvivivuType::floatType},
       {"+objId", "+dictObj", "+sortedKeys", "+rank", "+windowSize"},
       [](const CorrObjBaseConstructorArgs &) {
         return std::vector<ZavuvivivuValue>{fl(4.0), fl(50.0)};
       },
       4},
  };
}

AggregateType *typeOf(const TypeCase &c) {
  vqtl::Vector<ZavuvivivuType *> types;
  for (ZavuvivivuType *t : c.args)
    types.add(t);
  return aggregatetests::family(c.family)->get(
      AggregateType::Sig(types, AggregateType::either));
}

// A persistent instance of the case's type and calls on it.
struct Owned {
  Owned(AggregateType *type) : type(type) {
    owner.setObjId(Context::nextObjId.fetch_add(1));
    type->initialise(value, args());
  }
  CorrObjBaseConstructorArgs args() const {
    return MThread::getCorrObjConsArgs(&owner);
  }
  ZavuvivivuValue call(ZavuvivivuRoutine *routine,
                       std::vector<ZavuvivivuValue> arguments) {
    arguments.insert(arguments.begin(), value);
    return static_cast<ZavuvivivuMethod *>(routine)
        ->methodImplementation(&owner, arguments.data())
        .second;
  }
  int64_t result() {
    const ZavuvivivuValue v = call(type->getValueRoutine(), {});
    return type->getReturnType() == ZavuvivivuType::floatType
               ? static_cast<int64_t>(v.f)
               : v.i;
  }
  uint64_t objId() const {
    return dynamic_cast<persistence::PersistentObject *>(value.o)->getObjId();
  }

  MThread owner{nullptr, nullptr, true};
  AggregateType *type;
  ZavuvivivuValue value;
};

TEST(AggregateDataTableTest, BothRowsWrittenTogetherAndRemovedTogether) {
  testsupport::SnapshotStore store;
  for (const TypeCase &c : cases()) {
    AggregateType *type = typeOf(c);
    ASSERT_NE(type, nullptr) << c.family;
    SCOPED_TRACE(type->getFullName());
    type->initPersistenceSchema();
    ASSERT_NE(type->table, nullptr);
    ASSERT_NE(c.dataTable(type), nullptr);
    EXPECT_EQ(type->table->getSchema().getNames(),
              (std::vector<std::string>{"+mThreadId", "+objId"}));
    EXPECT_EQ(c.dataTable(type)->getSchema().getName(),
              type->getFullName() + " data");
    EXPECT_EQ(c.dataTable(type)->getSchema().getNames(), c.dataColumns);

    auto *owned = new Owned(type);
    owned->call(type->getAddRoutine(), c.item(owned->args()));
    store.snapshot({&owned->owner});
    EXPECT_EQ(store.rows(type->getFullName()).size(), 1u);
    const auto data = store.rows(type->getFullName() + " data");
    ASSERT_EQ(data.size(), 1u);
    EXPECT_EQ(data[0][0].u, owned->objId());
    EXPECT_NE(data[0][1].u, 0u) << "the dictionary's object id";

    // The instance dies (its group went): the collector frees it, and
    // neither row stays.
    owned->value = ZavuvivivuValue();
    owned->owner.gc(true);
    store.snapshot({&owned->owner});
    EXPECT_TRUE(store.rows(type->getFullName()).empty());
    EXPECT_TRUE(store.rows(type->getFullName() + " data").empty());
    delete owned;
    type->table.reset();
    c.dataTable(type).reset();
  }
}

TEST(AggregateDataTableTest, WithoutItsDataRowAnInstanceRecoversEmpty) {
  testsupport::SnapshotStore store;
  for (const TypeCase &c : cases()) {
    AggregateType *type = typeOf(c);
    SCOPED_TRACE(type->getFullName());
    type->initPersistenceSchema();
    Owned owned(type);
    owned.call(type->getAddRoutine(), c.item(owned.args()));
    store.snapshot({&owned.owner});
    removeAggregateDataRow(c.dataTable(type), owned.objId());
    store.snapshot({});

    {
      testsupport::LogLineRecorder log(logging::LoggingService::WARN);
      MThread into{nullptr, nullptr, true};
      into.setObjId(owned.owner.getObjId());
      MThreadRecoverer recoverer;
      recoverer.addInstance(owned.owner.getObjId(), &into);
      type->recoverObjectsImpl(recoverer);
      recoverer.phase2Objects();
      auto *back =
          dynamic_cast<ZavuvivivuObjectBase *>(recoverer.find(owned.objId()));
      ASSERT_NE(back, nullptr);
      EXPECT_TRUE(log.has("No data row for object " +
                          std::to_string(owned.objId()) + " in table " +
                          type->getFullName() + " data"))
          << log.text();
      auto call = [&](ZavuvivivuRoutine *routine,
                      std::vector<ZavuvivivuValue> arguments) {
        arguments.insert(arguments.begin(), ZavuvivivuValue::fromObject(back));
        return static_cast<ZavuvivivuMethod *>(routine)
            ->methodImplementation(&into, arguments.data())
            .second;
      };
      const bool floats = type->getReturnType() == ZavuvivivuType::floatType;
      const ZavuvivivuValue empty = call(type->getValueRoutine(), {});
      EXPECT_TRUE(floats ? std::isnan(empty.f) : empty.i == 0);
      call(type->getAddRoutine(), c.item(MThread::getCorrObjConsArgs(&into)));
      const ZavuvivivuValue one = call(type->getValueRoutine(), {});
      EXPECT_EQ(floats ? static_cast<int64_t>(one.f) : one.i,
                c.valueAfterOneAdd);
    } // the recovered rows go before their tables
    type->table.reset();
    c.dataTable(type).reset();
  }
}

} // namespace
} // namespace com::veloq::zavuvivivu::esq
