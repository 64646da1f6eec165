/*
 * Pins down the text form of connection lines and what a manager does with them. The parse tests
 * call the static functions directly: a table of single lines, a text of two lines, then names
 * sent through escape and read back. The fixture tests give such lines to a manager and judge the
 * outcome by the returned text, the listing from getConnections and the calls that
 * RecordingManagement noted. Results that arrive as C strings go through take, which frees them.
 */
#include "transport/PersistentReceivingConnectionManager.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "transport/ConnectionManagementCallback.h"

namespace com::veloq::message {
namespace {

// The result text of a request, freed; "(null)" for success.
std::string take(const char* result) {
  // Null and "" stay distinct: a successful addConnection or setConnections gives null, while a
  // successful removeConnection gives an empty string.
  if (result == nullptr) return "(null)";
  // The text is copied before the free, because the caller owns the malloc'd result and this is
  // its last use.
  std::string text = result;
  std::free(const_cast<char*>(result));
  return text;
}

// One line and what parsing it must give. When error is set, the fields from host on are not
// compared, so those rows hold fillers.
struct ParseCase {
  const char* text;
  bool channelsOptional;
  const char* error;  // null: parses
  const char* host;
  int port;
  bool disconnectSlow;
  bool parallel;
  std::vector<std::string> channels;
};

// Single blanks separate the fields, so each extra blank makes an empty channel name: "h 1234 "
// gives {""} and "h 1234  a" gives {"", "a"}. The port never fails a line: x reads as 0 and
// 99999999999 stops at 2147483647. In names, \x20 is a blank, \x00 and \x80 vanish, and a
// backslash before a real blank is dropped while the blank still separates.
const ParseCase kParseCases[] = {
    {"h 1234 a b", false, nullptr, "h", 1234, false, false, {"a", "b"}},
    {"h disconnectSlow parallel 1234 a b", false, nullptr, "h", 1234, true, true, {"a", "b"}},
    {"h parallel disconnectSlow 1234 a", false, nullptr, "h", 1234, true, true, {"a"}},
    {"h 1234 ", false, nullptr, "h", 1234, false, false, {""}},
    {"h 1234 a ", false, nullptr, "h", 1234, false, false, {"a", ""}},
    {"h 1234  a", false, nullptr, "h", 1234, false, false, {"", "a"}},
    {"h 1234 a\\x20b c\\\\d e\\nf", false, nullptr, "h", 1234, false, false, {"a b", "c\\d", "e\nf"}},
    {"h 1234 a\\x00b\\x80c \\q", false, nullptr, "h", 1234, false, false, {"abc", "q"}},
    {"h 1234 a\\ b", false, nullptr, "h", 1234, false, false, {"a", "b"}},
    {"h 1234", true, nullptr, "h", 1234, false, false, {}},
    {"h x a", true, nullptr, "h", 0, false, false, {"a"}},
    {"h 99999999999 a", false, nullptr, "h", 2147483647, false, false, {"a"}},
    {"h 1234", false, "Must supply host and port and at least one channel", "", 0, false, false, {}},
    {"h ", false, "Must supply host and port and at least one channel", "", 0, false, false, {}},
    {"h", true, "Must supply host and port", "", 0, false, false, {}},
    {"", true, "Must supply host and port", "", 0, false, false, {}},
};

TEST(PersistentReceivingConnectionManagerParseTest, LinesParseAsTheTable) {
  for (const ParseCase& c : kParseCases) {
    const char* text = c.text;
    std::string host;
    // No row expects -1, so a parse that succeeds without writing the port is caught.
    int port = -1;
    bool disconnectSlow = false;
    bool parallel = false;
    std::vector<std::string> channels;
    std::string error = take(PersistentReceivingConnectionManager::parseConnectionParameters(
        text, host, port, disconnectSlow, parallel, channels, c.channelsOptional));
    if (c.error != nullptr) {
      EXPECT_EQ(error, c.error) << c.text;
      // Compares addresses, not characters: a failed parse must leave the caller's pointer at the
      // start of the line.
      EXPECT_EQ(text, c.text) << "pointer moved for " << c.text;
      continue;
    }
    EXPECT_EQ(error, "(null)") << c.text;
    EXPECT_EQ(host, c.host) << c.text;
    EXPECT_EQ(port, c.port) << c.text;
    EXPECT_EQ(disconnectSlow, c.disconnectSlow) << c.text;
    EXPECT_EQ(parallel, c.parallel) << c.text;
    EXPECT_EQ(channels, c.channels) << c.text;
    // A successful parse moves the pointer past what it read, here to the terminator since each
    // row is one line.
    EXPECT_EQ(*text, '\0') << c.text;
  }
}

TEST(PersistentReceivingConnectionManagerParseTest, EachCallTakesOneLine) {
  const char* text = "a 1 x\nb 2 y z\n";
  std::string host;
  int port = 0;
  bool slow = false;
  bool parallel = false;
  std::vector<std::string> channels;
  EXPECT_EQ(take(PersistentReceivingConnectionManager::parseConnectionParameters(text, host, port, slow, parallel,
                                                                                 channels, false)),
            "(null)");
  EXPECT_EQ(host, "a");
  // The line's own newline is consumed too, so the next call starts directly at "b".
  EXPECT_STREQ(text, "b 2 y z\n");
  EXPECT_EQ(take(PersistentReceivingConnectionManager::parseConnectionParameters(text, host, port, slow, parallel,
                                                                                 channels, false)),
            "(null)");
  // The vector still held "x" from the first call, so this also shows that a parse replaces the
  // channels instead of appending to them.
  EXPECT_EQ(channels, (std::vector<std::string>{"y", "z"}));
  EXPECT_STREQ(text, "");
}

// The names hold the characters that would otherwise split a name, end the line or start an
// escape. The empty name gives "h 1  end", whose two blanks read back as {"", "end"}.
TEST(PersistentReceivingConnectionManagerParseTest, EscapedNamesReadBack) {
  for (std::string name : {"plain", "a b", "back\\slash", "new\nline", ""}) {
    std::string line = "h 1 " + PersistentReceivingConnectionManager::escape(name) + " end";
    const char* text = line.c_str();
    std::string host;
    int port = 0;
    bool slow = false;
    bool parallel = false;
    std::vector<std::string> channels;
    // The result is dropped because a failed parse would show in the channel comparison below.
    take(PersistentReceivingConnectionManager::parseConnectionParameters(text, host, port, slow, parallel, channels,
                                                                         false));
    EXPECT_EQ(channels, (std::vector<std::string>{name, "end"})) << line;
  }
  EXPECT_EQ(PersistentReceivingConnectionManager::escape("a b"), "a\\x20b");
  // An empty channel name stands for all channels, and so does an empty list.
  EXPECT_EQ(PersistentReceivingConnectionManager::getChannelsString({"a", "", "b"}), "a, all channels, b");
  EXPECT_EQ(PersistentReceivingConnectionManager::getChannelsString({}), "all channels");
}

// Records what the manager reports for persisting.
class RecordingManagement : public ConnectionManagementCallback {
 public:
  void addConnection(const std::string& host, int port, bool disconnectSlow, bool parallel,
                     const std::vector<std::string>& channels) override {
    // The flag goes after the bracket, and removeConnection has no such flag to report, so "slow"
    // can appear in add entries alone.
    calls.push_back("add " + describe(host, port, parallel, channels) + (disconnectSlow ? " slow" : ""));
  }
  void removeConnection(const std::string& host, int port, bool parallel,
                        const std::vector<std::string>& channels) override {
    calls.push_back("remove " + describe(host, port, parallel, channels));
  }
  std::vector<std::string> calls;

