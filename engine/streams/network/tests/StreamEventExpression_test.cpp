#include "streams/network/StreamEventExpression.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "execution/Context.h"
#include "execution/MThread.h"
#include "logging/LoggingService.h"
#include "execution/MThreadRecoverer.h"
#include "runtime/ObjectHeader.h"
#include "runtime/Schema.h"
#include "streams/network/Flow.h"
#include "streams/network/Network.h"
#include "streams/persistence/PersistentNetwork.h"
#include "streams/persistence/PersistentStreamEventExpression.h"
#include "testsupport/FakeNamedObjects.h"
#include "testsupport/FunctionExecutor.h"
#include "testsupport/LogLineRecorder.h"
#include "testsupport/RozRunner.h"
#include "testsupport/SnapshotStore.h"
#include "testsupport/StreamTestEnds.h"
#include "testsupport/StreamTestNode.h"
#include "types/EventExpressionInfo.h"
#include "types/NameStore.h"
#include "types/ZavuvivivuStream.h"
#include "types/ZavuvivivuStreamType.h"
#include "vqtl/HashSetIterator.h"

namespace com::veloq::zavuvivivu::esq {
namespace {

using logging::LoggingService;
using testsupport::LogLineRecorder;
using testsupport::RozRunner;

const std::string kEvents = "event Tick { string sym; integer qty; }\nevent Quit { integer n; }\n";
const std::string kInjecting = "Injecting event into monitor instance ";

// The injection lines of the run, each "<monitor>/<instance id>".
std::vector<std::string> injections(LogLineRecorder& log) {
  std::vector<std::string> found;
  for (const std::string& line : log.linesAt(LoggingService::DEBUG)) {
    const std::size_t at = line.find(kInjecting);
    if (at != std::string::npos) found.push_back(line.substr(at + kInjecting.size()));
  }
  return found;
}

// The id of the runner's one live instance. Instance ids are numbered for
// the whole process, so a test never assumes which one its instance got.
std::string onlyInstanceId(RozRunner& runner) {
  const std::vector<MThread*> alive = runner.context().copyMThreads();
  return alive.size() == 1 ? std::to_string(alive[0]->getId()) : "<" + std::to_string(alive.size()) + " instances>";
}

// The runner's own recorder takes the engine log at its first run: a run of
// nothing first, so that the test's recorder, made after it, gets the lines.
class StreamEventExpressionRozTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(std::vector<std::string>{}, roz.run("").errors); }

  RozRunner roz;
};

TEST_F(StreamEventExpressionRozTest, EachMatchIsInjectedIntoTheInstancesNetwork) {
  LogLineRecorder log(LoggingService::DEBUG);
  const RozRunner::Outcome out =
      roz.run(kEvents + "monitor M { action onload() { stream<Tick> s := all Tick(); } }", {"Tick(\"A\",1)"});
  ASSERT_EQ(std::vector<std::string>{}, out.errors);
  const std::string monitor = roz.unit().package() + ".M";
  EXPECT_EQ(std::vector<std::string>{monitor + "/" + onlyInstanceId(roz)}, injections(log));
  // The stream's source alone keeps the instance alive.
  EXPECT_EQ(1u, roz.instances());
}

// The entry of the application log names the template's place and the
// event, and is not built at all unless that log is at DEBUG.
TEST_F(StreamEventExpressionRozTest, TheApplicationLogEntryIsWrittenOnlyAtDebug) {
  const std::string program = kEvents + "monitor M { action onload() { stream<Tick> s := all Tick(); } }";
  for (const int level : {LoggingService::DEBUG, LoggingService::INFO}) {
    SCOPED_TRACE(level);
    RozRunner runner;
    ASSERT_EQ(std::vector<std::string>{}, runner.run("").errors);
    LogLineRecorder log(level);
    ASSERT_EQ(std::vector<std::string>{}, runner.run(program, {"Tick(\"A\",1)"}).errors);
    const std::string package = runner.unit().package();
    const std::string entry = package + ".M [" + onlyInstanceId(runner) + "] " + package + ".mon:3 Event " + package +
                              ".Tick(\"A\",1) received by stream network";
    unsigned found = 0;
    for (const std::string& line : log.lines()) {
      if (line.rfind(testsupport::kApplicationEventsLead, 0) == 0 && line.find(entry) != std::string::npos) ++found;
    }
    EXPECT_EQ(level == LoggingService::DEBUG ? 1u : 0u, found) << ::testing::PrintToString(log.lines());
  }
}

