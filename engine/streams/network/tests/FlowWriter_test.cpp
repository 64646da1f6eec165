/*
 * Checks how writers put items into a flow's lot, which must stay contiguous in the network's
 * shared arena whatever other flows write in between. The first items of a pass activate the
 * readers and put the flow on the list of flows with items. Running the network ends the pass,
 * which empties the lots and rewinds the arena to the start of its newest block.
 */
#include "streams/network/FlowWriter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "streams/network/Network.h"
#include "testsupport/StreamNetworkHarness.h"
#include "testsupport/StreamTestEnds.h"

namespace com::veloq::zavuvivivu::esq {
namespace {

using testsupport::RecordingReader;
using testsupport::RecordingWriter;
using testsupport::StreamNetworkHarness;

// The values of lot's items, in order.
std::vector<int64_t> valuesOf(const Lot& lot) {
  std::vector<int64_t> values;
  for (const Lot::Item* item = lot.begin; item != lot.end; ++item) values.push_back(item->value.i);
  return values;
}

// Flows a and b, each with one writer and one reader end.
class FlowWriterTest : public ::testing::Test {
 protected:
  FlowWriterTest() {
    for (int i = 0; i < 2; ++i) {
      // Nothing deletes the flow here: it lives as long as it has ends, and goes when the writer
      // or the reader detaches.
      auto* flow = new Flow;
      writers[i].attach(*flow);
      readers[i].attach(*flow);
    }
  }

  void append(int which, std::initializer_list<int64_t> values) {
    // The writer lives for one call, so two calls within a pass are two separate writers on the
    // same lot.
    Flow::NodeToFlow::Writer out(writers[which], network);
    for (int64_t v : values) out.append(ZavuvivivuValue::fromInt(v));
  }
  Flow& flow(int which) { return *writers[which].flow(); }
  void endPass() { ASSERT_TRUE(network.run(*harness.instance, NAN).isDone()); }

  // Outlives the ends declared below, whose flows may still be on its network's list.
  StreamNetworkHarness harness{"writerM"};
  Network& network = *harness.network;
  RecordingWriter writers[2];
  RecordingReader readers[2];
};

TEST_F(FlowWriterTest, ADetachedEndWritesNothingAndActivatesNothing) {
  RecordingWriter detached;
  {
    // With no flow behind the end, the appended value is discarded before the arena is asked for
    // room, so not even a first block is allocated.
    Flow::NodeToFlow::Writer out(detached, network);
    EXPECT_EQ(out.flow(), nullptr);
    out.append(ZavuvivivuValue::fromInt(1));
  }
  EXPECT_EQ(network.lotAllocator().next(), nullptr) << "no item was taken";
  EXPECT_TRUE(network.flowsWithItems().empty());
}

TEST_F(FlowWriterTest, TheFirstItemsOfAPassActivateTheReadersOnce) {
  append(0, {1});
  EXPECT_EQ(readers[0].activations, 1);
  EXPECT_TRUE(flow(0).isLinked()) << "on the flows with items";
  append(0, {2, 3});
  EXPECT_EQ(readers[0].activations, 1) << "further items of the pass do not activate again";
  EXPECT_EQ((std::vector<int64_t>{1, 2, 3}), valuesOf(flow(0).items()));
  EXPECT_EQ(readers[1].activations, 0);

  endPass();
  EXPECT_TRUE(flow(0).items().empty());
  EXPECT_FALSE(flow(0).isLinked());
  EXPECT_TRUE(network.flowsWithItems().empty());
  EXPECT_EQ(network.lotAllocator().next(), network.lotAllocator().blockBegin());

  append(0, {4});
  EXPECT_EQ(readers[0].activations, 2) << "a new pass activates again";
  EXPECT_EQ((std::vector<int64_t>{4}), valuesOf(flow(0).items()));
}

TEST_F(FlowWriterTest, AppendingOnTopOfTheArenaCopiesNothing) {
  append(0, {1, 2});
  Lot::Item* begin = flow(0).items().begin;
  // The lot still ends where the arena's free space begins, so 3 goes right behind 2 and the lot's
  // start does not move.
  append(0, {3});
  EXPECT_EQ(flow(0).items().begin, begin);
  EXPECT_EQ(flow(0).items().end, network.lotAllocator().next());
}

TEST_F(FlowWriterTest, FlowsWrittenAlternatelyEachStayContiguous) {
  // Each write finds the other flow's lot on top, so the lot has to move to stay in one piece.
  // That gives 600 items per flow, with flow 0 holding 0, 2, 4 up to 1198.
  for (int64_t i = 0; i < 1200; ++i) append(static_cast<int>(i % 2), {i});  // past the first block
  for (int which = 0; which < 2; ++which) {
    std::vector<int64_t> expected;
    for (int64_t i = which; i < 1200; i += 2) expected.push_back(i);
    EXPECT_EQ(expected, valuesOf(flow(which).items())) << which;
    EXPECT_EQ(readers[which].activations, 1);
  }
  EXPECT_GT(network.lotAllocator().blockCount(), 1u);
  endPass();
  EXPECT_EQ(network.lotAllocator().blockCount(), 1u) << "the end of a pass keeps only the newest block";
  EXPECT_EQ(network.lotAllocator().next(), network.lotAllocator().blockBegin());
  for (int which = 0; which < 2; ++which) EXPECT_TRUE(flow(which).items().empty());
}

TEST_F(FlowWriterTest, ARunOfItemsIsAppendedInOneCopyAndKeepsTheLotContiguous) {
  std::vector<Lot::Item> run(600);
  // Values run from 10 to 609, apart from the 1 and 2 already written.
  for (std::size_t i = 0; i < run.size(); ++i) run[i].value = ZavuvivivuValue::fromInt(int64_t(i + 10));
  append(0, {1});
  append(1, {2});  // overtakes flow a's lot
  {
    Flow::NodeToFlow::Writer out(writers[0], network);
    out.append(run.data(), run.data() + run.size());  // past the first block, too
    // An empty run must change nothing: the lot stays at 601 items, the first one plus 600.
    out.append(run.data(), run.data());
  }
  std::vector<int64_t> expected{1};
  for (const Lot::Item& item : run) expected.push_back(item.value.i);
  EXPECT_EQ(expected, valuesOf(flow(0).items()));
  EXPECT_EQ((std::vector<int64_t>{2}), valuesOf(flow(1).items()));
  EXPECT_EQ(readers[0].activations, 1);
}

TEST_F(FlowWriterTest, TheFirstBlockForOneItemHoldsFiveHundredThirteen) {
  append(0, {1});
  EXPECT_EQ(network.lotAllocator().capacity(), 513u);
  endPass();
  // Read after the pass has ended, when the arena is rewound; the next item, even one of another
  // flow, must land on this address.
  Lot::Item* block = network.lotAllocator().blockBegin();
  append(1, {2});
  EXPECT_EQ(flow(1).items().begin, block) << "the next pass starts at the newest block's first item";
}

}  // namespace
}  // namespace com::veloq::zavuvivivu::esq
