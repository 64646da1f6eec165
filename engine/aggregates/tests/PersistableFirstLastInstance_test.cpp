// The first, last and nth states of persistent monitor instances: the rows
// each snapshot writes through a state's life, copies, and the states a
// restart rebuilds from the rows.
#include "aggregates/PersistableFirstLastInstance.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <variant>
#include <vector>

#include "aggregates/AggregateFamily.h"
#include "aggregates/TraverseType.h"
#include "execution/Context.h"
#include "execution/MThread.h"
#include "logging/LoggingService.h"
#include "execution/MThreadRecoverer.h"
#include "persistence/PersistInterface.h"
#include "testsupport/BuiltinTypes.h"
#include "testsupport/LogLineRecorder.h"
#include "testsupport/SnapshotStore.h"
#include "types/NameStore.h"
#include "types/ZavuvivivuMethod.h"
#include "types/ZavuvivivuRoutine.h"
#include "types/ZavuvivivuString.h"

namespace com::veloq::zavuvivivu::esq {
namespace {

using testsupport::SnapshotStore;
using FirstInteger = FirstLastInstance<false, details::forwards, traits::IntegerTraits>;
using PersistentFirstInteger = PersistableFirstLastInstance<false, details::forwards, traits::IntegerTraits>;
using PersistentNthString = PersistableFirstLastInstance<true, details::forwards, traits::StringTraits>;

const char kFirst[] = "com.veloq.aggregates.first.(integer)[bounded]";
const char kNth[] = "com.veloq.aggregates.nth.(string, integer)[bounded]";

// The type of that full name: the family's child named by the signature.
AggregateType* typeNamed(const std::string& fullName) {
  testsupport::initialiseTypesOnce();
  // The name splits at the parenthesis, and the dot before it is dropped:
  // "com.veloq.aggregates.first" finds the family and "(integer)[bounded]" its child. A name that
  // resolves to something else gives null.
  const size_t signature = fullName.find('(');
  auto* family = dynamic_cast<AggregateFamily*>(NameStore::lookup(fullName.substr(0, signature - 1), false));
  return family == nullptr ? nullptr : dynamic_cast<AggregateType*>(family->getChild(fullName.substr(signature)));
}

// One store for the whole program: the types open their tables in it once.
SnapshotStore& store() {
  // The store is built before the schemas are initialised, because the types open their tables in
  // it. It is never deleted, so those tables stay usable until the program ends.
  static SnapshotStore* theStore = [] {
    auto* s = new SnapshotStore;
    typeNamed(kFirst)->initPersistenceSchema();
    typeNamed(kNth)->initPersistenceSchema();
    return s;
  }();
  return *theStore;
}

// A persistent monitor instance with an id of its own, and a state of a
// type that it owns, driven through the type's routines.
class Owned {
 public:
  explicit Owned(const char* typeName) : type(typeNamed(typeName)) {
    // Makes sure the tables are open before the state is created.
    store();
    // A fresh id for each owner keeps the rows of different tests apart in the shared store.
    owner->setObjId(Context::nextObjId.fetch_add(1));
    type->initialise(value, MThread::getCorrObjConsArgs(owner.get()));
  }
  ZavuvivivuValue call(ZavuvivivuRoutine* routine, std::vector<ZavuvivivuValue> arguments, MThread* thread) {
    arguments.insert(arguments.begin(), value);
    return static_cast<ZavuvivivuMethod*>(routine)->methodImplementation(thread, arguments.data()).second;
  }
  // The integer returned is the position given to the item. It keeps counting after removals: with
  // item 1 gone, the third add still returns 3.
  int64_t add(std::vector<ZavuvivivuValue> arguments) { return call(type->getAddRoutine(), arguments, owner.get()).i; }
  // The thread is a parameter because a removal may also come without the owner, with null.
  void remove(std::vector<ZavuvivivuValue> arguments, MThread* thread) {
    call(type->getRemoveRoutine(), arguments, thread);
  }
  // Returns the number of row operations the snapshot made.
  size_t snapshot() { return store().snapshot({owner.get()}); }
  persistence::DirtyableObject* persistent() const { return dynamic_cast<persistence::DirtyableObject*>(value.o); }
  uint64_t id() const { return persistent()->getObjId(); }

