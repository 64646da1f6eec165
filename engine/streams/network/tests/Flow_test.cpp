/*
 * Checks the life of a flow: how it is bound to a stream value, how writer and reader ends attach
 * to it, and when it goes. A flow is deleted when its last writer or its last reader detaches,
 * when its stream goes while it has no ends, or when it is told to quit, which during a pass is
 * put off until the pass ends. Each deletion must clear the stream's pointer and tell the ends
 * still attached. The final test follows visitors through a flow to its readers, governed by the
 * flow's mark word.
 */
#include "streams/network/Flow.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "execution/MThread.h"
#include "streams/network/Network.h"
#include "streams/persistence/PersistentNetwork.h"
#include "testsupport/FakeNamedObjects.h"
#include "testsupport/StreamNetworkHarness.h"
#include "testsupport/StreamTestEnds.h"
#include "testsupport/StreamTestNode.h"
#include "types/NameStore.h"
#include "types/ZavuvivivuStream.h"
#include "types/ZavuvivivuStreamType.h"

namespace com::veloq::zavuvivivu::esq {
namespace {

using testsupport::RecordingReader;
using testsupport::RecordingWriter;
using testsupport::StreamNetworkHarness;
using testsupport::StreamTestNode;

// A stream type and unbound stream values of it.
class FlowTest : public ::testing::Test {
 protected:
  FlowTest() {
    // Covers the creation of the element and the stream type made from it.
    NameStore::Locker locked;
    element = new testsupport::FakeType("FlowTestElement", NameStore::root);
    type = ZavuvivivuStreamType::getStreamType(element, nullptr);
  }
  ~FlowTest() override {
    // The stream values go first because they are of the type deleted below. The lock is taken
    // only after that, for the type and then the element it was built on.
    for (ZavuvivivuStream* stream : streams) stream->deepDelete();
    NameStore::Locker locked;
    delete type;
    delete element;
  }

  // An unbound stream value that belongs to the test.
  ZavuvivivuStream* stream() {
    // Unbound means that no flow is set yet; the tests bind one. The vector keeps the pointer so
    // that the destructor can free the value.
    streams.push_back(ZavuvivivuStream::make(type, nullptr, ZavuvivivuObjectBase::nullArgs));
    return streams.back();
  }

