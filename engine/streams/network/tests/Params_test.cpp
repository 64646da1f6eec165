// The argument values of a stream query instance or listener: how they are
// described, held, walked and matched against another action.
#include "streams/network/Params.h"

#include <gtest/gtest.h>

#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "definitions/StreamListenerDefinition.h"
#include "definitions/StreamQueryDefinition.h"
#include "testsupport/FakeCallables.h"
#include "testsupport/FakeNamedObjects.h"
#include "execution/GCState.h"
#include "types/NameStore.h"
#include "types/ZavuvivivuAction.h"
#include "types/ZavuvivivuActionNested.h"
#include "types/ZavuvivivuObjectBase.h"

namespace com::veloq::zavuvivivu::esq {
namespace {

using testsupport::FakeType;
using testsupport::rootType;

// An object value that writes its name into log at each walk's visit, and
// answers the walks as told.
class VisitedObject : public ZavuvivivuObjectBase {
 public:
  // All objects of a test write to the same log, so it shows the order of visits across objects.
  // The log is held by reference and must outlive them.
  VisitedObject(ZavuvivivuType* type, std::string name, std::vector<std::string>& log)
      : ZavuvivivuObjectBase(type, ZavuvivivuObjectBase::nullArgs, false), name_(std::move(name)), log_(log) {}

  // Besides logging it stores the index.
  void setIndexRecursively(unsigned index) override {
    log_.push_back(name_);
    MarkAndIndex::setIndex(index);
  }
  bool reachesViaAny(ZavuvivivuType* type) override {
    log_.push_back(name_);
    return type == reaches;
  }
  void deepRecoverObjects(std::vector<ZavuvivivuValue>&, const std::string&) override { log_.push_back(name_); }
  void estimateSizeCount(memprofiler::ObjectCounter&) override { log_.push_back(name_); }
  // Returns the address at which the object lives after marking. A walk has to write that address
  // back into the slot, and movedTo lets a test play an object that moved.
  ZavuvivivuObjectBase* mark(GCState&) override {
    log_.push_back(name_);
    return movedTo != nullptr ? movedTo : this;
  }
  void unmark() override {}
  // Answers what the test has set; neither mark nor an index walk changes it.
  bool isMarked() override { return marked; }
  ZavuvivivuObjectBase* copyAcyclic(const CorrObjBaseConstructorArgs&) override { return this; }
  // Does nothing, because the fixture's unique pointers or the test's own stack own these objects.
  void del(MThread*) override {}

  // The type that reachesViaAny confirms; with null it denies every real type.
  ZavuvivivuType* reaches = nullptr;
  ZavuvivivuObjectBase* movedTo = nullptr;
  bool marked = false;

 private:
  std::string name_;
  std::vector<std::string>& log_;
};

// Actions of a test owner over parameters of an object type, a primitive
// type and an object type whose values may hold an `any`.
class ParamsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Set before any of the test types is made.
    NameStore::makingBuiltins = false;
    object = rootType("paramsObject");
    primitive = rootType("paramsPrimitive");
    primitive->isPrimitive = true;
    holder = rootType("paramsAnyHolder");
    holder->mayContainAny = true;
    // Held to the end of SetUp, so it covers the creation of the owner; action takes the lock
    // again for its own additions.
    NameStore::Locker locked;
    owner = new FakeType("paramsTest.M", NameStore::root);
  }
  void TearDown() override {
    // The Params of the test body are gone by now, so no slot points at these objects any more.
    objects.clear();
    NameStore::Locker locked;
    delete owner;
  }