  // The owner decides how long the state lives: once it is reset, value.o must not be used, so
  // take the id beforehand.
  std::unique_ptr<MThread> owner = std::make_unique<MThread>(nullptr, nullptr, true);
  AggregateType* type;
  ZavuvivivuValue value;
};

// The stored item rows of object id: position to cell.
std::map<int64_t, int64_t> itemRows(const std::string& type, uint64_t id) {
  std::map<int64_t, int64_t> out;
  // In the item table the object id is column 0, followed by position and value; in the object
  // table read by hasObjectRow the id is column 1.
  for (auto& row : store().rows(type + " data")) {
    if (row[0].u == id) out[row[1].i] = row[2].i;
  }
  return out;
}
bool hasObjectRow(const std::string& type, uint64_t id) {
  for (auto& row : store().rows(type)) {
    if (row[1].u == id) return true;
  }
  return false;
}

ZavuvivivuValue num(int64_t i) { return ZavuvivivuValue::fromInt(i); }

// One step of a state's life.
struct Step {
  enum Op { add, remove, removeWithoutOwner, snapshot, die } op;
  // Read by the two removal steps alone; positions start at 1.
  int64_t position = 0;  // the item removed
};
struct LifeCase {
  const char* name;
  std::vector<Step> steps;
  bool objectRow;                 // after the steps
  std::map<int64_t, int64_t> items;  // position to value, after the steps
  // Counts the object row, each item row written and each row removed, for the last snapshot step
  // alone.
  size_t lastSnapshot;            // row operations of the last snapshot
};

// Two counts as examples. Five items are written, then 2 and 4 removed: the next snapshot updates
// the object row and removes two item rows, 3 in all. When a state with three written items dies,
// its object row and all three item rows go, 4 in all, because the removal of item 2 had not
// reached the store yet.
TEST(PersistableFirstLastLifeTest, EachSnapshotWritesWhatChanged) {
  const Step A{Step::add}, S{Step::snapshot}, X{Step::die};
  auto R = [](int64_t p) { return Step{Step::remove, p}; };
  const LifeCase cases[] = {
      {"NewWithoutItemsWritesItsObjectRowAlone", {S}, true, {}, 1},
      {"MiddleOfThreeRemovedBeforeTheSnapshot", {A, A, A, R(2), S}, true, {{1, 10}, {3, 30}}, 3},
      {"AddAndRemoveBeforeASnapshotWriteNoItem", {A, S, A, R(2), S}, true, {{1, 10}}, 1},
      {"RemovalOfAWrittenItemRemovesItsRow", {A, A, S, R(1), S}, true, {{2, 20}}, 2},
      {"ASnapshotWithoutChangesWritesNothing", {A, S, S}, true, {{1, 10}}, 0},
      {"OutOfOrderRemovalsKeepTheRest", {A, A, A, A, A, S, R(2), R(4), S}, true, {{1, 10}, {3, 30}, {5, 50}}, 3},
      {"ChangeWithoutOwnerWaitsForTheNextDirtySnapshot",
       {A, A, S, Step{Step::removeWithoutOwner, 1}, S, A, S},
       true,
       {{2, 20}, {3, 30}},
       3},
      {"DeathBeforeTheFirstSnapshotLeavesNothing", {A, A, X, S}, false, {}, 0},
      {"DeathAfterAWriteRemovesEveryRow", {A, A, A, S, R(2), X, S}, false, {}, 4},
  };
  for (const LifeCase& c : cases) {
    SCOPED_TRACE(c.name);
    store().snapshot({});  // what earlier states left queued
    Owned state(kFirst);
    // Taken now, because a die step ends the state while its rows are still looked up afterwards.
    const uint64_t id = state.id();
    int64_t added = 0;
    size_t last = 0;
    for (const Step& step : c.steps) {
      switch (step.op) {
        case Step::add:
          ++added;
          // The item at position p holds 10 * p, so the expected rows follow from the positions:
          // position 3 holds 30.
          EXPECT_EQ(added, state.add({num(added * 10)}));
          break;
        case Step::remove:
        case Step::removeWithoutOwner:
          // The first argument stands where the item's value goes. No item holds 0, so the
          // position has to pick the item.
          state.remove({num(0), num(step.position)}, step.op == Step::remove ? state.owner.get() : nullptr);
          break;
        case Step::snapshot:
          last = state.snapshot();
          break;
        case Step::die:
          // From here on the owner is null, and a later snapshot step passes that null to the
          // store; what it counts is the row removals left queued by the death.
          state.owner.reset();
          break;
      }
    }
    EXPECT_EQ(c.objectRow, hasObjectRow(kFirst, id));
    EXPECT_EQ(c.items, itemRows(kFirst, id));
    EXPECT_EQ(c.lastSnapshot, last);
    state.owner.reset();
    // Writes out the removals queued by the reset above, so that they do not count in the next
    // case.
    store().snapshot({});
  }
}

TEST(PersistableFirstLastLifeTest, AnAddAndItsRemovalLeaveTheRecordAsItWas) {
  Owned state(kFirst);
  state.add({num(1)});
  state.snapshot();
  auto* p = static_cast<PersistentFirstInteger*>(state.value.o);
  EXPECT_FALSE(p->isDirty());
  // Item 1 already has a row, so its position stays marked until a snapshot removes that row.
  state.remove({num(0), num(1)}, state.owner.get());
  EXPECT_TRUE(p->isDirty());
  EXPECT_EQ((std::set<int64_t>{1}), p->dirtyPositions);
  state.add({num(2)});
  // Item 2 was never written, so its removal takes the mark away again and leaves no row operation
  // for it.
  state.remove({num(0), num(2)}, state.owner.get());
  EXPECT_EQ((std::set<int64_t>{1}), p->dirtyPositions);
}

// A persistent copy has rows of its own for every item it took over.
TEST(PersistableFirstLastCopyTest, ACopyWritesEveryItemUnderItsOwnId) {
  Owned source(kFirst);
  for (int64_t v : {10, 20, 30, 40}) source.add({num(v)});
  source.remove({num(0), num(2)}, source.owner.get());
  source.snapshot();
  auto* copy = static_cast<PersistentFirstInteger*>(
      static_cast<FirstInteger*>(source.value.o)->copyAcyclic(MThread::getCorrObjConsArgs(source.owner.get())));
  ASSERT_NE(nullptr, copy);
  EXPECT_NE(source.id(), copy->getObjId());
  EXPECT_TRUE(copy->isDirty());
  // The source has been written and is clean, but the copy has no rows yet, so every item it holds
  // is marked. The positions are kept with their gap at 2, not renumbered.
  EXPECT_EQ((std::set<int64_t>{1, 3, 4}), copy->dirtyPositions);
  // The copy was made with the source's owner, so the owner's snapshot writes it too.
  source.snapshot();
  EXPECT_EQ((std::map<int64_t, int64_t>{{1, 10}, {3, 30}, {4, 40}}), itemRows(kFirst, copy->getObjId()));
}

// The restart of the states of one monitor instance from the store.
class PersistableFirstLastRecoveryTest : public ::testing::Test {
 protected:
  void SetUp() override { store(); }
  // The object rows of type read for the instances of recovered (id to
  // instance), the states made registered in recoverer.
  void recoverType(const char* typeName, std::initializer_list<std::pair<uint64_t, MThread*>> recovered) {
    // The interface is shared by the whole program, so TearDown has to set it back to RUNNING for
    // the tests that follow.
    persistence::PersistInterface::singleton->setState(persistence::PersistInterface::RECOVERING);
    // The instances are registered before the rows are read, since a state is rebuilt only for an
    // instance the recoverer knows.
    for (const auto& [id, instance] : recovered) recoverer.addInstance(id, instance);
    typeNamed(typeName)->initPersistenceSchema();
    typeNamed(typeName)->recoverObjectsImpl(recoverer);
  }
  void TearDown() override {
    persistence::PersistInterface::singleton->setState(persistence::PersistInterface::RUNNING);
  }
  template <class X>
  X* recovered(uint64_t id) {
    // Null when nothing was kept under the id, and also when the kept object has another type.
    MThreadRecoverer::KeptObject* kept = recoverer.findKept(id);
    return kept == nullptr ? nullptr : dynamic_cast<X*>(kept->first);
  }

