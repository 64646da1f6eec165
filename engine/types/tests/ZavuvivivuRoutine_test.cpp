/*
 * Exercises the methods and actions that an owner type holds: how they are named, given ids and
 * ":routines" rows, recovered from stored rows, turned into generic forms and shared between
 * threads. The fixture makes a fresh owner type for each test, and its helpers add routines to it
 * under the name store's lock. Tests that persist keep one order: a temporary store, then
 * staticInit, then the routines, a commit before rows are read, and staticRelease while the store
 * is still in scope. Recovery tests change or clear the live ids first, so a matching id
 * afterwards must have come from the stored row.
 */
#include "types/ZavuvivivuRoutine.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "engineclient/StringBuffer.h"
#include "persistence/PersistInterface.h"
#include "testsupport/FakeCallables.h"
#include "testsupport/FakeNamedObjects.h"
#include "testsupport/GraphNode.h"
#include "testsupport/TemporaryPersistence.h"
#include "execution/MThreadRecoverer.h"
#include "runtime/ObjectHeader.h"
#include "runtime/TableInterface.h"
#include "execution/GCState.h"
#include "types/NameStore.h"
#include "types/ZavuvivivuAction.h"
#include "types/ZavuvivivuDynamicCallableType.h"
#include "runtime/ZavuvivivuException.h"
#include "types/ZavuvivivuGenericMethodCall.h"
#include "types/ZavuvivivuReceiverType.h"
#include "types/ZavuvivivuString.h"
#include "types/ZavuvivivuStringStatic.h"

namespace com::veloq::zavuvivivu {
namespace {

using testsupport::FakeType;
using testsupport::FunctionMethod;
using testsupport::rootType;

// Body of each FunctionMethod made here. The tests look at names, types, ids and forms, so it
// ignores its arguments and returns a null pointer with a default value.
ZavuvivivuMethod::CallResult nothing(MThread*, ZavuvivivuValue*) { return {nullptr, ZavuvivivuValue()}; }

// Entry i of the list becomes bit i, and any nonzero entry sets it: {0, 1, 1} gives a set of size
// 3 with bits 1 and 2 set. An empty list gives a set of size 0.
vqtl::BitSet bits(std::vector<int> values) {
  vqtl::BitSet set(static_cast<unsigned>(values.size()));
  for (unsigned i = 0; i < values.size(); ++i) set.set(i, values[i] != 0);
  return set;
}

// Turns a set back into a list of 0 and 1. The length comes from the set, so comparing lists
// checks its size as well as its bits.
std::vector<int> bitsOf(const vqtl::BitSet& set) {
  std::vector<int> out;
  for (unsigned i = 0; i < set.size(); ++i) out.push_back(set.get(i) ? 1 : 0);
  return out;
}

// A ":routines" row as an earlier run wrote it.
struct EarlierRow {
  uint64_t id;
  const char* ownerName;
  const char* name;
  std::string typeName;
};

// Replaces routine's row by rows of an earlier run and recovers them
// through type: the routine takes the id of the row kept, and the row
// dropped finds nothing.
void recoverEarlierRows(testsupport::TemporaryPersistence& store, ZavuvivivuDynamicCallableType* type,
                        ZavuvivivuRoutine* routine, const std::vector<EarlierRow>& rows, uint64_t kept,
                        uint64_t dropped) {
  auto& table = ZavuvivivuDynamicCallableType::tableRoutines;
  // The header takes the routine's present id, so the removal has to come before recovery changes
  // that id. A row left under it would describe the same routine as the row to be kept.
  persistence::ObjectHeader current(nullptr, routine->getObjId());
  table->removeRow(current);
  for (const EarlierRow& row : rows) {
    // Made anew for each row because updateRow takes the values by move. Cells 0 to 2 written here
    // come back at indexes 2 to 4 of what store.rows returns.
    persistence::TypedValuesImpl<8, 1> values(table->getSchema().userTypes());
    values.setValue(0, persistence::STRING, persistence::cellOfText(row.ownerName));
    values.setValue(1, persistence::STRING, persistence::cellOfText(row.name));
    values.setValue(2, persistence::STRING, persistence::cellOfText(row.typeName.c_str()));
    persistence::ObjectHeader header(nullptr, row.id);
    table->updateRow(header, std::move(values));
  }
  // One commit covers both the removal and the new rows, so recovery finds the earlier run's rows
  // alone.
  store.snapshotAndCommit();
  // Kept rows point into the tables' schemas: the recovery ends first.
  MThreadRecoverer recoverer;
  type->recoverObjectsImpl(recoverer);
  EXPECT_EQ(kept, routine->getObjId());
  // The recoverer maps a stored id to the live object, so the routine itself must come back, not a
  // second one made from the row.
  EXPECT_EQ(routine, recoverer.find(kept));
  EXPECT_EQ(nullptr, recoverer.find(dropped));
  ZavuvivivuDynamicCallableType::recoverClosures(recoverer);
}

class ZavuvivivuRoutineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The flag is static and outlives a test, so it is set before any type is looked up or made.
    NameStore::makingBuiltins = false;
    integer = rootType("integer");
    string = rootType("string");
    boolean = rootType("boolean");
    // Each FakeType here is made and deleted with this lock held, as its parent is the shared root
    // of names.
    NameStore::Locker locked;
    owner = new FakeType("routineTest.Watch", NameStore::root);
  }
  void TearDown() override {
    NameStore::Locker locked;
    // Deletes whichever owner is current, as one test replaces the one SetUp made. The routines
    // belong to the owner, so pointers from method() and action() are dead after this.
    delete owner;
  }

