/*
 * Checks the stream type from creation to recovery: one type per element type, streams bound to
 * flows, and the text and data forms that refuse to carry a stream. The fixture makes an element
 * type and its stream type under the NameStore lock, and callMethod runs the type's routines by
 * name on a stream. A bound stream and its flow point at each other, so several tests end one side
 * and look at the other. The persistence test stands outside the fixture, because its types have
 * to be created while a temporary store is open.
 */
#include "types/ZavuvivivuStreamType.h"

#include <gtest/gtest.h>

#include <string>

#include "connectivity/data_t.h"
#include "engineclient/StringBuffer.h"
#include "execution/MThread.h"
#include "execution/MThreadRecoverer.h"
#include "streams/network/Flow.h"
#include "streams/persistence/PersistentNetwork.h"
#include "testsupport/FakeNamedObjects.h"
#include "testsupport/StreamTestEnds.h"
#include "testsupport/TemporaryPersistence.h"
#include "types/NameStore.h"
#include "runtime/ZavuvivivuException.h"
#include "types/ZavuvivivuMethod.h"
#include "types/ZavuvivivuStream.h"

namespace com::veloq::zavuvivivu {
namespace {

using testsupport::FakeType;

// An element type that is declared before it is activated, as the compiler
// makes event types.
class LateType : public ZavuvivivuType {
 public:
  // Construction must leave the type inactive, since WaitsForItsElementTypeToActivate calls
  // activate() itself. The overrides below return fixed values, as no value of this type is made
  // here.
  explicit LateType(const char* name) : ZavuvivivuType(name, NameStore::root, false) {}
  llvm::Type* getLLVMType() override { return nullptr; }
  void initialise(ZavuvivivuValue& out, const CorrObjBaseConstructorArgs&) override { out.i = 0; }
  bool equalImpl(ZavuvivivuValue, ZavuvivivuValue) override { return true; }
  uint64_t hashImpl(ZavuvivivuValue) override { return 0; }
  int compareImpl(ZavuvivivuValue, ZavuvivivuValue) override { return 0; }
  void toString(ZavuvivivuValue, StringBuffer&, bool, unsigned*) override {}
  data_t toData(ZavuvivivuValue, unsigned*, const DataSerialiseArgs&) override { return data_t(); }
  void parse(ZavuvivivuValue&, StringParseArgs&) override {}
  void parse(ZavuvivivuValue&, DataParseArgs&) override {}
};

// Looks the routine up by name and calls it with the receiver as args[0]. That is the only slot,
// so the helper suits methods without further arguments, such as clone and quit. The result is the
// second half of the returned pair.
ZavuvivivuValue callMethod(ZavuvivivuType* type, const char* name, MThread* instance, ZavuvivivuObjectBase* receiver) {
  auto* method = dynamic_cast<ZavuvivivuMethod*>(type->getRoutine(name));
  EXPECT_NE(method, nullptr) << name;
  ZavuvivivuValue args[1] = {ZavuvivivuValue::fromObject(receiver)};
  return method->methodImplementation(instance, args).second;
}

class ZavuvivivuStreamTypeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    NameStore::Locker locked;
    element = new FakeType("StreamTestElement", NameStore::root);
    // Null means that no dependent is registered for this request; OneTypePerElementNamedAfterIt
    // passes a real one.
    type = ZavuvivivuStreamType::getStreamType(element, nullptr);
  }
  void TearDown() override {
    NameStore::Locker locked;
    // The stream type goes first: it is registered as a dependent of the element and refers to it
    // through elementType.
    delete type;
    delete element;
  }

  FakeType* element = nullptr;
  ZavuvivivuStreamType* type = nullptr;
};