TEST_F(StreamEventExpressionRozTest, AQuitStreamReachesNoNetworkAndAnIdleInstanceEnds) {
  LogLineRecorder log(LoggingService::DEBUG);
  const RozRunner::Outcome out = roz.run(kEvents +
                                             "monitor M {\n"
                                             "  stream<Tick> s;\n"
                                             "  action onload() {\n"
                                             "    s := all Tick();\n"
                                             "    on Quit() { s.quit(); print \"quit\"; }\n"
                                             "  }\n"
                                             "}",
                                         {"Tick(\"A\",1)", "Quit(0)", "Tick(\"A\",2)"});
  ASSERT_EQ(std::vector<std::string>{}, out.errors);
  EXPECT_EQ(std::vector<std::string>{"quit"}, out.printed);
  EXPECT_EQ(1u, injections(log).size()) << "only the Tick before the quit reaches the network";
  EXPECT_EQ(0u, roz.instances()) << "nothing else to do: the instance shut down";
}

// Whether a source hands its flow the dispatcher's event itself: only when
// nothing behind it keeps an item's value past the pass or hands it to ROZ
// code. The outputs are the same either way.
struct InPlaceCase {
  const char* name;
  std::string body;
  bool inPlace;
  std::vector<std::string> printed;
};

class StreamSourceInPlaceTest : public ::testing::TestWithParam<InPlaceCase> {};

TEST_P(StreamSourceInPlaceTest, TheEventIsTakenUncopiedOnlyWhenNoReaderKeepsIt) {
  const InPlaceCase& c = GetParam();
  RozRunner roz;
  const RozRunner::Outcome out = roz.run(
      "using com.veloq.aggregates.sum;\nusing com.veloq.aggregates.last;\n" + kEvents +
          "monitor M { action onload() {\n" + c.body + "\n} }",
      {"Tick(\"A\",1)", "Tick(\"B\",2)", "Tick(\"C\",4)"});
  ASSERT_EQ(std::vector<std::string>{}, out.errors);
  EXPECT_EQ(c.printed, out.printed);
  std::vector<bool> answers;
  testsupport::runOn(roz.context(), [&answers](Context* context) {
    for (MThread* instance : context->copyMThreads()) {
      Network* network = Network::from(instance->getEsqNetwork());
      if (network == nullptr || network->registry().size() == 0) continue;
      vqtl::HashSetIterator<StreamEventExpression*> source(network->registry());
      do {
        answers.push_back((*source.item())->takesEventsUncopied());
      } while (!source.next());
    }
  });
  EXPECT_EQ(std::vector<bool>{c.inPlace}, answers);
}

INSTANTIATE_TEST_SUITE_P(
    Queries, StreamSourceInPlaceTest,
    ::testing::Values(
        InPlaceCase{"RetainedSumOfAField",
                    "integer s; from t in all Tick() retain 2 select sum(t.qty) : s { print s.toString(); }", true,
                    {"1", "3", "6"}},
        // The select reads more than the aggregate: it may read the item.
        InPlaceCase{"SelectBeyondTheAggregate",
                    "integer s; from t in all Tick() retain 2 select sum(t.qty) + 1 : s { print s.toString(); }",
                    false, {"2", "4", "7"}},
        InPlaceCase{"HavingClause",
                    "integer s; from t in all Tick() retain 2 having sum(t.qty) > 1 select sum(t.qty) : s "
                    "{ print s.toString(); }",
                    false, {"3", "6"}},
        InPlaceCase{"WhereClause",
                    "integer s; from t in all Tick() retain 2 where t.qty > 0 select sum(t.qty) : s "
                    "{ print s.toString(); }",
                    false, {"1", "3", "6"}},
        // last keeps the string, an object of the event.
        InPlaceCase{"AggregateOfAnObjectField",
                    "string s; from t in all Tick() retain 2 select last(t.sym) : s { print s; }", false,
                    {"A", "B", "C"}},
        InPlaceCase{"SelectOfTheItem",
                    "Tick s; from t in all Tick() retain 2 select t : s { print s.sym; }", false, {"A", "B", "C"}},
        InPlaceCase{"NoWindow", "integer s; from t in all Tick() select sum(t.qty) : s { print s.toString(); }",
                    false, {"1", "2", "4"}},
        // One stream, two queries: the second one's select keeps the item.
        InPlaceCase{"SharedStreamWithAReaderThatKeepsItems",
                    "stream<Tick> ticks := all Tick(); integer s; Tick k;\n"
                    "from t in ticks retain 2 select sum(t.qty) : s { print s.toString(); }\n"
                    "from t in ticks select t : k { print k.sym; }",
                    false, {"1", "A", "3", "B", "6", "C"}}),
    [](const ::testing::TestParamInfo<InPlaceCase>& info) { return std::string(info.param.name); });