  // The return type is integer throughout. An instance method lists its receiver as the first
  // parameter: method("size", {owner}, false) has the type "action<routineTest.Watch> returns
  // integer".
  FunctionMethod* method(const char* name, std::vector<ZavuvivivuType*> params, bool isStatic) {
    NameStore::Locker locked;
    auto* m = new FunctionMethod(owner, name, integer, std::move(params), isStatic, false, nothing);
    owner->addMethod(m);
    return m;
  }

  // A null returnType makes an action that returns nothing, and its full name then has no
  // "returns" part.
  ZavuvivivuAction* action(const char* name, ZavuvivivuType* returnType, std::vector<ZavuvivivuType*> params) {
    vqtl::Vector<ZavuvivivuType*> types;
    vqtl::Vector<std::string> names;
    for (ZavuvivivuType* p : params) {
      types.add(p);
      // The count is read before the name is added, so the names run p0, p1 and so on, in step
      // with the types.
      names.add("p" + std::to_string(names.count()));
    }
    NameStore::Locker locked;
    auto* a = new ZavuvivivuAction(owner, name, returnType, types, names, false, false);
    owner->addAction(a);
    return a;
  }

  // The three root types are looked up and not deleted by the fixture; owner is the one type it
  // makes and deletes itself.
  ZavuvivivuType* integer = nullptr;
  ZavuvivivuType* string = nullptr;
  ZavuvivivuType* boolean = nullptr;
  FakeType* owner = nullptr;
};

TEST_F(ZavuvivivuRoutineTest, ConstructionMakesTheSignatureAndItsClosedForm) {
  ZavuvivivuAction* check = action("check", boolean, {integer, string});
  EXPECT_EQ("action<integer,string> returns boolean", check->getType()->getFullName());
  EXPECT_EQ(2u, check->getParamCount());
  // The action type keeps a record of the owner that uses it.
  EXPECT_TRUE(check->getCallableType()->dependents.contains(owner));
  // The closed form drops the first parameter, here integer, and keeps the rest. findType must
  // already know it, since nothing in this test asks for it to be made.
  ZavuvivivuDynamicCallableType::Sig closed = check->getCallableType()->getSig().closed();
  ASSERT_NE(nullptr, ZavuvivivuDynamicCallableType::findType(closed));
  EXPECT_EQ("action<string> returns boolean", ZavuvivivuDynamicCallableType::findType(closed)->getFullName());
  // Before any analysis the action counts as having side effects, and no parameter is known not to
  // escape: one clear bit for each of the two.
  EXPECT_TRUE(check->hasSideEffects);
  EXPECT_EQ(std::vector<int>({0, 0}), bitsOf(check->paramsNotEscaping));
}