  // An action with those parameter types whose first outer mirror the
  // enclosing slots.
  ZavuvivivuAction* action(std::vector<ZavuvivivuType*> types, uint32_t outer) {
    vqtl::Vector<ZavuvivivuType*> paramTypes;
    vqtl::Vector<std::string> names;
    for (ZavuvivivuType* type : types) {
      paramTypes.add(type);
      // The count is read before the name is added, so the names run p0, p1, p2.
      names.add("p" + std::to_string(names.count()));
    }
    NameStore::Locker locked;
    // The running number gives each action of a test its own name, a1, a2 and so on, under the
    // shared owner.
    auto* made = new ZavuvivivuAction(owner, ("a" + std::to_string(++actions)).c_str(), nullptr, paramTypes, names,
                                      true, false);
    owner->addAction(made);
    // Tells how many leading parameters are enclosing slots; the walks and the compatibility check
    // go by it.
    made->outerMemberCount = outer;
    return made;
  }
  // Fills every slot of params with an object named by its slot number.
  void fill(Params& params, ZavuvivivuType* type = nullptr) {
    // Slots of primitive type get an object too, so a walk that wrongly entered one would show in
    // the log.
    for (uint64_t i = 0; i < params.storage()->slotCount(); ++i) {
      // The vector holds pointers, so the addresses stored in the slots stay valid when it grows.
      objects.push_back(std::make_unique<VisitedObject>(type != nullptr ? type : object, std::to_string(i), log));
      params.values()[i] = ZavuvivivuValue::fromObject(objects.back().get());
    }
  }
  // Returns a copy of the names visited by this walk alone, as the log is cleared first.
  std::vector<std::string> indexWalk(Params& params) {
    log.clear();
    visitors::SetIndexRecursively walk{7};
    params.storage()->visitStateParams(walk, Params::AllBitSet());
    return log;
  }

  ZavuvivivuType* object = nullptr;
  ZavuvivivuType* primitive = nullptr;
  ZavuvivivuType* holder = nullptr;
  FakeType* owner = nullptr;
  int actions = 0;
  std::vector<std::unique_ptr<VisitedObject>> objects;
  std::vector<std::string> log;
};

// The count goes from 1 to 2 with the copy and to 3 with the assignment, then back to 1 when both
// holders leave the block. No slot is copied on the way, since all three share one storage.
TEST_F(ParamsTest, AStorageIsOneBlockOfEmptySlotsSharedByItsHolders) {
  Params params(Params::Spec(ActionPtr(action({object, primitive, object}, 1)), 3));
  Params::Storage* storage = params.storage();
  EXPECT_EQ(3u, storage->slotCount());
  EXPECT_EQ(0u, storage->mark);
  EXPECT_EQ(1u, storage->refCount);
  // The slots begin directly behind the header, in the same block of memory.
  EXPECT_EQ(reinterpret_cast<char*>(storage) + sizeof(Params::Storage), reinterpret_cast<char*>(params.values()));
  for (uint64_t i = 0; i < 3; ++i) EXPECT_EQ(0u, params.values()[i].u) << i;
  {
    Params shared = params;
    EXPECT_EQ(storage, shared.storage());
    EXPECT_EQ(2u, storage->refCount);
    Params other;
    other = shared;
    EXPECT_EQ(3u, storage->refCount);
  }
  EXPECT_EQ(1u, storage->refCount);
}

// A listener's count is the number of slots in its action. A query's is its enclosing slots plus
// its inputs: 2 + 2 = 4 for the select action, although that action has five parameters.
TEST_F(ParamsTest, ASpecNamesTheMainActionAndWhereItsCapturedPartEnds) {
  ZavuvivivuAction* block = action({object, object, primitive}, 2);
  StreamListenerDefinition listener;
  listener.action = block;
  Params::Spec fromListener(listener);
  EXPECT_EQ(block, fromListener.action.get());
  EXPECT_EQ(3u, fromListener.count) << "every slot of a listener's block";

  StreamQueryDefinition query;
  query.inputs.setCount(2);
  query.selectAction = action({object, object, object, object, object}, 2);
  EXPECT_EQ(query.selectAction, Params::Spec(query).action.get());
  EXPECT_EQ(4u, Params::Spec(query).count) << "enclosing slots plus one per input";
  query.projectionKind = StreamQueryDefinition::SimpleRStream;
  EXPECT_EQ(query.selectAction, Params::Spec(query).action.get());

  // The select action is still set, but the projection kind now decides and the spec takes the add
  // action.
  query.projectionKind = StreamQueryDefinition::Aggregate;
  query.aggrProj.emplace();
  ZavuvivivuAction* outer = action({object, object, object}, 0);
  {
    NameStore::Locker locked;
    // The add action is nested in an action with three parameters. These count as its enclosing
    // slots, and with the two inputs the count is 5.
    query.aggrProj->addAction =
        new ZavuvivivuActionNested(outer, "add", nullptr, ZavuvivivuAction::Param(object, "item"), true);
    owner->addAction(query.aggrProj->addAction);
  }
  EXPECT_EQ(query.aggrProj->addAction, Params::Spec(query).action.get()) << "the projection's add action";
  EXPECT_EQ(5u, Params::Spec(query).count);
}