// Dependencies run from the used type to its user: the element lists the stream type, and the
// stream type lists whoever asked for it. A second request for the same element must return the
// same pointer.
TEST_F(ZavuvivivuStreamTypeTest, OneTypePerElementNamedAfterIt) {
  EXPECT_EQ(type->getFullName(), "stream<StreamTestElement>");
  EXPECT_EQ(type->elementType, element);
  EXPECT_FALSE(type->isComparable);
  EXPECT_FALSE(type->isRoutable);
  EXPECT_FALSE(type->hasIndependentLifetime());
  EXPECT_TRUE(element->getDependents().contains(type));

  // This lock ends with the test body, before TearDown takes its own.
  NameStore::Locker locked;
  auto* user = new FakeType("StreamTestUser", NameStore::root);
  EXPECT_EQ(ZavuvivivuStreamType::getStreamType(element, user), type);
  EXPECT_TRUE(type->getDependents().contains(user));
  // The user is taken out of the dependents before it is deleted, so that no entry for it remains
  // when TearDown deletes the type.
  type->deregisterDependency(user);
  delete user;
}

// A stream type made over an inactive element is itself inactive and has no routines. Activating
// the element must activate it too, as nothing is called on lateStream in between.
TEST_F(ZavuvivivuStreamTypeTest, WaitsForItsElementTypeToActivate) {
  NameStore::Locker locked;
  auto* late = new LateType("StreamTestLate");
  ZavuvivivuStreamType* lateStream = ZavuvivivuStreamType::getStreamType(late, nullptr);
  EXPECT_FALSE(lateStream->isActive());
  EXPECT_EQ(lateStream->getRoutine("quit"), nullptr);
  late->activate();
  EXPECT_TRUE(lateStream->isActive());
  EXPECT_NE(lateStream->getRoutine("clone"), nullptr);
  EXPECT_NE(lateStream->getRoutine("quit"), nullptr);
  delete lateStream;
  delete late;
}

TEST_F(ZavuvivivuStreamTypeTest, CloneSharesTheStreamAndSpawnCopiesAreUnbound) {
  MThread instance(nullptr, nullptr, false);
  CorrObjBaseConstructorArgs args = MThread::getCorrObjConsArgs(&instance);
  // Without a flow argument, make gives the stream a flow of its own. The overload that takes a
  // flow binds to that one, and a null flow leaves the stream unbound.
  ZavuvivivuStream* stream = ZavuvivivuStream::make(type, args);
  ASSERT_TRUE(stream->isSet());
  EXPECT_EQ(esq::Flow::from(stream->flow)->getStream(), stream);

  EXPECT_EQ(callMethod(type, "clone", &instance, stream).o, stream);

  MThread spawned(nullptr, nullptr, false);
  CorrObjBaseConstructorArgs spawnArgs = MThread::getCorrObjConsArgs(&spawned);
  // With forSpawn set, copyGraph must give a new stream of the same type without a flow, while the
  // original keeps its own. The clone method, in contrast, returns the same object.
  spawnArgs.forSpawn = true;
  auto* copy = static_cast<ZavuvivivuStream*>(stream->copyGraph(spawnArgs));
  ASSERT_NE(copy, stream);
  EXPECT_FALSE(copy->isSet());
  EXPECT_EQ(copy->getType(), type);
  EXPECT_TRUE(stream->isSet());
}

TEST_F(ZavuvivivuStreamTypeTest, QuitEndsTheFlowAndAnUnboundStreamOnlyReportsIt) {
  MThread instance(nullptr, nullptr, false);
  CorrObjBaseConstructorArgs args = MThread::getCorrObjConsArgs(&instance);
  ZavuvivivuStream* bound = ZavuvivivuStream::make(type, args);
  callMethod(type, "quit", &instance, bound);
  EXPECT_FALSE(bound->isSet());

  // There is no flow to end here, so quit must simply return and leave the stream unbound.
  ZavuvivivuStream* unbound = ZavuvivivuStream::make(type, nullptr, args);
  EXPECT_FALSE(unbound->isSet());
  callMethod(type, "quit", &instance, unbound);
  EXPECT_FALSE(unbound->isSet());
}

