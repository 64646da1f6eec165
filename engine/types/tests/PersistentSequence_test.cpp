/*
 * Checks that the rows a persistent sequence leaves in the store match the sequence after changes,
 * snapshots, destruction and recovery. A test makes a sequence owned by a fixture instance,
 * changes it, takes a snapshot naming that instance, then reads the rows back by object id. The
 * store is shared by all tests and keeps its rows between them, so the fresh ids each instance
 * takes keep the tests apart. Recovery tests go the other way: object rows are read into a
 * recoverer first, and a second phase fills in the elements.
 */
#include "types/PersistentSequence.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "execution/Context.h"
#include "execution/MThread.h"
#include "execution/MThreadRecoverer.h"
#include "runtime/PersistenceException.h"
#include "testsupport/SnapshotStore.h"
#include "types/ZavuvivivuSequenceType.h"
#include "types/ZavuvivivuString.h"

namespace com::veloq::zavuvivivu {
namespace {

using testsupport::SnapshotStore;

const char kObjects[] = "sequence<integer>";
const char kContents[] = "sequence<integer>:Contents";

// One store for the whole program: the type objects open their tables once.
SnapshotStore* store() {
  // The initialiser runs on the first call only, and the store is never deleted, so it outlives
  // every test.
  static SnapshotStore* theStore = [] {
    auto* s = new SnapshotStore;
    ZavuvivivuType::seqIntegerType->initPersistenceSchema();
    ZavuvivivuType::seqStringType->initPersistenceSchema();
    return s;
  }();
  return theStore;
}

// A persistent monitor instance with its own persistent id.
struct Instance {
  // fetch_add returns the value before the increment, so no two instances share an id.
  Instance() { instance.setObjId(Context::nextObjId.fetch_add(1)); }
  MThread instance{nullptr, nullptr, true};
};

// Takes the persistent view of what the factory returns without checking it; the first test
// asserts that it is not null.
PersistentSequence* make(MThread* owner, ZavuvivivuType* type = ZavuvivivuType::seqIntegerType) {
  ZavuvivivuSequence* s = ZavuvivivuSequence::factory(type, MThread::getCorrObjConsArgs(owner), 0, false);
  return s->asPersistentSequence();
}

void append(ZavuvivivuSequence& s, MThread* owner, int64_t v) { s.append(ZavuvivivuValue::fromInt(v), owner); }

// Reads the integer member of each value, so it suits integer sequences only.
std::vector<int64_t> contents(const ZavuvivivuSequence& s) {
  std::vector<int64_t> out;
  for (uint64_t i = 0; i < s.size(); ++i) out.push_back(s[i].i);
  return out;
}

// The stored contents rows of one sequence: index to value.
std::map<int64_t, int64_t> storedRows(uint64_t objId) {
  std::map<int64_t, int64_t> out;
  for (auto& row : store()->rows(kContents)) {
    // Columns are object id, index and value. The index is read as signed because insertion at the
    // front can take it below zero.
    if (row[0].u == objId) out[row[1].i] = row[2].i;
  }
  return out;
}

bool hasObjectRow(uint64_t instanceId, uint64_t objId) {
  for (auto& row : store()->rows(kObjects)) {
    if (row[0].u == instanceId && row[1].u == objId) return true;
  }
  return false;
}

std::map<int64_t, int64_t> rowsOf(std::vector<std::pair<int64_t, int64_t>> rows) { return {rows.begin(), rows.end()}; }

// All three are stored indexes, not positions: position i lives under first + i. The clean range
// is half-open, so {1, 1, 3} means that the elements under 1 and 2 match their rows.
struct Ranges {
  int64_t first, cleanLow, cleanHigh;
};
Ranges rangesOf(const PersistentSequence& s) { return {s.firstIndex(), s.cleanLow(), s.cleanHigh()}; }
bool operator==(const Ranges& a, const Ranges& b) {
  return a.first == b.first && a.cleanLow == b.cleanLow && a.cleanHigh == b.cleanHigh;
}
// GoogleTest finds this by argument-dependent lookup and prints the fields when a comparison
// fails.
void PrintTo(const Ranges& r, std::ostream* out) {
  *out << "firstIndex " << r.first << ", clean [" << r.cleanLow << ", " << r.cleanHigh << ")";
}

class PersistentSequenceTest : public testing::Test {
 protected:
  void SetUp() override { store(); }
  // Returns the number of row changes made, counting deletions as well as writes.
  size_t snapshot() { return store()->snapshot({&owner.instance}); }
  Instance owner;
  MThread* thread() { return &owner.instance; }

