// The window of an input without a window clause: each item in it from the
// run that takes it in to the node's next run, and the unbounded window,
// which never lets an item go.
#include "streams/windows/ImmediateWindow.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <type_traits>
#include <vector>

#include "streams/windows/UnboundedWindow.h"
#include "testsupport/StreamNodeHarness.h"
#include "testsupport/StreamTestEnds.h"
#include "testsupport/StreamTestNode.h"

namespace com::veloq::zavuvivivu::esq {
namespace {

// A window of kind W between a flow the test writes and a sink.
template <class W>
class WindowFixture : public testsupport::StreamNodeHarness<W> {
 public:
  WindowFixture() : testsupport::StreamNodeHarness<W>(1) {
    this->definition.inputs[0].windowKind =
        std::is_same_v<W, UnboundedWindow> ? StreamQueryDefinition::Unbounded : StreamQueryDefinition::NoWindow;
    window = this->build();
  }
  void push(const std::vector<int64_t>& values) { ASSERT_TRUE(testsupport::StreamNodeHarness<W>::push(values).isDone()); }

  W* window = nullptr;
};

TEST(ImmediateWindowTest, ABatchOfThreeGoesOnWithThreeNewExpiriesThatExpireAtTheNextActivation) {
  WindowFixture<ImmediateWindow> f;
  f.push({1, 2, 3});
  ASSERT_EQ((std::vector<int64_t>{1, 2, 3}), f.values());
  std::set<Expiry*> records;
  for (const auto& item : f.sink->items) records.insert(item.expiry);
  EXPECT_EQ(3u, records.size());
  EXPECT_EQ(0u, records.count(nullptr));
  EXPECT_EQ(3u, f.window->count());
  EXPECT_TRUE(f.sink->expired.empty());

  // The next lot: the window first lets the three go, then takes two.
  f.push({4, 5});
  EXPECT_EQ((std::vector<int64_t>{1, 2, 3}), f.sink->expired);
  EXPECT_EQ((std::vector<int64_t>{1, 2, 3, 4, 5}), f.values());
  EXPECT_EQ(2u, f.window->count());
  EXPECT_EQ(f.sink->items[3].expiry, f.window->expiry(0));
  EXPECT_EQ(f.sink->items[4].expiry, f.window->expiry(1));
}

TEST(ImmediateWindowTest, ARunWithoutItemsOnlyExpiresAndAsksForNoFurtherRun) {
  WindowFixture<ImmediateWindow> f;
  f.push({7, 8});
  ASSERT_TRUE(f.window->inActivationQueue()) << "queued for the next activation";
  // Something else in the network is activated: the window runs with it.
  std::vector<std::string> runs;
  testsupport::StreamTestNode other(f.network, testsupport::StreamTestNode::records(runs, "other"));
  other.activateImpl(f.network);
  ASSERT_TRUE(f.network.run(f.instance, NAN).isDone());
  EXPECT_EQ((std::vector<std::string>{"other"}), runs);
  EXPECT_EQ((std::vector<int64_t>{7, 8}), f.sink->expired);
  EXPECT_EQ((std::vector<int64_t>{7, 8}), f.values()) << "nothing new written";
  EXPECT_EQ(0u, f.window->count());
  EXPECT_FALSE(f.window->inActivationQueue());
}

TEST(ImmediateWindowTest, HoldsOneSlotPerItemOfTheLastRun) {
  WindowFixture<ImmediateWindow> f;
  for (const std::vector<int64_t>& lot : {std::vector<int64_t>{1, 2, 3}, {4, 5, 6}, {7, 8}, {9}}) {
    f.push(lot);
    ASSERT_EQ(lot.size(), f.window->count());
    for (uint64_t i = 0; i < lot.size(); ++i) {
      EXPECT_EQ(f.sink->items[f.sink->items.size() - lot.size() + i].expiry, f.window->expiry(i));
    }
  }
  EXPECT_EQ((std::vector<int64_t>{1, 2, 3, 4, 5, 6, 7, 8}), f.sink->expired);
}

TEST(ImmediateWindowTest, PersistsNothingOutsideAPersistentQuery) {
  WindowFixture<ImmediateWindow> f;
  f.push({1});
  visitors::Persist persist{&f.instance};
  f.window->applyVisitor(persist);
  EXPECT_FALSE(f.window->persisted()) << "no window table: nothing written";
  EXPECT_EQ(7u, f.window->getTypeDiscriminant());
}

TEST(UnboundedWindowTest, PassesEveryItemOnWithoutExpiry) {
  WindowFixture<UnboundedWindow> f;
  f.push({1, 2});
  f.push({3});
  EXPECT_EQ((std::vector<int64_t>{1, 2, 3}), f.values());
  for (const auto& item : f.sink->items) EXPECT_EQ(nullptr, item.expiry);
  EXPECT_FALSE(f.window->inActivationQueue()) << "it keeps nothing to expire";
  EXPECT_EQ(6u, f.window->getTypeDiscriminant());
}

// A recovered item of the query goes on past an immediate window (whose
// items have rows) and stops at an unbounded one (whose items have none).
template <class W>
int recoveredItemsPassing() {
  WindowFixture<W> f;
  testsupport::RecordingReader probe;
  probe.attach(*f.window->output().flow());
  RecoverInterest item{&f.owner->query()};
  f.window->input().visitViaUpstream(item);
  probe.detach();
  return probe.visits["RecoverInterest"];
}

TEST(UnboundedWindowTest, ARecoveredItemStopsThereButPassesAnImmediateWindow) {
  EXPECT_EQ(0, recoveredItemsPassing<UnboundedWindow>());
  EXPECT_EQ(1, recoveredItemsPassing<ImmediateWindow>());
}

}  // namespace
}  // namespace com::veloq::zavuvivivu::esq