  MThreadRecoverer recoverer;
};

TEST_F(PersistableFirstLastRecoveryTest, ARebuiltStateHoldsItsItemsAndItsN) {
  Owned before(kNth);
  auto text = [&](const char* t) { return ZavuvivivuValue::fromObject(ZavuvivivuString::create(t, MThread::getCorrObjConsArgs(before.owner.get()), false)); };
  // The last argument is n, counted from zero: of the remaining a, c, e, n = 2 picks "e".
  for (const char* t : {"a", "b", "c", "d", "e"}) before.add({text(t), num(2)});
  // For this type the position comes third. The n passed here is 0, yet the state must keep the 2
  // from the adds.
  before.remove({num(0), num(0), num(2)}, before.owner.get());
  before.remove({num(0), num(0), num(4)}, before.owner.get());
  before.snapshot();
  const uint64_t id = before.id();
  const uint64_t instanceId = before.owner->getObjId();
  EXPECT_STREQ("e", static_cast<ZavuvivivuString*>(before.call(before.type->getValueRoutine(), {}, nullptr).o)->v_getText());
  // Rows of another instance whose instance is not being recovered.
  Owned lost(kNth);
  lost.add({text("x"), num(0)});
  lost.snapshot();
  const uint64_t lostId = lost.id();

  std::unique_ptr<MThread> restarted = std::make_unique<MThread>(nullptr, nullptr, true);
  // The restarted instance takes the old id, which is how the stored rows find their instance.
  restarted->setObjId(instanceId);
  {
    testsupport::LogLineRecorder log(logging::LoggingService::INFO);
    recoverType(kNth, {{instanceId, restarted.get()}});
    // The rows of the lost instance are passed over without a log line.
    EXPECT_EQ(std::vector<std::string>{}, log.lines());
  }
  EXPECT_EQ(nullptr, recoverer.findKept(lostId));
  auto* state = recovered<PersistentNthString>(id);
  ASSERT_NE(nullptr, state);
  EXPECT_FALSE(state->isDirty());
  EXPECT_TRUE(state->dirtyPositions.empty());
  // Recovery has two steps: reading the object rows makes an empty state, and phase2Objects then
  // fills in its items. Code that runs between the two must not count on the window.
  EXPECT_EQ(0u, details::presentCount(state->window));
  recoverer.phase2Objects();
  ASSERT_EQ(2u, state->window.index());  // the hole at 2 and 4 kept
  std::vector<std::string> items;
  for (int64_t p = 1; p <= 5; ++p) {
    // A removed position gives null, shown as "-" so that the gaps are part of the comparison.
    const ZavuvivivuValue* item = details::itemAt(state->window, p);
    items.push_back(item == nullptr ? "-" : static_cast<ZavuvivivuString*>(item->o)->v_getText());
  }
  EXPECT_EQ((std::vector<std::string>{"a", "-", "c", "-", "e"}), items);
  EXPECT_EQ(2, state->nthIndex);
  ZavuvivivuValue answer = PersistentNthString::value(state, restarted.get(), nullptr);
  EXPECT_STREQ("e", static_cast<ZavuvivivuString*>(answer.o)->v_getText());
  // Neither the rebuilding nor the reading of the value marks the state, so the next snapshot has
  // nothing to write for it.
  EXPECT_FALSE(state->isDirty());
}

}  // namespace
}  // namespace com::veloq::zavuvivivu::esq
