// What a definition's create and recovery functions make of a query
// instance around its chain: the query object, its flows, its captured
// locals, its log line, and in a persistent monitor instance its node
// table, entries and ordinals.
#include "streams/network/QueryCreation.h"

#include <gtest/gtest.h>

#include <boost/function.hpp>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "execution/Context.h"
#include "runtime/PersistenceException.h"
#include "runtime/TypedValues.h"
#include "streams/network/NetworkBuilder.h"
#include "streams/network/NonJoinedQuery.h"
#include "streams/persistence/PersistentNetwork.h"
#include "streams/persistence/PersistentQueryImpl.h"
#include "testsupport/BuilderTestNodes.h"
#include "testsupport/LogLineRecorder.h"
#include "testsupport/StreamQueryHarness.h"
#include "types/Monitor.h"
#include "types/NameStore.h"
#include "types/ZavuvivivuActionNested.h"

namespace com::veloq::zavuvivivu::esq {
namespace {

using Definition = StreamQueryDefinition;
using Builder = create::NetworkBuilder<testsupport::RecordingNodes>;
using testsupport::BuiltNodeRecord;
using testsupport::LogLineRecorder;
using testsupport::StreamQueryHarness;

constexpr char kCreated[] = "Created stream query";

// A plain and a persistent monitor instance of one monitor, queries of an
// owner whose select clause is on line 12, and the application log.
class QueryCreationTest : public ::testing::Test {
 protected:
  // The name store's lock is held throughout. The monitor comes first because both instances take
  // its pointer.
  QueryCreationTest() {
    NameStore::Locker locked;
    monitor = new Monitor("queryCreationM");
    plain = std::make_unique<MThread>(monitor, &context, uint64_t{1});
    persistent = std::make_unique<MThread>(monitor, &context, true);
  }
  // Takes things down against the order of need: the queries, the two instances, then the monitor
  // they point to, under the name store's lock. The definitions are a plain member, so they go
  // after this body, once the queries are gone.
  ~QueryCreationTest() override {
    queries.reset();
    plain.reset();
    persistent.reset();
    NameStore::Locker locked;
    delete monitor;
  }

  // A definition (kept until the queries are gone) of inputs inputs,
  // without clauses, populated with recording nodes.
  Definition& definition(unsigned inputs, bool persistence) {
    // A deque's emplace_back leaves references to earlier elements valid, so the reference
    // returned here, and the address the tests put into a spec, hold even if a test makes another
    // definition.
    Definition& made = definitions.emplace_back(queries->definition(inputs));
    made.selectAction = queries->clause("select", {}, 12);
    if (inputs == 2) made.joinKind = Definition::CrossJoin;
    if (persistence) {
      // Must come before populate, which gives persistData its recovery function; data added
      // afterwards keeps an empty one, as the last test shows.
      made.persistData.emplace();
      made.persistData->nodeCount = inputs == 2 ? 5 : 2;  // windows, [join, Joiner,] projection
    }
    Builder::populate(made);
    return made;
  }
  // Matches text anywhere within a line, so kCreated is found without the file and line number
  // that precede it.
  bool logged(const std::string& text) {
    for (const std::string& line : log.lines()) {
      if (line.find(text) != std::string::npos) return true;
    }
    return false;
  }