TEST_F(ZavuvivivuRoutineTest, FullTextNames) {
  EXPECT_EQ("routineTest.Watch.check(integer,string) returns boolean",
            action("check", boolean, {integer, string})->makeFQName());
  EXPECT_EQ("routineTest.Watch.go()", action("go", nullptr, {})->makeFQName());
}

TEST_F(ZavuvivivuRoutineTest, RoutinesGetIdsAndRowsWhileTheStoreRuns) {
  testsupport::TemporaryPersistence store;
  ZavuvivivuDynamicCallableType::staticInit();
  // Made after staticInit, so the method gets its id at construction. Without a running store the
  // id would stay 0 until setRoutineIds.
  FunctionMethod* size = method("size", {owner}, false);
  EXPECT_NE(0u, size->getObjId());
  // The generic form is named "::generic-" plus the method's name and has id 0. It gets no row,
  // which is why one row is expected below although two callables exist.
  ZavuvivivuDynamicCallable* generic = size->getGeneric(nullptr, true);
  ASSERT_NE(nullptr, generic);
  EXPECT_EQ("::generic-size", static_cast<ZavuvivivuRoutine*>(generic)->getName());
  EXPECT_EQ(0u, static_cast<ZavuvivivuRoutine*>(generic)->getObjId());
  store.snapshotAndCommit();
  auto rows = store.rows(":routines");
  ASSERT_EQ(1u, rows.size());
  EXPECT_STREQ("routineTest.Watch", rows[0][2].s);
  EXPECT_STREQ("size", rows[0][3].s);
  EXPECT_STREQ("action<routineTest.Watch> returns integer", rows[0][4].s);

  ZavuvivivuAction* go = action("go", nullptr, {});
  store.snapshotAndCommit();
  EXPECT_EQ(2u, store.rows(":routines").size());
  {
    NameStore::Locker locked;
    // Deleting the owner takes its routines' rows along. A new owner is made at once so that
    // TearDown has a live one to delete.
    delete owner;
    owner = new FakeType("routineTest.Watch", NameStore::root);
  }
  (void)go;
  store.snapshotAndCommit();
  EXPECT_EQ(0u, store.rows(":routines").size());
  ZavuvivivuDynamicCallableType::staticRelease();
}

TEST_F(ZavuvivivuRoutineTest, RecoveryGivesLiveRoutinesTheirRowsIdsAndSkipsTheRest) {
  testsupport::TemporaryPersistence store;
  ZavuvivivuDynamicCallableType::staticInit();
  FunctionMethod* size = method("size", {owner}, false);
  // Both rows below carry this type's name, so the second is dropped for its missing owner and not
  // for its signature.
  ZavuvivivuDynamicCallableType* type = size->getCallableType();
  // Rows of an earlier run: this routine under another id, and a routine
  // whose owner was not injected again.
  recoverEarlierRows(store, type, size,
                     {{900001, "routineTest.Watch", "size", type->getFullName()},
                      {900002, "routineTest.Gone", "size", type->getFullName()}},
                     900001, 900002);
  ZavuvivivuDynamicCallableType::staticRelease();
}

// The receiver's stand-in, made here when the built-in types were not.
ZavuvivivuType* receiverStandIn() {
  // The pointer is static and nothing here deletes it, so later tests in the same process get the
  // same object.
  if (ZavuvivivuType::receiverType == nullptr) {
    NameStore::Locker locked;
    ZavuvivivuType::receiverType = new ZavuvivivuReceiverType();
  }
  return ZavuvivivuType::receiverType;
}

