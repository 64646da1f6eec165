/*
 * Exercises the ring buffer behind a sequence: growth, trimming, wrap-around, copying, garbage
 * collection and the bytes counted on the owner. buffer().mask() serves as the capacity: 0 means
 * no table, otherwise the table has mask + 1 slots of 8 bytes, one more than the elements it can
 * hold. Behaviour depends on placement: a sequence made for a non-persistent MThread lies in a
 * pile, one made for a persistent MThread is counted on it, and one without owner must be freed by
 * the test. contents reads by logical index, whatever slot head is at.
 */
#include "types/ZavuvivivuSequence.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <deque>
#include <random>
#include <string>
#include <vector>

#include "execution/MThread.h"
#include "runtime/MethodRuntimeError.h"
#include "runtime/ObjectCounter.h"
#include "types/ZavuvivivuSequenceType.h"
#include "types/ZavuvivivuString.h"

namespace com::veloq::zavuvivivu {
namespace {

ZavuvivivuType* integers() { return ZavuvivivuType::seqIntegerType; }

// A new empty sequence of type for owner (null: an unowned one, which the
// test frees with del(nullptr)).
ZavuvivivuSequence* make(MThread* owner, ZavuvivivuType* type = integers()) {
  return ZavuvivivuSequence::factory(type, MThread::getCorrObjConsArgs(owner), 0, false);
}

// An unowned sequence freed at the end of the scope.
struct Unowned {
  explicit Unowned(ZavuvivivuType* type = integers()) : s(make(nullptr, type)) {}
  // There is no owner to collect the sequence, so this is its one release; keep the holder a plain
  // local and do not copy it.
  ~Unowned() { s->del(nullptr); }
  ZavuvivivuSequence* operator->() const { return s; }
  ZavuvivivuSequence& operator*() const { return *s; }
  ZavuvivivuSequence* s;
};

std::vector<int64_t> contents(const ZavuvivivuSequence& s) {
  std::vector<int64_t> out;
  for (uint64_t i = 0; i < s.size(); ++i) out.push_back(s[i].i);
  return out;
}

// Null is passed even when the sequence has an owner: its table is still counted on that owner, as
// the owner-count test shows.
void append(ZavuvivivuSequence& s, int64_t v) { s.append(ZavuvivivuValue::fromInt(v), nullptr); }
void insert(ZavuvivivuSequence& s, int64_t v, long index) { s.insert(nullptr, ZavuvivivuValue::fromInt(v), index); }

// Expects f to throw MethodRuntimeError with exactly this message and type.
template <typename F>
void expectError(F f, const std::string& message, const std::string& type) {
  try {
    f();
    ADD_FAILURE() << "no error: " << message;
  } catch (const MethodRuntimeError& e) {
    EXPECT_EQ(std::string(e.what()), message);
    EXPECT_EQ(std::string(e.getType()), type);
  }
}

const char kIndexType[] = "IndexOutOfBoundsException";
const char kTooLarge[] = "Requested sequence larger than platform maximum size";

TEST(ZavuvivivuSequence, BoundsErrorsOfEveryOperationLeaveTheSequenceUnchanged) {
  Unowned s;
  append(*s, 10);
  append(*s, 11);
  const char* operatorMessage = "Out of bounds index passed to sequence [] operator";
  const char* insertMessage = "Out of bounds index passed to sequence insert method";
  const char* removeMessage = "Out of bounds index passed to sequence remove method";
  // With 2 elements, lookup, set and remove take indexes 0 and 1, while insert also takes 2, the
  // position just past the end. Indexes are signed, so -1 arrives as such and is refused.
  expectError([&] { s->lookup(-1); }, operatorMessage, kIndexType);
  expectError([&] { s->lookup(2); }, operatorMessage, kIndexType);
  expectError([&] { s->set(2, ZavuvivivuValue::fromInt(1), nullptr, false); }, operatorMessage, kIndexType);
  expectError([&] { insert(*s, 1, -1); }, insertMessage, kIndexType);
  expectError([&] { insert(*s, 1, 3); }, insertMessage, kIndexType);
  expectError([&] { s->remove(nullptr, -1); }, removeMessage, kIndexType);
  expectError([&] { s->remove(nullptr, 2); }, removeMessage, kIndexType);
  expectError([&] { s->setSize(nullptr, -1, false); }, "Invalid sequence size passed to sequence setSize method",
              "IllegalArgumentException");
  expectError([&] { s->setCapacity(-1); }, "Invalid sequence size passed to sequence setCapacity method",
              "IllegalArgumentException");
  EXPECT_EQ(contents(*s), std::vector<int64_t>({10, 11}));
  insert(*s, 12, 2);  // index size appends
  s->set(0, ZavuvivivuValue::fromInt(9), nullptr, false);
  EXPECT_EQ(s->lookup(2)->i, 12);
  EXPECT_EQ(contents(*s), std::vector<int64_t>({9, 11, 12}));
}

TEST(ZavuvivivuSequence, CapacityGrowsThrough7And15And31) {
  Unowned s;
  EXPECT_EQ(s->buffer().mask(), 0u) << "a new sequence has no table";
  std::vector<uint64_t> capacities;
  for (int64_t v = 0; v < 16; ++v) {
    append(*s, v);
    // Entry i is the capacity after i + 1 appends. A table of 8 slots takes 7 elements, so the 8th
    // append moves to 16 slots and the 16th to 32.
    capacities.push_back(s->buffer().mask());
  }
  EXPECT_EQ(capacities[0], 7u);
  EXPECT_EQ(capacities[6], 7u);
  EXPECT_EQ(capacities[7], 15u) << "the 8th element";
  EXPECT_EQ(capacities[14], 15u);
  EXPECT_EQ(capacities[15], 31u) << "the 16th element";
}

TEST(ZavuvivivuSequence, SetSizeGrowsToOneMoreThanTheSize) {
  Unowned sized;
  // Given 7, setSize asks for room for 8 and so gets 16 slots, where the seven appends below stay
  // at 8 slots.
  sized->setSize(nullptr, 7, false);
  EXPECT_EQ(sized->buffer().mask(), 15u);
  EXPECT_EQ(contents(*sized), std::vector<int64_t>(7, 0)) << "integers default to 0";
  Unowned appended;
  for (int64_t v = 0; v < 7; ++v) append(*appended, v);
  EXPECT_EQ(appended->buffer().mask(), 7u);

  sized->setSize(nullptr, 2, false);
  EXPECT_EQ(sized->size(), 2u);
  EXPECT_EQ(sized->buffer().mask(), 7u) << "a pool table trims when the size falls to half";
  sized->setSize(nullptr, 0, false);
  EXPECT_EQ(sized->buffer().mask(), 0u) << "setSize(0) releases a pool table";
}

TEST(ZavuvivivuSequence, SetSizeOfStringsAppendsEmptyStrings) {
  MThread instance(nullptr, nullptr, false);
  ZavuvivivuSequence* s = make(&instance, ZavuvivivuType::seqStringType);
  s->setSize(&instance, 3, false);
  ASSERT_EQ(s->size(), 3u);
  // New string slots get a real empty string and not null, unlike the slots the factory makes when
  // given a count.
  for (uint64_t i = 0; i < 3; ++i) {
    ASSERT_NE((*s)[i].o, nullptr);
    EXPECT_STREQ(static_cast<ZavuvivivuString*>((*s)[i].o)->v_getText(), "");
  }
}

TEST(ZavuvivivuSequence, PoolTablesTrimAndPileTablesStay) {
  MThread instance(nullptr, nullptr, false);
  Unowned pooled;
  ZavuvivivuSequence* piled = make(&instance);
  ASSERT_EQ(pooled->getPile(), nullptr);
  ASSERT_NE(piled->getPile(), nullptr);
  // 20 elements need 32 slots in both. Going down to 8 elements halves the pool table but no more,
  // because 8 slots would hold only 7.
  for (ZavuvivivuSequence* s : {pooled.s, piled}) {
    for (int64_t v = 0; v < 20; ++v) append(*s, v);
    ASSERT_EQ(s->buffer().mask(), 31u);
    while (s->size() > 8) s->remove(nullptr, 0);
  }
  EXPECT_EQ(pooled->buffer().mask(), 15u) << "8 of 31 left: trimmed to 15";
  EXPECT_EQ(piled->buffer().mask(), 31u);
  while (pooled->size() > 0) pooled->remove(nullptr, 0);
  while (piled->size() > 0) piled->remove(nullptr, 0);
  EXPECT_EQ(pooled->buffer().mask(), 0u) << "removing the last element releases the table";
  EXPECT_EQ(piled->buffer().mask(), 31u);
  piled->clear();
  EXPECT_EQ(piled->size(), 0u);
}

TEST(ZavuvivivuSequence, InsertAtEitherEndOfAFullBuffer) {
  Unowned s;
  for (int64_t v = 1; v <= 7; ++v) append(*s, v);
  ASSERT_EQ(s->buffer().mask(), 7u);
  insert(*s, 0, 0);
  EXPECT_EQ(s->buffer().mask(), 15u);
  insert(*s, 8, static_cast<long>(s->size()));
  EXPECT_EQ(contents(*s), std::vector<int64_t>({0, 1, 2, 3, 4, 5, 6, 7, 8}));
}

TEST(ZavuvivivuSequence, WrappedElementsStayInLogicalOrder) {
  Unowned s;
  for (int64_t v = 0; v < 7; ++v) append(*s, v);
  // The first seven values fill slots 0 to 6, and five removals leave 5 and 6 behind. Value 7 then
  // goes into slot 7, and 8, 9 and 10 into slots 0, 1 and 2, so the six elements lie in two runs.
  for (int i = 0; i < 5; ++i) s->remove(nullptr, 0);  // head moves to slot 5
  for (int64_t v = 7; v < 11; ++v) append(*s, v);     // tail wraps
  ASSERT_EQ(s->buffer().mask(), 7u);
  EXPECT_EQ(contents(*s), std::vector<int64_t>({5, 6, 7, 8, 9, 10}));
  insert(*s, 100, 4);
  s->remove(nullptr, 1);
  EXPECT_EQ(contents(*s), std::vector<int64_t>({5, 7, 8, 100, 9, 10}));
  EXPECT_EQ(s->lookup(3)->i, 100);
}

TEST(ZavuvivivuSequence, AppendingASequenceToItselfDoublesIt) {
  Unowned s;
  for (int64_t v = 1; v <= 5; ++v) append(*s, v);
  // Source and target are one object: the count must be fixed before copying, or the loop would
  // chase its own end, and ten elements outgrow the 8 slots while the old ones are still needed as
  // source.
  s->appendSequence(nullptr, *s);
  EXPECT_EQ(contents(*s), std::vector<int64_t>({1, 2, 3, 4, 5, 1, 2, 3, 4, 5}));
  Unowned other;
  other->appendSequence(nullptr, *s);
  EXPECT_EQ(contents(*other), contents(*s));
}

TEST(ZavuvivivuSequence, ReverseAndSort) {
  Unowned s;
  for (int64_t v : {3, 1, 2, 5}) append(*s, v);
  s->reverse(nullptr);
  EXPECT_EQ(contents(*s), std::vector<int64_t>({5, 2, 1, 3}));
  s->sort(nullptr);
  EXPECT_EQ(contents(*s), std::vector<int64_t>({1, 2, 3, 5}));
}

TEST(ZavuvivivuSequence, SetCapacityReservesAndGivesBackRoom) {
  Unowned s;
  // 100 is rounded up to 127 elements in 128 slots without changing the size. setCapacity(0) later
  // does not cut elements: the two stay and the table falls to 8 slots.
  s->setCapacity(100);
  EXPECT_EQ(s->buffer().mask(), 127u);
  EXPECT_EQ(s->size(), 0u);
  append(*s, 1);
  append(*s, 2);
  s->setCapacity(0);
  EXPECT_EQ(s->buffer().mask(), 7u) << "far below the capacity: only what the elements need";
  EXPECT_EQ(contents(*s), std::vector<int64_t>({1, 2}));
}

// Growth beyond 2^61 - 1 slots, or beyond what the machine can hold at all,
// is refused with MemoryAllocationException instead of ending the process,
// and the sequence stays as it was.
TEST(ZavuvivivuSequence, ImpossibleSizesAreRefusedWithoutChange) {
  Unowned s;
  append(*s, 7);
  // The first two values exceed the slot limit. The last two are below it, but at 8 bytes a slot
  // even 2^50 elements ask for 2^53 bytes, so there the memory request itself has to be refused.
  for (long n : {LONG_MAX, long{1} << 61, long{1} << 58, long{1} << 50}) {
    expectError([&] { s->setSize(nullptr, n, false); }, kTooLarge, "MemoryAllocationException");
    expectError([&] { s->setSize(nullptr, n, true); }, kTooLarge, "MemoryAllocationException");
    expectError([&] { s->setCapacity(n); }, kTooLarge, "MemoryAllocationException");
  }
  EXPECT_EQ(s->buffer().mask(), 7u);
  EXPECT_EQ(contents(*s), std::vector<int64_t>({7}));
}

TEST(ZavuvivivuSequence, FactoryMakesZeroedSlots) {
  MThread instance(nullptr, nullptr, false);
  // The slots count as elements although they hold null, so code that uses this form must fill or
  // test them before dereferencing.
  ZavuvivivuSequence* s = ZavuvivivuSequence::factory(ZavuvivivuType::seqStringType,
                                                      MThread::getCorrObjConsArgs(&instance), 20, true);
  ASSERT_EQ(s->size(), 20u);
  EXPECT_EQ(s->buffer().mask(), 31u);
  for (uint64_t i = 0; i < 20; ++i) EXPECT_EQ((*s)[i].o, nullptr);
}

// The factory takes just the room the count needs: 7 gives 8 slots, whereas setSize(7) gives 16.
TEST(ZavuvivivuSequence, FactoryCapacityFollowsTheCount) {
  // Table: count asked for, capacity expected (0: no table at all).
  const struct {
    uint64_t count, mask;
  } cases[] = {{0, 0}, {1, 7}, {7, 7}, {8, 15}, {16, 31}};
  for (const auto& c : cases) {
    ZavuvivivuSequence* s = ZavuvivivuSequence::factory(integers(), ZavuvivivuObjectBase::nullArgs, c.count, true);
    EXPECT_EQ(s->size(), c.count);
    EXPECT_EQ(s->buffer().mask(), c.mask) << "count " << c.count;
    EXPECT_EQ(s->buffer().table() == nullptr, c.mask == 0);
    s->del(nullptr);
  }
}

// A sequence outside a pile counts its own bytes and its table on its owner
// while it lives; clear gives the table and its count back. A pile sequence
// counts nothing and keeps its table for reuse.
TEST(ZavuvivivuSequence, OwnerCountsObjectAndTableUntilClearAndDeletion) {
  for (bool persistentOwner : {false, true}) {
    MThread instance(nullptr, nullptr, persistentOwner);
    const long before = instance.sizeTotal();
    ZavuvivivuSequence* s = make(&instance);
    const bool inPile = s->getPile() != nullptr;
    ASSERT_EQ(inPile, !persistentOwner);
    // Outside a pile the object's own bytes are counted as sizeof(PersistentSequence), the class
    // made for a persistent owner; in a pile they count 0.
    const long own = inPile ? 0 : static_cast<long>(sizeof(PersistentSequence));
    EXPECT_EQ(instance.sizeTotal() - before, own);
    for (int64_t v = 0; v < 3; ++v) append(*s, v);
    // Three elements need one table of 8 slots, which is 8 * 8 = 64 bytes.
    EXPECT_EQ(instance.sizeTotal() - before, own + (inPile ? 0 : 64));
    s->clear();
    EXPECT_EQ(s->size(), 0u);
    EXPECT_EQ(s->buffer().mask(), inPile ? 7u : 0u);
    EXPECT_EQ(instance.sizeTotal() - before, own);
    append(*s, 4);
    EXPECT_EQ((*s)[0].i, 4) << "usable again after clear";
    append(*s, 5);
    instance.gc(true);  // nothing holds the sequence: its owner frees it
    EXPECT_EQ(instance.sizeTotal(), before) << "deletion gives back what the sequence counted";
  }
}

TEST(ZavuvivivuSequence, CopyOfAWrappedSequenceStartsAtSlotZero) {
  Unowned s;
  for (int64_t v = 0; v < 7; ++v) append(*s, v);
  for (int i = 0; i < 4; ++i) s->remove(nullptr, 0);
  // Four removals leave 4, 5 and 6 in slots 4 to 6; then 7 goes to slot 7, 8 to slot 0 and 9 to
  // slot 1, so head is 4 and tail is 2.
  for (int64_t v = 7; v < 10; ++v) append(*s, v);
  ASSERT_GT(s->buffer().head(), s->buffer().tail()) << "the source wraps";
  EXPECT_EQ(s->lookup(static_cast<long>(s->size()) - 1)->i, 9);
  auto* copy = static_cast<ZavuvivivuSequence*>(s->copyAcyclic(ZavuvivivuObjectBase::nullArgs));
  EXPECT_EQ(copy->buffer().head(), 0u);
  EXPECT_EQ(copy->buffer().tail(), 6u);
  EXPECT_EQ(contents(*copy), std::vector<int64_t>({4, 5, 6, 7, 8, 9}));
  copy->del(nullptr);
}

// Sequences of any can hold themselves; one deepSetTime call enters each
// of them once, so the walk ends on every cycle.
TEST(ZavuvivivuSequence, DeepSetTimeEndsOnSequencesThatHoldThemselves) {
  MThread instance(nullptr, nullptr, false);
  ZavuvivivuSequence* a = make(&instance, ZavuvivivuType::seqAnyType);
  ZavuvivivuSequence* b = make(&instance, ZavuvivivuType::seqAnyType);
  // Each sequence holds both itself and the other, which gives two self loops and a cycle between
  // them. A walk without a record of what it has entered would recurse without end.
  a->append(ZavuvivivuValue::fromObject(a), &instance);
  a->append(ZavuvivivuValue::fromObject(b), &instance);
  b->append(ZavuvivivuValue::fromObject(a), &instance);
  b->append(ZavuvivivuValue::fromObject(b), &instance);
  EXPECT_NO_THROW(a->deepSetTime(5.0));
  EXPECT_NO_THROW(b->deepSetTime(6.0)) << "a second call starts with nothing entered";
}

// Sequences in a pile, on the owner's list (persistent owner) and without
// owner behave alike; pool tables are counted on the owner.
struct Placement {
  const char* name;
  bool hasOwner;
  bool persistentOwner;
};

// Runs its test once for each Placement listed in the instantiation below.
class SequenceModel : public testing::TestWithParam<Placement> {};

TEST_P(SequenceModel, RandomInsertAndRemoveMatchDeque) {
  MThread instance(nullptr, nullptr, GetParam().persistentOwner);
  MThread* owner = GetParam().hasOwner ? &instance : nullptr;
  ZavuvivivuSequence* s = make(owner);
  const bool inPile = s->getPile() != nullptr;
  EXPECT_EQ(inPile, GetParam().hasOwner && !GetParam().persistentOwner);
  EXPECT_EQ(s->asPersistentSequence() != nullptr, GetParam().persistentOwner);
  // Taken after make, so the object's own bytes are left out and only the table is compared at the
  // end.
  const long sizeBefore = instance.sizeTotal();

  std::deque<int64_t> model;
  std::mt19937_64 random(99);
  for (int step = 0; step < 8000; ++step) {
    // Blocks of 1000 steps alternate between adding about 7 times in 10 and 3 times in 10, so the
    // sequence both grows and shrinks. An empty model forces an add, which keeps the modulo in the
    // removal branch from dividing by zero.
    bool add = model.empty() || random() % 10 < ((step / 1000) % 2 == 0 ? 7u : 3u);
    if (add) {
      long index = static_cast<long>(random() % (model.size() + 1));
      int64_t value = static_cast<int64_t>(random());
      s->insert(owner, ZavuvivivuValue::fromInt(value), index);
      model.insert(model.begin() + index, value);
    } else {
      long index = static_cast<long>(random() % model.size());
      s->remove(owner, index);
      model.erase(model.begin() + index);
    }
    ASSERT_EQ(s->size(), model.size());
  }
  EXPECT_EQ(contents(*s), std::vector<int64_t>(model.begin(), model.end()));
  if (GetParam().hasOwner) {
    long counted = instance.sizeTotal() - sizeBefore;
    EXPECT_EQ(counted, inPile ? 0 : static_cast<long>((s->buffer().mask() + 1) * 8));
  }
  if (owner == nullptr) s->del(nullptr);
}

// The text the lambda returns becomes part of the test name, so each Placement name must be unique
// and made of letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(Placements, SequenceModel,
                         testing::Values(Placement{"InPile", true, false}, Placement{"OnOwnerList", true, true},
                                         Placement{"WithoutOwner", false, false}),
                         [](const testing::TestParamInfo<Placement>& info) { return info.param.name; });

// A pile sequence survives a collection as a copy with its own table; a
// sequence of sequences keeps its inner sequences alive.
TEST(ZavuvivivuSequence, CollectionKeepsReachableSequencesAndTheirElements) {
  MThread instance(nullptr, nullptr, false);
  ZavuvivivuType* outerType;
  {
    NameStore::Locker lock;
    outerType = ZavuvivivuSequenceType::getSequenceType(integers(), nullptr);  // sequence<sequence<integer> >
  }
  ZavuvivivuSequence* inner = make(&instance);
  for (int64_t v = 0; v < 10; ++v) append(*inner, v);
  ZavuvivivuSequence* outer = make(&instance, outerType);
  // The same inner sequence is stored twice, so the collector must keep it one object and not copy
  // it once per reference.
  outer->append(ZavuvivivuValue::fromObject(inner), &instance);
  outer->append(ZavuvivivuValue::fromObject(inner), &instance);
  // Makes outer a root. A collection may move the objects, so outer and inner must not be used
  // afterwards; the test goes through variable(slot) instead.
  unsigned slot = instance.addVariable(outer->getType(), &ZavuvivivuSequenceType::normalMarkFunction,
                                       ZavuvivivuValue::fromObject(outer));
  make(&instance);  // garbage
  instance.gc(true);
  instance.gc(true);  // the second collection promotes to the object list
  auto* kept = static_cast<ZavuvivivuSequence*>(instance.variable(slot).o);
  ASSERT_EQ(kept->size(), 2u);
  auto* first = static_cast<ZavuvivivuSequence*>((*kept)[0].o);
  EXPECT_EQ(first, (*kept)[1].o) << "one shared inner sequence";
  EXPECT_EQ(contents(*first), std::vector<int64_t>({0, 1, 2, 3, 4, 5, 6, 7, 8, 9}));
}

TEST(ZavuvivivuSequence, GraphCopyHasItsOwnElements) {
  MThread instance(nullptr, nullptr, false);
  ZavuvivivuSequence* s = make(&instance);
  for (int64_t v = 0; v < 9; ++v) append(*s, v);
  auto* copy = static_cast<ZavuvivivuSequence*>(s->copyGraph(MThread::getCorrObjConsArgs(&instance)));
  ASSERT_NE(copy, s);
  // Changing the source after copying shows whether the two share a table; the copy must still
  // start with 0.
  s->set(0, ZavuvivivuValue::fromInt(42), nullptr, false);
  EXPECT_EQ(contents(*copy), std::vector<int64_t>({0, 1, 2, 3, 4, 5, 6, 7, 8}));
  EXPECT_EQ(copy->buffer().mask(), 15u);
}

TEST(ZavuvivivuSequence, MemoryProfileCountsObjectAndTable) {
  Unowned s;
  for (int64_t v = 0; v < 3; ++v) append(*s, v);
  memprofiler::ObjectCounter counter;
  s->estimateSizeCount(counter);
  s->endWalk();
  EXPECT_EQ(counter.count("sequence<integer>"), 1u);
  // Three elements sit in 8 slots of 8 bytes, hence 64 on top of the object, which without an
  // owner is the plain class.
  EXPECT_EQ(counter.bytes("sequence<integer>"), sizeof(ZavuvivivuSequence) + 64);
}

}  // namespace
}  // namespace com::veloq::zavuvivivu