  Context context{"queryCreationContext"};
  Monitor* monitor = nullptr;
  std::unique_ptr<MThread> plain;
  std::unique_ptr<MThread> persistent;
  std::deque<Definition> definitions;
  std::unique_ptr<StreamQueryHarness> queries = std::make_unique<StreamQueryHarness>("queryCreation");
  LogLineRecorder log{logging::LoggingService::DEBUG};
  BuiltNodeRecord record;
};

TEST_F(QueryCreationTest, AnUnjoinedQueryOverAnEndedStreamIsLoggedButBuildsNothingAndGivesNoFlow) {
  Definition& query = definition(1, false);
  ZavuvivivuValue inputs[] = {queries->endedStream()};
  EXPECT_EQ(nullptr, query.createFactory(create::spec::Query{plain.get(), &query, inputs, nullptr}));
  EXPECT_TRUE(record.built.empty());
  EXPECT_TRUE(logged("queryCreation.mon:12 Created stream query")) << ::testing::PrintToString(log.lines());
}

TEST_F(QueryCreationTest, AJoinedQueryGetsAnOutputFlowOnlyWhenBothInputsStillHaveTheirs) {
  Definition& query = definition(2, false);
  // One ended input is enough to stop the join, although the other still has its flow. This
  // attempt records no node, so the 5 counted below come from the second attempt alone: two
  // windows, the cross join, the Joiner and the projection.
  ZavuvivivuValue oneEnded[] = {queries->stream(*plain), queries->endedStream()};
  EXPECT_EQ(nullptr, query.createFactory(create::spec::Query{plain.get(), &query, oneEnded, nullptr}));
  EXPECT_TRUE(record.built.empty());

  ZavuvivivuValue both[] = {queries->stream(*plain), queries->stream(*plain)};
  EXPECT_NE(nullptr, query.createFactory(create::spec::Query{plain.get(), &query, both, nullptr}));
  EXPECT_EQ(5u, record.built.size());
}

TEST_F(QueryCreationTest, APersistentQueryHoldsItsNodesAndEntriesAndItsCapturedLocalsBitByBit) {
  Definition& query = definition(2, true);
  // One bit for each local. Bits 0 and 2 are set, so of the values 10 to 14 only 10 and 12 are to
  // be kept.
  query.capturedLocals = vqtl::BitSet(query.nLocals());
  query.capturedLocals.set(0, true);
  query.capturedLocals.set(2, true);
  ZavuvivivuValue locals[] = {ZavuvivivuValue::fromInt(10), ZavuvivivuValue::fromInt(11),
                              ZavuvivivuValue::fromInt(12), ZavuvivivuValue::fromInt(13),
                              ZavuvivivuValue::fromInt(14)};
  ZavuvivivuValue inputs[] = {queries->stream(*persistent), queries->stream(*persistent)};
  Flow* out = query.createFactory(create::spec::Query{persistent.get(), &query, inputs, locals});
  ASSERT_NE(nullptr, out);
  EXPECT_TRUE(logged(kCreated));

  // The factory returns just the output flow, so the test reaches the query through the owner of
  // the first recorded node. The cast also shows that a persistent instance gets the persistent
  // form of the query.
  auto* made = dynamic_cast<PersistentQueryImpl<JoinedQuery>*>(record.built.at(0).owner);
  ASSERT_NE(nullptr, made);
  EXPECT_EQ(out, made->outputFlow());
  // The node table runs upstream first: the left window at 0, the right at 1, then the join, the
  // Joiner and the projection.
  const Node::Kind kinds[] = {Node::kImmediateWindow, Node::kImmediateWindow, Node::kCrossJoin, Node::kJoiner,
                              Node::kSimpleProjection};
  for (unsigned i = 0; i < 5; ++i) EXPECT_EQ(kinds[i], made->node(i)->getTypeDiscriminant()) << i;
  // The entries are the reader ends of the two windows on the input flows.
  EXPECT_EQ(queries->flowOf(0), made->input(0)->flow());
  EXPECT_EQ(queries->flowOf(1), made->input(1)->flow());
  EXPECT_NE(made->input(0), made->input(1));

  // Captured locals keep their own index instead of being packed together: 12 stays in slot 2, and
  // the uncaptured slots 1 and 3 read 0 rather than 11 and 13.
  const ZavuvivivuValue* stored = made->storage()->values();
  EXPECT_EQ(10, stored[0].i);
  EXPECT_EQ(0, stored[1].i);
  EXPECT_EQ(12, stored[2].i);
  EXPECT_EQ(0, stored[3].i);
}

// A query row as the snapshot wrote it: "+ordinal", no captured local, the
// input flow ids, the output flow id.
persistence::TypedValuesImpl<8, 1> row(std::vector<int64_t> cells) {
  persistence::TypedValuesImpl<8, 1> made;
  made.checkSize(static_cast<unsigned>(cells.size()));
  for (unsigned i = 0; i < cells.size(); ++i) made.setValue(i, persistence::INTEGER, persistence::cellOf(cells[i]));
  return made;
}

TEST_F(QueryCreationTest, RecoveryRebuildsTheQueryOnTheFlowsOfItsRowWithTheRecordedOrdinalsAndNoLogLine) {
  Definition& query = definition(1, true);
  const persistence::TypedValuesImpl<8, 1> cells = row({100, 7, 8});
  // The recorded ordinal 100 starts the count. The two nodes take 100 and 101, so the next free
  // ordinal ends as 102.
  create::spec::QueryRecover recover{persistent.get(), &query, &cells, {100}};
  // The test makes no stream: recovery gets input flow 7 and output flow 8 from the ids in the
  // row. 555 becomes the query's object id.
  boost::intrusive_ptr<Owner> recovered = query.persistData->recover(recover, 555);
  ASSERT_TRUE(recovered);

  ASSERT_EQ(2u, record.built.size());
  EXPECT_EQ(100u, record.built[0].ordinal);
  EXPECT_EQ(101u, record.built[1].ordinal);
  EXPECT_EQ(102u, recover.ordinals.next);
  auto* made = dynamic_cast<PersistentQueryImpl<NonJoinedQuery>*>(recovered.get());
  ASSERT_NE(nullptr, made);
  EXPECT_EQ(555u, made->getObjId());
  EXPECT_EQ(7u, Flow::Persistent::idOf(made->upstream(0)));
  EXPECT_EQ(8u, Flow::Persistent::idOf(made->outputFlow()));
  EXPECT_EQ(made->upstream(0), made->input(0)->flow());
  EXPECT_FALSE(logged(kCreated));
}

TEST_F(QueryCreationTest, ARowWithoutItsFlowCellsIsRefusedBeforeAnythingIsBuilt) {
  Definition& query = definition(2, true);
  // A join's row needs four cells: the ordinal, two input flow ids and the output flow id. Here 7
  // and 8 fill the inputs and nothing is left for the output. The check comes before the first
  // node, so a refused row leaves no half-built chain.
  const persistence::TypedValuesImpl<8, 1> cells = row({100, 7, 8});  // no "+down"
  create::spec::QueryRecover recover{persistent.get(), &query, &cells, {100}};
  EXPECT_THROW(query.persistData->recover(recover, 1), persistence::PersistenceException);
  EXPECT_TRUE(record.built.empty());
}

TEST_F(QueryCreationTest, ADefinitionRegisteredWithoutPersistenceHasNoRecoveryFunction) {
  Definition& query = definition(1, false);
  EXPECT_FALSE(query.persistData);
  query.persistData.emplace();  // persistence data that its registration never saw
  const persistence::TypedValuesImpl<8, 1> cells = row({1, 0, 0});
  create::spec::QueryRecover recover{persistent.get(), &query, &cells, {1}};
  try {
    // The empty function throws on the call itself, before the row is looked at, so the cells need
    // not name real flows.
    query.persistData->recover(recover, 1);
    FAIL() << "an empty recovery function ran";
  } catch (const boost::bad_function_call& e) {
    EXPECT_STREQ("call to empty boost::function", e.what());
  }
}

}  // namespace
}  // namespace com::veloq::zavuvivivu::esq