// A routine whose action type names the receiver by its stand-in (one that
// event types share) is named, written and recovered under its own
// signature, with its owner as the receiver; given that type of its own,
// it is recorded on it.
TEST_F(ZavuvivivuRoutineTest, ARoutineOfASharedActionTypeGoesByItsOwnSignature) {
  ZavuvivivuType* standIn = receiverStandIn();
  testsupport::TemporaryPersistence store;
  ZavuvivivuDynamicCallableType::staticInit();
  FunctionMethod* size = method("size", {standIn}, false);
  ZavuvivivuDynamicCallableType* shared = size->getCallableType();
  EXPECT_EQ("action<::receiver::> returns integer", shared->getFullName());
  EXPECT_EQ("routineTest.Watch.size(routineTest.Watch) returns integer", size->makeFQName());
  EXPECT_EQ("action<routineTest.Watch> returns integer", size->ownSig().makeName());
  store.snapshotAndCommit();
  auto rows = store.rows(":routines");
  ASSERT_EQ(1u, rows.size());
  EXPECT_STREQ("action<routineTest.Watch> returns integer", rows[0][4].s);

  // The two rows share owner and name and differ in signature, so the signature text alone must
  // tell them apart.
  recoverEarlierRows(store, shared, size,
                     {{900003, "routineTest.Watch", "size", "action<routineTest.Watch> returns integer"},
                      {900004, "routineTest.Watch", "size", "action<integer> returns integer"}},
                     900003, 900004);
  ZavuvivivuDynamicCallableType::staticRelease();

  {
    NameStore::Locker locked;
    // Moves the routine from the shared type to one of its own signature and makes the owner a
    // dependent of that type. The full name must read the same before and after.
    size->takeOwnType();
  }
  EXPECT_EQ("action<routineTest.Watch> returns integer", size->getCallableType()->getFullName());
  EXPECT_TRUE(size->getCallableType()->dependents.contains(owner));
  EXPECT_EQ("routineTest.Watch.size(routineTest.Watch) returns integer", size->makeFQName());
}

// Counts the readings of every row of the table it stands for.
class CountingReads : public persistence::TableInterface {
 public:
  explicit CountingReads(std::shared_ptr<persistence::TableInterface> table) : table(std::move(table)) {}
  persistence::RowIterator* queryAll() const override {
    // Counted before forwarding. Reads by key are passed on uncounted, because the test is about
    // full scans.
    ++readings;
    return table->queryAll();
  }
  persistence::RowIterator* queryByKey(const persistence::TypedValuesImpl<2, 2>& key) override {
    return table->queryByKey(key);
  }
  void updateRow(persistence::TypedValuesImpl<8, 3>&& row) override { table->updateRow(std::move(row)); }
  void removeRow(persistence::TypedValuesImpl<2, 2>&& key) override { table->removeRow(std::move(key)); }
  void activate() override { table->activate(); }
  int64_t countRows() override { return table->countRows(); }

  // Public so that the test can give the wrapped store back to the table.
  std::shared_ptr<persistence::TableInterface> table;
  // Mutable because queryAll is const in the interface.
  mutable int readings = 0;
};