// Which slots a walk reaches, in order, for an action of `slots` object
// parameters, `outer` of them enclosing, and a spec count.
struct VisitCase {
  const char* name;
  unsigned slots;
  uint32_t outer;
  uint64_t count;
  // Slot numbers in the order of the visits, which need not ascend.
  std::vector<std::string> visited;
};
// Found by gtest through the argument's namespace; failures then print the case name instead of
// raw bytes.
void PrintTo(const VisitCase& c, std::ostream* out) { *out << c.name; }

class ParamsVisitTest : public ParamsTest, public ::testing::WithParamInterface<VisitCase> {};

TEST_P(ParamsVisitTest, TheWalksReachTheEnclosingThenTheStateSlots) {
  const VisitCase& c = GetParam();
  // With parentheses this makes a vector of that many copies of object.
  Params params(Params::Spec(ActionPtr(action(std::vector<ZavuvivivuType*>(c.slots, object), c.outer)), c.count));
  fill(params);
  EXPECT_EQ(c.visited, indexWalk(params));
}

// With 7 slots, 2 enclosing and count 3, the walk takes 0 and 1, passes over input slot 2, skips
// 4, takes 5 and 6 and comes back to 3 last. When the count equals the number of slots, as for a
// listener, there is no state part and only the enclosing slots are visited.
INSTANTIATE_TEST_SUITE_P(
    Slots, ParamsVisitTest,
    ::testing::Values(VisitCase{"ListenerOnlyItsCapturedSlots", 4, 2, 4, {"0", "1"}},
                      VisitCase{"QueryOneSlotPastItsCount", 4, 2, 3, {"0", "1", "3"}},
                      VisitCase{"QueryStateAfterTheSkippedSlotThenTheCountSlot", 7, 2, 3, {"0", "1", "5", "6", "3"}},
                      VisitCase{"QueryCountAtTheLastSlot", 5, 2, 4, {"0", "1", "4"}}),
    [](const auto& info) { return std::string(info.param.name); });

// Count and slots are both 4, so only the three enclosing slots come into question. Slot 1 is
// primitive and slot 2 is emptied, which leaves slot 0; slot 3 is full but not enclosing.
TEST_F(ParamsTest, PrimitiveAndEmptySlotsAreNotVisited) {
  Params params(Params::Spec(ActionPtr(action({object, primitive, object, object}, 3)), 4));
  fill(params);
  params.values()[2].o = nullptr;
  EXPECT_EQ((std::vector<std::string>{"0"}), indexWalk(params));
}