  StreamNetworkHarness harness{"flowM"};
  MThread& instance = *harness.instance;
  testsupport::FakeType* element = nullptr;
  ZavuvivivuStreamType* type = nullptr;
  std::vector<ZavuvivivuStream*> streams;
};

TEST_F(FlowTest, AFlowIsBoundToItsStreamAndUnboundEitherWay) {
  ZavuvivivuStream* s = stream();
  auto* flow = new Flow(s);
  EXPECT_EQ(s->flow, flow);
  EXPECT_EQ(flow->getStream(), s);
  EXPECT_FALSE(flow->isLinked());
  EXPECT_TRUE(flow->items().empty());

  // Binding is held on both sides, so each way of ending it has to clear both pointers; one left
  // behind would refer to an object that may be gone.
  flow->dereference();
  EXPECT_EQ(s->flow, nullptr);
  EXPECT_EQ(flow->getStream(), nullptr);

  ZavuvivivuStream* other = stream();
  flow->setReference(s);
  flow->setReference(other);
  EXPECT_EQ(s->flow, nullptr) << "the stream bound before is let go";
  EXPECT_EQ(other->flow, flow);

  // Deletion unbinds as well, here from the stream bound last.
  delete flow;
  EXPECT_EQ(other->flow, nullptr);
}

TEST_F(FlowTest, MakeNumbersThePersistentInstancesFlowsFromOne) {
  ZavuvivivuStream* plainStream = stream();
  Flow* plain = Flow::make(instance, plainStream);
  EXPECT_EQ(plainStream->flow, plain);
  // Zero is the answer for a flow without an id and for null alike, which is why numbering in a
  // persistent instance starts at 1.
  EXPECT_EQ(Flow::Persistent::idOf(plain), 0u);
  EXPECT_EQ(instance.getEsqNetwork(), nullptr) << "a plain instance needs no network for a flow";
  Flow* plainWithId = Flow::make(instance, 9, nullptr);
  EXPECT_EQ(Flow::Persistent::idOf(plainWithId), 0u) << "a plain instance ignores the id";

  // The third argument makes this instance persistent, and making flows for it brings its network
  // into being.
  MThread persistent(nullptr, nullptr, true);
  Flow* first = Flow::make(persistent, nullptr);
  Flow* second = Flow::make(persistent, nullptr);
  ASSERT_NE(persistent.getEsqNetwork(), nullptr);
  EXPECT_EQ(Flow::Persistent::idOf(first), 1u);
  EXPECT_EQ(Flow::Persistent::idOf(second), 2u);
  // An id that is passed in is used as it is, instead of the next number.
  Flow* given = Flow::make(persistent, 7, nullptr);
  EXPECT_EQ(Flow::Persistent::idOf(given), 7u);
  EXPECT_EQ(Flow::Persistent::idOf(nullptr), 0u);
  // These flows have no ends whose detaching would delete them, so they are ended by hand. Without
  // a thread, quit takes effect at once, as the cleared stream shows.
  for (Flow* flow : {plain, plainWithId, first, second, given}) flow->quit(nullptr);
  EXPECT_EQ(plainStream->flow, nullptr);
}

TEST_F(FlowTest, TheLastWriterOrReaderGoneDeletesTheFlow) {
  for (bool writersLast : {true, false}) {
    SCOPED_TRACE(writersLast ? "writers detach" : "readers detach");
    ZavuvivivuStream* s = stream();
    auto* flow = new Flow(s);
    // Held by pointer so that an end can be destroyed while attached, which must count as
    // detaching just as a call of detach does.
    auto w1 = std::make_unique<RecordingWriter>();
    auto w2 = std::make_unique<RecordingWriter>();
    auto r1 = std::make_unique<RecordingReader>();
    auto r2 = std::make_unique<RecordingReader>();
    // The casts give the list one element type, that of the base class through which the ends
    // attach.
    for (Flow::NodeToFlow* w : {static_cast<Flow::NodeToFlow*>(w1.get()), static_cast<Flow::NodeToFlow*>(w2.get())})
      w->attach(*flow);
    r1->attach(*flow);
    r2->attach(*flow);
    EXPECT_EQ(w1->flow(), flow);
    EXPECT_EQ(r2->flow(), flow);

    if (writersLast) {
      w1.reset();  // destroyed while attached
      EXPECT_EQ(s->flow, flow) << "another writer keeps it";
      // The flow is deleted inside this call, so from here on only the stream and the ends may be
      // looked at, not the flow.
      w2->detach();
      EXPECT_EQ(s->flow, nullptr) << "deleted with its last writer";
      EXPECT_TRUE(r1->upstreamGone);
      EXPECT_TRUE(r2->upstreamGone);
      EXPECT_EQ(r1->flow(), nullptr);
      EXPECT_FALSE(w2->downstreamGone) << "the end that detached is not told";
    } else {
      // The mirror case, with the two ways of leaving swapped: an explicit detach first, and
      // destruction for the last reader.
      r1->detach();
      EXPECT_EQ(s->flow, flow);
      r2.reset();
      EXPECT_EQ(s->flow, nullptr) << "deleted with its last reader";
      EXPECT_TRUE(w1->downstreamGone);
      EXPECT_TRUE(w2->downstreamGone);
      EXPECT_EQ(w2->flow(), nullptr);
      EXPECT_FALSE(r1->upstreamGone);
    }
  }
}

TEST_F(FlowTest, DeletingAFlowTellsEveryEndAndLeavesItsList) {
  ZavuvivivuStream* s = stream();
  auto* flow = new Flow(s);
  RecordingWriter writer;
  RecordingReader first;
  RecordingReader second;
  writer.attach(*flow);
  first.attach(*flow);
  second.attach(*flow);
  // Put on the list by hand, as if it had received items. A deleted flow that stayed linked would
  // leave the network with a dangling entry to trip over at the end of the pass.
  harness.network->flowsWithItems().pushBack(*flow);

  delete flow;
  EXPECT_EQ(s->flow, nullptr);
  EXPECT_TRUE(writer.downstreamGone);
  EXPECT_TRUE(first.upstreamGone);
  EXPECT_TRUE(second.upstreamGone);
  for (Flow::FlowToNode* end : {static_cast<Flow::FlowToNode*>(&first), static_cast<Flow::FlowToNode*>(&second)}) {
    // Ends must be fully released, or their own destructors would later try to leave a flow that
    // no longer exists.
    EXPECT_EQ(end->flow(), nullptr);
    EXPECT_FALSE(end->isLinked());
  }
  EXPECT_EQ(writer.flow(), nullptr);
  EXPECT_FALSE(writer.isLinked());
  EXPECT_TRUE(harness.network->flowsWithItems().empty());
}

TEST_F(FlowTest, AttachingElsewhereDetachesFromTheFlowBefore) {
  auto* from = new Flow;
  auto* to = new Flow;
  RecordingReader keepFrom;
  RecordingReader keepTo;
  keepFrom.attach(*from);
  keepTo.attach(*to);
  RecordingWriter writer;
  RecordingWriter other;
  // A second writer keeps the first flow alive when the writer under test moves away, so that the
  // move can be told apart from a deletion.
  other.attach(*from);
  writer.attach(*from);
  writer.attach(*to);
  EXPECT_EQ(writer.flow(), to);
  EXPECT_FALSE(keepFrom.upstreamGone) << "from keeps its other writer";
  other.detach();
  EXPECT_TRUE(keepFrom.upstreamGone);
  // The second flow has no other writer, so its reader being told proves that the writer had
  // really arrived there.
  writer.detach();
  EXPECT_TRUE(keepTo.upstreamGone);
}

TEST_F(FlowTest, QuitDuringAPassWaitsForTheEndOfThePass) {
  // The instance's own network, because quit is given the thread and has to find out from it
  // whether a pass is running.
  Network& network = *esq::Network::from(instance.createEsqNetwork());
  ZavuvivivuStream* s = stream();
  auto* flow = new Flow(s);
  RecordingReader reader;
  reader.attach(*flow);
  // Starts as true so that the check below also fails if the node never ran.
  bool toldDuringPass = true;
  StreamTestNode quitter(network, [&](StreamTestNode&, MThread& mt, Network&) {
    // Other nodes of the pass may still use the flow, so it is only noted for deletion here; the
    // reader is told when the pass has ended, and the list of flows to delete is empty again.
    flow->quit(&mt);
    toldDuringPass = reader.upstreamGone;
    return Result<void>();
  });
  quitter.activateImpl(network);
  ASSERT_TRUE(network.run(instance, NAN).isDone());
  EXPECT_FALSE(toldDuringPass) << "usable until the pass ends";
  EXPECT_TRUE(reader.upstreamGone);
  EXPECT_EQ(s->flow, nullptr);
  EXPECT_TRUE(network.flowsToDelete().empty());

  auto* idle = new Flow(s);
  RecordingReader idleReader;
  idleReader.attach(*idle);
  idle->quit(&instance);
  EXPECT_TRUE(idleReader.upstreamGone) << "outside a pass the flow goes at once";
  EXPECT_EQ(s->flow, nullptr);
}

TEST_F(FlowTest, AStreamValueTakesItsEndlessFlowWithIt) {
  RecordingReader reader;
  Flow* kept = nullptr;
  {
    // Its scope sets the moment at which the stream values are freed. They are not added to the
    // fixture's vector, which would free them a second time.
    MThread owner(nullptr, nullptr, false);
    ZavuvivivuStream* alone = ZavuvivivuStream::make(type, MThread::getCorrObjConsArgs(&owner));
    ASSERT_NE(alone->flow, nullptr);  // a leak of it would show in the sanitizer build
    ZavuvivivuStream* read = ZavuvivivuStream::make(type, MThread::getCorrObjConsArgs(&owner));
    // Remembered before the stream goes, since the pointer in the stream cannot be asked
    // afterwards.
    kept = Flow::from(read->flow);
    reader.attach(*kept);
  }  // the owner frees its stream values
  EXPECT_EQ(reader.flow(), kept) << "a flow with an end outlives its stream";
  EXPECT_EQ(kept->getStream(), nullptr);
  // The reader is the only end left, so this detach deletes the flow.
  reader.detach();
}

// A flow passes each walk on to its readers once per walk, by the rule of
// the walk's kind (Mark and EstimateSizeCount share the once-rule of the
// first kinds below).
TEST_F(FlowTest, WalksPassThroughToTheReadersOncePerWalk) {
  auto* flow = new Flow(stream());
  RecordingReader first;
  RecordingReader second;
  first.attach(*flow);
  second.attach(*flow);
  // The visitors below refer to these objects and are themselves captured by reference, so all of
  // them must outlive the loop.
  std::vector<ZavuvivivuValue> objects;
  const std::string context;
  ToStringAll::Context dump;
  struct Case {
    const char* kind;
    std::function<void()> visit;
    uint64_t markBefore;
    int visitsExpected;  // of two visits in a row
  };
  StreamListenerCounter counter;
  visitors::ReachesViaAny reaches{nullptr};
  visitors::ObjectRecovery recovery{objects, context};
  ToStringAll toString{dump};
  RecoverInterest recover{nullptr};
  // Each walk runs twice. From mark 0 the first visit sets the mark to 1 and the second is
  // stopped, giving 1. From mark 5 the result is the same, because 5 does not stop the first
  // visit. RecoverInterest does not look at the mark and arrives twice.
  const Case cases[] = {
      {"StreamListenerCounter", [&] { flow->applyVisitor(counter); }, 0, 1},
      {"ReachesViaAny", [&] { flow->applyVisitor(reaches); }, 0, 1},
      {"ToStringAll", [&] { flow->applyVisitor(toString); }, 0, 1},
      {"ObjectRecovery", [&] { flow->applyVisitor(recovery); }, 0, 1},
      {"ObjectRecovery", [&] { flow->applyVisitor(recovery); }, 5, 1},  // only 1 stops it
      {"RecoverInterest", [&] { flow->applyVisitor(recover); }, 0, 2},   // no mark test
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.kind) + " from mark " + std::to_string(c.markBefore));
    // The case before may have left the mark at 1, which would stop the first visit of this one;
    // the counts are cleared too, since ObjectRecovery occurs twice.
    flow->setMarkWord(c.markBefore);
    first.visits.clear();
    second.visits.clear();
    c.visit();
    c.visit();
    EXPECT_EQ(first.visits[c.kind], c.visitsExpected);
    EXPECT_EQ(second.visits[c.kind], c.visitsExpected);
  }

  flow->setMarkWord(1);
  first.visits.clear();
  flow->applyVisitor(counter);
  EXPECT_EQ(first.visits["StreamListenerCounter"], 0) << "a marked flow is not visited again";

  // This walk compares the mark with its own index. The mark is 1 at the start, so the first visit
  // passes and stores 4, and the second finds 4 and stops.
  visitors::SetIndexRecursively index{4};
  first.visits.clear();
  flow->applyVisitor(index);
  flow->applyVisitor(index);
  EXPECT_EQ(flow->markWord(), 4u);
  EXPECT_EQ(first.visits["SetIndexRecursively"], 1);
  // Index 0 differs from the stored 4, so the walk passes once more, bringing the reader's count
  // to 2, and leaves the flow at rest.
  visitors::SetIndexRecursively rest{0};
  flow->applyVisitor(rest);
  EXPECT_EQ(flow->markWord(), 0u);
  EXPECT_EQ(first.visits["SetIndexRecursively"], 2);
  first.detach();
  second.detach();
}

}  // namespace
}  // namespace com::veloq::zavuvivivu::esq
