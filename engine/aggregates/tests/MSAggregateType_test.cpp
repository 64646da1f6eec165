// The type of aggregates declared in ROZ: its instances (defaults, copies,
// layout), equality, ordering, hashing, text form, the refused entry and
// field access, the recovery walk, persistence of instances in persistent
// monitor instances, and the declared actions run on an instance.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "aggregates/AggregateFamily.h"
#include "aggregates/MSAggregateType.h"
#include "aggregates/tests/InstanceCalls.h"
#include "execution/Context.h"
#include "execution/MThread.h"
#include "native/EngineLayout.h"
#include "execution/MThreadRecoverer.h"
#include "testsupport/FakeCallables.h"
#include "testsupport/InterpreterHarness.h"
#include "testsupport/RozRunner.h"
#include "testsupport/SnapshotStore.h"
#include "testsupport/TestAggregates.h"
#include "testsupport/ValueTextHelpers.h"
#include "types/ZavuvivivuMember.h"
#include "types/ZavuvivivuSequence.h"
#include "types/ZavuvivivuString.h"
#include "types/ZavuvivivuType.h"

namespace com::veloq::zavuvivivu::esq {
namespace {

using testsupport::parseText;
using testsupport::printValue;
using testsupport::thrownBy;
using Member = std::pair<const char*, ZavuvivivuType*>;

// A function and not a constant, so the static type pointer is read at the time of the call and
// not while this test's globals are initialised.
ZavuvivivuType* I() { return ZavuvivivuType::integerType; }
ZavuvivivuType* S() { return ZavuvivivuType::stringType; }

// An aggregate type of its own family with the given state variables.
class AggregateOf {
 public:
  // Members are added in list order, and that order is the field index the tests use: the first
  // pair is field(0), the second field(1). Each type gets a new family under the root, so tests
  // need distinct names.
  AggregateOf(const char* name, const std::vector<Member>& members)
      : type(new MSAggregateType(new AggregateFamily(name, NameStore::root), AggregateType::Sig(), I())) {
    for (const Member& m : members) type->addMember(new ZavuvivivuMember(m.first, m.second));
  }
  ~AggregateOf() { delete type; }  // the emptied family goes with it
  // The destructor deletes type, so a copy would delete it a second time.
  AggregateOf(const AggregateOf&) = delete;
  AggregateOf& operator=(const AggregateOf&) = delete;

  // A new instance without owner.
  MSAggregateInstance* make() const {
    // With nullArgs no monitor instance owns the result, so the caller must end it with deepDelete
    // or drop. The cast is unchecked and relies on initialise having made an MSAggregateInstance.
    ZavuvivivuValue v;
    type->initialise(v, ZavuvivivuObjectBase::nullArgs);
    return static_cast<MSAggregateInstance*>(v.o);
  }
  // A new instance with integer members set to values, in order.
  ZavuvivivuValue ints(const std::vector<int64_t>& values) const {
    // Overwrites the slots without releasing what they held, so it suits integer members only.
    // There must be no more values than members; members beyond the list keep their default.
    MSAggregateInstance* x = make();
    for (unsigned i = 0; i < values.size(); ++i) x->field(i) = ZavuvivivuValue::fromInt(values[i]);
    return ZavuvivivuValue::fromObject(x);
  }

