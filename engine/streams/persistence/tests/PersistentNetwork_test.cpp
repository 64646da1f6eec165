// A persistent instance's stream network keeps its counters in one row of
// "stream network" across restarts.
#include "streams/persistence/PersistentNetwork.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "events/PersistentEventExpression.h"
#include "execution/Context.h"
#include "execution/MThread.h"
#include "types/Monitor.h"
#include "execution/MThreadRecoverer.h"
#include "execution/MThreadRecovery.h"
#include "runtime/MThreadHeader.h"
#include "runtime/ObjectHeader.h"
#include "runtime/PersistenceException.h"
#include "runtime/Table.h"
#include "streams/network/Flow.h"
#include "testsupport/RestartDriver.h"
#include "testsupport/ScriptedLeaf.h"
#include "testsupport/SnapshotStore.h"
#include "testsupport/StreamTestEnds.h"
#include "types/NameStore.h"

namespace com::veloq::zavuvivivu::esq {
namespace {

using persistence::MThreadHeader;
using persistence::ObjectHeader;
using persistence::TypedValuesImpl;

// A persistent monitor in a fresh store, a context for its instances, and
// the rows of the networks' table as {instance, object id, ordinal, flow id}.
class PersistentNetworkTest : public ::testing::Test {
 protected:
  void SetUp() override {
    PersistentNetwork::table.reset();  // opened again in this test's store
    NameStore::Locker locked;
    monitor = new Monitor(("netPersist.M" + std::to_string(++made)).c_str());
    monitor->setPersistent(true);
    monitor->initPersistenceSchema();
  }
  void TearDown() override {
    Context::flushAllQueues();
    for (MThread* instance : context.copyMThreads()) delete instance;
    context.endOfPass();
    {
      NameStore::Locker locked;
      delete monitor;
    }
    PersistentNetwork::table.reset();
  }

  MThread* addInstance(uint64_t id) {
    auto* instance = new MThread(monitor, &context, id);
    context.addMThread(instance);
    return instance;
  }
  std::vector<std::vector<uint64_t>> networkRows() {
    std::vector<std::vector<uint64_t>> out;
    for (const auto& row : store.rows("stream network")) out.push_back({row[0].u, row[1].u, row[2].u, row[3].u});
    return out;
  }
  // Rows as earlier runs of the engine left them.
  void storeInstance(uint64_t id) {
    MThreadHeader header(context.getId(), id);
    monitor->getInstanceTable()->updateRow(
        header, TypedValuesImpl<8, 1>(monitor->getInstanceTable()->getSchema().userTypes()));
  }
  void storeNetwork(uint64_t instance, uint64_t objectId, int64_t ordinal, int64_t flowId) {
    TypedValuesImpl<8, 1> row(PersistentNetwork::table->getSchema().userTypes());
    row.checkSize(2);
    row.setValue(0, persistence::INTEGER, persistence::cellOf(ordinal));
    row.setValue(1, persistence::INTEGER, persistence::cellOf(flowId));
    ObjectHeader header(instance, objectId);
    PersistentNetwork::table->updateRow(header, std::move(row));
  }
  // One restart of instance id, kept alive by a waiting listener; answers
  // the recovered instance (null when it was not recovered).
  MThread* restartWith(uint64_t id) {
    testsupport::RestartDriver restart;
    restart.recoverTables({monitor}, {});
    MThread* instance = restart.recoverer().findInstance(id);
    if (instance == nullptr) return nullptr;
    restart.recoverer().getRecovery(id).addListener(&waiting);
    restart.restartInstances();
    restart.finish();
    return instance;
  }