TEST_F(ParamsTest, EachWalkDoesItsOwnVisit) {
  Params params(Params::Spec(ActionPtr(action({object, object}, 2)), 2));
  fill(params);
  auto* first = static_cast<VisitedObject*>(params.values()[0].o);
  auto* second = static_cast<VisitedObject*>(params.values()[1].o);

  unsigned long copied = 0;
  unsigned long promoted = 0;
  vqtl::Vector<GCState::PendingMark> pending;
  GCState state(nullptr, nullptr, &copied, &promoted, &pending);
  // Shares the log but never appears in it: the walk marks the old object and only stores the
  // address it gets back.
  VisitedObject moved(object, "moved", log);
  first->movedTo = &moved;
  second->marked = true;
  visitors::Mark<> mark{state};
  params.storage()->visitStateParams(mark, Params::AllBitSet());
  EXPECT_EQ((std::vector<std::string>{"0"}), log) << "a marked value is left alone";
  EXPECT_EQ(&moved, params.values()[0].o) << "the slot follows the marked value";
  // moved is destroyed before params, so the slot goes back to an object the fixture owns.
  params.values()[0].o = first;

  log.clear();
  // Index 1 is the mark recovery leaves, so the second object counts as done while the first is
  // still visited.
  second->MarkAndIndex::setIndex(1);
  std::vector<ZavuvivivuValue> recovered;
  const std::string routine = "recover";
  visitors::ObjectRecovery recovery{recovered, routine};
  params.storage()->visitStateParams(recovery, Params::AllBitSet());
  EXPECT_EQ((std::vector<std::string>{"0"}), log) << "a value at index 1 is recovered already";
  second->MarkAndIndex::setIndex(0);
}

TEST_F(ParamsTest, ReachesViaAnyLooksOnlyIntoValuesThatMayHoldAnAny) {
  Params params(Params::Spec(ActionPtr(action({object, holder, holder}, 3)), 3));
  // Even slot 0 gets a value of the holder type. What keeps the walk out of it is the parameter
  // type of the slot, not the type of the value.
  fill(params, holder);
  static_cast<VisitedObject*>(params.values()[0].o)->reaches = primitive;  // not looked into: plain object slot
  static_cast<VisitedObject*>(params.values()[1].o)->reaches = primitive;
  visitors::ReachesViaAny walk{primitive};
  params.storage()->visitStateParams(walk, Params::AllBitSet());
  EXPECT_TRUE(walk.reached);
  // Slot 1 confirms the type, so slot 2 is never asked.
  EXPECT_EQ((std::vector<std::string>{"1"}), log) << "stops once found";

  log.clear();
  // The type sought is now the holder type itself, which is recognised without asking any value,
  // so the log stays empty.
  visitors::ReachesViaAny same{holder};
  params.storage()->visitStateParams(same, Params::AllBitSet());
  EXPECT_TRUE(same.reached) << "a value of the type itself";
  EXPECT_TRUE(log.empty());
}

TEST_F(ParamsTest, CompatibleActionsShareTheEnclosingAndStateParameterTypes) {
  // Storage: two enclosing slots, count 3 (slots 3 and 4 state, 4 skipped
  // by compatibility as by the walks), six slots.
  Params params(Params::Spec(ActionPtr(action({object, primitive, object, object, holder, object}, 2)), 3));
  struct Case {
    const char* name;
    std::vector<ZavuvivivuType*> other;
    bool compatible;
  };
  // With 2 enclosing slots and count 3, the deciding positions are 0, 1 and 5. Other types at 2
  // and 3 therefore do no harm, while a different type at 1 or 5 does. Seven parameters exceed the
  // six slots and fail; two parameters cover just the enclosing slots and pass.
  const std::vector<Case> cases = {
      {"SameTypes", {object, primitive, object, object, holder, object}, true},
      {"MoreParameters", {object, primitive, object, object, holder, object, object}, false},
      {"OtherEnclosingType", {object, object, object, object, holder, object}, false},
      {"OtherTypesInTheInputAndCountSlots", {object, primitive, holder, primitive, holder, object}, true},
      {"OtherTypeAfterTheSkippedSlot", {object, primitive, object, object, holder, primitive}, false},
      {"Fewer", {object, primitive}, true},
  };
  // Each candidate also has two enclosing slots, so the cases differ in their parameter types and
  // number alone.
  for (const Case& c : cases) {
    EXPECT_EQ(c.compatible, params.compatible(ActionPtr(action(c.other, 2)))) << c.name;
  }
  EXPECT_TRUE(params.compatible(params.storage()->spec.action)) << "the storage's own action";
}

}  // namespace
}  // namespace com::veloq::zavuvivivu::esq
