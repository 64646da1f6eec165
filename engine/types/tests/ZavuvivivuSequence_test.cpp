#include "types/ZavuvivivuSequence.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "execution/MThread.h"
#include "runtime/MethodRuntimeError.h"
#include "types/PersistentSequence.h"

namespace com::veloq::zavuvivivu {
namespace {

// The operations the sequence value supplies beyond the element storage are
// not used here.
#define SEQUENCE_TEST_STUBS                                                                            \
  ZavuvivivuObjectBase* copyAcyclic(const CorrObjBaseConstructorArgs&) override { return nullptr; } \
  void estimateSizeCount(memprofiler::ObjectCounter&) override {}                                     \
  ZavuvivivuObjectBase* copyForCC(GCState&) override { return nullptr; }

class TestSequence : public ZavuvivivuSequence {
 public:
  explicit TestSequence(const CorrObjBaseConstructorArgs& args) : ZavuvivivuSequence(nullptr, args) {}
  SEQUENCE_TEST_STUBS
};

class TestPersistentSequence : public PersistentSequence {
 public:
  // The first element inserted into the empty sequence takes the key below
  // firstKey: 1 makes keys of a filled sequence start at 0.
  explicit TestPersistentSequence(const CorrObjBaseConstructorArgs& args) : PersistentSequence(nullptr, args, 1) {}
  SEQUENCE_TEST_STUBS
  int registrations = 0;