  // The id of a sequence<integer> stored as 11, 12, 13 under indexes 1 to 3
  // (its first element, 10, removed after a snapshot).
  uint64_t storedFromIndexOne() {
    PersistentSequence* s = make(thread());
    for (int64_t v : {10, 11, 12, 13}) append(*s, thread(), v);
    snapshot();
    // The row of index 0 is already stored here, so the next snapshot has to delete it; the other
    // three keep their indexes.
    s->remove(thread(), 0);
    snapshot();
    return s->getObjId();
  }

  // Reads type's stored objects into recoverer, as the owner's, recovered
  // as instance, up to the phase that fills them.
  void recoverObjectsOf(ZavuvivivuSequenceType* type, Instance& instance, MThreadRecoverer& recoverer) {
    // Object rows name their owner by instance id, so the new instance takes the stored owner's
    // id. Callers run recoverPhase2 themselves, as one of them expects it to throw.
    instance.instance.setObjId(thread()->getObjId());
    recoverer.addInstance(thread()->getObjId(), &instance.instance);
    type->recoverObjectsImpl(recoverer);
    recoverer.phase2Objects();
  }
};

TEST_F(PersistentSequenceTest, NewSequenceWritesItsObjectRowAndElementRows) {
  PersistentSequence* s = make(thread());
  ASSERT_NE(s, nullptr);
  EXPECT_TRUE(s->isDirty());
  for (int64_t v : {10, 11, 12}) append(*s, thread(), v);
  snapshot();
  EXPECT_TRUE(hasObjectRow(thread()->getObjId(), s->getObjId()));
  EXPECT_EQ(storedRows(s->getObjId()), rowsOf({{0, 10}, {1, 11}, {2, 12}}));
  EXPECT_FALSE(s->isDirty());
  EXPECT_EQ(rangesOf(*s), (Ranges{0, 0, 3}));
}

TEST_F(PersistentSequenceTest, FrontRemovalDeletesOneRowAndMovesFirstIndex) {
  PersistentSequence* s = make(thread());
  for (int64_t v : {10, 11, 12}) append(*s, thread(), v);
  snapshot();
  s->remove(thread(), 0);
  // The remaining elements keep indexes 1 and 2, so a front removal rewrites none of their rows.
  EXPECT_EQ(rangesOf(*s), (Ranges{1, 1, 3}));
  EXPECT_EQ(snapshot(), 1u) << "only the row of index 0 is deleted";
  EXPECT_EQ(storedRows(s->getObjId()), rowsOf({{1, 11}, {2, 12}}));
  s->insert(thread(), ZavuvivivuValue::fromInt(9), 0);
  EXPECT_EQ(s->firstIndex(), 0);
  s->insert(thread(), ZavuvivivuValue::fromInt(8), 0);
  EXPECT_EQ(s->firstIndex(), -1) << "stored indexes may be negative";
  snapshot();
  EXPECT_EQ(storedRows(s->getObjId()), rowsOf({{-1, 8}, {0, 9}, {1, 11}, {2, 12}}));
}

TEST_F(PersistentSequenceTest, SetInsideTheCleanRangeQueuesOneRowAndAtItsEndShrinksIt) {
  PersistentSequence* s = make(thread());
  for (int64_t v = 0; v < 6; ++v) append(*s, thread(), v);
  snapshot();
  s->set(2, ZavuvivivuValue::fromInt(20), thread(), false);
  EXPECT_EQ(rangesOf(*s), (Ranges{0, 0, 6})) << "strictly inside: queued, the range stays";
  // Index 5 is the last of the clean range [0, 6), so its end drops to 5 and nothing is queued.
  // Setting index 0 likewise raises the start to 1. The snapshot then writes 0 and 5 for lying
  // outside the range and 2 from the queue, three rows in all.
  s->set(5, ZavuvivivuValue::fromInt(50), thread(), false);
  EXPECT_EQ(rangesOf(*s), (Ranges{0, 0, 5})) << "the last clean element shrinks the range";
  s->set(0, ZavuvivivuValue::fromInt(-1), thread(), false);
  EXPECT_EQ(rangesOf(*s), (Ranges{0, 1, 5}));
  EXPECT_EQ(snapshot(), 3u);
  EXPECT_EQ(storedRows(s->getObjId()), rowsOf({{0, -1}, {1, 1}, {2, 20}, {3, 3}, {4, 4}, {5, 50}}));
}

TEST_F(PersistentSequenceTest, ClearThenTwoAppendsRewritesFromZero) {
  PersistentSequence* s = make(thread());
  for (int64_t v = 0; v < 5; ++v) append(*s, thread(), v);
  s->remove(thread(), 0);
  snapshot();
  ASSERT_EQ(storedRows(s->getObjId()).size(), 4u);
  s->clear();
  append(*s, thread(), 7);
  append(*s, thread(), 8);
  snapshot();
  // Four rows were stored before the clear. Comparing the whole map shows that the surplus ones
  // are gone, not just that 7 and 8 were written.
  EXPECT_EQ(storedRows(s->getObjId()), rowsOf({{0, 7}, {1, 8}}));
}

TEST_F(PersistentSequenceTest, ShrinkThenGrowWritesDefaults) {
  PersistentSequence* s = make(thread());
  for (int64_t v = 1; v <= 10; ++v) append(*s, thread(), v);
  snapshot();
  // No snapshot falls between the two calls, so the store still holds 3 to 10 under indexes 2 to
  // 9. The size ends where it began, yet those eight rows must be overwritten with zeros.
  s->setSize(thread(), 2, false);
  s->setSize(thread(), 10, false);
  snapshot();
  std::map<int64_t, int64_t> expected{{0, 1}, {1, 2}};
  for (int64_t i = 2; i < 10; ++i) expected[i] = 0;
  EXPECT_EQ(storedRows(s->getObjId()), expected);
}

TEST_F(PersistentSequenceTest, InsertAtTheEndAndMiddleChangesAreWritten) {
  PersistentSequence* s = make(thread());
  for (int64_t v = 0; v < 6; ++v) append(*s, thread(), v);
  snapshot();
  s->insert(thread(), ZavuvivivuValue::fromInt(60), 6);
  s->insert(thread(), ZavuvivivuValue::fromInt(40), 4);  // back half moves
  s->insert(thread(), ZavuvivivuValue::fromInt(10), 1);  // front half moves
  s->reverse(thread());
  s->sort(thread());
  snapshot();
  std::map<int64_t, int64_t> expected;
  std::vector<int64_t> now = contents(*s);
  // The first index depends on which half each insertion moved, so the expected keys are derived
  // from it instead of being written out.
  for (size_t i = 0; i < now.size(); ++i) expected[s->firstIndex() + static_cast<int64_t>(i)] = now[i];
  EXPECT_EQ(storedRows(s->getObjId()), expected);
}

TEST_F(PersistentSequenceTest, DestructionDeletesObjectRowAndStoredRows) {
  uint64_t id;
  uint64_t instanceId;
  {
    Instance other;
    instanceId = other.instance.getObjId();
    PersistentSequence* s = make(&other.instance);
    // The id is copied because the sequence no longer exists when the rows are checked.
    id = s->getObjId();
    for (int64_t v = 0; v < 4; ++v) append(*s, &other.instance, v);
    store()->snapshot({&other.instance});
    ASSERT_TRUE(hasObjectRow(instanceId, id));
    ASSERT_EQ(storedRows(id).size(), 4u);
  }  // the instance frees the sequence
  // The owner is gone, so no instance is listed; the deletions left by the destruction are still
  // carried out.
  store()->snapshot({});
  EXPECT_TRUE(storedRows(id).empty());
}

// Random changes between snapshots: after every snapshot the stored rows
// equal the sequence, and between snapshots the clean range holds stored
// values.
TEST_F(PersistentSequenceTest, StoredRowsAlwaysFollowRandomChanges) {
  PersistentSequence* s = make(thread());
  // The fixed seed makes a failure repeat at the same step.
  std::mt19937_64 random(5);
  int64_t next = 1;
  for (int step = 0; step < 4000; ++step) {
    unsigned what = static_cast<unsigned>(random() % 10);
    // An empty sequence always gets an insertion, since the other branches take a remainder by its
    // size. Half of the draws insert and three in ten remove, so the sequence tends to grow.
    if (s->size() == 0 || what < 5) {
      s->insert(thread(), ZavuvivivuValue::fromInt(next++), static_cast<long>(random() % (s->size() + 1)));
    } else if (what < 8) {
      s->remove(thread(), static_cast<long>(random() % s->size()));
    } else {
      s->set(static_cast<long>(random() % s->size()), ZavuvivivuValue::fromInt(next++), thread(), false);
    }
    // The clean range must stay ordered and inside the covered indexes: first <= cleanLow <=
    // cleanHigh <= first + size.
    ASSERT_LE(s->firstIndex(), s->cleanLow()) << step;
    ASSERT_LE(s->cleanLow(), s->cleanHigh()) << step;
    ASSERT_LE(s->cleanHigh(), s->firstIndex() + static_cast<int64_t>(s->size())) << step;
    // About one step in fifty takes a snapshot, so many changes of different kinds pile up before
    // each comparison.
    if (random() % 50 == 0) {
      snapshot();
      std::map<int64_t, int64_t> expected;
      for (uint64_t i = 0; i < s->size(); ++i) expected[s->firstIndex() + static_cast<int64_t>(i)] = (*s)[i].i;
      ASSERT_EQ(storedRows(s->getObjId()), expected) << step;
    }
  }
}

// Recovery rebuilds each sequence of an instance being recovered from the
// stored rows; it starts clean.
TEST_F(PersistentSequenceTest, RecoveryRebuildsSequencesClean) {
  const uint64_t id = storedFromIndexOne();
  Instance recovered;
  MThreadRecoverer recoverer;
  auto* type = static_cast<ZavuvivivuSequenceType*>(ZavuvivivuType::seqIntegerType);
  recoverObjectsOf(type, recovered, recoverer);
  type->recoverPhase2(recoverer);
  auto* back = dynamic_cast<PersistentSequence*>(recoverer.find(id));
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(back->getOwner(), &recovered.instance);
  EXPECT_EQ(contents(*back), std::vector<int64_t>({11, 12, 13}));
  // Rows 1 to 3 give a first index of 1 and an exclusive end of 4; recovery keeps stored indexes
  // and does not renumber from zero.
  EXPECT_EQ(rangesOf(*back), (Ranges{1, 1, 4}));
  EXPECT_EQ(back->storedLow(), 1);
  EXPECT_EQ(back->storedHigh(), 4);
  EXPECT_FALSE(back->isDirty()) << "recovery writes nothing";
  EXPECT_EQ(store()->snapshot({&recovered.instance}), 0u);
}

// Every snapshot writes the row of each index a sequence covers: a lost
// middle row is damage, refused before the sequence is sized, not an
// element made up.
TEST_F(PersistentSequenceTest, RecoveryRefusesASequenceWithoutTheRowOfAnIndex) {
  const uint64_t id = storedFromIndexOne();
  auto* type = static_cast<ZavuvivivuSequenceType*>(ZavuvivivuType::seqIntegerType);
  {
    persistence::ObjectIndexHeader lost(id, 2);
    type->contentsTable()->removeRow(lost);
    // The removal reaches the store only with a snapshot, and it needs no instance. Rows 1 and 3
    // remain.
    store()->snapshot({});
  }

  Instance recovered;
  MThreadRecoverer recoverer;
  recoverObjectsOf(type, recovered, recoverer);
  try {
    type->recoverPhase2(recoverer);
    ADD_FAILURE() << "a sequence with a missing row was recovered";
  } catch (const persistence::PersistenceException& e) {
    // Indexes 1 to 3 span three elements but only two rows are found, and that mismatch is what
    // gives the damage away.
    EXPECT_EQ(std::string(e.what()), "The sequence<integer> " + std::to_string(id) +
                                         " has 2 element rows under indexes 1 to 3, not one for each (a damaged row)");
  }
}

TEST_F(PersistentSequenceTest, RecoveryOfStringsAndSkippedInstances) {
  PersistentSequence* s = make(thread(), ZavuvivivuType::seqStringType);
  for (const char* text : {"a", "bb"}) {
    s->append(ZavuvivivuValue::fromObject(ZavuvivivuString::create(text, MThread::getCorrObjConsArgs(thread()), false)),
              thread());
  }
  snapshot();
  auto* type = static_cast<ZavuvivivuSequenceType*>(ZavuvivivuType::seqStringType);
  {
    MThreadRecoverer nobody;  // no instance being recovered: every row skipped
    type->recoverObjectsImpl(nobody);
    EXPECT_EQ(nobody.find(s->getObjId()), nullptr);
  }
  Instance recovered;
  MThreadRecoverer recoverer;
  // The recovered instance keeps its own id here; the key passed in is what ties the stored rows
  // to it.
  recoverer.addInstance(thread()->getObjId(), &recovered.instance);
  type->recoverObjectsImpl(recoverer);
  type->recoverPhase2(recoverer);
  auto* back = dynamic_cast<PersistentSequence*>(recoverer.find(s->getObjId()));
  ASSERT_NE(back, nullptr);
  ASSERT_EQ(back->size(), 2u);
  EXPECT_STREQ(static_cast<ZavuvivivuString*>((*back)[1].o)->v_getText(), "bb");
}

TEST_F(PersistentSequenceTest, MutatingRewritesOnlyWhileTheSlotHoldsTheExpectedValue) {
  PersistentSequence* s = make(thread());
  for (int64_t v = 0; v < 6; ++v) append(*s, thread(), v);
  snapshot();
  // Through the object model's hook, as the interpreter calls it.
  ZavuvivivuObjectBase* object = s;
  auto index = [](int64_t i) { return ZavuvivivuValue::fromInt(i); };
  // The third argument is the value the slot must still hold for the call to count. Slot 5 holds
  // 5, so 99 changes nothing, while 5 takes it out of the clean range.
  object->mutating(index(5), thread(), ZavuvivivuValue::fromInt(99));
  EXPECT_EQ(rangesOf(*s), (Ranges{0, 0, 6})) << "another value: nothing";
  object->mutating(index(5), thread(), ZavuvivivuValue::fromInt(5));
  EXPECT_EQ(rangesOf(*s), (Ranges{0, 0, 5}));
  // Index 6 equals the size and is the first one past the end; INT64_MIN checks the extreme
  // negative index.
  for (int64_t outside : std::vector<int64_t>{9, 6, -1, INT64_MIN}) {
    object->mutating(index(outside), thread(), std::nullopt);
    EXPECT_EQ(rangesOf(*s), (Ranges{0, 0, 5})) << "index " << outside << ": nothing";
  }
  // Without an expected value the call is unconditional. No element has changed, yet both rows are
  // written, because the hook only marks them.
  object->mutating(index(2), thread(), std::nullopt);
  EXPECT_EQ(snapshot(), 2u) << "rows 2 (queued) and 5 (outside the clean range)";
}

}  // namespace
}  // namespace com::veloq::zavuvivivu