  static int made;
  testsupport::SnapshotStore store;
  Context context{"netPersist"};
  Monitor* monitor = nullptr;
  testsupport::LeafBoard board;
  testsupport::ScriptedLeaf waiting{board, "wait"};
};

int PersistentNetworkTest::made = 0;

TEST_F(PersistentNetworkTest, TheFirstFlowIsOneAndTheRowKeepsTheNextIds) {
  MThread* instance = addInstance(801);
  Flow* first = Flow::make(*instance, nullptr);
  EXPECT_EQ(1u, Flow::Persistent::idOf(first));
  auto* network = dynamic_cast<PersistentNetwork*>(instance->getEsqNetwork());
  ASSERT_NE(nullptr, network);
  network->takeOrdinal();
  store.snapshotContexts({&context});
  EXPECT_EQ((std::vector<std::vector<uint64_t>>{{801, network->getObjId(), 1, 2}}), networkRows());

  Flow* second = Flow::make(*instance, nullptr);
  store.snapshotContexts({&context});
  EXPECT_EQ((std::vector<std::vector<uint64_t>>{{801, network->getObjId(), 1, 3}}), networkRows())
      << "a new flow id is written again";
  for (Flow* flow : {first, second}) flow->quit(nullptr);
}

// A clean network joins its instance's changed objects once however often
// it is marked, and the instance learns that a snapshot is due.
TEST_F(PersistentNetworkTest, MarkingACleanNetworkJoinsTheChangedObjectsOnce) {
  MThread* instance = addInstance(804);
  PersistentNetwork* network = PersistentNetwork::of(*instance);
  store.snapshotContexts({&context});
  ASSERT_FALSE(network->isDirty());
  ASSERT_FALSE(instance->isDirty());
  for (int i = 0; i < 2; ++i) details::PersistentEventExpressionHelper::mutateNetwork(instance);
  EXPECT_TRUE(network->isDirty());
  EXPECT_TRUE(instance->isDirty()) << "the container is due for a snapshot";
  ASSERT_NE(nullptr, instance->getContainerState());
  EXPECT_EQ(1u, instance->getContainerState()->dirty.size());
  store.snapshotContexts({&context});
  EXPECT_FALSE(network->isDirty());
  EXPECT_EQ((std::vector<std::vector<uint64_t>>{{804, network->getObjId(), 0, 1}}), networkRows());
}

// Only a persistent instance's network keeps a row.
TEST_F(PersistentNetworkTest, OnlyAPersistentInstanceGetsAPersistentNetwork) {
  MThread* persistent = addInstance(805);
  MThread plain(nullptr, &context, false);
  for (MThread* instance : {persistent, &plain}) {
    SCOPED_TRACE(instance->isPersistent());
    esq::Network* network = esq::Network::from(instance->createEsqNetwork());
    ASSERT_NE(nullptr, network);
    EXPECT_EQ(network, instance->createEsqNetwork()) << "made once";
    EXPECT_EQ(instance->isPersistent(), dynamic_cast<PersistentNetwork*>(network) != nullptr);
    EXPECT_EQ(instance->isPersistent() ? network : nullptr, PersistentNetwork::of(*instance));
  }
  store.snapshotContexts({&context});
  EXPECT_EQ(1u, networkRows().size());
}

TEST_F(PersistentNetworkTest, RecoveryFindsFlowsByIdOnce) {
  MThread* instance = addInstance(802);
  PersistentNetwork* network = PersistentNetwork::of(*instance);
  EXPECT_EQ(nullptr, network->getOrCreateFlow(*instance, 0));
  Flow* flow = network->getOrCreateFlow(*instance, 5);
  EXPECT_EQ(flow, network->getOrCreateFlow(*instance, 5));
  EXPECT_EQ(6u, network->nextFlowId());
}

TEST_F(PersistentNetworkTest, ARestartKeepsTheStoredIdAndTheLargestCountersInOneRow) {
  storeInstance(901);
  storeNetwork(901, 40, 3, 9);  // two rows an earlier fault left for one instance
  storeNetwork(901, 41, 7, 4);
  storeNetwork(999, 42, 1, 2);  // of no recovered instance: left alone
  store.snapshotContexts({});

  MThread* instance = restartWith(901);
  ASSERT_NE(nullptr, instance);
  auto* network = dynamic_cast<PersistentNetwork*>(instance->getEsqNetwork());
  ASSERT_NE(nullptr, network);
  EXPECT_EQ(40u, network->getObjId()) << "the stored id, not a new one";
  EXPECT_EQ(7u, network->nextOrdinal());
  EXPECT_EQ(9u, network->nextFlowId()) << "no flow id in use is handed out again";
  details::PersistentEventExpressionHelper::mutateNetwork(instance);
  store.snapshotContexts({&context});
  EXPECT_EQ((std::vector<std::vector<uint64_t>>{{901, 40, 7, 9}, {999, 42, 1, 2}}), networkRows())
      << "one row for the instance";
}

TEST_F(PersistentNetworkTest, ANetworkMadeEarlierInTheRestartTakesTheStoredId) {
  storeInstance(902);
  storeNetwork(902, 50, 2, 6);
  store.snapshotContexts({});
  testsupport::RestartDriver restart;
  restart.recoverTables({monitor}, {});
  MThread* instance = restart.recoverer().findInstance(902);
  ASSERT_NE(nullptr, instance);
  // A recovered stream of the instance asks for its flow first.
  PersistentNetwork* network = PersistentNetwork::of(*instance);
  network->getOrCreateFlow(*instance, 3);
  restart.recoverer().getRecovery(902).addListener(&waiting);
  restart.restartInstances();
  restart.finish();
  EXPECT_EQ(50u, network->getObjId());
  EXPECT_EQ(6u, network->nextFlowId());
  store.snapshotContexts({&context});
  EXPECT_EQ((std::vector<std::vector<uint64_t>>{{902, 50, 2, 6}}), networkRows());
}

// The end of recovery forgets the ids but ends no flow that is still in
// use, also one that only its writer holds (a stream nobody reads yet).
TEST_F(PersistentNetworkTest, TheEndOfRecoveryForgetsTheIdsAndKeepsTheFlowsInUse) {
  storeInstance(904);
  storeNetwork(904, 70, 2, 6);
  store.snapshotContexts({});
  testsupport::RestartDriver restart;
  restart.recoverTables({monitor}, {});
  MThread* instance = restart.recoverer().findInstance(904);
  ASSERT_NE(nullptr, instance);
  PersistentNetwork* network = PersistentNetwork::of(*instance);
  testsupport::RecordingWriter writer;
  writer.attach(*network->getOrCreateFlow(*instance, 3));
  testsupport::RecordingWriter readerUpstream;
  readerUpstream.attach(*network->getOrCreateFlow(*instance, 4));
  testsupport::RecordingReader reader;
  reader.attach(*network->getOrCreateFlow(*instance, 4));
  restart.recoverer().getRecovery(904).addListener(&waiting);
  restart.restartInstances();
  restart.finish();
  EXPECT_FALSE(writer.downstreamGone) << "a written flow stays";
  EXPECT_FALSE(reader.upstreamGone) << "a read flow stays";
  EXPECT_NE(writer.flow(), network->getOrCreateFlow(*instance, 3)) << "the id is no longer looked up";
}

// A flow that something reads and nothing writes is no state a network
// reaches (a flow ends with its last writer, and its readers with it): the
// end of recovery refuses it as damaged, naming the flow.
TEST_F(PersistentNetworkTest, TheEndOfRecoveryRefusesAFlowReadButNotWritten) {
  storeInstance(905);
  storeNetwork(905, 80, 2, 6);
  store.snapshotContexts({});
  testsupport::RestartDriver restart;
  restart.recoverTables({monitor}, {});
  MThread* instance = restart.recoverer().findInstance(905);
  ASSERT_NE(nullptr, instance);
  testsupport::RecordingReader reader;
  reader.attach(*PersistentNetwork::of(*instance)->getOrCreateFlow(*instance, 4));
  restart.recoverer().getRecovery(905).addListener(&waiting);
  try {
    restart.restartInstances();
    ADD_FAILURE() << "a flow that nothing writes was taken";
  } catch (const persistence::PersistenceException& e) {
    EXPECT_NE(std::string(e.what()).find("Stream flow 4 of instance 905 "), std::string::npos) << e.what();
  }
}

// Each restart recovers the instance's network under the id of its row, so
// a second restart still finds one row, with the counters the first run
// reached.
TEST_F(PersistentNetworkTest, TwoRestartsLeaveOneRowPerInstance) {
  storeInstance(903);
  storeNetwork(903, 60, 2, 5);
  store.snapshotContexts({});
  for (uint64_t run = 1; run <= 2; ++run) {
    SCOPED_TRACE(run);
    MThread* instance = restartWith(903);
    ASSERT_NE(nullptr, instance);
    auto* network = dynamic_cast<PersistentNetwork*>(instance->getEsqNetwork());
    ASSERT_NE(nullptr, network);
    EXPECT_EQ(60u, network->getObjId());
    EXPECT_EQ(4 + run, network->nextFlowId());
    network->takeFlowId();  // a new stream in this run
    store.snapshotContexts({&context});
    EXPECT_EQ((std::vector<std::vector<uint64_t>>{{903, 60, 2, 5 + run}}), networkRows());
    // The engine stops: its instances go from memory, their rows stay.
    PersistentNetwork::table.reset();
    for (MThread* running : context.copyMThreads()) {
      context.removeMThread(running);
      delete running;
    }
  }
}

}  // namespace
}  // namespace com::veloq::zavuvivivu::esq
