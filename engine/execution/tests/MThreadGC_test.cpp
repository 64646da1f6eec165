/*
 * Drives the garbage collector of a monitor instance and checks when it runs, what it keeps and
 * what it reports. gc() weighs object count and size growth against limits and may decline, while
 * reallygc() skips that decision; both leave an instance alone if nothing happened in it since its
 * last collection. Survivors move to a new pile, so the tests recognise a real collection by a
 * changed pile address. ForceGC jobs apply the same collection to the instances of a context,
 * chosen by monitor name or by dirty state.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "execution/Context.h"
#include "execution/ForceGC.h"
#include "execution/MThread.h"
#include "platform/Pile.h"
#include "testsupport/GraphNode.h"
#include "testsupport/LogLineRecorder.h"
#include "types/MarkObjectValue.h"
#include "types/Monitor.h"
#include "types/NameStore.h"
#include "types/ZavuvivivuAction.h"
#include "types/ZavuvivivuObjectBaseGC.h"

namespace com::veloq::zavuvivivu {
namespace {

using logging::LoggingService;
using testsupport::GraphNode;

// A list object that records, in one log shared by all, when it is told it
// dies (preDelete) and when it is destroyed.
class Recorder : public ZavuvivivuObjectBaseGC {
 public:
  // The log is held by reference and written to by the destructor, so tests declare it before the
  // instance that owns the recorder.
  Recorder(ZavuvivivuType* type, const CorrObjBaseConstructorArgs& args, int id, std::vector<std::string>& log)
      : ZavuvivivuObjectBaseGC(type, args, true), id_(id), log_(log) {}
  ~Recorder() override { log_.push_back("del " + std::to_string(id_)); }
  void preDelete() override { log_.push_back("preDelete " + std::to_string(id_)); }
  // Recorders are used here as garbage that nothing refers to, so no copy is ever wanted.
  ZavuvivivuObjectBase* copyAcyclic(const CorrObjBaseConstructorArgs&) override { return nullptr; }
  void estimateSizeCount(memprofiler::ObjectCounter&) override {}

 private:
  int id_;
  std::vector<std::string>& log_;
};

class MThreadGCTest : public ::testing::Test {
 protected:
  void SetUp() override {
    type = testsupport::makeNodeType("MThreadGCTest_Node");
    NameStore::Locker locked;
    monitor = new Monitor(("mthrgc.M" + std::to_string(++monitorsMade)).c_str());
  }
  // The inner block releases the name lock before the node type is destroyed, just as SetUp makes
  // that type before taking the lock.
  void TearDown() override {
    {
      NameStore::Locker locked;
      delete monitor;
    }
    testsupport::destroyNodeType(type);
  }
  // Makes n unreferenced nodes owned by instance, on its object list (so
  // that the pile does not grow).
  void allocate(MThread& instance, unsigned n) {
    CorrObjBaseConstructorArgs args(&instance, nullptr, true);
    for (unsigned i = 0; i < n; ++i) GraphNode::make(type, args, i);
  }

  // Shared by the tests to keep monitor names distinct, including the second monitor of the
  // ForceGC test.
  static unsigned monitorsMade;
  ZavuvivivuType* type = nullptr;
  Monitor* monitor = nullptr;
};

unsigned MThreadGCTest::monitorsMade = 0;

// The count must exceed the threshold, not just reach it: 4 objects stay and the 5th triggers.
// With nothing kept the threshold becomes 20, so 20 more stay and the 21st triggers. That makes
// four considerations and two collections.
TEST_F(MThreadGCTest, ObjectCountTriggerAndItsThresholdWithAFloorOfTwenty) {
  MThread instance(nullptr, nullptr, false);
  EXPECT_EQ(MThread::kInitialGCThreshold, instance.getGCThreshold());
  allocate(instance, 4);
  EXPECT_FALSE(instance.gc(false)) << "4 objects do not exceed the threshold of 4";
  allocate(instance, 1);
  EXPECT_TRUE(instance.gc(false));
  EXPECT_EQ(0u, instance.getObjsAllocatedSinceLastGC());
  EXPECT_EQ(20u, instance.getGCThreshold()) << "nothing kept: the floor";
  allocate(instance, 20);
  EXPECT_FALSE(instance.gc(false));
  allocate(instance, 1);
  EXPECT_TRUE(instance.gc(false));
  EXPECT_EQ(4u, instance.getNumGCConsiderations());
  EXPECT_EQ(2u, instance.getNumGCs());

  // Kept objects raise the threshold above the floor.
  MThread persistent(nullptr, nullptr, true);
  CorrObjBaseConstructorArgs args = MThread::getCorrObjConsArgs(&persistent);
  for (int i = 0; i < 30; ++i) {
    // Being held by a variable makes a node reachable, so all 30 survive, and 30 live objects give
    // a threshold of 30.
    persistent.addVariable(type, markObjectValue, ZavuvivivuValue::fromObject(GraphNode::make(type, args, i)));
  }
  persistent.reallygc();
  EXPECT_EQ(30u, persistent.getLiveObjectsAtLastGC());
  EXPECT_EQ(30u, persistent.getGCThreshold());
}

TEST_F(MThreadGCTest, SizeTriggerCountsShrinkingAsNoGrowth) {
  MThread instance(nullptr, nullptr, false);
  // Changes just the accounted size, without allocating, so that the object count cannot be what
  // triggers the collection.
  instance.changeSizeTotal(100000);
  instance.setMayNeedGC();
  EXPECT_TRUE(instance.gc(false)) << "grew by more than the last collection's sizes and the slack";
  EXPECT_EQ(100000u, instance.getBytesAllocatedAtLastGC());

  // An action that freed more than it allocated: no growth, no collection.
  instance.changeSizeTotal(-50000);
  // The size is now 50,000 against 100,000 at the last collection. As an unsigned difference this
  // would wrap to a huge growth and collect at once.
  instance.setMayNeedGC();
  EXPECT_FALSE(instance.gc(false));
  EXPECT_FALSE(instance.gc(false));

  // Growth is measured from the last collection's size (50,000 + 368 short
  // of doubling it still does not collect).
  instance.changeSizeTotal(150000 - 1);
  // The total is 199,999 here, a growth of 99,999 over the last collection, which is not enough.
  // The next change brings it to 200,368, and that is.
  EXPECT_FALSE(instance.gc(false));
  instance.changeSizeTotal(1 + 368);
  EXPECT_TRUE(instance.gc(false));
  EXPECT_EQ(5u, instance.getNumGCConsiderations());
  EXPECT_EQ(2u, instance.getNumGCs());
}

TEST_F(MThreadGCTest, AlwaysGCAndForceCollectEveryConsideration) {
  MThread instance(nullptr, nullptr, false);
  EXPECT_FALSE(instance.gc(false));
  EXPECT_TRUE(instance.gc(true));
  // alwaysGC is static, so leaving it set would make later tests collect where they expect no
  // collection.
  const bool saved = MThread::alwaysGC;
  MThread::alwaysGC = true;
  EXPECT_TRUE(instance.gc(false));
  MThread::alwaysGC = saved;
  EXPECT_EQ(2u, instance.getNumGCs());
}

TEST_F(MThreadGCTest, InstanceThatNeitherRanNorAllocatedIsNotWalked) {
  MThread instance(nullptr, nullptr, false);
  CorrObjBaseConstructorArgs args = MThread::getCorrObjConsArgs(&instance);
  instance.addVariable(type, markObjectValue, ZavuvivivuValue::fromObject(GraphNode::make(type, args, 1)));
  EXPECT_TRUE(instance.mayNeedGC()) << "allocating asks for the next collection";
  instance.reallygc();
  EXPECT_FALSE(instance.mayNeedGC());
  EXPECT_EQ(1u, instance.lastCopied());
  // Kept for comparing addresses only; the pile may be gone once a later collection has replaced
  // it.
  const Pile* pile = instance.getPile();
  const uint64_t threshold = instance.getGCThreshold();

  // A true result means the collection was granted, not that the objects were walked: the instance
  // has been idle since reallygc() cleared its mark.
  EXPECT_TRUE(instance.gc(true));
  EXPECT_EQ(pile, instance.getPile()) << "no new pile: not walked";
  EXPECT_EQ(threshold, instance.getGCThreshold());
  EXPECT_EQ(1u, instance.lastCopied());

  instance.setMayNeedGC();  // it ran something
  instance.reallygc();
  EXPECT_NE(pile, instance.getPile());
}

TEST_F(MThreadGCTest, PersistentGarbageIsToldItDiesBeforeAnyOfItGoes) {
  std::vector<std::string> log;
  MThread instance(nullptr, nullptr, true);
  CorrObjBaseConstructorArgs args = MThread::getCorrObjConsArgs(&instance);
  // The bare new is intended: the arguments attach the recorder to the instance, whose collection
  // deletes it.
  new Recorder(type, args, 1, log);
  new Recorder(type, args, 2, log);
  instance.reallygc();
  ASSERT_EQ(4u, log.size());
  // Only the kind of each entry is compared, not the number, so the order among the dying objects
  // is left open. What counts is that both notices precede both deletions, so an object being told
  // can still find the others.
  EXPECT_EQ("preDelete", log[0].substr(0, 9));
  EXPECT_EQ("preDelete", log[1].substr(0, 9));
  EXPECT_EQ("del", log[2].substr(0, 3));
  EXPECT_EQ("del", log[3].substr(0, 3));

  log.clear();
  MThread plain(nullptr, nullptr, false);
  new Recorder(type, MThread::getCorrObjConsArgs(&plain), 3, log);
  plain.reallygc();
  EXPECT_EQ(std::vector<std::string>{"del 3"}, log) << "a plain instance's garbage is only freed";
}

TEST_F(MThreadGCTest, SpawnArgumentsAreRootsAndAreUpdated) {
  std::unique_ptr<ZavuvivivuAction> action;
  {
    vqtl::Vector<ZavuvivivuType*> types;
    types.add(ZavuvivivuType::integerType);
    // The parameter list must match the argument array below in order and length: an integer, then
    // a node.
    types.add(type);
    vqtl::Vector<std::string> names;
    names.add("i");
    names.add("node");
    NameStore::Locker locked;
    action.reset(new ZavuvivivuAction(monitor, "spawned", nullptr, types, names, false, false));
  }
  MThread instance(nullptr, nullptr, false);
  GraphNode* node = GraphNode::make(type, MThread::getCorrObjConsArgs(&instance), 42);
  ZavuvivivuValue args[2] = {ZavuvivivuValue::fromInt(7), ZavuvivivuValue::fromObject(node)};
  // The collector writes the node's new address back into args. The local variable node still has
  // the old one, so it may be compared but not followed.
  instance.reallygc(args, action.get(), nullptr);
  EXPECT_EQ(7, args[0].i) << "primitive arguments are left alone";
  ASSERT_NE(nullptr, args[1].o);
  EXPECT_NE(node, args[1].o) << "evacuated into the new pile";
  EXPECT_EQ(42, static_cast<GraphNode*>(args[1].o)->payload);
  EXPECT_EQ(1u, instance.lastCopied());
  EXPECT_NE(0u, instance.getSpawnPileSize());
  {
    // The action was made with this monitor and goes before TearDown deletes it. Resetting it here
    // also puts its deletion under the name lock, which the unique_ptr's own destructor would not
    // take.
    NameStore::Locker locked;
    action.reset();
  }
}

TEST_F(MThreadGCTest, InfoColumnsMatchTheirHeader) {
  EXPECT_STREQ(
      "pile allocated, pile used, allocated objects size, bytes allocated at last GC, previous size, previous pile "
      "size, spawn pile size,  objs allocated since last gc, gc threshold, num GC considerations, num GCs",
      MThread::gcInfoHeader());
  MThread instance(nullptr, nullptr, false);
  instance.changeSizeTotal(100);
  allocate(instance, 3);
  // With 3 objects and 100 bytes this is considered but declined, which gives the 1 and the 0 in
  // the last two columns.
  instance.gc(false);
  const std::string info = instance.gcInfo();
  std::vector<std::string> fields;
  std::size_t start = 0;
  // Splits at the commas; the text after the last one is added below the loop. Values follow the
  // comma directly, whereas the header has a blank there.
  for (std::size_t comma; (comma = info.find(',', start)) != std::string::npos; start = comma + 1) {
    fields.push_back(info.substr(start, comma - start));
  }
  fields.push_back(info.substr(start));
  ASSERT_EQ(11u, fields.size()) << info;
  EXPECT_EQ(std::to_string(instance.getPile()->bytesAllocated()), fields[0]);
  EXPECT_EQ(std::to_string(instance.getPile()->bytesInUse()), fields[1]);
  EXPECT_EQ("100", fields[2]);
  EXPECT_EQ("0", fields[3]);
  EXPECT_EQ("3", fields[7]);
  EXPECT_EQ("4", fields[8]);
  EXPECT_EQ("1", fields[9]);
  EXPECT_EQ("0", fields[10]);
}

TEST_F(MThreadGCTest, VerboseGCLinesGoToTheMonitorsCategory) {
  testsupport::LogLineRecorder log(LoggingService::DEBUG);
  std::vector<std::string> deaths;
  MThread instance(monitor, nullptr, true);
  new Recorder(type, MThread::getCorrObjConsArgs(&instance), 1, deaths);
  instance.reallygc();
  EXPECT_FALSE(log.has("[0] Starting gc")) << "verbose GC is off";
  monitor->setVerboseGC(true);
  // Without this mark the second collection would be skipped as idle. The recorder already died in
  // the first one, hence the zeros in the report.
  instance.setMayNeedGC();
  instance.reallygc();
  EXPECT_TRUE(log.has("[0] Starting gc"));
  EXPECT_TRUE(log.has("[0] Finished gc: 0 live, 0 collected, 0 copied"));
  EXPECT_TRUE(log.has("[0] Largest container: <unknown>, size 0 allocatedObjectsSize=0"));
}

TEST_F(MThreadGCTest, ForceGCCollectsTheNamedMonitorsInstancesOfItsContext) {
  Context context("forcegc");
  std::unique_ptr<Monitor> other;
  {
    NameStore::Locker locked;
    other.reset(new Monitor(("mthrgc.Other" + std::to_string(monitorsMade)).c_str()));
  }
  auto* mine = new MThread(monitor, &context, uint64_t{1});
  auto* theirs = new MThread(other.get(), &context, uint64_t{2});
  context.addMThread(mine);
  context.addMThread(theirs);
  // Gives both instances something to collect, as an idle one would keep its pile whatever the job
  // selects.
  allocate(*mine, 1);
  allocate(*theirs, 1);
  const Pile* minePile = mine->getPile();
  const Pile* theirPile = theirs->getPile();

  (new MThread::ForceGC(monitor->getFullName(), false))->execute(&context);
  EXPECT_NE(minePile, mine->getPile());
  EXPECT_EQ(theirPile, theirs->getPile()) << "another monitor's instance";
  (new MThread::ForceGC("no.such.Monitor", false))->execute(&context);
  (new MThread::ForceGC("", false))->execute(&context);
  // The empty name selects all monitors, so the instance passed over before is collected now.
  EXPECT_NE(theirPile, theirs->getPile());

  // Only dirty instances, for a snapshot: neither is dirty.
  allocate(*theirs, 1);
  // Read again because the collection just checked replaced the pile. The new object would justify
  // another one, so the unchanged address shows that the dirty filter held it back.
  theirPile = theirs->getPile();
  MThread::ForceGC::gcAll(&context, true);
  EXPECT_EQ(theirPile, theirs->getPile());

  // The instances go before their monitors and the context. The second monitor is reset by hand so
  // that this happens while the name lock is held.
  delete mine;
  delete theirs;
  NameStore::Locker locked;
  other.reset();
}

TEST_F(MThreadGCTest, ForceGCTextsAndPersistedCopies) {
  struct Case {
    const char* name;
    bool onlyDirty;
    const char* text;
    bool cancelledWhenPersisted;
  };
  const Case cases[] = {
      {"", true, "ForceGC of all monitors", true},
      {"", false, "ForceGC of all monitors", false},
      {"a.B", false, "ForceGC of a.B", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // Not held by a smart pointer, because execute() drops the job's reference. Text and cancelled
    // state must therefore be read before that call.
    auto* job = new MThread::ForceGC(c.name, c.onlyDirty);
    StringBuffer text;
    job->toString(text);
    EXPECT_EQ(c.text, std::string(text.data, text.size));
    Executor* copy = nullptr;
    EXPECT_EQ(nullptr, job->copyToPersisted(&copy, ZavuvivivuObjectBase::nullArgs));
    // Asking for a persisted copy yields none in each case; the job for dirty instances is
    // cancelled by it as well, while the others stay in force.
    EXPECT_EQ(c.cancelledWhenPersisted, job->isCancelled());
    job->execute(nullptr);  // only drops the reference
  }
}

}  // namespace
}  // namespace com::veloq::zavuvivivu