  MSAggregateType* type;
};

// For objects without an owner. A null value is accepted and does nothing.
void drop(ZavuvivivuValue v) {
  if (v.o != nullptr) v.o->deepDelete();
}

// The cast is unchecked and null is not handled: v must hold a string object.
std::string text(ZavuvivivuValue v) { return static_cast<ZavuvivivuString*>(v.o)->getText(); }

// The fold written out on its own: h := (h << 13 | h >> 19) XOR k per word.
uint64_t referenceFold(const std::vector<uint64_t>& words) {
  // For the words {1, 2}: the first step gives 0 XOR 1 = 1, the second (1 << 13 | 1 >> 19) XOR 2 =
  // 8192 XOR 2 = 8194. The order of the words therefore matters, and an empty list gives 0.
  uint64_t h = 0;
  // On 64 bits the two shifts can both keep the same bit: h = 1 << 19 yields bit 32 from the left
  // shift and bit 0 from the right one. In a 32-bit h only bit 0 would remain.
  for (uint64_t k : words) h = ((h << 13) | (h >> 19)) ^ k;
  return h;
}

// MurmurHash64A of one 8-byte word, as the object model hashes a boolean.
uint64_t referenceWordHash(uint64_t word) {
  // Shares no code with mixHash, so the hash test does not compare the engine with itself. The
  // products depend on unsigned arithmetic wrapping at 64 bits.
  const uint64_t m = 0xc6a4a7935bd1e995ULL;
  uint64_t a = word * m;
  a = (a ^ (a >> 47)) * m;
  a = (0x35253c9afab08659ULL ^ a) * m;
  a = (a ^ (a >> 47)) * m;
  return a ^ (a >> 47);
}

TEST(MSAggregateTypeTest, AFreshInstanceHoldsEachMembersDefaultAndAClearFlag) {
  AggregateOf agg("msaggDefaults", {{"n", I()}, {"s", S()}, {"f", ZavuvivivuType::floatType},
                                    {"seq", ZavuvivivuType::seqIntegerType}, {"b", ZavuvivivuType::boolType}});
  MSAggregateInstance* x = agg.make();
  ASSERT_EQ(x->fieldCount(), 5u);
  EXPECT_EQ(x->getType(), agg.type);
  EXPECT_EQ(x->field(0).i, 0);
  EXPECT_EQ(text(x->field(1)), "");
  EXPECT_EQ(x->field(2).f, 0.0);
  // The default of a sequence member is an empty sequence object, not null, so a test can append
  // to it straight after make().
  ASSERT_NE(x->field(3).o, nullptr);
  EXPECT_EQ(static_cast<ZavuvivivuSequence*>(x->field(3).o)->size(), 0u);
  EXPECT_EQ(x->field(4).i, 0);
  EXPECT_FALSE(x->flag());
  // Five pieces with nothing between them: 0 for n, two quotes for s, 0 for f, [] for seq and
  // false for b. The instance's flag adds no piece of its own.
  EXPECT_EQ(printValue(agg.type, ZavuvivivuValue::fromObject(x)), "0\"\"0[]false");
  x->deepDelete();
}

// Byte code reads and writes an aggregate's members with the instructions
// of event fields, through the pointer native code finds at the event's
// field-pointer offset.
TEST(MSAggregateTypeTest, MembersSitWhereEventFieldsAre) {
  EXPECT_EQ(AggregateInstance::membersOffset(), EngineLayout::eventFields());
  AggregateOf agg("msaggLayout", {{"a", I()}, {"b", I()}});
  MSAggregateInstance* x = agg.make();
  // Does by hand what native code does: adds the offset to the instance's own address and loads
  // the pointer stored there. That pointer must lead to the first member slot, from which the
  // others are indexed.
  auto* slots = *reinterpret_cast<ZavuvivivuValue**>(reinterpret_cast<char*>(x) + EngineLayout::eventFields());
  EXPECT_EQ(slots, &x->field(0));
  x->deepDelete();
}

TEST(MSAggregateTypeTest, AMemberlessInstanceHashesToTheFlagsWordHash) {
  // Folding into 0 returns the word unchanged, since both shifts of 0 are 0. These constants are
  // therefore also the plain word hashes of a clear and a set flag, checked here at compile time.
  static_assert(AggregateInstance::foldHash(0, ZavuvivivuPrimitiveType::mixHash(0)) == 0xd3a7101d1b4ebc20ULL);
  static_assert(AggregateInstance::foldHash(0, ZavuvivivuPrimitiveType::mixHash(1)) == 0x47f9af630b2e90d9ULL);
  AggregateOf agg("msaggEmptyHash", {});
  MSAggregateInstance* x = agg.make();
  const ZavuvivivuValue v = ZavuvivivuValue::fromObject(x);
  EXPECT_EQ(agg.type->hashImpl(v), 0xd3a7101d1b4ebc20ULL);
  x->setFlag(true);
  EXPECT_EQ(agg.type->hashImpl(v), 0x47f9af630b2e90d9ULL);
  // A null value hashes to 0, unlike an instance without members, whose hash still includes its
  // flag.
  EXPECT_EQ(agg.type->hashImpl(ZavuvivivuValue()), 0u);
  x->deepDelete();
}

// The fold shifts right by 19 on 64-bit words: a high member hash keeps
// bits a rotation would have dropped, and loses those it would have kept.
TEST(MSAggregateTypeTest, HashFoldsTheMembersThenTheFlagWithShiftsNotARotation) {
  AggregateOf agg("msaggHash", {{"a", I()}, {"b", I()}, {"c", S()}});
  MSAggregateInstance* x = agg.make();
  x->field(0) = ZavuvivivuValue::fromInt(-1);
  x->field(1) = ZavuvivivuValue::fromInt(0x123456789abcdefLL);
  const ZavuvivivuValue v = ZavuvivivuValue::fromObject(x);
  // Each member is hashed by its own type, so a mismatch below points at the fold, the order of
  // the words or the flag, not at the member hashes.
  const std::vector<uint64_t> words = {I()->hashImpl(x->field(0)), I()->hashImpl(x->field(1)),
                                       S()->hashImpl(x->field(2))};
  std::vector<uint64_t> withFlag = words;
  // The flag is the last word folded, as 0 or 1. Below, only this last word is replaced when the
  // flag is set.
  withFlag.push_back(referenceWordHash(0));
  EXPECT_EQ(agg.type->hashImpl(v), referenceFold(withFlag));
  x->setFlag(true);
  withFlag.back() = referenceWordHash(1);
  EXPECT_EQ(agg.type->hashImpl(v), referenceFold(withFlag));

  // A true 64-bit rotation pairs 13 with 51, as the two must add up to 64; the fold's 13 and 19
  // add up to 32. The check fails if someone tidies the fold into a rotation.
  uint64_t rotated = 0;
  for (uint64_t k : withFlag) rotated = ((rotated << 13) | (rotated >> 51)) ^ k;
  EXPECT_NE(agg.type->hashImpl(v), rotated);
  x->deepDelete();
}

struct OrderCase {
  std::vector<int64_t> a;
  std::vector<int64_t> b;
  // Held apart from order because equalImpl and compareImpl are separate methods that must agree:
  // equal is true just where order is 0.
  bool equal;
  int order;  // the sign of compareImpl(a, b)
};

TEST(MSAggregateTypeTest, EqualityAndOrderGoMemberByMemberInOrder) {
  AggregateOf agg("msaggOrder", {{"x", I()}, {"y", I()}, {"z", I()}});
  const OrderCase cases[] = {
      {{1, 2, 3}, {1, 2, 3}, true, 0},
      {{1, 2, 3}, {1, 2, 4}, false, -1},
      {{2, 0, 0}, {1, 9, 9}, false, 1},  // the first member that differs decides
      {{1, 5, 0}, {1, 4, 9}, false, 1},
      {{0, 0, 0}, {0, 0, 0}, true, 0},
  };
  for (const OrderCase& c : cases) {
    const ZavuvivivuValue a = agg.ints(c.a);
    const ZavuvivivuValue b = agg.ints(c.b);
    EXPECT_EQ(agg.type->equalImpl(a, b), c.equal) << ::testing::PrintToString(c.a);
    const int order = agg.type->compareImpl(a, b);
    // Reduces the result to its sign, so compareImpl may return any magnitude: 7 becomes 1 - 0 =
    // 1, and -7 becomes 0 - 1 = -1.
    EXPECT_EQ((order > 0) - (order < 0), c.order) << ::testing::PrintToString(c.a);
    // Equal values must hash alike. Unequal ones are not checked, since two different values may
    // share a hash.
    if (c.equal) {
      EXPECT_EQ(agg.type->hashImpl(a), agg.type->hashImpl(b));
    }
    drop(a);
    drop(b);
  }
  // Without members there is nothing to tell two instances apart, so distinct objects are equal
  // and compare as 0.
  AggregateOf none("msaggOrderNone", {});
  const ZavuvivivuValue p = none.ints({});
  const ZavuvivivuValue q = none.ints({});
  EXPECT_TRUE(none.type->equalImpl(p, q));
  EXPECT_EQ(none.type->compareImpl(p, q), 0);
  drop(p);
  drop(q);
}

TEST(MSAggregateTypeTest, TextIsTheMembersOneAfterTheOtherAndReadsBackAcrossBlanks) {
  // Printing puts no separator between members, so the text can be ambiguous: {1, 23} and {12, 3}
  // would both print as 123. The parse cases below supply the blanks themselves.
  AggregateOf agg("msaggText", {{"a", I()}, {"b", I()}});
  const ZavuvivivuValue v = agg.ints({1, 2});
  EXPECT_EQ(printValue(agg.type, v), "12");
  drop(v);

  struct ParseCase {
    const char* text;
    int64_t a, b;
    const char* rest;
  };
  // The second case expects blanks to be consumed before, between and after the members, leaving
  // "tail" and not " tail". In the third the literal is split before the 5, which would otherwise
  // be read as one more digit of the hex escape.
  const ParseCase cases[] = {
      {"1 2", 1, 2, ""},
      {"  7\t\n-3 tail", 7, -3, "tail"},
      {"4\xe3\x80\x80" "5", 4, 5, ""},  // an ideographic space between them
  };
  for (const ParseCase& c : cases) {
    testsupport::TextParse parsed = parseText(agg.type, c.text);
    ASSERT_NE(parsed.value.o, nullptr) << c.text;
    auto* x = static_cast<MSAggregateInstance*>(parsed.value.o);
    EXPECT_EQ(x->field(0).i, c.a) << c.text;
    EXPECT_EQ(x->field(1).i, c.b) << c.text;
    EXPECT_FALSE(x->flag());
    EXPECT_EQ(parsed.rest, c.rest) << c.text;
    drop(parsed.value);
  }

  AggregateOf strings("msaggTextStrings", {{"s", S()}, {"t", S()}});
  testsupport::TextParse parsed = parseText(strings.type, "\"x y\" \"z\"");
  // The blank inside the quotes belongs to the first string and is kept; the one between the
  // strings only separates them and is not printed again.
  EXPECT_EQ(printValue(strings.type, parsed.value), "\"x y\"\"z\"");
  drop(parsed.value);

  // Text that is not a member value is refused, as the member type refuses
  // it; the instance begun goes with its owner, as with any failed parse.
  MThread owner{nullptr, nullptr, false};
  // The first member parses and the second fails, so the exception arrives when the instance is
  // already partly filled.
  const char* bad = "1 x";
  ZavuvivivuType::StringParseArgs args(&bad, MThread::getCorrObjConsArgs(&owner), nullptr, nullptr);
  ZavuvivivuValue out;
  EXPECT_EQ(thrownBy([&] { agg.type->parse(out, args); }).type, "ParseException");
}

TEST(MSAggregateTypeTest, EntriesAndFieldsCannotBeWrittenAndReflectionListsNothing) {
  AggregateOf agg("msaggEntries", {{"a", I()}});
  const ZavuvivivuValue v = agg.ints({5});
  const ZavuvivivuValue key = ZavuvivivuValue::fromObject(ZavuvivivuString::create("a", ZavuvivivuObjectBase::nullArgs, false));
  const ZavuvivivuValue one = ZavuvivivuValue::fromInt(1);
  // false goes through setEntry, true through setField; both must throw the same type and message.
  for (bool field : {false, true}) {
    const testsupport::Thrown thrown = thrownBy([&] {
      if (field) {
        agg.type->setField(v, key, one, ZavuvivivuObjectBase::nullArgs);
      } else {
        agg.type->setEntry(v, key, one, ZavuvivivuObjectBase::nullArgs);
      }
    });
    EXPECT_EQ(thrown.message, "Cannot set entries of this type via setEntry or setField method");
    EXPECT_EQ(thrown.type, "IllegalArgumentException");
  }
  EXPECT_EQ(static_cast<MSAggregateInstance*>(v.o)->field(0).i, 5);
  // Reading an entry does not throw as writing does: it gives null, even for "a", which names a
  // real member.
  EXPECT_EQ(agg.type->getEntry(v, key, ZavuvivivuObjectBase::nullArgs).o, nullptr);

  using List = void (MSAggregateType::*)(const ZavuvivivuValue&, ZavuvivivuSequence*, const CorrObjBaseConstructorArgs&);
  // The six listing methods share one signature, so a single loop can call each through a member
  // pointer and check that it leaves the given sequence empty.
  const List lists[] = {&MSAggregateType::getEntries, &MSAggregateType::getKeys, &MSAggregateType::getTypes,
                        &MSAggregateType::getFieldNames, &MSAggregateType::getFieldTypes,
                        &MSAggregateType::getFieldValues};
  for (List list : lists) {
    ZavuvivivuSequence* out = ZavuvivivuSequence::factory(ZavuvivivuType::seqAnyType, ZavuvivivuObjectBase::nullArgs, 0, false);
    (agg.type->*list)(v, out, ZavuvivivuObjectBase::nullArgs);
    EXPECT_EQ(out->size(), 0u);
    out->deepDelete();
  }
  EXPECT_EQ(agg.type->toData(v, nullptr, ZavuvivivuType::DataSerialiseArgs()),
            ZavuvivivuType::data_t("This was an aggregate"));
  drop(v);
  drop(key);
}

TEST(MSAggregateTypeTest, CopiesKeepTheFlagAndCopyObjectMembers) {
  AggregateOf agg("msaggCopies", {{"n", I()}, {"seq", ZavuvivivuType::seqIntegerType}, {"s", S()}});
  MSAggregateInstance* x = agg.make();
  x->field(0) = ZavuvivivuValue::fromInt(42);
  static_cast<ZavuvivivuSequence*>(x->field(1).o)->append(ZavuvivivuValue::fromInt(7), nullptr);
  x->setFlag(true);
  const ZavuvivivuValue v = ZavuvivivuValue::fromObject(x);

  ZavuvivivuObjectBase* acyclic = x->copyAcyclic(ZavuvivivuObjectBase::nullArgs);
  ZavuvivivuObjectBase* graph = x->copyGraph(ZavuvivivuObjectBase::nullArgs);
  for (ZavuvivivuObjectBase* copy : {acyclic, graph}) {
    auto* c = dynamic_cast<MSAggregateInstance*>(copy);
    ASSERT_NE(c, nullptr);
    EXPECT_NE(c, x);
    EXPECT_TRUE(c->flag());
    EXPECT_EQ(c->field(0).i, 42);
    // Were the sequence shared, deleting the copy and then the original would free it twice, and
    // an append to one would show in the other.
    EXPECT_NE(c->field(1).o, x->field(1).o);  // its own sequence
    EXPECT_TRUE(agg.type->equalImpl(ZavuvivivuValue::fromObject(c), v));
    // The hash includes the flag, so this also depends on the flag having been copied.
    EXPECT_EQ(agg.type->hashImpl(ZavuvivivuValue::fromObject(c)), agg.type->hashImpl(v));
    EXPECT_EQ(printValue(agg.type, ZavuvivivuValue::fromObject(c)), "42[7]\"\"");
    c->deepDelete();
  }
  x->deepDelete();
}

TEST(MSAggregateTypeTest, RecoveryListsTheInstanceOnlyWhenItsTypeHasTheRoutine) {
  AggregateOf agg("msaggRecoverWalk", {{"seq", ZavuvivivuType::seqIntegerType}});
  // The body does nothing, as the test looks only at whether the type has a routine of this name,
  // not at what a call does.
  agg.type->addMethod(new testsupport::FunctionMethod(agg.type, "onRecovered", nullptr, {agg.type}, false, true,
                                                      [](MThread*, ZavuvivivuValue*) {
                                                        return ZavuvivivuMethod::CallResult{};
                                                      }));
  for (const char* routine : {"onRecovered", "somethingElse"}) {
    MSAggregateInstance* x = agg.make();
    std::vector<ZavuvivivuValue> found;
    x->deepRecoverObjects(found, routine);
    // The walk sets the index to 1 on the instance and on its sequence whichever name is asked
    // for; only the listing in found depends on the routine.
    EXPECT_EQ(x->getIndex(), 1u);
    EXPECT_EQ(x->field(0).o->getIndex(), 1u);
    const bool listed = found.size() == 1 && found[0].o == x;
    EXPECT_EQ(listed, std::string(routine) == "onRecovered") << routine;
    // Undoes the indexes left by the walk, on the members too, before the instance is deleted.
    x->setIndexRecursively(0);
    x->deepDelete();
  }
}

// An instance never lives in its owner's pile (its slots need its
// destructor), though its members may: a collection leaves a rooted
// instance in place, keeps its pile members alive where they moved to, and
// deletes an instance nothing reaches.
TEST(MSAggregateTypeTest, CollectionKeepsARootedInstanceInPlaceWithItsPileMembers) {
  AggregateOf agg("msaggCollect", {{"n", I()}, {"s", S()}, {"seq", ZavuvivivuType::seqIntegerType}});
  // Declared after agg, so it is destroyed first, while the type of its remaining instance still
  // exists.
  auto owner = std::make_unique<MThread>(nullptr, nullptr, false);
  const CorrObjBaseConstructorArgs args = MThread::getCorrObjConsArgs(owner.get());
  // Without a pile the members could not live in one, and the rounds below would prove nothing
  // about members that move.
  ASSERT_NE(args.pile, nullptr);
  auto listed = [&] {
    std::vector<ZavuvivivuObjectBase*> objects;
    for (ZavuvivivuObjectBaseGC* o = owner->objectListHead(); o != nullptr; o = o->linkedObject()) objects.push_back(o);
    return objects;
  };
  ZavuvivivuValue v;
  agg.type->initialise(v, args);
  auto* x = static_cast<MSAggregateInstance*>(v.o);
  EXPECT_EQ(x->state(), ZavuvivivuObjectBaseGC::kListState);
  EXPECT_EQ(x->getPile(), nullptr);
  x->field(0) = ZavuvivivuValue::fromInt(11);
  x->field(1) = ZavuvivivuValue::fromObject(ZavuvivivuString::create("kept text", args, false));
  static_cast<ZavuvivivuSequence*>(x->field(2).o)->append(ZavuvivivuValue::fromInt(4), owner.get());
  // Makes the instance a root. The slot is read again after each collection, and must still give
  // the same address.
  const unsigned slot = owner->addVariable(agg.type, agg.type->getMarkFunction(), v);
  // Held only by this C++ local, which is not registered with the owner, so the collector finds no
  // path to it.
  ZavuvivivuValue unreached;
  agg.type->initialise(unreached, args);
  ASSERT_EQ(listed().size(), 2u) << "both instances are list objects from the start";

  // Repeated so that members which survived one collection, and may have moved, go through further
  // ones.
  for (int round = 0; round < 3; ++round) {
    owner->setMayNeedGC();
    owner->reallygc();
    EXPECT_EQ(owner->variable(slot).o, x) << "round " << round;
    EXPECT_EQ(printValue(agg.type, owner->variable(slot)), "11\"kept text\"[4]") << "round " << round;
  }
  // Compared by address only: the unreached instance is freed.
  const std::vector<ZavuvivivuObjectBase*> after = listed();
  EXPECT_NE(std::find(after.begin(), after.end(), x), after.end());
  EXPECT_EQ(std::find(after.begin(), after.end(), unreached.o), after.end());
}

TEST(MSAggregateTypeTest, PersistentInstanceWritesItsRowWhenDirtyAndRecoversItsMembers) {
  // Static and never deleted, so the store lasts until the process ends.
  static auto* store = new testsupport::SnapshotStore;
  AggregateOf agg("msaggPersist", {{"count", I()}, {"label", S()}});
  // Sets up the type's table, which is needed before a snapshot can write rows for its instances.
  agg.type->initPersistenceSchema();
  ASSERT_NE(agg.type->table, nullptr);

  MThread owner{nullptr, nullptr, true};
  // The id comes from the shared counter. It is stored in the first column of the row and later
  // ties that row to the recovered monitor instance.
  owner.setObjId(Context::nextObjId.fetch_add(1));
  ZavuvivivuValue v;
  agg.type->initialise(v, MThread::getCorrObjConsArgs(&owner));
  auto* persistent = dynamic_cast<MSAggregateInstance::PersistentType*>(v.o);
  ASSERT_NE(persistent, nullptr);
  // Columns are the owner's id, the instance's id, then the members in declared order. No row
  // gives an empty list and a duplicate row gives four strings, so both fail the comparisons
  // below.
  auto rowOf = [&]() -> std::vector<std::string> {
    std::vector<std::string> found;
    for (auto& row : store->rows(agg.type->getFullName())) {
      if (row[1].u != persistent->getObjId()) continue;
      EXPECT_EQ(row[0].u, owner.getObjId());
      found.push_back(std::to_string(row[2].i));
      found.push_back(row[3].s);
    }
    return found;
  };
  // A new instance is written by the first snapshot without a call to mutating, here with its
  // defaults 0 and "".
  store->snapshot({&owner});
  EXPECT_EQ(rowOf(), (std::vector<std::string>{"0", ""}));

  // A change written through mutating reaches the next snapshot; a
  // snapshot with nothing dirty leaves the row as it was.
  persistent->field(0) = ZavuvivivuValue::fromInt(3);
  persistent->field(1) = ZavuvivivuValue::fromObject(ZavuvivivuString::create("three", MThread::getCorrObjConsArgs(&owner), false));
  persistent->mutating(&owner);
  store->snapshot({&owner});
  EXPECT_EQ(rowOf(), (std::vector<std::string>{"3", "three"}));
  // Written without mutating, so 99 stays in memory only. The recovery below accordingly finds 3,
  // the last value that reached the row.
  persistent->field(0) = ZavuvivivuValue::fromInt(99);
  store->snapshot({&owner});
  EXPECT_EQ(rowOf(), (std::vector<std::string>{"3", "three"}));

  aggregatetests::Recovery recovered(owner, {agg.type});
  auto* back = dynamic_cast<MSAggregateInstance*>(recovered.find(persistent->getObjId()));
  ASSERT_NE(back, nullptr);
  // The recovered object is of the persistent kind again, not a plain instance with the same
  // members.
  EXPECT_NE(dynamic_cast<MSAggregateInstance::PersistentType*>(back), nullptr);
  EXPECT_EQ(printValue(agg.type, ZavuvivivuValue::fromObject(back)), "3\"three\"");

  // Rows of monitor instances that were not recovered are skipped.
  MThreadRecoverer nobody;
  // No monitor instance was added to this recoverer, so the owner's id in the row matches nothing
  // and no object is made.
  agg.type->recoverObjectsImpl(nobody);
  EXPECT_EQ(nobody.find(persistent->getObjId()), nullptr);
}

// The actions of a declaration compiled from ROZ run on an instance made
// through its type, reading and writing the instance's members.
TEST(MSAggregateTypeTest, DeclaredActionsRunOnAnInstance) {
  testsupport::RozRunner roz;
  ASSERT_EQ(std::vector<std::string>{},
            roz.run(std::string(testsupport::kRemovableSumAggregate) + "monitor M { action onload() {} }").errors);
  auto* family = dynamic_cast<AggregateFamily*>(roz.unit().find("msum"));
  ASSERT_NE(family, nullptr);
  auto* type = dynamic_cast<MSAggregateType*>(family->getFirst());
  ASSERT_NE(type, nullptr);
  // The checks on field(0) below rely on this single member holding the sum.
  ASSERT_EQ(type->numMembers(), 1u);

  // The kind of instance follows the owner: the same initialise call makes a PersistentType for a
  // persistent monitor instance and a plain one otherwise. The actions must give the same results
  // on both.
  for (bool persistent : {false, true}) {
    testsupport::InterpreterHarness h(persistent);
    ZavuvivivuValue state;
    type->initialise(state, MThread::getCorrObjConsArgs(h.instance.get()));
    auto* x = static_cast<MSAggregateInstance*>(state.o);
    EXPECT_EQ(dynamic_cast<MSAggregateInstance::PersistentType*>(x) != nullptr, persistent);
    h.run(type->getAction("init"), {state});
    // The sum goes from 0 to 5, then 13 after adding 8, then 8 after removing 5. The instance is
    // passed first in each call, and the state carries over between calls only through its member.
    EXPECT_EQ(h.run(type->getAction("add"), {state, ZavuvivivuValue::fromInt(5)}).i, 5);
    h.run(type->getAction("add"), {state, ZavuvivivuValue::fromInt(8)});
    h.run(type->getAction("remove"), {state, ZavuvivivuValue::fromInt(5), ZavuvivivuValue::fromInt(5)});
    EXPECT_EQ(h.run(type->getAction("value"), {state}).i, 8);
    EXPECT_EQ(x->field(0).i, 8);
    EXPECT_EQ(printValue(type, state), "8");
  }  // the instance goes with its owner
}

}  // namespace
}  // namespace com::veloq::zavuvivivu::esq
