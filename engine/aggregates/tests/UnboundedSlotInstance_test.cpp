// The unbounded first and last aggregates: their twelve types, the routines
// called as ROZ calls them per element type, the instances as ROZ values
// (equality, order, hash, text), and their rows across a snapshot and a
// recovery.
#include "aggregates/UnboundedFirstInstance.h"
#include "aggregates/UnboundedLastInstance.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "aggregates/AggregateFamily.h"
#include "aggregates/tests/InstanceCalls.h"
#include "events/ZavuvivivuEvent.h"
#include "execution/Context.h"
#include "execution/MThread.h"
#include "execution/MThreadRecoverer.h"
#include "platform/Decimal64.h"
#include "runtime/DirtyableObject.h"
#include "testsupport/BuiltinTypes.h"
#include "testsupport/SnapshotStore.h"
#include "testsupport/ValueTextHelpers.h"
#include "types/NameStore.h"
#include "types/ZavuvivivuDynamicCallableType.h"
#include "events/ZavuvivivuLocation.h"
#include "types/ZavuvivivuMethod.h"
#include "types/ZavuvivivuRoutine.h"
#include "types/ZavuvivivuString.h"

namespace com::veloq::zavuvivivu::esq {
namespace {

using aggregatetests::dec;
using aggregatetests::decimalNaN;
using aggregatetests::fl;
using aggregatetests::floatNaN;

const char *const kElements[] = {"float",   "decimal", "integer",
                                 "boolean", "string",  "location"};

AggregateType *unboundedType(const char *familyName, const char *element) {
  AggregateFamily *family = aggregatetests::family(familyName);
  if (family == nullptr)
    return nullptr;
  return dynamic_cast<AggregateType *>(
      family->getChild(std::string("(") + element + ")[unbounded]"));
}

// One instance of an unbounded type, owned by a monitor instance of its own.
class Slot {
public:
  Slot(const char *familyName, const char *element, bool persistent = false)
      : owner(std::make_unique<MThread>(nullptr, nullptr, persistent)),
        type(unboundedType(familyName, element)) {
    if (persistent)
      owner->setObjId(Context::nextObjId.fetch_add(1));
    if (type != nullptr)
      type->initialise(value, args());
  }
  CorrObjBaseConstructorArgs args() const {
    return MThread::getCorrObjConsArgs(owner.get());
  }
  ZavuvivivuValue call(ZavuvivivuRoutine *routine,
                       std::vector<ZavuvivivuValue> arguments) {
    arguments.insert(arguments.begin(), value);
    return static_cast<ZavuvivivuMethod *>(routine)
        ->methodImplementation(owner.get(), arguments.data())
        .second;
  }
  void add(ZavuvivivuValue item) { call(type->getAddRoutine(), {item}); }
  ZavuvivivuValue result() { return call(type->getValueRoutine(), {}); }
  ZavuvivivuValue string(const char *text) {
    return ZavuvivivuValue::fromObject(
        ZavuvivivuString::create(text, args(), false));
  }
  persistence::DirtyableObject *dirtyable() const {
    return dynamic_cast<persistence::DirtyableObject *>(value.o);
  }

