/*
 * Builds plain queries between input flows fed by test writers and an output flow read by a test
 * reader, then takes inputs or references away and checks what reaches either end. Deleting a
 * writer ends its flow and lowers the query's count of live inputs; when the last input goes, the
 * query quits its output, at once outside a pass and at the end of the pass inside one. The reader
 * joins the output before a query is made, so its upstreamGone tells when that flow ends. Visitors
 * are sent through the same setup to see how far their marks travel.
 */
#include "streams/network/QueryImpl.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "streams/network/Network.h"
#include "testsupport/StreamNetworkHarness.h"
#include "testsupport/StreamTestEnds.h"
#include "testsupport/StreamTestNode.h"

namespace com::veloq::zavuvivivu::esq {
namespace {

using testsupport::RecordingReader;
using testsupport::RecordingWriter;
using testsupport::StreamNetworkHarness;
using testsupport::StreamTestNode;

// Input flows fed by test writers, an output flow read by a test reader,
// and the monitor instance whose network runs them.
class QueryTest : public ::testing::Test {
 protected:
  // A new flow written by a test writer (deleting the writer deletes it).
  Flow* input(std::unique_ptr<RecordingWriter>& writer) {
    writer = std::make_unique<RecordingWriter>();
    auto* flow = new Flow();
    writer->attach(*flow);
    return flow;
  }

  Owner::Ref nonJoined(Flow* in) {
    // A null input gives a query without inputs. Both helpers write to the fixture's one output
    // flow.
    return new QueryImpl<NonJoinedQuery>(create::spec::NoJoinSpec{harness.instance.get(), in, out, nullptr, {"q.mon", 2}});
  }
  Owner::Ref joined(Flow* left, Flow* right) {
    return new QueryImpl<JoinedQuery>(
        create::spec::JoinSpec{harness.instance.get(), left, right, out, nullptr, {"j.mon", 5}});
  }

  // The instance's own network, which Flow::quit asks whether a pass runs.
  StreamNetworkHarness harness{"queryM", StreamNetworkHarness::NetworkOf::kInstance};
  std::unique_ptr<RecordingWriter> leftWriter;
  std::unique_ptr<RecordingWriter> rightWriter;
  // The fixture never deletes this flow: it goes with the query that writes it, or earlier when
  // that query's inputs have ended.
  Flow* out = new Flow();
  RecordingReader reader;

