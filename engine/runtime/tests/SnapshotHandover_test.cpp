#include "runtime/SnapshotHandover.h"

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace com::veloq::zavuvivivu::persistence {
namespace {

// Notes its name in written when its rows would be made.
class NotedChanges : public SnapshotHandover::Changes {
 public:
  NotedChanges(std::string name, std::vector<std::string>& written) : name_(std::move(name)), written_(written) {}
  void write() override { written_.push_back(name_); }

 private:
  std::string name_;
  std::vector<std::string>& written_;
};

// A pass whose persisting or snapshot throws leaves the hand-over closed:
// otherwise the thread's later changes would all be handed over, to be
// written into whichever snapshot came next, out of their order with the
// changes that were written at once. What was taken before the throw is not
// lost: the next pass writes it ahead of its own.
TEST(SnapshotHandoverTest, AThrowInsideTheHandOverClosesItAndKeepsWhatWasTaken) {
  std::vector<std::string> written;
  try {
    SnapshotHandover::Opened handingOver;
    ASSERT_TRUE(SnapshotHandover::isOpen());
    SnapshotHandover::take(std::make_unique<NotedChanges>("before the throw", written));
    throw std::runtime_error("the store refused the snapshot");
  } catch (const std::runtime_error&) {
  }
  EXPECT_FALSE(SnapshotHandover::isOpen());

  {
    SnapshotHandover::Opened handingOver;
    SnapshotHandover::take(std::make_unique<NotedChanges>("next pass", written));
  }
  EXPECT_FALSE(SnapshotHandover::isOpen());
  SnapshotHandover::writeTaken();
  EXPECT_EQ(written, (std::vector<std::string>{"before the throw", "next pass"}));
  SnapshotHandover::writeTaken();
  EXPECT_EQ(written.size(), 2u) << "each change is written once";
}

TEST(SnapshotHandoverTest, TheHandOverIsOpenOnlyOnTheThreadThatOpenedIt) {
  SnapshotHandover::Opened handingOver;
  bool openElsewhere = true;
  std::thread([&] { openElsewhere = SnapshotHandover::isOpen(); }).join();
  EXPECT_TRUE(SnapshotHandover::isOpen());
  EXPECT_FALSE(openElsewhere);
}

}  // namespace
}  // namespace com::veloq::zavuvivivu::persistence