 private:
  static std::string describe(const std::string& host, int port, bool parallel,
                              const std::vector<std::string>& channels) {
    std::string text = host + ":" + std::to_string(port) + (parallel ? " parallel" : "") + " [";
    // The semicolon after each name keeps an empty list, "[]", apart from one empty name, "[;]".
    for (const std::string& c : channels) text += c + ";";
    return text + "]";
  }
};

// The senders named here are not allowed peers (only loopback is by
// default): every connection attempt fails before a socket opens, and the
// connections stay listed and retry in the background.
class PersistentReceivingConnectionManagerTest : public ::testing::Test {
 protected:
  // Registered before a test body runs, so the first addConnection is already recorded.
  PersistentReceivingConnectionManagerTest() { manager.setManagementCallback(&management); }

  static std::string refused(const std::string& address) {
    return "Connection to " + address + " not allowed (messaging allowedPeers): Connecting in background...";
  }

  // Must stay declared before manager: members are destroyed in reverse order, so the object the
  // manager points to outlives it.
  RecordingManagement management;
  PersistentReceivingConnectionManager manager{nullptr, 3600000, 60000};
};

TEST_F(PersistentReceivingConnectionManagerTest, AddedConnectionIsListedAndRetriesInTheBackground) {
  EXPECT_EQ(take(manager.addConnection("10.9.8.7 1234 a b\\x20c")), refused("10.9.8.7:1234"));
  // The listing writes names escaped, so a listed line can be given back as input.
  EXPECT_EQ(manager.getConnections(""), "10.9.8.7 1234 a b\\x20c\n");
  // The same legacy key again merges the channels.
  EXPECT_EQ(take(manager.addConnection("10.9.8.7 disconnectSlow 1234 d")), "(null)");
  // The existing connection keeps its own disconnectSlow setting: the second line asked for it,
  // yet the listing does not show it.
  EXPECT_EQ(manager.getConnections(""), "10.9.8.7 1234 a b\\x20c d\n");
  // The callback gets what each request said, not the merged state: the second entry has just d,
  // and the flag. Names arrive unescaped, as "b c".
  EXPECT_EQ(management.calls, (std::vector<std::string>{"add 10.9.8.7:1234 [a;b c;]", "add 10.9.8.7:1234 [d;] slow"}));
}

TEST_F(PersistentReceivingConnectionManagerTest, AddNeedsHostPortAndAChannel) {
  EXPECT_EQ(take(manager.addConnection("h")), "Must supply host and port and at least one channel");
  EXPECT_EQ(take(manager.addConnection("h 1234")), "Must supply host and port and at least one channel");
  // An empty text holds no lines and so succeeds, although the parser itself rejects an empty
  // line.
  EXPECT_EQ(take(manager.addConnection("")), "(null)");
  EXPECT_EQ(manager.getConnections(""), "");
}

TEST_F(PersistentReceivingConnectionManagerTest, WildcardIsListedAsATrailingBlank) {
  take(manager.addConnection("10.9.8.7 1234 "));
  EXPECT_EQ(manager.getConnections(""), "10.9.8.7 1234 \n");
  // A query for one connection returns its line without the newline that ends lines in the full
  // listing. The last blank is the empty channel name.
  EXPECT_EQ(manager.getConnections("10.9.8.7 1234"), "10.9.8.7 1234 ");
  // An unknown address gives an empty text, whereas a line without a port gives the parser's
  // error.
  EXPECT_EQ(manager.getConnections("10.9.8.7 99"), "");
  EXPECT_EQ(manager.getConnections("10.9.8.7"), "Must supply host and port");
}

TEST_F(PersistentReceivingConnectionManagerTest, ParallelLineMakesOneConnectionPerChannel) {
  take(manager.addConnection("10.9.8.7 parallel 1234 a b"));
  // Each parallel connection has its channel in its key, so one line with a and b becomes two
  // entries.
  EXPECT_EQ(manager.getConnections(""), "10.9.8.7 parallel 1234 a\n10.9.8.7 parallel 1234 b\n");
  // A parallel query names the channel as well, since the address alone matches both entries.
  EXPECT_EQ(manager.getConnections("10.9.8.7 parallel 1234 b"), "10.9.8.7 parallel 1234 b");
}

TEST_F(PersistentReceivingConnectionManagerTest, RemoveByChannelsAndByAddress) {
  take(manager.addConnection("10.9.8.7 1234 a b\n10.9.8.7 parallel 1234 c\n10.9.8.6 1 x"));
  // The line lacks the parallel flag, so it touches just the shared connection, which keeps b.
  EXPECT_EQ(take(manager.removeConnection("10.9.8.7 1234 a")), "");
  // Keys order by host, port, then channel (a legacy key's is empty).
  EXPECT_EQ(manager.getConnections(""), "10.9.8.6 1 x\n10.9.8.7 1234 b\n10.9.8.7 parallel 1234 c\n");
  // Channel b is removed even though z was not there; that leaves the connection without channels
  // and ends it, so the next request finds none.
  EXPECT_EQ(take(manager.removeConnection("10.9.8.7 1234 b z")), "Not all channels were connected");
  EXPECT_EQ(take(manager.removeConnection("10.9.8.7 1234 q")), "Not connected");
  // Without channels: every connection to that address, in both modes.
  take(manager.addConnection("10.9.8.7 1234 b"));
  // Takes away the shared connection for b, added again above, and the parallel one for c.
  EXPECT_EQ(take(manager.removeConnection("10.9.8.7 1234")), "");
  EXPECT_EQ(manager.getConnections(""), "10.9.8.6 1 x\n");
  EXPECT_EQ(take(manager.removeConnection("10.9.8.6")), "Must supply host and port");
  EXPECT_EQ(take(manager.removeConnection("")), "");
}

TEST_F(PersistentReceivingConnectionManagerTest, SetWithABadLineChangesNothing) {
  take(manager.addConnection("10.9.8.7 1234 a"));
  EXPECT_EQ(take(manager.setConnections("10.9.8.6 1 x\n10.9.8.5 2")),
            "Must supply host and port and at least one channel");
  EXPECT_EQ(manager.getConnections(""), "10.9.8.7 1234 a\n");
}

TEST_F(PersistentReceivingConnectionManagerTest, SetReplacesTheWholeSet) {
  take(manager.addConnection("10.9.8.7 1234 a\n10.9.8.6 1 x"));
  // Drops the entries of the setup, so the comparison below sees the calls of setConnections
  // alone.
  management.calls.clear();
  EXPECT_EQ(take(manager.setConnections("10.9.8.7 1234 b c\n10.9.8.5 parallel 2 p q")), "(null)");
  EXPECT_EQ(manager.getConnections(""),
            "10.9.8.5 parallel 2 p\n10.9.8.5 parallel 2 q\n10.9.8.7 1234 b c\n");
  EXPECT_EQ(management.calls,
            (std::vector<std::string>{"remove 10.9.8.7:1234 [a;]", "add 10.9.8.7:1234 [b;c;]",
                                      "add 10.9.8.5:2 parallel [p;]", "add 10.9.8.5:2 parallel [q;]",
                                      "remove 10.9.8.6:1 [x;]"}));
  // A different disconnectSlow makes a new connection for the same key.
  EXPECT_EQ(take(manager.setConnections("10.9.8.7 disconnectSlow 1234 b")), "(null)");
  // In contrast to addConnection, which keeps the old setting, replacing the set takes over the
  // new flag.
  EXPECT_EQ(manager.getConnections(""), "10.9.8.7 disconnectSlow 1234 b\n");
  EXPECT_EQ(take(manager.setConnections("")), "(null)");
  EXPECT_EQ(manager.getConnections(""), "");
}

}  // namespace
}  // namespace com::veloq::message