  QueryTest() { reader.attach(*out); }
};

TEST_F(QueryTest, TheKindOfAQueryIsItsNumberOfInputs) {
  // Null inputs will do, because the kind comes from the query's type and not from its live flows:
  // 0 for a join, 1 for a single input.
  Owner::Ref both = joined(nullptr, nullptr);
  Owner::Ref one = nonJoined(nullptr);
  EXPECT_EQ(0u, both->getDiscriminant());
  EXPECT_EQ(1u, one->getDiscriminant());
}

TEST_F(QueryTest, AQueryReadsItsInputsAndHoldsItsOutput) {
  Flow* left = input(leftWriter);
  Flow* right = input(rightWriter);
  Owner::Ref query = joined(left, right);
  auto& q = static_cast<Query&>(query->query());
  EXPECT_EQ(left, query->upstream(0));
  EXPECT_EQ(right, query->upstream(1));
  // Index 2 is past a join's two inputs and gives null, whereas a query of one input ignores the
  // index.
  EXPECT_EQ(nullptr, query->upstream(2));
  EXPECT_EQ(out, q.outputFlow());
  EXPECT_EQ(2u, q.liveInputs());
  EXPECT_EQ(nullptr, query->persistentQuery());
  EXPECT_EQ(harness.instance.get(), q.instance());
  EXPECT_EQ("j.mon", q.location().file);
}

TEST_F(QueryTest, AJoinedQueryEndsItsOutputOnlyWhenBothInputsAreGone) {
  Owner::Ref query = joined(input(leftWriter), input(rightWriter));
  leftWriter.reset();
  EXPECT_EQ(1u, static_cast<Query&>(query->query()).liveInputs());
  EXPECT_EQ(nullptr, query->upstream(0));
  EXPECT_FALSE(reader.upstreamGone) << "the right input still feeds the query";
  rightWriter.reset();
  EXPECT_TRUE(reader.upstreamGone);
  EXPECT_EQ(nullptr, reader.flow());
}

TEST_F(QueryTest, AQueryOfOneInputEndsItsOutputWithIt) {
  Owner::Ref query = nonJoined(input(leftWriter));
  EXPECT_EQ(query->upstream(0), query->upstream(7)) << "any index names the only input";
  leftWriter.reset();
  EXPECT_TRUE(reader.upstreamGone);
  EXPECT_EQ(0u, static_cast<Query&>(query->query()).liveInputs());
}

TEST_F(QueryTest, AQueryWithoutInputsNeverEndsItsOutputByItself) {
  // The output ends when a last input leaves, and here none can leave. A count of 0 from the start
  // is not taken for an end.
  Owner::Ref query = nonJoined(nullptr);
  auto& q = static_cast<Query&>(query->query());
  EXPECT_EQ(0u, q.liveInputs());
  EXPECT_EQ(out, q.outputFlow());
  EXPECT_FALSE(reader.upstreamGone);
}

// An input that ends during a pass (a node of another query deleting it)
// leaves the output flow to the end of the pass: a node or listener that
// reads it may still be queued or on the stack.
TEST_F(QueryTest, AnInputEndingDuringAPassEndsTheOutputAtTheEndOfThePass) {
  Owner::Ref query = nonJoined(input(leftWriter));
  bool outputDuringPass = false;
  StreamTestNode ender(
      *harness.network,
      [&](StreamTestNode&, MThread&, Network&) {
        leftWriter.reset();
        // Checked inside the callback, since after the run the output is already gone. The ender
        // is made without an owner, so it acts as a node from outside this query.
        outputDuringPass = reader.flow() == out && !reader.upstreamGone;
        return Result<void>();
      });
  ender.activateImpl(*harness.network);
  ASSERT_TRUE(harness.network->run(*harness.instance, NAN).isDone());
  EXPECT_TRUE(outputDuringPass);
  EXPECT_TRUE(reader.upstreamGone) << "gone once the pass ended";
}

TEST_F(QueryTest, UsesComingAndGoingAfterTheEndDoNotQuitTheOutputAgain) {
  Owner::Ref query = nonJoined(input(leftWriter));
  auto& q = static_cast<Query&>(query->query());
  StreamTestNode node(
      *harness.network,
      [&](StreamTestNode&, MThread&, Network&) {
        // The input goes first, so the output's end is already settled when the use count rises
        // and falls again. Dropping that use must not quit the flow a second time.
        leftWriter.reset();
        q.addUse();
        q.dropUse(harness.instance.get());
        return Result<void>();
      },
      query.get());
  node.activateImpl(*harness.network);
  ASSERT_TRUE(harness.network->run(*harness.instance, NAN).isDone());
  EXPECT_TRUE(reader.upstreamGone);
}

TEST_F(QueryTest, APlainQueryKeepsNoNodeTable) {
  Flow* in = input(leftWriter);
  Owner::Ref query = nonJoined(in);
  StreamTestNode node(*harness.network, [](StreamTestNode&, MThread&, Network&) { return Result<void>(); },
                      query.get());
  RecordingReader connector;
  // On a plain query both setters do nothing: the connector is not put on the input flow, and
  // upstream still answers from the query itself.
  query->setNode(0, &node);
  query->setInput(0, &connector);
  EXPECT_EQ(in, query->upstream(0));
  EXPECT_EQ(nullptr, connector.flow());
}

TEST_F(QueryTest, TheLastReferenceDeletesTheQueryAndItsOutputWithoutOtherWriters) {
  Owner::Ref query = nonJoined(input(leftWriter));
  // Drops the only reference. The writer outlives its flow, so it can still be asked whether its
  // downstream went.
  query = Owner::Ref();
  EXPECT_TRUE(reader.upstreamGone);
  EXPECT_TRUE(leftWriter->downstreamGone) << "the input flow goes with its last reader";
}

TEST_F(QueryTest, AWalkVisitsTheQueryOnceAndGoesOnIntoItsOutput) {
  Owner::Ref query = nonJoined(input(leftWriter));
  StreamListenerCounter counter;
  query->applyVisitor(counter);
  // The same counter again: the query already carries its mark of 1, so the walk stops there and
  // the reader is not visited twice.
  query->applyVisitor(counter);
  EXPECT_EQ(1u, query->markWord());
  EXPECT_EQ(1, reader.visits["StreamListenerCounter"]) << "once per walk";
  EXPECT_EQ(1u, out->markWord());
}

TEST_F(QueryTest, SetIndexRecursivelyAlsoReachesTheInputs) {
  Flow* left = input(leftWriter);
  Flow* right = input(rightWriter);
  Owner::Ref query = joined(left, right);
  visitors::SetIndexRecursively index{5};
  query->applyVisitor(index);
  // The query already has index 5, so this second walk ends at once and the reader's count stays
  // at 1. An index that differs from the mark, such as the 0 below, walks through again and
  // overwrites the 5.
  query->applyVisitor(index);
  EXPECT_EQ(5u, query->markWord());
  EXPECT_EQ(5u, left->markWord());
  EXPECT_EQ(5u, right->markWord());
  EXPECT_EQ(5u, out->markWord());
  EXPECT_EQ(1, reader.visits["SetIndexRecursively"]);
  visitors::SetIndexRecursively reset{0};
  query->applyVisitor(reset);
  EXPECT_EQ(0u, left->markWord());
}

}  // namespace
}  // namespace com::veloq::zavuvivivu::esq
