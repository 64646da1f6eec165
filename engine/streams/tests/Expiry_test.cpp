/*
 * Checks which nodes hear of an item's expiry and what becomes of the list of interests. The
 * fixture registers one interest per node; a test calls reallyExpire with or without a caller
 * node, and told() then drains the nodes' expired lists and runs the network, so that the nodes
 * told can be compared with the nodes run. The last two tests look at the links directly and run
 * no pass.
 */
#include "streams/Expiry.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "testsupport/StreamNetworkHarness.h"
#include "testsupport/StreamTestNode.h"

namespace com::veloq::zavuvivivu::esq {
namespace {

using testsupport::StreamNetworkHarness;
using testsupport::StreamTestNode;

// Nodes A, N and B (made in that order), each with one interest on one
// item, registered in that order.
class ExpiryTest : public ::testing::Test {
 protected:
  // The list is handed raw pointers, so each interest has its own allocation: growing the vector
  // does not move it.
  ExpiryTest() {
    for (const char* name : {"A", "N", "B"}) {
      nodes.push_back(std::make_unique<StreamTestNode>(*harness.network, StreamTestNode::records(runs, name)));
      interests.push_back(std::make_unique<Expiry::Interest>());
      interests.back()->node = nodes.back().get();
      expiry.addInterest(interests.back().get());
    }
  }

  // The names of the nodes told, in the order they were told, from each
  // node's expired list; then the pass that runs the activated ones.
  std::vector<std::string> told() {
    // Good for one call per test: runs is not cleared, so a second call would also meet the names
    // of the first pass.
    std::vector<std::string> names;
    const char* const byIndex[] = {"A", "N", "B"};
    for (std::size_t i = 0; i < nodes.size(); ++i) {
      for (Expiry::Interest* e = nodes[i]->takeExpired(); e != nullptr; e = e->next) {
        EXPECT_EQ(interests[i].get(), e);
        names.push_back(byIndex[i]);
      }
    }
    EXPECT_TRUE(harness.network->run(*harness.instance, NAN).isDone());
    EXPECT_EQ(names, runs) << "exactly the nodes told are activated";
    return names;
  }

  // Declared ahead of the nodes, as runs is, so both outlive them: the nodes are built on this
  // network and record into runs.
  StreamNetworkHarness harness{"expiryM"};
  std::vector<std::string> runs;
  std::vector<std::unique_ptr<StreamTestNode>> nodes;
  std::vector<std::unique_ptr<Expiry::Interest>> interests;
  Expiry expiry;
};

TEST_F(ExpiryTest, WithoutCallerEveryInterestedNodeIsToldInRegistrationOrder) {
  expiry.reallyExpire(*harness.network, nullptr);
  EXPECT_EQ((std::vector<std::string>{"A", "N", "B"}), told());
  EXPECT_EQ(nullptr, expiry.interests());
}

// With N as the caller, A and N leave the list untold and only B hears.
TEST_F(ExpiryTest, ACallerTellsOnlyTheNodesAfterItsOwnInterest) {
  expiry.reallyExpire(*harness.network, nodes[1].get());
  EXPECT_EQ((std::vector<std::string>{"B"}), told());
  EXPECT_EQ(nullptr, expiry.interests());
  EXPECT_EQ(nullptr, interests[0]->next) << "dropped interests are unlinked";
}

TEST_F(ExpiryTest, ACallerWithoutAnInterestTellsNoNode) {
  StreamTestNode stranger(*harness.network, StreamTestNode::records(runs, "stranger"));
  expiry.reallyExpire(*harness.network, &stranger);
  EXPECT_TRUE(told().empty());
}

// B's interest is the last one, so nobody is told, yet the list still empties and can be filled
// again.
TEST_F(ExpiryTest, TheListTakesNewInterestsAfterExpiring) {
  expiry.reallyExpire(*harness.network, nodes[2].get());
  Expiry::Interest again;
  again.node = nodes[0].get();
  expiry.addInterest(&again);
  EXPECT_EQ(&again, expiry.interests());
  EXPECT_EQ(nullptr, again.next);
}

// Two items expire for node A: its list links the interests of both through next, the earlier
// expiry first.
TEST_F(ExpiryTest, ANodeKeepsItsExpiredInterestsInExpiryOrder) {
  Expiry second;
  Expiry::Interest later;
  later.node = nodes[0].get();
  second.addInterest(&later);
  expiry.reallyExpire(*harness.network, nullptr);
  second.reallyExpire(*harness.network, nullptr);
  Expiry::Interest* first = nodes[0]->takeExpired();
  ASSERT_EQ(interests[0].get(), first);
  EXPECT_EQ(&later, first->next);
  EXPECT_EQ(nullptr, nodes[0]->takeExpired()) << "taken lists are empty";
}

}  // namespace
}  // namespace com::veloq::zavuvivivu::esq