// A stream source of a persistent instance: a template with one pushed
// value, the listener table of a stream source ("+expressionId",
// "+flowId", the value), and an unowned stream value on a flow of the
// instance's network.
class PersistentStreamSourceTest : public ::testing::Test {
 protected:
  using Source = PersistentEventExpression<StreamEventExpression>;
  static constexpr uint64_t kInstanceId = 4242;

  static void SetUpTestSuite() {
    NameStore::Locker locked;
    owner = new testsupport::FakeType("PersistentStreamSourceOwner", NameStore::root);
    streamType = ZavuvivivuStreamType::getStreamType(owner, nullptr);
  }
  static void TearDownTestSuite() {
    NameStore::Locker locked;
    delete streamType;
    delete owner;
  }

  void SetUp() override {
    PersistentNetwork::table.reset();  // opened again in this test's store
    EventExpressionInfo definition;
    definition.name = ":stream" + std::to_string(owner->numEventExpressions());
    definition.isStreamListener = true;
    definition.valueCount = 1;
    index = owner->addEventExpression(definition);
    persistence::Schema schema(std::string("StreamSource") + definition.name + ":Listeners", persistence::OBJECT_HEADER);
    schema.addUserColumn("+expressionId", persistence::INTEGER);
    schema.addUserColumn("+flowId", persistence::INTEGER);
    schema.addUserColumn("1:qty", persistence::INTEGER);
    info().listenersTable = store->openTable<persistence::ObjectHeader>(schema, {}, false);
    instance.setObjId(kInstanceId);
    restarted.setObjId(kInstanceId);
  }
  void TearDown() override {
    for (ZavuvivivuStream* stream : streams) stream->deepDelete();
    context.endOfPass();
    PersistentNetwork::table.reset();
  }

  EventExpressionInfo& info() { return owner->getEventExpressionInfo(index); }
  std::vector<persistence::TypedValuesImpl<8, 3>> sourceRows() {
    return store.rows(info().listenersTable->getSchema().getName());
  }
  // A started source of instance that pushed qty, on a new stream.
  StreamEventExpression* source(int64_t qty) {
    streams.push_back(ZavuvivivuStream::make(streamType, Flow::make(instance, nullptr), ZavuvivivuObjectBase::nullArgs));
    StreamEventExpression* made = StreamEventExpression::make(owner, &instance, index, &context, streams.back());
    ZavuvivivuValue pushed[] = {ZavuvivivuValue::fromInt(qty)};
    made->initialise(&pushed[0], nullptr);
    return made;
  }

  static testsupport::FakeType* owner;
  static ZavuvivivuStreamType* streamType;
  unsigned index = 0;
  testsupport::SnapshotStore store;
  Context context{"persistent-stream-source"};
  MThread instance{nullptr, &context, true};
  MThread restarted{nullptr, &context, true};
  std::vector<ZavuvivivuStream*> streams;
};

testsupport::FakeType* PersistentStreamSourceTest::owner = nullptr;
ZavuvivivuStreamType* PersistentStreamSourceTest::streamType = nullptr;

