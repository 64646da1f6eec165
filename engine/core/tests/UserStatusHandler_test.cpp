// User status values: keys and channels, strict increments that wrap,
// ownership on deletion, the order of the map form's announcements, and
// that no change is announced while the map's mutex is held.
#include "core/UserStatusHandler.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <future>
#include <limits>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <tuple>
#include <vector>

namespace com::veloq::zavuvivivu {
namespace {

// The announcer is a free function with no object to write to, so what it hears goes into one
// global that outlives each test. SetUp empties it before a test starts.
struct Recorded {
  std::mutex mutex;
  std::vector<UserStatusChange> changes;
};
Recorded recorded;

// The tests read the record straight after a setter returns, so this runs during the setter's
// call. A test that still holds recorded.mutex must therefore not call a setter: the mutex is not
// recursive, and this lock would wait for its own thread.
void record(const UserStatusChange& change) {
  std::lock_guard<std::mutex> held(recorded.mutex);
  recorded.changes.push_back(change);
}

// Returns a copy made under the lock, so callers compare without holding the mutex and may go on
// calling setters. The channel is left out; tests that need it read the record directly.
std::vector<std::tuple<std::string, std::string, std::string>> triples() {
  std::lock_guard<std::mutex> held(recorded.mutex);
  std::vector<std::tuple<std::string, std::string, std::string>> out;
  for (const UserStatusChange& c : recorded.changes) out.emplace_back(c.name, c.oldValue, c.newValue);
  return out;
}

class UserStatusHandlerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The announcer is static and outlives this fixture's handler, so the one found here is kept
    // for TearDown to put back. Clearing comes after the swap.
    previous_ = UserStatusHandler::setAnnouncer(record);
    std::lock_guard<std::mutex> held(recorded.mutex);
    recorded.changes.clear();
  }
  void TearDown() override { UserStatusHandler::setAnnouncer(previous_); }

  // Takes a fresh snapshot of the whole map and looks up the full key, prefix "user-" included.
  // The marker "<absent>" keeps a missing status apart from one whose value is empty.
  std::string value(const std::string& key) {
    std::map<std::string, std::string> values;
    handler_.getStatus(values);
    auto found = values.find(key);
    return found == values.end() ? "<absent>" : found->second;
  }

  std::atomic<bool> disabled_{false};
  // Must stay declared after disabled_: members are built in order and destroyed in reverse, so
  // the flag exists for the handler's whole life.
  UserStatusHandler handler_{disabled_};
  UserStatusHandler::Announcer previous_ = nullptr;
};

TEST_F(UserStatusHandlerTest, KeysAreTrimmedNamesWhileTheChannelKeepsTheFirstName) {
  handler_.setUserStatus("  load\t", "1");
  handler_.setUserStatus("load", "2");
  EXPECT_EQ(value("user-load"), "2");
  // Held to the end of the test, since the fields are read in place; no setter may follow.
  std::lock_guard<std::mutex> held(recorded.mutex);
  ASSERT_EQ(recorded.changes.size(), 2u);
  // The second call said "load", yet its change is announced under the first spelling, spaces and
  // tab included. Only the key "user-load" uses the trimmed name.
  EXPECT_EQ(recorded.changes[1].channel, "com.veloq.UserStatus:  load\t");
  EXPECT_EQ(recorded.changes[1].name, "  load\t");
  EXPECT_EQ(recorded.changes[1].oldValue, "1");
}

TEST_F(UserStatusHandlerTest, BlankNamesAreRefused) {
  for (const char* name : {"", "   ", "\t\n"}) {
    // The inner catch checks the text and throws again, so that EXPECT_THROW still sees the
    // exception and its type.
    EXPECT_THROW(
        try { handler_.setUserStatus(name, "x"); } catch (const std::runtime_error& e) {
          EXPECT_STREQ(e.what(), "Empty status name used");
          throw;
        },
        std::runtime_error);
    EXPECT_THROW(handler_.incrementUserStatus(name, 1), std::runtime_error);
  }
}