// The recovery of every action type reads the ":routines" rows once,
// however many types there are: each type is handed the rows of its own
// signature and, for the type that stands for every receiver, those of the
// routines it is the type of; each routine takes its row's id again.
TEST_F(ZavuvivivuRoutineTest, TheRecoveryOfEveryActionTypeReadsTheRoutinesOnce) {
  ZavuvivivuType* standIn = receiverStandIn();
  testsupport::TemporaryPersistence store;
  ZavuvivivuDynamicCallableType::staticInit();
  constexpr int kOwners = 8;
  std::vector<FakeType*> owners;
  std::vector<ZavuvivivuRoutine*> routines;
  {
    NameStore::Locker locked;
    for (int i = 0; i < kOwners; ++i) {
      auto* other = new FakeType(("routineTest.Owner" + std::to_string(i)).c_str(), NameStore::root);
      owners.push_back(other);
      for (auto [name, param] : {std::pair{"own", static_cast<ZavuvivivuType*>(other)}, std::pair{"size", standIn}}) {
        auto* m = new FunctionMethod(other, name, integer, {param}, false, false, nothing);
        other->addMethod(m);
        routines.push_back(m);
      }
    }
  }
  store.snapshotAndCommit();
  std::vector<uint64_t> ids;
  std::set<ZavuvivivuDynamicCallableType*> types;
  for (ZavuvivivuRoutine* routine : routines) {
    ids.push_back(routine->getObjId());
    // Clearing the live id after saving it means the equality checked later can come only from
    // recovery.
    routine->setObjId(0);
    types.insert(routine->getCallableType());
  }
  ASSERT_EQ(types.size(), kOwners + 1u) << "a type of each owner's own signature and the shared one";

  auto& table = ZavuvivivuDynamicCallableType::tableRoutines;
  auto counting = std::make_shared<CountingReads>(table->getStore());
  // From here on full reads of the table go through the counter. The original store must be put
  // back before staticRelease.
  table->setStore(counting);
  {
    // Kept rows point into the tables' schemas: the recovery ends first.
    MThreadRecoverer recoverer;
    // Nine calls with one recoverer: the rows read for the first type have to serve the other
    // eight. The set's order is by pointer, so the result must not depend on which type comes
    // first.
    for (ZavuvivivuDynamicCallableType* type : types) type->recoverObjectsImpl(recoverer);
    EXPECT_EQ(counting->readings, 1);
    for (size_t i = 0; i < routines.size(); ++i) {
      EXPECT_EQ(ids[i], routines[i]->getObjId()) << routines[i]->makeFQName();
      EXPECT_EQ(routines[i], recoverer.find(ids[i])) << routines[i]->makeFQName();
    }
  }
  table->setStore(counting->table);
  ZavuvivivuDynamicCallableType::staticRelease();
  NameStore::Locker locked;
  for (FakeType* other : owners) delete other;
}

// Routines are shared by every thread: one reading a routine's type while
// the compiling thread gives it the type of its own signature sees either
// the shared type or the whole new one, never a torn or half-made one (the
// race detector checks the switch itself).
TEST_F(ZavuvivivuRoutineTest, ARoutineTakesItsOwnTypeWhileAnotherThreadReadsIt) {
  FunctionMethod* size = method("size", {receiverStandIn()}, false);
  // Taken before the reader starts, so the reader compares against a pointer that no longer
  // changes.
  ZavuvivivuDynamicCallableType* shared = size->getCallableType();
  std::atomic<int> reads{0};
  std::atomic<bool> sawOwn{false};
  std::atomic<bool> stop{false};
  std::thread reader([&] {
    while (!stop.load()) {
      ZavuvivivuType* type = size->getType();
      if (type != shared) {
        // Stores the outcome of the comparison, not just true: a new type whose first parameter is
        // not yet the owner would leave the flag false.
        sawOwn.store(static_cast<ZavuvivivuDynamicCallableType*>(type)->getParamType(0) == owner);
      }
      reads.fetch_add(1);
    }
  });
  // Yields until the condition holds or 60 seconds pass, then asks once more, so a condition never
  // met fails the test instead of hanging it.
  auto waitFor = [](auto done) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!done() && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
    return done();
  };
  // Makes sure the reader is already running when the switch happens. The check is an EXPECT
  // because an early return would destroy a joinable thread and end the process.
  EXPECT_TRUE(waitFor([&] { return reads.load() > 0; }));
  {
    NameStore::Locker locked;
    size->takeOwnType();
  }
  EXPECT_TRUE(waitFor([&] { return sawOwn.load(); }));
  stop.store(true);
  reader.join();
  EXPECT_EQ("action<routineTest.Watch> returns integer", size->getType()->getFullName());
}