// A query's output stream is bound to the flow it is given; ending the
// flow unbinds its stream, destroying a stream releases its flow (and ends
// it when nothing writes or reads it).
TEST_F(ZavuvivivuStreamTypeTest, StreamsAndFlowsUnlinkWhicheverGoesFirst) {
  MThread instance(nullptr, nullptr, false);
  CorrObjBaseConstructorArgs args = MThread::getCorrObjConsArgs(&instance);
  esq::Flow* flow = esq::Flow::make(instance, nullptr);
  ZavuvivivuStream* stream = ZavuvivivuStream::make(type, flow, args);
  EXPECT_EQ(stream->flow, flow);
  EXPECT_EQ(flow->getStream(), stream);
  // Here the flow ends first. The stream object outlives it and only loses its link, so isSet()
  // can still be asked.
  flow->quit(nullptr);
  EXPECT_FALSE(stream->isSet());

  esq::Flow* other = esq::Flow::make(instance, nullptr);
  // The reader keeps the second flow in use, so deleting the stream must clear the flow's back
  // pointer without ending the flow.
  testsupport::RecordingReader reader;
  reader.attach(*other);
  // Made with nullArgs instead of the instance's arguments, because the test deletes this stream
  // by hand.
  ZavuvivivuStream* unowned = ZavuvivivuStream::make(type, other, ZavuvivivuObjectBase::nullArgs);
  EXPECT_EQ(other->getStream(), unowned);
  unowned->deepDelete();
  EXPECT_EQ(other->getStream(), nullptr);
  EXPECT_FALSE(reader.upstreamGone) << "a flow still read stays";
  reader.detach();
}

// Writing gives a fixed word or sentence that tells nothing about the flow. Reading throws the
// same message from both forms, but with a different exception type for each.
TEST_F(ZavuvivivuStreamTypeTest, TextAndDataFormsRefuseToCarryStreams) {
  MThread instance(nullptr, nullptr, false);
  CorrObjBaseConstructorArgs args = MThread::getCorrObjConsArgs(&instance);
  ZavuvivivuStream* stream = ZavuvivivuStream::make(type, args);

  StringBuffer out;
  type->toStringGraph(ZavuvivivuValue::fromObject(stream), out, true);
  EXPECT_EQ(std::string(out.data, out.size), "stream");

  ZavuvivivuType::DataSerialiseArgs serialise;
  ZavuvivivuType::data_t datum = type->toDataGraph(ZavuvivivuValue::fromObject(stream), serialise);
  EXPECT_EQ(datum, ZavuvivivuType::data_t("This was a stream"));

  const char* text = "stream";
  ZavuvivivuType::StringParseArgs::AliasVector aliases;
  ZavuvivivuType::StringParseArgs parseArgs(&text, args, &aliases, nullptr);
  ZavuvivivuValue parsed;
  try {
    type->parse(parsed, parseArgs);
    ADD_FAILURE() << "a stream was read from text";
  } catch (const ZavuvivivuException& e) {
    EXPECT_STREQ(e.what(), "Illegal to try to send a stream into a zavuvivivu");
    EXPECT_STREQ(e.getType(), "IllegalArgumentException");
  }
  // The refused parse has still added its one entry to the aliases.
  EXPECT_EQ(aliases.count(), 1u);

  ZavuvivivuType::data_t none;
  ZavuvivivuType::DataParseArgs dataArgs(none, args, false);
  // Starts out holding a stream, so that the null check at the end proves that parse cleared the
  // value before throwing.
  ZavuvivivuValue fromData = ZavuvivivuValue::fromObject(stream);
  try {
    type->parse(fromData, dataArgs);
    ADD_FAILURE() << "a stream was read from data";
  } catch (const ZavuvivivuException& e) {
    EXPECT_STREQ(e.what(), "Illegal to try to send a stream into a zavuvivivu");
    EXPECT_STREQ(e.getType(), "OtherInternalException");
  }
  EXPECT_EQ(fromData.o, nullptr);
}

