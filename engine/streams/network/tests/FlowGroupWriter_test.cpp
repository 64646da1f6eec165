#include "streams/network/FlowGroupWriter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "streams/network/FlowWriter.h"
#include "streams/network/Network.h"
#include "testsupport/StreamNetworkHarness.h"
#include "testsupport/StreamTestEnds.h"

namespace com::veloq::zavuvivivu::esq {
namespace {

using testsupport::RecordingReader;
using testsupport::RecordingWriter;
using testsupport::StreamNetworkHarness;

// Groups A and B, each a flow with the group node's writer end and one
// reader; an input lot in the arena whose items are named like "A1".
class GroupWriterTest : public ::testing::Test {
 protected:
  GroupWriterTest() {
    for (int g = 0; g < 2; ++g) {
      auto* flow = new Flow;
      groups[g].attach(*flow);
      readers[g].attach(*flow);
    }
  }

  // The input lot: one item per name, its value the name's index in names.
  Lot input(std::vector<std::string> itemNames) {
    names = std::move(itemNames);
    Lot::Allocator& arena = network.lotAllocator();
    arena.ensure(names.size());
    Lot lot{arena.take(names.size()), nullptr};
    lot.end = lot.begin + names.size();
    for (std::size_t i = 0; i < names.size(); ++i) lot.begin[i].value = ZavuvivivuValue::fromInt(int64_t(i));
    return lot;
  }
  Flow::NodeToFlow& groupOf(const Lot::Item& item) { return groups[names[item.value.i][0] - 'A']; }
  std::vector<std::string> lotOf(int g) {
    std::vector<std::string> items;
    const Lot& lot = groups[g].flow()->items();
    for (const Lot::Item* item = lot.begin; item != lot.end; ++item) items.push_back(names[item->value.i]);
    return items;
  }
  bool inside(const Lot& outer, const Lot& inner) { return inner.begin >= outer.begin && inner.end <= outer.end; }