TEST_F(UserStatusHandlerTest, IncrementsParseStrictlyAndWrap) {
  struct Case {
    const char* start;  // null: absent
    int64_t delta;
    const char* expected;  // null: refused, the value unchanged
  };
  // An absent or empty value counts as 0, so "" plus 7 gives "7". One leading sign is taken, but a
  // space on either side is refused. The largest int64 plus 1 wraps to the smallest, while a start
  // that does not fit in an int64 is refused and not clamped.
  const Case cases[] = {
      {nullptr, 5, "5"},
      {"-3", 5, "2"},
      {"", 7, "7"},
      {"+4", 1, "5"},
      {"9223372036854775807", 1, "-9223372036854775808"},
      {"word", 1, nullptr},
      {" 4", 1, nullptr},
      {"4 ", 1, nullptr},
      {"+-4", 1, nullptr},
      {"-", 1, nullptr},
      {"99999999999999999999", 1, nullptr},
  };
  int n = 0;
  for (const Case& c : cases) {
    // A name for each row, so that no row starts from the value another left behind.
    const std::string name = "counter" + std::to_string(n++);
    if (c.start != nullptr) handler_.setUserStatus(name, c.start);
    if (c.expected == nullptr) {
      try {
        handler_.incrementUserStatus(name, c.delta);
        ADD_FAILURE() << c.start;
      } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "Could not increment status value - original value not a number");
      }
      // The refused rows all have a start, so it can be compared here: a refusal must leave the
      // text as it was.
      EXPECT_EQ(value("user-" + name), c.start);
    } else {
      handler_.incrementUserStatus(name, c.delta);
      EXPECT_EQ(value("user-" + name), c.expected) << (c.start == nullptr ? "absent" : c.start);
    }
  }
}

TEST_F(UserStatusHandlerTest, AnEqualValueIsNotAnnounced) {
  handler_.setUserStatus("same", "v");
  handler_.setUserStatus("same", "v");
  // The one announcement left is that of the creation, from "" to "v".
  EXPECT_EQ(triples().size(), 1u);
}

TEST_F(UserStatusHandlerTest, PluginItemsOutliveDeletionByName) {
  UserStatusItem* item = handler_.createUserStatusItem("plugged", "on");
  // The name trims to "plugged", which is taken, so a second item is refused instead of replacing
  // the first.
  EXPECT_THROW(handler_.createUserStatusItem(" plugged ", "again"), std::runtime_error);
  // Deleting by name leaves an item that createUserStatusItem made; the pointer stays valid until
  // deleteUserStatusItem takes it back.
  handler_.deleteUserStatus("plugged");
  EXPECT_EQ(value("user-plugged"), "on");
  item->setStatus("off");
  handler_.deleteUserStatusItem(item);
  EXPECT_EQ(value("user-plugged"), "<absent>");
  using T = std::tuple<std::string, std::string, std::string>;
  // A creation is announced from "" and a deletion to "". The refused duplicate and the deletion
  // by name add nothing.
  EXPECT_EQ(triples(), (std::vector<T>{{"plugged", "", "on"}, {"plugged", "on", "off"}, {"plugged", "off", ""}}));

  handler_.deleteUserStatusItem(nullptr);  // a plug-in without an item
  EXPECT_EQ(triples().size(), 3u);

  handler_.setUserStatus("mine", "1");
  handler_.deleteUserStatus("mine");
  handler_.deleteUserStatus("mine");  // already gone: only logged
  EXPECT_EQ(value("user-mine"), "<absent>");
}

TEST_F(UserStatusHandlerTest, TheMapFormAnnouncesChangesInOrderOfTheirTriples) {
  handler_.setUserStatus("m-b", "1");
  handler_.setUserStatus("m-a", "1");
  handler_.setUserStatus("m-c", "1");
  { std::lock_guard<std::mutex> held(recorded.mutex); recorded.changes.clear(); }
  handler_.setUserStatus(std::map<std::string, std::string>{{"m-c", "3"}, {"m-a", "2"}, {"m-b", "1"}, {"m-d", "4"}});
  using T = std::tuple<std::string, std::string, std::string>;
  // The order is not by name: m-d comes first, its old value "" sorting before "1". m-b keeps its
  // value and is not announced.
  EXPECT_EQ(triples(), (std::vector<T>{{"m-d", "", "4"}, {"m-a", "1", "2"}, {"m-c", "1", "3"}}));
}