TEST_F(PersistentStreamSourceTest, ItsRowNamesItsFlowAndARestartPutsItBackOnThatFlow) {
  StreamEventExpression* made = source(42);
  auto* persistent = dynamic_cast<Source*>(made);
  ASSERT_NE(nullptr, persistent) << "a persistent instance gets the persistent form";
  EXPECT_TRUE(persistent->isDirty());
  auto* network = dynamic_cast<PersistentNetwork*>(instance.getEsqNetwork());
  ASSERT_NE(nullptr, network);
  EXPECT_TRUE(network->isDirty());
  ASSERT_EQ(1u, Flow::Persistent::idOf(made->getFlow())) << "the instance's first stream";

  store.snapshot({&instance});
  EXPECT_FALSE(persistent->isDirty());
  auto rows = sourceRows();
  ASSERT_EQ(1u, rows.size());
  EXPECT_EQ(kInstanceId, rows[0][0].u);
  EXPECT_EQ(persistent->getObjId(), rows[0][1].u);
  EXPECT_EQ(made->getId(), rows[0][2].i);
  EXPECT_EQ(1, rows[0][3].i) << "the flow it writes";
  EXPECT_EQ(42, rows[0][4].i);
  auto networkRows = store.rows("stream network");
  ASSERT_EQ(1u, networkRows.size());
  EXPECT_EQ(2u, networkRows[0][3].u) << "the next flow id";

  // The restart: the row's flow id gives the flow, the source joins it
  // under the row's id, and phase 2 rebuilds its values.
  MThreadRecoverer recoverer;
  recoverer.addInstance(kInstanceId, &restarted);
  info().recoverListeners(recoverer, owner, index);
  auto* recovered = dynamic_cast<Source*>(recoverer.find(persistent->getObjId()));
  ASSERT_NE(nullptr, recovered);
  auto* recoveredNetwork = dynamic_cast<PersistentNetwork*>(restarted.getEsqNetwork());
  ASSERT_NE(nullptr, recoveredNetwork);
  EXPECT_EQ(recoveredNetwork->getOrCreateFlow(restarted, 1), recovered->getFlow());
  EXPECT_EQ(1u, recoveredNetwork->registry().size());
  EXPECT_TRUE(recoveredNetwork->isDirty()) << "its row is written again";
  EXPECT_FALSE(recovered->isDirty());
  recoverer.phase2Objects();
  EXPECT_EQ(made->getId(), recovered->getId());
  ASSERT_EQ(1u, recovered->getSavedValues().size());
  EXPECT_EQ(42, recovered->getSavedValues()[0].i);

  // It is the flow's writer: the flow goes with it.
  testsupport::RecordingReader reader;
  reader.attach(*recovered->getFlow());
  delete recovered;
  EXPECT_TRUE(reader.upstreamGone);
  EXPECT_EQ(0u, recoveredNetwork->registry().size());
}

// Each match writes its first event alone and runs a pass at once; the
// pass empties the flow again, so the next match finds the readers to
// activate anew.
TEST_F(PersistentStreamSourceTest, EachMatchWritesItsFirstEventIntoAPassOfItsOwn) {
  StreamEventExpression* made = source(1);
  std::vector<std::size_t> seen;
  testsupport::StreamTestNode node(made->network(), [&seen, &made](testsupport::StreamTestNode&, MThread&, Network&) {
    seen.push_back(made->getFlow()->items().size());
    return Result<void>();
  });
  // The flow's reader hands each activation to the node.
  struct Reader : testsupport::RecordingReader {
    explicit Reader(testsupport::StreamTestNode& node) : node(node) {}
    void activate(Network& network) override {
      RecordingReader::activate(network);
      node.activateImpl(network);
    }
    testsupport::StreamTestNode& node;
  } reader(node);
  reader.attach(*made->getFlow());

  // Stand-ins for two matched events: nothing reads them (the pass counts
  // items, and the application log is off).
  int first = 0, second = 0;
  vqtl::Vector<ZavuvivivuEvent*> events;
  events.add(reinterpret_cast<ZavuvivivuEvent*>(&first));
  events.add(reinterpret_cast<ZavuvivivuEvent*>(&second));
  for (int match = 1; match <= 2; ++match) {
    SCOPED_TRACE(match);
    EXPECT_TRUE(made->trigger(events).isDone());
    EXPECT_EQ(match, reader.activations);
    EXPECT_EQ(std::vector<std::size_t>(match, 1), seen) << "one item per match";
    EXPECT_TRUE(made->getFlow()->items().empty()) << "emptied at the end of the pass";
  }
  reader.detach();
}

// However the source ends, its row goes at the next snapshot.
TEST_F(PersistentStreamSourceTest, AnEndedSourceRemovesItsRow) {
  for (const bool snapshotFirst : {true, false}) {
    SCOPED_TRACE(snapshotFirst);
    StreamEventExpression* made = source(7);
    if (snapshotFirst) {
      store.snapshot({&instance});
      ASSERT_EQ(1u, sourceRows().size());
    }
    // The stream quits: its flow goes and the source with it.
    made->getFlow()->quit(nullptr);
    EXPECT_EQ(0u, esq::Network::from(instance.getEsqNetwork())->registry().size());
    store.snapshot({&instance});
    EXPECT_TRUE(sourceRows().empty());
  }
}

}  // namespace
}  // namespace com::veloq::zavuvivivu::esq