// A routine and a static string are shared by every thread, so graph walks
// of several threads meet them at once (a spawn's copy in one context, a
// collection in another): no walk writes into them, a copy takes them as
// they are, and a deep deletion leaves them to their owners.
TEST_F(ZavuvivivuRoutineTest, WalksOfSeveralThreadsNeitherWriteNorCopyARoutineOrAStaticString) {
  ZavuvivivuAction* walked = action("walked", integer, {});
  FunctionMethod* size = method("size", {owner}, false);
  const std::vector<ZavuvivivuObjectBase*> shared = {walked, size, ZavuvivivuStringStatic::empty};
  ZavuvivivuType* nodeType = testsupport::makeNodeType("routineTest.Node");
  // One walk of each kind over a node of this thread that holds them all:
  // whether they were found untouched meanwhile and taken as they are.
  auto walkOnce = [&] {
    // Each walk builds its own root, so the shared objects are all that two walking threads have
    // in common.
    testsupport::GraphNode* root = testsupport::GraphNode::make(nodeType, ZavuvivivuObjectBase::nullArgs, 0);
    for (ZavuvivivuObjectBase* object : shared) root->add(object);
    root->setIndexRecursively(ZavuvivivuObjectBase::kReached);
    bool untouched = true;
    // Looked at before endWalk, so that an index written by the walk cannot be cleared before it
    // is seen.
    for (ZavuvivivuObjectBase* object : shared) untouched &= object->getIndex() == 0;
    root->endWalk();
    auto* copy = static_cast<testsupport::GraphNode*>(root->copyGraph(ZavuvivivuObjectBase::nullArgs));
    // The copy must be a new root whose children are the very same shared pointers, in the same
    // order.
    bool taken = copy != root;
    for (unsigned i = 0; i < shared.size(); ++i) taken &= copy->children[i].o == shared[i];
    // Both roots are deleted deeply with the shared objects still attached. Had either deletion
    // freed them, the index check below and the following walks would use dead objects.
    copy->deepDelete();
    root->deepDelete();
    for (ZavuvivivuObjectBase* object : shared) untouched &= object->getIndex() == 0;
    return untouched && taken;
  };
  // One walk on this thread alone first, so a failure that needs no second thread shows up
  // separately from the 2 x 2000 concurrent ones.
  EXPECT_TRUE(walkOnce());
  std::atomic<int> wrong{0};
  std::vector<std::thread> walkers;
  for (int t = 0; t < 2; ++t) {
    walkers.emplace_back([&] {
      for (int i = 0; i < 2000; ++i) wrong.fetch_add(walkOnce() ? 0 : 1);
    });
  }
  for (std::thread& walker : walkers) walker.join();
  EXPECT_EQ(0, wrong.load());
  // Only after the join, since the walkers make nodes of this type.
  testsupport::destroyNodeType(nodeType);
}

TEST_F(ZavuvivivuRoutineTest, RoutinesMadeWithoutARunningStoreGetIdsLater) {
  FunctionMethod* size = method("size", {owner}, false);
  EXPECT_EQ(0u, size->getObjId());
  // Gives an id to the routine that has none. The second call below must leave it alone, as an id
  // once given stays.
  owner->setRoutineIds();
  uint64_t id = size->getObjId();
  EXPECT_NE(0u, id);
  owner->setRoutineIds();
  EXPECT_EQ(id, size->getObjId());
}