// An empty value in a map removes a status that a map made; one set by
// name, a plug-in's item and an absent name stay as they are.
TEST_F(UserStatusHandlerTest, AnEmptyValueInAMapRemovesOnlyWhatAMapMade) {
  handler_.setUserStatus(std::map<std::string, std::string>{{"by-map", "1"}});
  handler_.setUserStatus("by-name", "1");
  UserStatusItem* item = handler_.createUserStatusItem("by-plugin", "1");
  { std::lock_guard<std::mutex> held(recorded.mutex); recorded.changes.clear(); }
  handler_.setUserStatus(
      std::map<std::string, std::string>{{"by-map", ""}, {"by-name", ""}, {"by-plugin", ""}, {"absent", ""}});
  EXPECT_EQ(value("user-by-map"), "<absent>");
  EXPECT_EQ(value("user-by-name"), "1");
  EXPECT_EQ(value("user-by-plugin"), "1");
  EXPECT_EQ(value("user-absent"), "<absent>");
  using T = std::tuple<std::string, std::string, std::string>;
  EXPECT_EQ(triples(), (std::vector<T>{{"by-map", "1", ""}}));
  // The map call left the item alone, so the pointer is still good to hand back.
  handler_.deleteUserStatusItem(item);
}

TEST_F(UserStatusHandlerTest, DisabledHandlersIgnoreChangesByName) {
  // Set after the handler was built, so the handler has to look at the flag at each call.
  disabled_ = true;
  handler_.setUserStatus("off", "1");
  // On an enabled handler this would create the status with the value "1".
  handler_.incrementUserStatus("off", 1);
  handler_.setUserStatus(std::map<std::string, std::string>{{"off", "2"}});
  EXPECT_EQ(value("user-off"), "<absent>");
  // A plug-in's own item still works.
  UserStatusItem* item = handler_.createUserStatusItem("offItem", "x");
  EXPECT_EQ(value("user-offItem"), "x");
  handler_.deleteUserStatusItem(item);
}

// An announcement that blocks (a full queue) until another thread, standing
// for a context, has set a status of its own: with the map's mutex held
// while announcing, that thread could never finish.
struct BlockingAnnouncement {
  UserStatusHandler* handler = nullptr;
  std::promise<void> otherSet;
  // Must follow otherSet, which it reads while being initialised.
  std::shared_future<void> otherSetSeen = otherSet.get_future().share();
  std::thread context;
};
BlockingAnnouncement* blocking = nullptr;

void blockingAnnouncer(const UserStatusChange& change) {
  // The context's own change is announced through this function too. Without this test it would
  // assign a new thread over one not yet joined, which ends the process.
  if (change.name != "blocking") return;
  blocking->context = std::thread([] {
    blocking->handler->setUserStatus("from-context", "1");
    blocking->otherSet.set_value();
  });
  // Bounded, so that a regression fails instead of hanging the suite.
  blocking->otherSetSeen.wait_for(std::chrono::seconds(30));
}

TEST_F(UserStatusHandlerTest, AnnouncingABlockedChangeLetsOtherSettersRun) {
  // Made on the heap because the ASSERT below may leave the test with the thread still unjoined;
  // destroying a joinable std::thread calls std::terminate.
  blocking = new BlockingAnnouncement;
  blocking->handler = &handler_;
  UserStatusHandler::setAnnouncer(blockingAnnouncer);
  handler_.setUserStatus("blocking", "1");
  // A wait of zero seconds only asks whether the other setter has finished by now.
  const bool otherSet = blocking->otherSetSeen.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
  ASSERT_TRUE(otherSet) << "a status set while a change was announced waited for the announcement";
  // The thread still uses the struct while set_value returns, so it is joined before the delete.
  blocking->context.join();
  EXPECT_EQ(value("user-from-context"), "1");
  delete blocking;
  blocking = nullptr;
}

}  // namespace
}  // namespace com::veloq::zavuvivivu