 protected:
  void registerDirtyWithOwner(MThread*) override { ++registrations; }
};

template <typename Sequence>
Sequence* make(MThread* owner) {
  CorrObjBaseConstructorArgs args = MThread::getCorrObjConsArgs(owner);
  return new (args) Sequence(args);
}

std::vector<int64_t> contents(const ZavuvivivuSequence& s) {
  std::vector<int64_t> out;
  for (uint64_t i = 0; i < s.size(); ++i) out.push_back(s[i].i);
  return out;
}

void insert(ZavuvivivuSequence& s, MThread* thread, int64_t value, long index) {
  s.insert(thread, ZavuvivivuValue::fromInt(value), index);
}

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

const char kInsertMessage[] = "Out of bounds index passed to sequence insert method";
const char kRemoveMessage[] = "Out of bounds index passed to sequence remove method";
const char kIndexType[] = "IndexOutOfBoundsException";

TEST(MethodRuntimeError, CarriesMessageAndType) {
  MethodRuntimeError e("Division by zero", "ArithmeticException");
  EXPECT_STREQ(e.what(), "Division by zero");
  EXPECT_STREQ(e.getType(), "ArithmeticException");
}

TEST(ZavuvivivuSequence, BoundsErrorsLeaveTheSequenceUnchanged) {
  MThread instance(nullptr, nullptr, false);
  TestSequence* s = make<TestSequence>(&instance);
  expectError([&] { insert(*s, &instance, 1, 1); }, kInsertMessage, kIndexType);
  expectError([&] { insert(*s, &instance, 1, -1); }, kInsertMessage, kIndexType);
  expectError([&] { s->remove(&instance, 0); }, kRemoveMessage, kIndexType);
  EXPECT_EQ(s->buffer().mask(), 0u);
  insert(*s, &instance, 10, 0);
  EXPECT_EQ(s->buffer().mask(), 7u) << "the first element brings storage of eight slots";
  insert(*s, &instance, 11, 1);
  expectError([&] { insert(*s, &instance, 1, 3); }, kInsertMessage, kIndexType);
  expectError([&] { s->remove(&instance, 2); }, kRemoveMessage, kIndexType);
  expectError([&] { s->remove(&instance, -1); }, kRemoveMessage, kIndexType);
  EXPECT_EQ(contents(*s), std::vector<int64_t>({10, 11}));
}

TEST(ZavuvivivuSequence, GrowthBeyondLargestSizeFailsBeforeAnyChange) {
  MThread instance(nullptr, nullptr, false);
  TestSequence* s = make<TestSequence>(&instance);
  insert(*s, &instance, 7, 0);
  expectError([&] { s->buffer().grow(uint64_t{1} << 61, s->bufferContext()); },
              "Requested sequence larger than platform maximum size", "MemoryAllocationException");
  EXPECT_EQ(s->buffer().mask(), 7u);
  EXPECT_EQ(contents(*s), std::vector<int64_t>({7}));
}

// A sequence in its owner's pile, one on the owner's list (persistent owner)
// and one without owner behave alike; storage outside a pile is counted on
// the owner.
struct Placement {
  const char* name;
  bool hasOwner;
  bool persistentOwner;
};

class SequenceModel : public testing::TestWithParam<Placement> {};

TEST_P(SequenceModel, RandomInsertAndRemoveMatchDeque) {
  MThread instance(nullptr, nullptr, GetParam().persistentOwner);
  MThread* owner = GetParam().hasOwner ? &instance : nullptr;
  std::unique_ptr<TestSequence> unowned;
  TestSequence* s = make<TestSequence>(owner);
  if (owner == nullptr) unowned.reset(s);
  bool inPile = s->getPile() != nullptr;
  EXPECT_EQ(inPile, GetParam().hasOwner && !GetParam().persistentOwner);
  long sizeBefore = instance.sizeTotal();

  std::deque<int64_t> model;
  std::mt19937_64 random(99);
  for (int step = 0; step < 8000; ++step) {
    bool add = model.empty() || random() % 10 < ((step / 1000) % 2 == 0 ? 7u : 3u);
    if (add) {
      long index = static_cast<long>(random() % (model.size() + 1));
      int64_t value = static_cast<int64_t>(random());
      insert(*s, owner, value, index);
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
}

INSTANTIATE_TEST_SUITE_P(Placements, SequenceModel,
                         testing::Values(Placement{"InPile", true, false}, Placement{"OnOwnerList", true, true},
                                         Placement{"WithoutOwner", false, false}),
                         [](const testing::TestParamInfo<Placement>& info) { return info.param.name; });

TEST(ZavuvivivuSequence, ShrinksOnlyOutsideAPile) {
  MThread persistentInstance(nullptr, nullptr, true);
  MThread instance(nullptr, nullptr, false);
  TestSequence* listed = make<TestSequence>(&persistentInstance);
  TestSequence* piled = make<TestSequence>(&instance);
  ASSERT_EQ(listed->getPile(), nullptr);
  ASSERT_NE(piled->getPile(), nullptr);
  for (TestSequence* s : {listed, piled}) {
    for (int64_t v = 0; v < 40; ++v) insert(*s, nullptr, v, static_cast<long>(v));
    ASSERT_EQ(s->buffer().mask(), 63u);
    while (s->size() > 16) s->remove(nullptr, 0);
  }
  EXPECT_EQ(listed->buffer().mask(), 31u);
  EXPECT_EQ(piled->buffer().mask(), 63u);
  while (listed->size() > 0) listed->remove(nullptr, 0);
  while (piled->size() > 0) piled->remove(nullptr, 0);
  EXPECT_EQ(listed->buffer().mask(), 0u) << "the last removal releases the storage";
  EXPECT_EQ(piled->buffer().mask(), 63u);
}

// --- Persistent sequences ---

struct KeyState {
  int64_t firstKey, cleanLow, cleanHigh;
};

KeyState keysOf(const PersistentSequence& s) { return {s.firstKey(), s.cleanLow(), s.cleanHigh()}; }

bool operator==(const KeyState& a, const KeyState& b) {
  return a.firstKey == b.firstKey && a.cleanLow == b.cleanLow && a.cleanHigh == b.cleanHigh;
}

void PrintTo(const KeyState& k, std::ostream* out) {
  *out << "firstKey " << k.firstKey << ", clean [" << k.cleanLow << ", " << k.cleanHigh << ")";
}

TEST(PersistentSequence, KeyRangesOfTheWorkedExample) {
  MThread instance(nullptr, nullptr, true);
  auto* s = make<TestPersistentSequence>(&instance);
  for (int64_t v : {'a', 'b', 'c'}) insert(*s, &instance, v, static_cast<long>(s->size()));
  EXPECT_EQ(s->registrations, 1);
  s->rowsWritten();
  EXPECT_FALSE(s->isDirty());
  EXPECT_EQ(keysOf(*s), (KeyState{0, 0, 3}));

  s->remove(&instance, 0);
  EXPECT_EQ(keysOf(*s), (KeyState{1, 1, 3}));
  EXPECT_TRUE(s->isDirty());
  insert(*s, &instance, 'x', 0);
  EXPECT_EQ(keysOf(*s), (KeyState{0, 1, 3}));
  insert(*s, &instance, 'y', 2);  // [x, b, c]: index 2 lies in the second half
  EXPECT_EQ(keysOf(*s), (KeyState{0, 1, 2}));
  EXPECT_EQ(contents(*s), std::vector<int64_t>({'x', 'b', 'y', 'c'}));
  EXPECT_EQ(s->registrations, 2) << "reported dirty once in the snapshot period";

  s->rowsWritten();
  EXPECT_EQ(keysOf(*s), (KeyState{0, 0, 4}));
  insert(*s, &instance, 'z', 4);
  EXPECT_EQ(keysOf(*s), (KeyState{0, 0, 4})) << "an appended key lies beyond the clean range";
  EXPECT_EQ(s->registrations, 3) << "appending reports the sequence dirty";
}

TEST(PersistentSequence, FrontHalfChangesMoveTheKeysBeforeThePosition) {
  MThread instance(nullptr, nullptr, true);
  auto* s = make<TestPersistentSequence>(&instance);
  for (int64_t v = 0; v < 6; ++v) insert(*s, &instance, v, static_cast<long>(v));
  s->rowsWritten();
  insert(*s, &instance, 100, 2);  // front half: elements 0, 1 move to keys -1, 0
  EXPECT_EQ(keysOf(*s), (KeyState{-1, 2, 6}));
  s->rowsWritten();
  EXPECT_EQ(keysOf(*s), (KeyState{-1, -1, 6}));
  s->remove(&instance, 2);  // front half: elements 0, 1 move back up
  EXPECT_EQ(keysOf(*s), (KeyState{0, 2, 6}));
  s->remove(&instance, 4);  // back half: keys from 4 on change
  EXPECT_EQ(keysOf(*s), (KeyState{0, 2, 4}));
  s->remove(&instance, 3);  // the last element
  EXPECT_EQ(keysOf(*s), (KeyState{0, 2, 3}));
}

// Two elements put in front of an empty sequence leave an empty clean range
// at the old end; removing the last element must pull it inside the
// sequence, or a snapshot walking the keys outside it would pass the end.
TEST(PersistentSequence, RemovingTheLastElementKeepsTheCleanRangeInside) {
  MThread instance(nullptr, nullptr, true);
  auto* s = make<TestPersistentSequence>(&instance);
  insert(*s, &instance, 1, 0);
  insert(*s, &instance, 2, 0);
  EXPECT_EQ(keysOf(*s), (KeyState{-1, 1, 1}));
  s->remove(&instance, 1);
  EXPECT_EQ(keysOf(*s), (KeyState{-1, 0, 0}));
}

// Random changes between simulated snapshots: a snapshot writes the keys of
// the sequence outside the clean range and deletes keys that left it; the
// stored rows must then equal the sequence, and between snapshots every key
// in the clean range must hold its element.
TEST(PersistentSequence, CleanRangeAlwaysMatchesTheStoredRows) {
  MThread instance(nullptr, nullptr, true);
  auto* s = make<TestPersistentSequence>(&instance);
  std::map<int64_t, int64_t> stored;
  std::mt19937_64 random(5);
  int64_t next = 1;
  int snapshots = 0;
  for (int step = 0; step < 20000; ++step) {
    bool add = s->size() == 0 || random() % 10 < ((step / 2000) % 2 == 0 ? 6u : 4u);
    if (add) {
      insert(*s, &instance, next++, static_cast<long>(random() % (s->size() + 1)));
    } else {
      s->remove(&instance, static_cast<long>(random() % s->size()));
    }
    KeyState k = keysOf(*s);
    int64_t end = k.firstKey + static_cast<int64_t>(s->size());
    ASSERT_LE(k.firstKey, k.cleanLow) << step;
    ASSERT_LE(k.cleanLow, k.cleanHigh) << step;
    ASSERT_LE(k.cleanHigh, end) << step;
    ASSERT_TRUE(s->isDirty());
    for (int64_t key = k.cleanLow; key < k.cleanHigh; ++key) {
      auto row = stored.find(key);
      ASSERT_TRUE(row != stored.end() && row->second == (*s)[static_cast<uint64_t>(key - k.firstKey)].i)
          << "key " << key << " at step " << step;
    }
    if (random() % 16 == 0) {
      for (auto it = stored.begin(); it != stored.end();) {
        it = it->first < k.firstKey || it->first >= end ? stored.erase(it) : std::next(it);
      }
      for (int64_t key = k.firstKey; key < end; ++key) {
        if (key < k.cleanLow || key >= k.cleanHigh) stored[key] = (*s)[static_cast<uint64_t>(key - k.firstKey)].i;
      }
      s->rowsWritten();
      ++snapshots;
      ASSERT_EQ(stored.size(), s->size());
    }
  }
  EXPECT_EQ(s->registrations, snapshots + 1);
}

// The bookkeeping follows the sequence, not the instance changing it.
TEST(PersistentSequence, BookkeepingFollowsTheSequenceNotTheInstance) {
  MThread persistentInstance(nullptr, nullptr, true);
  MThread plainInstance(nullptr, nullptr, false);

  // A plain sequence (of an unowned event, say) changed by a persistent
  // instance stays intact.
  std::unique_ptr<TestSequence> plain(make<TestSequence>(nullptr));
  for (int64_t v = 0; v < 5; ++v) insert(*plain, &persistentInstance, v, 0);
  plain->remove(&persistentInstance, 1);
  insert(*plain, &persistentInstance, 9, 2);
  EXPECT_EQ(contents(*plain), std::vector<int64_t>({4, 2, 9, 1, 0}));

  // A persistent sequence changed without a persistent instance still
  // moves its keys.
  auto* s = make<TestPersistentSequence>(&persistentInstance);
  for (int64_t v = 0; v < 3; ++v) insert(*s, nullptr, v, static_cast<long>(v));
  s->rowsWritten();
  s->remove(&plainInstance, 0);
  EXPECT_EQ(keysOf(*s), (KeyState{1, 1, 3}));
  insert(*s, nullptr, 7, 0);
  EXPECT_EQ(keysOf(*s), (KeyState{0, 1, 3}));
  EXPECT_EQ(s->registrations, 2);
}

TEST(PersistentSequence, WithoutOwnerNothingIsReported) {
  std::unique_ptr<TestPersistentSequence> s(make<TestPersistentSequence>(nullptr));
  insert(*s, nullptr, 1, 0);
  insert(*s, nullptr, 2, 0);
  EXPECT_FALSE(s->isDirty());
  EXPECT_EQ(s->registrations, 0);
  EXPECT_EQ(keysOf(*s), (KeyState{-1, 1, 1}));
}

}  // namespace
}  // namespace com::veloq::zavuvivivu