TEST_F(ZavuvivivuRoutineTest, PropertySetChanges) {
  struct Case {
    std::vector<int> stored;
    std::vector<int> analysed;
    bool changed;
    std::vector<int> after;
  };
  // The stored set takes the inverse of the analysed one, and a change is reported only when a bit
  // goes from 0 to 1. In the first case the inverse of {0, 1, 1} is {1, 0, 0}: bit 0 is newly set,
  // so the result is true. In the third, bit 1 is only cleared, so the result is false though the
  // set differs.
  const Case cases[] = {
      {{0, 0, 1}, {0, 1, 1}, true, {1, 0, 0}},
      {{1, 1, 0}, {0, 0, 1}, false, {1, 1, 0}},
      {{0, 1}, {1, 1}, false, {0, 0}},
      {{}, {}, false, {}},
  };
  for (const Case& c : cases) {
    vqtl::BitSet stored = bits(c.stored);
    vqtl::BitSet analysed = bits(c.analysed);
    EXPECT_EQ(c.changed, ZavuvivivuRoutine::checkApplyPropertyBitSetChange(stored, &analysed, false));
    EXPECT_EQ(c.after, bitsOf(stored));
  }
  vqtl::BitSet stored = bits({0, 1});
  // With no analysed set the stored bits stay as they are and no change is reported.
  EXPECT_FALSE(ZavuvivivuRoutine::checkApplyPropertyBitSetChange(stored, nullptr, false));
  EXPECT_EQ(std::vector<int>({0, 1}), bitsOf(stored));

  ZavuvivivuAction* check = action("check", boolean, {integer, string});
  EXPECT_FALSE(check->setEscapeMutationProperties(nullptr, nullptr, nullptr, false));
  vqtl::BitSet none = bits({0, 0});
  // The second set concerns returned parameters: two clear bits mean neither is returned, so
  // paramsNotReturned becomes {1, 1}. The null arguments leave their properties untouched.
  EXPECT_TRUE(check->setEscapeMutationProperties(nullptr, &none, nullptr, false));
  EXPECT_EQ(std::vector<int>({1, 1}), bitsOf(check->paramsNotReturned));
  EXPECT_EQ(std::vector<int>({0, 0}), bitsOf(check->paramsNotEscaping));
}

// Running code asks for generic forms from any thread: threads asking at
// once for the form of one method all get the one form made.
TEST_F(ZavuvivivuRoutineTest, ThreadsAskingAtOnceShareTheOneGenericFormMade) {
  FunctionMethod* instanceMethod = method("size", {owner}, false);
  constexpr int kThreads = 8;
  std::vector<ZavuvivivuDynamicCallable*> seen(kThreads, nullptr);
  // Works as a starting gate: each thread counts itself in and yields until the count is 0, so
  // that the requests overlap as far as possible.
  std::atomic<int> waiting{kThreads};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      waiting.fetch_sub(1);
      while (waiting.load() > 0) std::this_thread::yield();
      // Each thread writes its own slot of a vector sized beforehand, so the results need no lock
      // and are read after the join.
      seen[t] = instanceMethod->getGeneric(nullptr, true);
    });
  }
  for (std::thread& thread : threads) thread.join();
  ASSERT_NE(nullptr, seen[0]);
  for (ZavuvivivuDynamicCallable* form : seen) EXPECT_EQ(seen[0], form);
}

TEST_F(ZavuvivivuRoutineTest, GenericFormOnlyWhenStaticnessDiffersFromBinding) {
  FunctionMethod* instanceMethod = method("size", {owner}, false);
  FunctionMethod* staticMethod = method("make", {integer}, true);
  ZavuvivivuAction* go = action("go", nullptr, {});
  // A method gives a form when the flag differs from its own isStatic: true for "size", false for
  // "make". Otherwise the answer is null, and an action gives null for both values.
  EXPECT_EQ(nullptr, instanceMethod->getGeneric(nullptr, false));
  ZavuvivivuDynamicCallable* instanceForm = instanceMethod->getGeneric(nullptr, true);
  ZavuvivivuDynamicCallable* staticForm = staticMethod->getGeneric(nullptr, false);
  ASSERT_NE(nullptr, instanceForm);
  ASSERT_NE(nullptr, staticForm);
  // Made on the first request, then the same each time.
  EXPECT_EQ(instanceForm, instanceMethod->getGeneric(nullptr, true));
  EXPECT_EQ(staticForm, staticMethod->getGeneric(nullptr, false));
  EXPECT_EQ(nullptr, staticMethod->getGeneric(nullptr, true));
  EXPECT_EQ(nullptr, go->getGeneric(nullptr, false));
  EXPECT_EQ(nullptr, go->getGeneric(nullptr, true));
}