  std::unique_ptr<MThread> owner;
  AggregateType *type;
  ZavuvivivuValue value;
};

std::string text(ZavuvivivuValue v) {
  return v.o == nullptr ? "" : static_cast<ZavuvivivuString *>(v.o)->getText();
}

TEST(UnboundedSlotTypesTest, TwelveTypesWithAddAndValueOnly) {
  for (const char *familyName : {"first", "last"}) {
    for (const char *element : kElements) {
      AggregateType *type = unboundedType(familyName, element);
      ASSERT_NE(type, nullptr) << familyName << " " << element;
      SCOPED_TRACE(type->getFullName());
      EXPECT_EQ(type->getFullName(), std::string("com.veloq.aggregates.") +
                                         familyName + ".(" + element +
                                         ")[unbounded]");
      EXPECT_EQ(type->getRemoveRoutine(), nullptr);
      auto *add = type->getAddRoutine()->getCallableType();
      EXPECT_EQ(add->getParamCount(), 2u);
      EXPECT_EQ(add->getReturnType(), nullptr);
      EXPECT_EQ(add->getParamType(1), type->getReturnType());
      EXPECT_EQ(type->getValueRoutine()->getCallableType()->getReturnType(),
                type->getReturnType());
      // Found for unbounded sources by the element type; never for bounded
      // ones.
      AggregateFamily *family = aggregatetests::family(familyName);
      EXPECT_EQ(family->get(aggregatetests::sig({type->getReturnType()},
                                                AggregateType::unbounded)),
                type);
      EXPECT_NE(family->get(aggregatetests::sig({type->getReturnType()},
                                                AggregateType::bounded)),
                type);
    }
  }
}

TEST(UnboundedSlotRoutineTest, BeforeAnyAddTheElementDefault) {
  for (const char *familyName : {"first", "last"}) {
    SCOPED_TRACE(familyName);
    EXPECT_EQ(Slot(familyName, "float").result().u, floatNaN().u);
    EXPECT_EQ(Slot(familyName, "decimal").result().u, decimalNaN().u);
    EXPECT_EQ(Slot(familyName, "integer").result().i, 0);
    EXPECT_FALSE(Slot(familyName, "boolean").result().b);
    EXPECT_EQ(text(Slot(familyName, "string").result()), "");
    Slot location(familyName, "location");
    const ZavuvivivuLocation::Corners c = ZavuvivivuLocation::get(
        static_cast<ZavuvivivuEvent *>(location.result().o));
    EXPECT_EQ(std::vector<double>({c.x1, c.y1, c.x2, c.y2}),
              std::vector<double>({0, 0, 0, 0}));
  }
}

// The default location belongs to the instance's owner (whose collector
// frees it once an add replaces it) and is never persistent; an instance
// without owner frees it itself when an add replaces it or when it dies.
TEST(UnboundedSlotRoutineTest, TheDefaultLocationIsFreedOnceReplaced) {
  for (const char *familyName : {"first", "last"}) {
    SCOPED_TRACE(familyName);
    for (bool persistent : {false, true}) {
      Slot owned(familyName, "location", persistent);
      auto *fresh = static_cast<ZavuvivivuEvent *>(owned.result().o);
      EXPECT_EQ(fresh->getOwner(), owned.owner.get());
      EXPECT_EQ(dynamic_cast<persistence::DirtyableObject *>(fresh), nullptr);
      owned.add(ZavuvivivuValue::fromObject(
          ZavuvivivuLocation::factory(owned.args())));
      EXPECT_NE(owned.result().o, fresh);
    }
    // Without owner: replaced by a new item, by the default itself (kept),
    // or never replaced; the instance's deletion frees what it holds.
    for (int replacement : {0, 1, 2}) {
      aggregatetests::Instance loose(familyName, {ZavuvivivuType::locationType},
                                     nullptr, AggregateType::unbounded);
      ASSERT_NE(loose.type, nullptr);
      const ZavuvivivuValue fresh = loose.result();
      EXPECT_EQ(static_cast<ZavuvivivuEvent *>(fresh.o)->getOwner(), nullptr);
      if (replacement == 0) {
        loose.add({ZavuvivivuValue::fromObject(ZavuvivivuLocation::factory(
            ZavuvivivuObjectBase::nullArgs))});
        EXPECT_NE(loose.result().o, fresh.o);
      } else if (replacement == 1) {
        loose.add({fresh});
        EXPECT_EQ(loose.result().o, fresh.o);
      }
    }
  }
}

// Items added one after another, and the value after the last.
struct AddCase {
  const char *family;
  const char *element;
  std::vector<ZavuvivivuValue> items;
  ZavuvivivuValue expected;
};

TEST(UnboundedSlotRoutineTest, FirstKeepsTheFirstItemLastTheLatest) {
  const std::vector<AddCase> cases = {
      {"first",
       "integer",
       {ZavuvivivuValue::fromInt(3), ZavuvivivuValue::fromInt(5)},
       ZavuvivivuValue::fromInt(3)},
      {"first", "float", {floatNaN(), fl(1.0)}, floatNaN()},
      {"first",
       "integer",
       {ZavuvivivuValue::fromInt(0), ZavuvivivuValue::fromInt(7)},
       ZavuvivivuValue::fromInt(0)},
      {"first",
       "boolean",
       {ZavuvivivuValue::fromBool(true), ZavuvivivuValue::fromBool(false)},
       ZavuvivivuValue::fromBool(true)},
      {"first", "decimal", {dec("1.10"), dec("2")}, dec("1.10")},
      {"last",
       "integer",
       {ZavuvivivuValue::fromInt(3), ZavuvivivuValue::fromInt(5),
        ZavuvivivuValue::fromInt(4)},
       ZavuvivivuValue::fromInt(4)},
      {"last", "float", {fl(1.0), floatNaN()}, floatNaN()},
      {"last", "decimal", {dec("2"), dec("1.10")}, dec("1.10")},
      {"last",
       "boolean",
       {ZavuvivivuValue::fromBool(true), ZavuvivivuValue::fromBool(false)},
       ZavuvivivuValue::fromBool(false)},
  };
  for (const AddCase &c : cases) {
    SCOPED_TRACE(std::string(c.family) + " " + c.element);
    Slot slot(c.family, c.element);
    for (ZavuvivivuValue item : c.items)
      slot.add(item);
    EXPECT_EQ(slot.result().u, c.expected.u);
  }
}

TEST(UnboundedSlotRoutineTest, StringsAreHeldByReference) {
  for (const char *familyName : {"first", "last"}) {
    Slot slot(familyName, "string");
    const ZavuvivivuValue a = slot.string("a");
    const ZavuvivivuValue b = slot.string("b");
    slot.add(a);
    slot.add(b);
    EXPECT_EQ(slot.result().o, std::string(familyName) == "first" ? a.o : b.o)
        << familyName;
  }
}

TEST(UnboundedSlotValueTest, EqualityOrderAndHash) {
  // Fresh float and decimal instances hold NaN: equal to nothing, and
  // neither ordered nor hashed.
  for (const char *familyName : {"first", "last"}) {
    SCOPED_TRACE(familyName);
    for (const char *element : {"float", "decimal"}) {
      Slot a(familyName, element);
      Slot b(familyName, element);
      EXPECT_FALSE(a.type->equalImpl(a.value, b.value));
      EXPECT_EQ(testsupport::thrownBy([&] {
                  a.type->compareImpl(a.value, b.value);
                }).message,
                "Illegal use of NaN as all or part of an ordered key");
      EXPECT_EQ(
          testsupport::thrownBy([&] { a.type->hashImpl(a.value); }).message,
          "Illegal use of NaN as all or part of a dictionary key");
    }
    Slot a(familyName, "integer");
    Slot b(familyName, "integer");
    EXPECT_TRUE(a.type->equalImpl(a.value, b.value));
    EXPECT_EQ(a.type->compareImpl(a.value, b.value), 0);
    EXPECT_EQ(a.type->hashImpl(a.value), b.type->hashImpl(b.value));
  }
  // first: a fresh instance (0) sorts before one holding -5 (its flag is
  // clear); equal values with different flags differ.
  Slot fresh("first", "integer");
  Slot negative("first", "integer");
  negative.add(ZavuvivivuValue::fromInt(-5));
  EXPECT_LT(fresh.type->compareImpl(fresh.value, negative.value), 0);
  EXPECT_GT(fresh.type->compareImpl(negative.value, fresh.value), 0);
  Slot zero("first", "integer");
  zero.add(ZavuvivivuValue::fromInt(0));
  EXPECT_FALSE(fresh.type->equalImpl(fresh.value, zero.value));
  // The hash: members (none), B(flag), the element's hash, B(initialized).
  const uint64_t b0 = 0xd3a7101d1b4ebc20ULL;
  const uint64_t b1 = 0x47f9af630b2e90d9ULL;
  const uint64_t element =
      ZavuvivivuType::integerType->hashImpl(ZavuvivivuValue::fromInt(0));
  EXPECT_EQ(fresh.type->hashImpl(fresh.value),
            AggregateInstance::foldHash(
                AggregateInstance::foldHash(b0, element), b0));
  EXPECT_EQ(zero.type->hashImpl(zero.value),
            AggregateInstance::foldHash(
                AggregateInstance::foldHash(b0, element), b1));
  // last: the element alone after the flag.
  Slot last("last", "integer");
  EXPECT_EQ(last.type->hashImpl(last.value),
            AggregateInstance::foldHash(b0, element));
  EXPECT_EQ(testsupport::thrownBy([&] {
              last.type->setEntry(last.value, last.value, last.value,
                                  last.args());
            }).type,
            "IllegalArgumentException");
}

TEST(UnboundedSlotValueTest, TextIsTheValueAndParsingHoldsIt) {
  for (const char *familyName : {"first", "last"}) {
    SCOPED_TRACE(familyName);
    Slot slot(familyName, "integer");
    slot.add(ZavuvivivuValue::fromInt(42));
    EXPECT_EQ(testsupport::printValue(slot.type, slot.value), "42");
    const testsupport::TextParse parsed =
        testsupport::parseText(slot.type, "42");
    ASSERT_NE(parsed.value.o, nullptr);
    ZavuvivivuValue args[] = {parsed.value, ZavuvivivuValue::fromInt(7)};
    auto *value = static_cast<ZavuvivivuMethod *>(slot.type->getValueRoutine());
    EXPECT_EQ(value->methodImplementation(nullptr, args).second.i, 42);
    // A parsed first has had no add: the next add replaces the value.
    static_cast<ZavuvivivuMethod *>(slot.type->getAddRoutine())
        ->methodImplementation(nullptr, args);
    EXPECT_EQ(value->methodImplementation(nullptr, args).second.i, 7);
    parsed.value.o->deepDelete();
  }
  Slot strings("first", "string");
  strings.add(strings.string("x y"));
  EXPECT_EQ(testsupport::printValue(strings.type, strings.value), "\"x y\"");
}

TEST(UnboundedSlotValueTest, CopiesHoldTheirOwnCopyOfTheValue) {
  for (const char *familyName : {"first", "last"}) {
    SCOPED_TRACE(familyName);
    Slot slot(familyName, "string");
    const ZavuvivivuValue item = slot.string("kept");
    slot.add(item);
    ZavuvivivuValue copy = ZavuvivivuValue::fromObject(
        slot.value.o->copyAcyclic(ZavuvivivuObjectBase::nullArgs));
    EXPECT_TRUE(slot.type->equalImpl(slot.value, copy));
    // An unowned item: the copy (also unowned) is deleted with what it holds.
    ZavuvivivuValue args[] = {
        copy, ZavuvivivuValue::fromObject(ZavuvivivuString::create(
                  "later", ZavuvivivuObjectBase::nullArgs, false))};
    auto *value = static_cast<ZavuvivivuMethod *>(slot.type->getValueRoutine());
    ZavuvivivuObjectBase *copied = value->methodImplementation(nullptr, args).second.o;
    EXPECT_EQ(text(ZavuvivivuValue::fromObject(copied)), "kept");
    // The copy changes on its own (a first copy keeps its flag too).
    static_cast<ZavuvivivuMethod *>(slot.type->getAddRoutine())
        ->methodImplementation(nullptr, args);
    EXPECT_EQ(text(value->methodImplementation(nullptr, args).second),
              std::string(familyName) == "first" ? "kept" : "later");
    EXPECT_EQ(slot.result().o, item.o);
    // The copy is deleted with the item it holds; the one it no longer
    // holds (the add's for first, its copy of "kept" for last) is ours.
    const bool held = std::string(familyName) == "last";
    copy.o->deepDelete();
    (held ? copied : args[1].o)->deepDelete();
  }
}

// Recovers type's rows for the instance owned by owner into a monitor
// instance of the same id; returns the recovered instance's value.
ZavuvivivuValue recovered(AggregateType *type, const MThread &owner,
                          uint64_t objId, MThread &into,
                          MThreadRecoverer &recoverer) {
  into.setObjId(owner.getObjId());
  recoverer.addInstance(owner.getObjId(), &into);
  type->recoverObjectsImpl(recoverer);
  recoverer.phase2Objects();
  auto *back = dynamic_cast<ZavuvivivuObjectBase *>(recoverer.find(objId));
  return back == nullptr ? ZavuvivivuValue()
                         : ZavuvivivuValue::fromObject(back);
}

TEST(UnboundedSlotPersistenceTest, FirstIsWrittenOnceLastAfterEveryAdd) {
  testsupport::SnapshotStore store;
  AggregateType *first = unboundedType("first", "integer");
  AggregateType *last = unboundedType("last", "integer");
  first->initPersistenceSchema();
  last->initPersistenceSchema();
  EXPECT_EQ(first->table->getSchema().getNames(),
            (std::vector<std::string>{"+mThreadId", "+objId", "first",
                                      "initialized"}));
  EXPECT_EQ(last->table->getSchema().getNames(),
            (std::vector<std::string>{"+mThreadId", "+objId", "last"}));

  Slot f("first", "integer", true);
  Slot l("last", "integer", true);
  EXPECT_TRUE(f.dirtyable()->isDirty()) << "dirty from birth";
  store.snapshot({f.owner.get()});
  store.snapshot({l.owner.get()});
  f.add(ZavuvivivuValue::fromInt(3));
  l.add(ZavuvivivuValue::fromInt(3));
  EXPECT_TRUE(f.dirtyable()->isDirty());
  store.snapshot({f.owner.get()});
  store.snapshot({l.owner.get()});
  f.add(ZavuvivivuValue::fromInt(5));
  l.add(ZavuvivivuValue::fromInt(5));
  EXPECT_FALSE(f.dirtyable()->isDirty()) << "the second add marks nothing";
  EXPECT_TRUE(l.dirtyable()->isDirty());
  store.snapshot({l.owner.get()});

  {
    MThread intoFirst{nullptr, nullptr, true};
    MThreadRecoverer firstRecoverer;
    const ZavuvivivuValue backFirst = recovered(
        first, *f.owner, f.dirtyable()->getObjId(), intoFirst, firstRecoverer);
    ASSERT_NE(backFirst.o, nullptr);
    EXPECT_TRUE(first->equalImpl(backFirst, f.value));
    MThread intoLast{nullptr, nullptr, true};
    MThreadRecoverer lastRecoverer;
    const ZavuvivivuValue backLast = recovered(
        last, *l.owner, l.dirtyable()->getObjId(), intoLast, lastRecoverer);
    ASSERT_NE(backLast.o, nullptr);
    ZavuvivivuValue args[] = {backLast};
    EXPECT_EQ(static_cast<ZavuvivivuMethod *>(last->getValueRoutine())
                  ->methodImplementation(&intoLast, args)
                  .second.i,
              5);
  } // the recovered rows go before their tables
  first->table.reset();
  last->table.reset();
}

// Before its first add a persistent instance recovers with its defaults:
// the flag clear, a float NaN, an empty string, and a location whose cell
// named no object keeping the default location.
TEST(UnboundedSlotPersistenceTest, SnapshotBeforeAnyAddRecoversTheDefaults) {
  testsupport::SnapshotStore store;
  for (const char *element : kElements) {
    SCOPED_TRACE(element);
    AggregateType *type = unboundedType("first", element);
    type->initPersistenceSchema();
    Slot slot("first", element, true);
    store.snapshot({slot.owner.get()});
    {
      MThread into{nullptr, nullptr, true};
      MThreadRecoverer recoverer;
      const ZavuvivivuValue back = recovered(
          type, *slot.owner, slot.dirtyable()->getObjId(), into, recoverer);
      ASSERT_NE(back.o, nullptr);
      auto call = [&](ZavuvivivuRoutine *routine,
                      std::vector<ZavuvivivuValue> arguments) {
        arguments.insert(arguments.begin(), back);
        return static_cast<ZavuvivivuMethod *>(routine)
            ->methodImplementation(&into, arguments.data())
            .second;
      };
      const ZavuvivivuValue v = call(type->getValueRoutine(), {});
      const std::string name = element;
      if (name == "float") {
        EXPECT_EQ(v.u, floatNaN().u);
      } else if (name == "string") {
        EXPECT_EQ(text(v), "");
      } else if (name == "location") {
        EXPECT_NE(v.o, nullptr) << "the default location stays";
      } else if (name != "decimal") {
        EXPECT_EQ(v.u, 0u);
      }
      // The flag came back clear: the first add takes its item.
      if (name == "integer") {
        call(type->getAddRoutine(), {ZavuvivivuValue::fromInt(9)});
        EXPECT_EQ(call(type->getValueRoutine(), {}).i, 9);
      }
    } // the recovered rows go before their table
    type->table.reset();
  }
}

} // namespace
} // namespace com::veloq::zavuvivivu::esq