  StreamNetworkHarness harness{"groupM"};
  Network& network = *harness.network;
  RecordingWriter groups[2];
  RecordingReader readers[2];
  std::vector<std::string> names;
};

TEST_F(GroupWriterTest, InterleavedGroupsAreConvertedAndEndContiguous) {
  Lot in = input({"A1", "B1", "A2", "B2", "B3", "A3"});
  {
    Flow::NodeToFlow::GroupWriter out(in, network);
    for (Lot::Item* item = in.begin; item != in.end; ++item) out.write(groupOf(*item), item);
    EXPECT_TRUE(out.converted());
    out.finalise();
  }
  EXPECT_EQ((std::vector<std::string>{"A1", "A2", "A3"}), lotOf(0));
  EXPECT_EQ((std::vector<std::string>{"B1", "B2", "B3"}), lotOf(1));
  EXPECT_FALSE(inside(in, groups[0].flow()->items())) << "the converted lots live in a block of their own";
  for (int g = 0; g < 2; ++g) {
    EXPECT_GE(readers[g].activations, 1);
    EXPECT_TRUE(groups[g].flow()->isLinked()) << "on the flows with items";
  }
  ASSERT_TRUE(network.run(*harness.instance, NAN).isDone());
  EXPECT_TRUE(groups[0].flow()->items().empty());
  EXPECT_TRUE(network.flowsWithItems().empty());
}

TEST_F(GroupWriterTest, RunsOfOneGroupAreSlicesOfTheInputWithoutConversion) {
  Lot in = input({"A1", "A2", "B1", "B2"});
  Flow::NodeToFlow::GroupWriter out(in, network);
  out.write(groups[0], in.begin, in.begin + 1);
  out.write(groups[0], in.begin + 1, in.begin + 2);  // extends the slice
  out.write(groups[1], in.begin + 2, in.end);        // a sub-lot at once
  EXPECT_FALSE(out.converted());
  out.finalise();
  EXPECT_EQ((std::vector<std::string>{"A1", "A2"}), lotOf(0));
  EXPECT_EQ((std::vector<std::string>{"B1", "B2"}), lotOf(1));
  EXPECT_EQ(groups[0].flow()->items().begin, in.begin);
  EXPECT_EQ(groups[1].flow()->items().begin, in.begin + 2);
  EXPECT_EQ(readers[0].activations, 2) << "first items, then finalise";
}

// A node's run cut short by an exception after the writer converted: the
// positions never written hold whatever the arena held. finalise (from the
// destructor) must give each group exactly what was written to it.
TEST_F(GroupWriterTest, ACutShortConvertedWriteFinalisesOnlyTheWrittenItems) {
  Lot in = input({"A1", "B1", "A2", "B2", "A3", "B3"});
  Lot::Allocator& arena = network.lotAllocator();
  std::memset(static_cast<void*>(arena.next()), 0xAB,
              static_cast<std::size_t>(arena.blockEnd() - arena.next()) * sizeof(Lot::Item));
  try {
    Flow::NodeToFlow::GroupWriter out(in, network);
    for (Lot::Item* item = in.begin; item != in.begin + 3; ++item) out.write(groupOf(*item), item);
    ASSERT_TRUE(out.converted());
    throw std::runtime_error("cut short");
  } catch (const std::runtime_error&) {
  }
  EXPECT_EQ((std::vector<std::string>{"A1", "A2"}), lotOf(0));
  EXPECT_EQ((std::vector<std::string>{"B1"}), lotOf(1));
  for (int g = 0; g < 2; ++g) EXPECT_TRUE(groups[g].flow()->isLinked()) << "left the ring for the flows with items";
}

// The node waits on ROZ code between its writes and finalise, and the ROZ
// code ends one group's flow meanwhile: the others still get their items.
TEST_F(GroupWriterTest, AGroupFlowEndedBeforeFinaliseLeavesTheOthersWhole) {
  Lot in = input({"A1", "B1", "A2", "B2"});
  Flow::NodeToFlow::GroupWriter out(in, network);
  for (Lot::Item* item = in.begin; item != in.end; ++item) out.write(groupOf(*item), item);
  ASSERT_TRUE(out.converted());
  readers[0].detach();  // group A's flow goes with its last reader
  EXPECT_EQ(groups[0].flow(), nullptr);
  out.finalise();
  EXPECT_EQ((std::vector<std::string>{"B1", "B2"}), lotOf(1));
}

TEST_F(GroupWriterTest, AMovedWriterCarriesItsRingAndConversion) {
  Lot in = input({"A1", "B1", "A2"});
  Flow::NodeToFlow::GroupWriter first(in, network);
  first.write(groups[0], in.begin);
  first.write(groups[1], in.begin + 1);
  Flow::NodeToFlow::GroupWriter moved(std::move(first));
  first.finalise();  // empty: hands out nothing
  EXPECT_TRUE(network.flowsWithItems().empty());
  moved.write(groups[0], in.begin + 2);
  EXPECT_TRUE(moved.converted());
  moved.finalise();
  EXPECT_EQ((std::vector<std::string>{"A1", "A2"}), lotOf(0));
  EXPECT_EQ((std::vector<std::string>{"B1"}), lotOf(1));
}

TEST_F(GroupWriterTest, ADetachedGroupGetsNothing) {
  Lot in = input({"A1", "B1"});
  RecordingWriter detached;
  Flow::NodeToFlow::GroupWriter out(in, network);
  out.write(detached, in.begin);
  out.write(groups[1], in.begin + 1);
  out.finalise();
  EXPECT_EQ((std::vector<std::string>{"B1"}), lotOf(1));
  EXPECT_TRUE(lotOf(0).empty());
  EXPECT_EQ(readers[0].activations, 0);
}

}  // namespace
}  // namespace com::veloq::zavuvivivu::esq