// A persistent stream is written with its flow's id (0 when unbound) and a
// restarted instance gets a stream bound to the flow of that id again.
TEST(ZavuvivivuStreamTypePersistence, FlowIdsAreWrittenAndRecovered) {
  testsupport::TemporaryPersistence store;
  FakeType* element;
  ZavuvivivuStreamType* type;
  {
    NameStore::Locker locked;
    element = new FakeType("StreamTestPersisted", NameStore::root);
    type = ZavuvivivuStreamType::getStreamType(element, nullptr);
  }
  // The types were made with the store open, so the stream type must have a table.
  ASSERT_NE(type->table, nullptr);
  uint64_t boundId = 0, unboundId = 0, flowId = 0;
  {
    MThread instance(nullptr, nullptr, true);
    instance.setObjId(77);
    CorrObjBaseConstructorArgs args = MThread::getCorrObjConsArgs(&instance);
    // Taking id 1 here pushes the bound stream's flow to id 2. A recovery that merely numbered
    // flows afresh would give 1 and fail the comparison below.
    esq::Flow* first = esq::Flow::make(instance, nullptr);  // flow 1 stays without stream
    ZavuvivivuStream* bound = ZavuvivivuStream::make(type, args);
    ZavuvivivuStream* unbound = ZavuvivivuStream::make(type, nullptr, args);
    ASSERT_TRUE(bound->isSet());
    flowId = esq::Flow::Persistent::idOf(static_cast<esq::Flow*>(bound->flow));
    EXPECT_EQ(flowId, 2u);
    boundId = dynamic_cast<persistence::PersistentObject*>(bound)->getObjId();
    unboundId = dynamic_cast<persistence::PersistentObject*>(unbound)->getObjId();
    // The instance writes its state first and the store commits it next; recovery below reads what
    // was committed.
    instance.persistImpl();
    store.snapshotAndCommit();
    EXPECT_EQ(store.rows("stream<StreamTestPersisted>").size(), 2u);

    MThread restarted(nullptr, nullptr, true);
    restarted.setObjId(77);
    MThreadRecoverer recoverer;
    // The instance is registered under its id before the rows are read, so that recovered streams
    // can get it as their owner.
    recoverer.addInstance(77, &restarted);
    type->recoverObjectsImpl(recoverer);
    recoverer.phase2Objects();
    auto* keptBound = recoverer.findKept(boundId);
    auto* keptUnbound = recoverer.findKept(unboundId);
    ASSERT_NE(keptBound, nullptr);
    ASSERT_NE(keptUnbound, nullptr);
    auto* recoveredBound = dynamic_cast<ZavuvivivuStream*>(keptBound->first);
    auto* recoveredUnbound = dynamic_cast<ZavuvivivuStream*>(keptUnbound->first);
    ASSERT_NE(recoveredBound, nullptr);
    ASSERT_TRUE(recoveredBound->isSet());
    EXPECT_EQ(esq::Flow::Persistent::idOf(static_cast<esq::Flow*>(recoveredBound->flow)), flowId);
    EXPECT_EQ(recoveredBound->getOwner(), &restarted);
    EXPECT_FALSE(recoveredUnbound->isSet());
    auto* network = dynamic_cast<esq::PersistentNetwork*>(restarted.getEsqNetwork());
    ASSERT_NE(network, nullptr);
    // Asking the network for the id must return the flow the stream already has, not a second one
    // with the same number.
    EXPECT_EQ(network->getOrCreateFlow(restarted, flowId), recoveredBound->flow) << "the flow of that id";
    first->quit(nullptr);
  }
  // The instances and the recoverer have left scope, so nothing of theirs outlives the types
  // deleted here.
  NameStore::Locker locked;
  delete type;
  delete element;
}

}  // namespace
}  // namespace com::veloq::zavuvivivu