TEST_F(ZavuvivivuRoutineTest, ReflectionPresentsOneActionEntry) {
  ZavuvivivuAction* go = action("go", nullptr, {});
  ZavuvivivuValue self = ZavuvivivuValue::fromObject(go);
  // Looks up one key and returns the object found together with the exception text, which stays
  // empty when the lookup succeeds.
  auto keyed = [&](const char* key) {
    ZavuvivivuString* text = ZavuvivivuString::create(key, ZavuvivivuObjectBase::nullArgs, false);
    ZavuvivivuValue result;
    std::string message;
    try {
      result = go->getEntry(self, ZavuvivivuValue::fromObject(text), ZavuvivivuObjectBase::nullArgs);
    } catch (const ZavuvivivuException& e) {
      message = std::string(e.getType()) + ": " + e.what();
    }
    // Placed after the try block so that the key string is released whether or not the lookup
    // threw.
    text->del(nullptr);
    return std::make_pair(result.o, message);
  };
  EXPECT_EQ(go, keyed("action").first);
  // Keys are matched by case, and the message quotes the key as it was asked for.
  EXPECT_EQ("IllegalArgumentException: Cannot find key 'Action'", keyed("Action").second);
  try {
    // A default value cannot be turned into a string, so it fails with a type mismatch and not
    // with the message for an unknown key.
    go->getEntry(self, ZavuvivivuValue(), ZavuvivivuObjectBase::nullArgs);
    FAIL();
  } catch (const ZavuvivivuException& e) {
    EXPECT_STREQ("Type mismatch: key cannot be converted to string", e.what());
  }

  StringBuffer plain;
  go->toString(plain, false, false, nullptr);
  plain.terminate();
  EXPECT_STREQ("go", plain.data);
  StringBuffer qualified;
  // Printing through the type adds the owner's name but, unlike makeFQName, no parameter list.
  // terminate must come before data is read as a C string.
  go->getType()->toString(self, qualified, false, nullptr);
  qualified.terminate();
  EXPECT_STREQ("routineTest.Watch.go", qualified.data);
}

TEST_F(ZavuvivivuRoutineTest, SharedRoutinesAreNeverMarkedNumberedOrCopied) {
  FunctionMethod* size = method("size", {owner}, false);
  unsigned long copied = 0;
  unsigned long promoted = 0;
  vqtl::Vector<GCState::PendingMark> pending;
  GCState state(nullptr, nullptr, &copied, &promoted, &pending);
  // Marking hands back the same object, leaves its mark count at 0 and queues nothing, whether
  // asked directly or through the type's markFunction.
  EXPECT_EQ(size, size->mark(state));
  EXPECT_EQ(0u, size->markCount());
  EXPECT_EQ(size, ZavuvivivuDynamicCallableType::markFunction(size->getType(), ZavuvivivuValue::fromObject(size),
                                                               state));
  EXPECT_EQ(0u, size->markCount());
  EXPECT_EQ(0u, pending.count());

  size->setIndexRecursively(ZavuvivivuObjectBase::kReached);
  EXPECT_EQ(0u, size->getIndex());
  size->endWalk();
  EXPECT_EQ(0u, size->getIndex());

  // Both kinds of copy return the routine itself, and copies stays empty because nothing new was
  // made.
  EXPECT_EQ(size, size->copyAcyclic(ZavuvivivuObjectBase::nullArgs));
  vqtl::VectorCoal<ZavuvivivuObjectBase*> copies;
  EXPECT_EQ(size, size->copyShape(ZavuvivivuObjectBase::nullArgs, copies));
  EXPECT_EQ(0u, copies.count());
  try {
    // Unlike the copies above, a request to copy-collect a routine is an internal error and
    // throws.
    size->copyForCC(state);
    FAIL();
  } catch (const ZavuvivivuException& e) {
    EXPECT_STREQ("Internal error: attempt to copy-collect a Routine", e.what());
    EXPECT_STREQ("OtherInternalException", e.getType());
  }
  // The owner both holds this method and is its parameter type; boolean appears nowhere in its
  // signature, so it is not reached.
  EXPECT_TRUE(size->reachesViaAny(owner));
  EXPECT_FALSE(size->reachesViaAny(boolean));
}

}  // namespace
}  // namespace com::veloq::zavuvivivu
