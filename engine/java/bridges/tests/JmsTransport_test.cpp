// The zavuvivivu server with our JMS transport (--jmsConfig) against a real
// ActiveMQ broker started by the test: a receiver from a queue into a
// channel, a sender from a channel to a queue, the refusal of a reliable
// bridge without persistence, a reliable sender across kill -9 with the
// engine's GUID kept in the store (and the end of a sender that cannot
// send), both bridges across a restart of the broker, rounds longer than
// a receiver's batch, a reliable receiver killed with more messages taken
// and not committed than a batch holds, a server started before its
// broker, messages waiting before the start (taken only once the
// application says it is initialised, or after a restart whose store holds
// that, from the end of recovery), clean stops while a reliable sender
// sends, while it is in flow control and beside a stalled broker (also with
// a close time-out longer than the stop has left), a stop during the
// connect to a stalled broker, a best-effort sender's
// count of what its stalled broker took and dropped, a sender whose broker
// stalls before its first message, and starts that fail (close time-outs
// that are not one among them).
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <iterator>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "javalink/tests/EmbeddedJava.h"
#include "persistence/SQLiteNames.h"
#include "testsupport/ActiveMQBroker.h"
#include "testsupport/ChildProcess.h"
#include "testsupport/ScratchDirectory.h"
#include "testsupport/StoreSql.h"

namespace com::veloq::zavuvivivu {
namespace {

using testsupport::ActiveMQBroker;
using testsupport::ChildProcess;
using testsupport::freePort;
using testsupport::ProgramRun;
using testsupport::queryInteger;
using testsupport::runSql;

constexpr int kTimeoutMs = 60000;
// How long a server may take to end once told to, on a loaded machine.
constexpr int kStopMs = 20000;

std::string dump(ChildProcess& child) {
  std::string text;
  for (const std::string& line : child.lines()) text += line + "\n";
  return text;
}

const char* const kTickMonitor =
    "event Tick { string sym; integer qty; }\n"
    "monitor M {\n"
    "  action onload() {\n"
    "    monitor.subscribe(\"c\");\n"
    "    print \"subscribed\";\n"
    "    on all Tick() as t { print \"got \" + t.toString(); send Tick(\"B\", t.qty - 10) to \"out\"; }\n"
    "  }\n"
    "}\n";

// The last file of an application's initialisation list: the application
// is there, its receivers may take messages.
const char* const kReadyMonitor =
    "monitor ApplicationReady {\n"
    "  import \"ChainLinkPlugin\" as chains;\n"
    "  action onload() { chains.onApplicationInitialized(); }\n"
    "}\n";

// A folder with the server's configuration (the monitor injected at
// start-up, then the application-initialised notice) and the JMS
// configuration folder beside it.
class JmsApplication {
 public:
  JmsApplication(const std::string& jmsProperties, const std::string& monitor = kTickMonitor) : dir_("jmsapp") {
    std::ofstream(path("app.mon")) << monitor;
    std::ofstream(path("ready.mon")) << kReadyMonitor;
    std::ofstream(path("config.yaml")) << "zavuvivivu:\n  initialization:\n    list:\n      - ${PARENT_DIR}/app.mon\n"
                                          "      - ${PARENT_DIR}/ready.mon\n";
    const std::string jms = path("jms");
    std::filesystem::create_directories(jms);
    std::ofstream(jms + "/jms.properties") << jmsProperties;
  }
  std::string path(const std::string& name) const { return dir_.path() + "/" + name; }
  std::vector<std::string> args(const ActiveMQBroker& broker, std::vector<std::string> more = {}) const {
    return args(broker.port(), std::move(more));
  }
  // The same for a broker on that port, which need not be up yet, logging at level.
  std::vector<std::string> args(unsigned short brokerPort, std::vector<std::string> more = {},
                                const std::string& level = "DEBUG") const {
    std::vector<std::string> args{"--config",  path("config.yaml"), "-p", std::to_string(freePort()),
                                  "--jmsConfig", path("jms"),       "-DamqPort=" + std::to_string(brokerPort),
                                  "-v",        level};
    args.insert(args.end(), more.begin(), more.end());
    return args;
  }
  std::vector<std::string> persistentArgs(const ActiveMQBroker& broker) const {
    return args(broker, persistence());
  }
  // The options that give the server its store in this folder.
  std::vector<std::string> persistence() const { return {"-P", "-PstoreLocation=" + dir_.path()}; }
  std::string storeFile() const { return path("persistence.db"); }

 private:
  testsupport::ScratchDirectory dir_;
};

// The notice's plug-in is found on the library path.
std::vector<std::string> environment() {
  return {std::string("VELOQ_HOME=") + VQ_TEST_BUILD_HOME, std::string("JAVA_HOME=") + VQ_TEST_JAVA_HOME,
          std::string("LD_LIBRARY_PATH=") + VQ_TEST_BUILD_HOME + "/lib"};
}

// The bridges r1 (queue IN into channel c) and s1 (channel out to queue OUT)
// over the broker at brokerUrl.
std::string properties(const std::string& receiverReliability, const std::string& senderReliability,
                       const std::string& brokerUrl = "tcp://127.0.0.1:${amqPort}") {
  return "broker.url=" + brokerUrl + "\n"
         "receivers=r1\n"
         "receiver.r1.destination=IN\n"
         "receiver.r1.channel=c\n"
         "receiver.r1.reliability=" + receiverReliability + "\n"
         "senders=s1\n"
         "sender.s1.channels=out\n"
         "sender.s1.destination=OUT\n"
         "sender.s1.reliability=" + senderReliability + "\n";
}

class JmsTransportTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!java::testing::whyNoJava().empty()) GTEST_SKIP() << "skipped: " << java::testing::whyNoJava();
    broker = std::make_unique<ActiveMQBroker>(VQ_TEST_BROKER_SCRIPT, VQ_TEST_JAVA, VQ_TEST_PROBE_CLASSPATH);
  }
  std::unique_ptr<ActiveMQBroker> broker;
};

TEST_F(JmsTransportTest, AReceiverFeedsAChannelAndASenderTakesAChannelToAQueue) {
  JmsApplication app(properties("BEST_EFFORT", "BEST_EFFORT"));
  ChildProcess server(VQ_ZAVUVIVIVU_PATH, app.args(*broker), environment());
  ASSERT_TRUE(server.waitForLine("Java Transport Controller ready", kTimeoutMs)) << dump(server);
  ASSERT_TRUE(server.waitForLine("subscribed", kTimeoutMs)) << dump(server);
  EXPECT_NE(server.find("Java Transport framework ready"), -1) << dump(server);
  EXPECT_NE(server.find("Input value - Java transport config    = " + app.path("jms")), -1) << dump(server);

  broker->send("IN", {"Tick(\"A\",11)"});
  ASSERT_TRUE(server.waitForLine("got Tick(\"A\",11)", kTimeoutMs)) << dump(server);
  EXPECT_EQ(broker->receive("OUT", 1, kTimeoutMs), std::vector<std::string>{"Tick(\"B\",1)"}) << dump(server);

  server.signal(SIGINT);
  EXPECT_EQ(server.waitForExit(kTimeoutMs), 0) << dump(server);
}

// A start whose bridges cannot be made ends with exit status 1 and the
// reason, as every failed start does.
struct FailedStartCase {
  const char* name;
  const char* reliability;  // of the receiver
  bool brokerDown;          // broker.url names a port where nothing listens
  const char* reason;
};

class JmsFailedStartTest : public JmsTransportTest, public ::testing::WithParamInterface<FailedStartCase> {};

TEST_P(JmsFailedStartTest, TheServerLogsTheReasonAndExitsOne) {
  const FailedStartCase& c = GetParam();
  JmsApplication app(properties(c.reliability, "BEST_EFFORT"));
  const unsigned short brokerPort = c.brokerDown ? freePort() : broker->port();
  ChildProcess server(VQ_ZAVUVIVIVU_PATH, app.args(brokerPort), environment());
  const std::string reason =
      std::string(c.reason) + (c.brokerDown ? "tcp://127.0.0.1:" + std::to_string(brokerPort) : std::string());
  ASSERT_TRUE(server.waitForLine(reason, kTimeoutMs)) << dump(server);
  EXPECT_EQ(server.waitForExit(kTimeoutMs), 1) << dump(server);
  EXPECT_EQ(server.find("Java Transport Controller ready"), -1) << dump(server);
}

INSTANTIATE_TEST_SUITE_P(
    Causes, JmsFailedStartTest,
    ::testing::Values(FailedStartCase{"ReliableWithoutPersistence", "RELIABLE", false,
                                      "Cannot create JMS sender/receiver 'r1' with the specified reliability setting "
                                      "because persistence is not enabled."},
                      FailedStartCase{"BrokerDown", "BEST_EFFORT", true, "Cannot connect to the JMS broker "}),
    [](const ::testing::TestParamInfo<FailedStartCase>& info) { return info.param.name; });

// A broker URL's close time-out is read whole: a value that is not a number
// of milliseconds the client can wait for refuses the start, naming the
// file, the key, the URL without its options and the option as written.
class JmsCloseTimeoutRefusalTest : public JmsTransportTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(JmsCloseTimeoutRefusalTest, TheStartIsRefusedNamingTheURLAndTheValue) {
  const std::string option = std::string("jms.closeTimeout=") + GetParam();
  JmsApplication app(properties("BEST_EFFORT", "BEST_EFFORT", "tcp://127.0.0.1:${amqPort}?" + option));
  ChildProcess server(VQ_ZAVUVIVIVU_PATH, app.args(*broker), environment());
  const std::string reason = "JMS configuration " + app.path("jms") + "/jms.properties: the broker URL " +
                             broker->url() + " of 'broker.url': " + option +
                             " is not a number of milliseconds from 1 to 2147483647";
  ASSERT_TRUE(server.waitForLine(reason, kTimeoutMs)) << dump(server);
  EXPECT_EQ(server.waitForExit(kTimeoutMs), 1) << dump(server);
}

INSTANTIATE_TEST_SUITE_P(Values, JmsCloseTimeoutRefusalTest,
                         ::testing::Values("0", "-5", "abc", "", "99999999999", "2147483648", "+3000", "3000ms"));

// What a reliable sender sends for the three ticks of the tests below.
const std::vector<std::string> kSent{"Tick(\"B\",1)", "Tick(\"B\",2)", "Tick(\"B\",3)"};

// The events of the sender s1 that the store still holds, that is, that
// Java had not acknowledged by the last committed snapshot.
int64_t unacknowledged(const JmsApplication& app) {
  return queryInteger(app.storeFile(),
                      "SELECT count(*) FROM " + persistence::sqlitenames::quotedTable("+OutputBridgeEvents s1"));
}

TEST_F(JmsTransportTest, AReliableSenderResendsWhatItsBrokerDidNotTakeLowestFirstAfterTheEngineEnds) {
  // The sender has a broker of its own, which goes away before the events come.
  auto outBroker = std::make_unique<ActiveMQBroker>(VQ_TEST_BROKER_SCRIPT, VQ_TEST_JAVA, VQ_TEST_PROBE_CLASSPATH);
  const unsigned short outPort = outBroker->port();
  JmsApplication app(properties("BEST_EFFORT", "RELIABLE") + "sender.s1.url=tcp://127.0.0.1:${outPort}\n");
  std::vector<std::string> args = app.persistentArgs(*broker);
  args.push_back("-DoutPort=" + std::to_string(outPort));
  {
    ChildProcess first(VQ_ZAVUVIVIVU_PATH, args, environment());
    ASSERT_TRUE(first.waitForLine("Java Transport Controller ready", kTimeoutMs)) << dump(first);
    ASSERT_TRUE(first.waitForLine("subscribed", kTimeoutMs)) << dump(first);
    outBroker.reset();
    broker->send("IN", {"Tick(\"A\",11)", "Tick(\"A\",12)", "Tick(\"A\",13)"});
    // The first comes in at least: the engine may end at the first send's
    // failure before the others do.
    ASSERT_TRUE(first.waitForLine("got Tick(\"A\",11)", kTimeoutMs)) << dump(first);
    // Once a snapshot holds the events the queue passes them on; the send
    // fails and the engine ends rather than lose them. Killed if it has not.
    int status = first.waitForExit(kTimeoutMs);
    if (status == -1) {
      first.signal(SIGKILL);
      first.waitForExit(kTimeoutMs);
    }
    EXPECT_NE(first.find("Shutting down to prevent loss of JMS messages"), -1) << dump(first);
    // It ends with that road's own status, and leaves no ended thread
    // unjoined (a thread sanitizer's build would end with its own status).
    EXPECT_EQ(status, 1) << dump(first);
  }
  // The engine ends at the first failed send, which may come before the
  // snapshot holding the last events (and the input that made them) is
  // committed: those are gone with the rest of that snapshot. What the store
  // holds, at least the first event, is what comes again.
  const int64_t kept = unacknowledged(app);
  ASSERT_GE(kept, 1);
  ASSERT_LE(kept, 3);
  outBroker = std::make_unique<ActiveMQBroker>(VQ_TEST_BROKER_SCRIPT, VQ_TEST_JAVA, VQ_TEST_PROBE_CLASSPATH, outPort);
  ChildProcess second(VQ_ZAVUVIVIVU_PATH, args, environment());
  ASSERT_TRUE(second.waitForLine("Java Transport Controller ready", kTimeoutMs)) << dump(second);
  // The restart says how many it sends again.
  EXPECT_NE(second.find("Output bridge s1: " + std::to_string(kept) +
                        " messages not acknowledged before the restart are sent again (1-" + std::to_string(kept) + ")"),
            -1)
      << dump(second);
  EXPECT_EQ(outBroker->receive("OUT", static_cast<int>(kept), kTimeoutMs),
            (std::vector<std::string>(kSent.begin(), kSent.begin() + kept)))
      << dump(second);
  second.signal(SIGINT);
  EXPECT_EQ(second.waitForExit(kTimeoutMs), 0) << dump(second);
}

// The GUID the Java side was given, from its start-up line; "" when none.
std::string guidOf(ChildProcess& server) {
  const std::string mark = "JMS transports of engine ";
  const int at = server.find(mark);
  if (at < 0) return "";
  const std::string line = server.lines()[static_cast<size_t>(at)];
  const size_t from = line.find(mark) + mark.size();
  return line.substr(from, line.find(" over ", from) - from);
}

// A sender whose broker stalls (SIGSTOP) before the sender's first message:
// the first send waits for the broker to open the sender's session, and
// that wait is said at WARN after a second as for any message. The sender
// has a broker of its own, so that the receiver brings the message in.
TEST_F(JmsTransportTest, ASenderWhoseBrokerStallsBeforeItsFirstMessageSaysItWaits) {
  ActiveMQBroker outBroker(VQ_TEST_BROKER_SCRIPT, VQ_TEST_JAVA, VQ_TEST_PROBE_CLASSPATH);
  JmsApplication app(properties("BEST_EFFORT", "BEST_EFFORT") + "sender.s1.url=tcp://127.0.0.1:${outPort}\n");
  std::vector<std::string> args = app.args(*broker);
  args.push_back("-DoutPort=" + std::to_string(outBroker.port()));
  ChildProcess server(VQ_ZAVUVIVIVU_PATH, args, environment());
  ASSERT_TRUE(server.waitForLine("subscribed", kTimeoutMs)) << dump(server);
  ASSERT_TRUE(server.waitForLine("JMS transports: the application is initialised", kTimeoutMs)) << dump(server);
  outBroker.signal(SIGSTOP);
  broker->send("IN", {"Tick(\"A\",11)"});
  ASSERT_TRUE(server.waitForLine("got Tick(\"A\",11)", kTimeoutMs)) << dump(server);
  const bool said = server.waitForLine(
      "JMS sender s1 is waiting for the broker at " + outBroker.url() + " to take a message (", kTimeoutMs);
  outBroker.signal(SIGCONT);
  EXPECT_TRUE(said) << dump(server);
  // Once the broker goes on, the message it waited for is there.
  EXPECT_EQ(outBroker.receive("OUT", 1, kTimeoutMs), std::vector<std::string>{"Tick(\"B\",1)"}) << dump(server);
  server.signal(SIGINT);
  EXPECT_EQ(server.waitForExit(kTimeoutMs), 0) << dump(server);
}

TEST_F(JmsTransportTest, AReliableSenderDeliversEveryEventAcrossAKillAndTheGUIDStays) {
  JmsApplication app(properties("BEST_EFFORT", "RELIABLE"));
  std::string guid;
  std::vector<std::string> delivered;
  {
    ChildProcess first(VQ_ZAVUVIVIVU_PATH, app.persistentArgs(*broker), environment());
    ASSERT_TRUE(first.waitForLine("Java Transport Controller ready", kTimeoutMs)) << dump(first);
    ASSERT_TRUE(first.waitForLine("subscribed", kTimeoutMs)) << dump(first);
    guid = guidOf(first);
    ASSERT_FALSE(guid.empty()) << dump(first);
    broker->send("IN", {"Tick(\"A\",11)", "Tick(\"A\",12)", "Tick(\"A\",13)"});
    ASSERT_TRUE(first.waitForLine("got Tick(\"A\",13)", kTimeoutMs)) << dump(first);
    delivered = broker->receive("OUT", 3, kTimeoutMs);
    first.signal(SIGKILL);
    first.waitForExit(kTimeoutMs);
  }
  const int64_t kept = unacknowledged(app);
  ASSERT_LE(kept, 3);
  ChildProcess second(VQ_ZAVUVIVIVU_PATH, app.persistentArgs(*broker), environment());
  ASSERT_TRUE(second.waitForLine("Java Transport Controller ready", kTimeoutMs)) << dump(second);
  EXPECT_EQ(guidOf(second), guid) << dump(second);
  EXPECT_EQ(second.find(" messages not acknowledged before the restart are sent again (") != -1, kept > 0)
      << dump(second);
  // Both bridges come back from their rows and are handed to the new Java controller.
  EXPECT_NE(second.find("BridgeManager recovered output bridge: s1: "), -1) << dump(second);
  EXPECT_NE(second.find("BridgeManager recovered input bridge: r1: "), -1) << dump(second);
  // The first engine delivered every event once, in order. Java's
  // acknowledgements reach the store only with a later snapshot, so a kill
  // before that snapshot leaves the last events unacknowledged: exactly
  // those come again, lowest first (none when the snapshot made it, all
  // three when none did).
  EXPECT_EQ(delivered, kSent) << dump(second);
  EXPECT_EQ(broker->receive("OUT", static_cast<int>(kept), kTimeoutMs),
            (std::vector<std::string>(kSent.end() - kept, kSent.end())))
      << dump(second);
  EXPECT_EQ(broker->receive("OUT", 1, 3000), std::vector<std::string>{}) << dump(second);
  second.signal(SIGINT);
  EXPECT_EQ(second.waitForExit(kTimeoutMs), 0) << dump(second);
}

TEST_F(JmsTransportTest, AReliableReceiverCommitsItsMessagesToTheBrokerOnceTheStoreHoldsThem) {
  JmsApplication app(properties("RELIABLE", "BEST_EFFORT"));
  {
    ChildProcess server(VQ_ZAVUVIVIVU_PATH, app.persistentArgs(*broker), environment());
    ASSERT_TRUE(server.waitForLine("Java Transport Controller ready", kTimeoutMs)) << dump(server);
    ASSERT_TRUE(server.waitForLine("subscribed", kTimeoutMs)) << dump(server);
    broker->send("IN", {"Tick(\"A\",11)", "Tick(\"A\",12)"});
    ASSERT_TRUE(server.waitForLine("got Tick(\"A\",12)", kTimeoutMs)) << dump(server);
    // The engine acknowledges the batch after the snapshot holding it is committed.
    ASSERT_TRUE(server.waitForLine("Acknowledging the last sequence number for r1 = 2", kTimeoutMs)) << dump(server);
    EXPECT_EQ(broker->receive("OUT", 2, kTimeoutMs), (std::vector<std::string>{"Tick(\"B\",1)", "Tick(\"B\",2)"}));
    server.signal(SIGINT);
    ASSERT_EQ(server.waitForExit(kTimeoutMs), 0) << dump(server);
  }
  // The receiver's file of received messages sits beside the store.
  EXPECT_TRUE(std::filesystem::exists(app.path("jms-received.db")));
  // Committed: the broker hands nothing again, and a restart injects nothing twice.
  ChildProcess again(VQ_ZAVUVIVIVU_PATH, app.persistentArgs(*broker), environment());
  ASSERT_TRUE(again.waitForLine("Java Transport Controller ready", kTimeoutMs)) << dump(again);
  EXPECT_TRUE(broker->receive("IN", 1, 1000).empty());
  again.signal(SIGINT);
  EXPECT_EQ(again.waitForExit(kTimeoutMs), 0) << dump(again);
  EXPECT_EQ(again.find("got Tick("), -1) << dump(again);
}

// How many of the server's lines hold text.
size_t count(ChildProcess& server, const std::string& text) {
  size_t n = 0;
  for (const std::string& line : server.lines()) n += line.find(text) != std::string::npos ? 1 : 0;
  return n;
}

// A plain tcp: broker URL, whose connection dies with the broker's process:
// the bridges connect again once it is back, the receiver takes what was put
// on its queue while it was away, each message once.
struct BrokerRestartCase {
  const char* name;
  const char* reliability;  // of the receiver
  bool persistent;          // a reliable receiver needs the engine's store
};

class JmsBrokerRestartTest : public JmsTransportTest, public ::testing::WithParamInterface<BrokerRestartCase> {};

TEST_P(JmsBrokerRestartTest, TheBridgesConnectAgainAndLoseNothingTheBrokerHolds) {
  const BrokerRestartCase& c = GetParam();
  JmsApplication app(properties(c.reliability, "BEST_EFFORT"));
  ChildProcess server(VQ_ZAVUVIVIVU_PATH, c.persistent ? app.persistentArgs(*broker) : app.args(*broker),
                      environment());
  ASSERT_TRUE(server.waitForLine("Java Transport Controller ready", kTimeoutMs)) << dump(server);
  ASSERT_TRUE(server.waitForLine("subscribed", kTimeoutMs)) << dump(server);
  broker->send("IN", {"Tick(\"A\",11)"});
  ASSERT_TRUE(server.waitForLine("got Tick(\"A\",11)", kTimeoutMs)) << dump(server);
  EXPECT_EQ(broker->receive("OUT", 1, kTimeoutMs), std::vector<std::string>{"Tick(\"B\",1)"}) << dump(server);

  broker->restart();
  ASSERT_TRUE(server.waitForLine("JMS receiver r1 has no connection to " + broker->url(), kTimeoutMs)) << dump(server);
  // Put on the queue whether or not the receiver is back yet: the broker
  // holds them for it.
  broker->send("IN", {"Tick(\"A\",12)", "Tick(\"A\",13)"});
  ASSERT_TRUE(server.waitForLine("got Tick(\"A\",13)", kTimeoutMs)) << dump(server);
  EXPECT_NE(server.find("JMS receiver r1 connected again to " + broker->url()), -1) << dump(server);
  // The sender's session died with the old connection: it sends again over
  // the one the receiver made.
  EXPECT_EQ(broker->receive("OUT", 2, kTimeoutMs), (std::vector<std::string>{"Tick(\"B\",2)", "Tick(\"B\",3)"}))
      << dump(server);
  EXPECT_NE(server.find("JMS sender s1 has no connection to " + broker->url()), -1) << dump(server);
  server.signal(SIGINT);
  EXPECT_EQ(server.waitForExit(kTimeoutMs), 0) << dump(server);
  for (const char* tick : {"got Tick(\"A\",11)", "got Tick(\"A\",12)", "got Tick(\"A\",13)"}) {
    EXPECT_EQ(count(server, tick), 1u) << tick << "\n" << dump(server);
  }
  // The receiver ran through the broker's restart: its only end is the
  // stop's line, never a failure.
  for (const std::string& line : server.lines()) {
    EXPECT_FALSE(line.find(" ERROR ") != std::string::npos && line.find("JMS receiver r1 stopped") != std::string::npos)
        << line;
  }
}

INSTANTIATE_TEST_SUITE_P(Receivers, JmsBrokerRestartTest,
                         ::testing::Values(BrokerRestartCase{"BestEffort", "BEST_EFFORT", false},
                                           BrokerRestartCase{"Reliable", "RELIABLE", true}),
                         [](const ::testing::TestParamInfo<BrokerRestartCase>& info) { return info.param.name; });

// A failover: URL waits for its broker: a server started before it makes
// its Java controller only once the broker is up, while its status logger
// already runs and finds no controller yet. Then the bridges carry events,
// the status lines report them, and the server stops cleanly. Without the
// store the controller is made on the start-up thread; with it, after the
// recovery, by reliable bridges. At INFO, as a server runs: its start-up's
// debugging lines would order the status logger's reads after the
// controller's making through the log's lock.
struct LateBrokerCase {
  const char* name;
  const char* reliability;  // of both bridges
  bool persistent;
};

class JmsLateBrokerTest : public JmsTransportTest, public ::testing::WithParamInterface<LateBrokerCase> {};

TEST_P(JmsLateBrokerTest, AServerStartedBeforeItsBrokerWaitsForItThenRunsAndStopsCleanly) {
  const LateBrokerCase& c = GetParam();
  const unsigned short latePort = freePort();
  JmsApplication app(
      properties(c.reliability, c.reliability, "failover:(tcp://127.0.0.1:${amqPort})?maxReconnectDelay=500"));
  std::vector<std::string> more{"--logQueueSizePeriod", "0.2"};
  if (c.persistent) {
    for (const std::string& option : app.persistence()) more.push_back(option);
  }
  ChildProcess server(VQ_ZAVUVIVIVU_PATH, app.args(latePort, more, "INFO"), environment());
  // Two status lines: the first one's transport status has been asked for
  // while the controller waits.
  const std::string status = "Zavuvivivu Status: ";
  ASSERT_TRUE(server.waitForLine(status, kTimeoutMs)) << dump(server);
  ASSERT_TRUE(server.waitForLine(status, kTimeoutMs, static_cast<size_t>(server.find(status)) + 1)) << dump(server);
  EXPECT_EQ(server.find("JMS transports of engine "), -1) << dump(server);

  ActiveMQBroker late(VQ_TEST_BROKER_SCRIPT, VQ_TEST_JAVA, VQ_TEST_PROBE_CLASSPATH, latePort);
  ASSERT_TRUE(server.waitForLine("JMS transports of engine ", kTimeoutMs)) << dump(server);
  ASSERT_TRUE(server.waitForLine("subscribed", kTimeoutMs)) << dump(server);
  late.send("IN", {"Tick(\"A\",11)"});
  ASSERT_TRUE(server.waitForLine("got Tick(\"A\",11)", kTimeoutMs)) << dump(server);
  EXPECT_EQ(late.receive("OUT", 1, kTimeoutMs), std::vector<std::string>{"Tick(\"B\",1)"}) << dump(server);
  // The status lines now ask the controller.
  ASSERT_TRUE(server.waitForLine("JMS Status:", kTimeoutMs)) << dump(server);

  server.signal(SIGINT);
  EXPECT_EQ(server.waitForExit(kTimeoutMs), 0) << dump(server);
}

INSTANTIATE_TEST_SUITE_P(Stores, JmsLateBrokerTest,
                         ::testing::Values(LateBrokerCase{"WithoutTheStore", "BEST_EFFORT", false},
                                           LateBrokerCase{"ReliableWithTheStore", "RELIABLE", true}),
                         [](const ::testing::TestParamInfo<LateBrokerCase>& info) { return info.param.name; });

// A server whose failover URL names a broker that never comes says what its
// start waits for, the broker's address without the URL's options, and a
// SIGTERM ends it within seconds with status 0. It used to wait without a
// word until its shutdown time-out forced it out, status 1.
class JmsAbsentBrokerTest : public JmsTransportTest, public ::testing::WithParamInterface<LateBrokerCase> {};

TEST_P(JmsAbsentBrokerTest, AStartWaitingForItsBrokerSaysSoAndEndsAtSIGTERM) {
  const LateBrokerCase& c = GetParam();
  const unsigned short absentPort = freePort();
  JmsApplication app(properties(c.reliability, c.reliability, "failover:(tcp://127.0.0.1:${amqPort})?maxReconnectDelay=500"));
  // The default shutdown time-out (90 s) is far longer than the test waits for the end.
  ChildProcess server(VQ_ZAVUVIVIVU_PATH,
                      app.args(absentPort, c.persistent ? app.persistence() : std::vector<std::string>{}, "INFO"),
                      environment());
  const std::string waiting = "JMS transports are waiting for the broker at failover:(tcp://127.0.0.1:" +
                              std::to_string(absentPort) + ") (";
  ASSERT_TRUE(server.waitForLine(waiting, kTimeoutMs)) << dump(server);
  server.signal(SIGTERM);
  EXPECT_EQ(server.waitForExit(kStopMs), 0) << dump(server);
  EXPECT_EQ(server.find("Forcibly shutting down"), -1) << dump(server);
  EXPECT_NE(server.find("The JMS transports were not started: "), -1) << dump(server);
}

INSTANTIATE_TEST_SUITE_P(Stores, JmsAbsentBrokerTest,
                         ::testing::Values(LateBrokerCase{"WithoutTheStore", "BEST_EFFORT", false},
                                           LateBrokerCase{"ReliableWithTheStore", "RELIABLE", true}),
                         [](const ::testing::TestParamInfo<LateBrokerCase>& info) { return info.param.name; });

// A start whose broker has stalled (SIGSTOP): the socket is accepted, the
// broker never answers, and the connect waits for it. A stop requested
// meanwhile ends that wait at once: the start says its transports were not
// started and the stop ends with status 0 within a time-out shorter than
// the client library's own wait for the answer. With the store, the start
// is the restart of a reliable receiver's server, whose connect runs in
// the recovery. The connect used to wait out the client library, and the
// time-out cut the stop short, status 1.
class JmsStalledStartTest : public JmsTransportTest, public ::testing::WithParamInterface<LateBrokerCase> {};

TEST_P(JmsStalledStartTest, AStopDuringTheConnectEndsItAndExitsZero) {
  const LateBrokerCase& c = GetParam();
  JmsApplication app(properties(c.reliability, c.reliability));
  std::vector<std::string> more{"--shutdownTimeoutSecs", "5"};
  if (c.persistent) {
    for (const std::string& option : app.persistence()) more.push_back(option);
    ChildProcess first(VQ_ZAVUVIVIVU_PATH, app.args(broker->port(), more, "INFO"), environment());
    ASSERT_TRUE(first.waitForLine("JMS transports: the application is initialised", kTimeoutMs)) << dump(first);
    first.signal(SIGINT);
    ASSERT_EQ(first.waitForExit(kTimeoutMs), 0) << dump(first);
  }
  broker->signal(SIGSTOP);
  ChildProcess server(VQ_ZAVUVIVIVU_PATH, app.args(broker->port(), more), environment());
  // Logged as the controller is made, which connects to the broker.
  const bool connecting = server.waitForLine("corjms.GenericTransportController: GUIDReady", kTimeoutMs);
  server.signal(SIGTERM);
  const int status = server.waitForExit(kStopMs);
  broker->signal(SIGCONT);
  ASSERT_TRUE(connecting) << dump(server);
  EXPECT_EQ(status, 0) << dump(server);
  EXPECT_EQ(server.find("Shutdown timeout("), -1) << dump(server);
  EXPECT_NE(server.find("The JMS transports were not started: "), -1) << dump(server);
}

INSTANTIATE_TEST_SUITE_P(Stores, JmsStalledStartTest,
                         ::testing::Values(LateBrokerCase{"WithoutTheStore", "BEST_EFFORT", false},
                                           LateBrokerCase{"AReliableReceiversRestart", "RELIABLE", true}),
                         [](const ::testing::TestParamInfo<LateBrokerCase>& info) { return info.param.name; });

// Rounds longer than the receiver's batch (1,000 messages) through one
// server whose context queue holds 100: the first waits on the queue when
// the server starts, the others are sent while it runs, so that the
// receiver falls behind its broker again and again. Every message reaches
// the sender's queue, in order, none twice. A receiver that took the
// message after a full batch and then left its loop lost one message of
// every batch.
struct BacklogCase {
  const char* name;
  const char* reliability;  // of both bridges
  bool persistent;
};

class JmsBacklogTest : public JmsTransportTest, public ::testing::WithParamInterface<BacklogCase> {};

TEST_P(JmsBacklogTest, EveryMessageOfRoundsLongerThanABatchIsPassedOnInOrder) {
  const BacklogCase& c = GetParam();
  constexpr int kRounds = 3;
  constexpr int kMessages = 3500;
  JmsApplication app(properties(c.reliability, c.reliability),
                     "event Tick { string sym; integer qty; }\n"
                     "monitor M {\n"
                     "  action onload() {\n"
                     "    monitor.subscribe(\"c\");\n"
                     "    on all Tick() as t { send t to \"out\"; }\n"
                     "  }\n"
                     "}\n");
  auto round = [&](int r) {
    std::vector<std::string> texts;
    for (int i = 0; i < kMessages; ++i) {
      texts.push_back("Tick(\"r" + std::to_string(r) + "\"," + std::to_string(i) + ")");
    }
    return texts;
  };
  broker->send("IN", round(0));
  std::vector<std::string> options{"--inputQueueSize", "100"};
  if (c.persistent) {
    for (const std::string& option : app.persistence()) options.push_back(option);
  }
  ChildProcess server(VQ_ZAVUVIVIVU_PATH, app.args(broker->port(), options, "INFO"), environment());
  for (int r = 0; r < kRounds; ++r) {
    SCOPED_TRACE("round " + std::to_string(r));
    const std::vector<std::string> texts = round(r);
    if (r > 0) broker->send("IN", texts);
    const std::vector<std::string> got = broker->receive("OUT", kMessages, kTimeoutMs);
    std::vector<int> missing;
    size_t next = 0;
    for (int i = 0; i < kMessages; ++i) {
      if (next < got.size() && got[next] == texts[i]) {
        ++next;
      } else {
        missing.push_back(i);
      }
    }
    EXPECT_TRUE(missing.empty()) << "missing " << missing.size() << ", the first: " << missing.front();
    ASSERT_EQ(next, got.size()) << "out of order or not of this round from the " << next << "th:\n" << dump(server);
  }
  server.signal(SIGINT);
  EXPECT_EQ(server.waitForExit(kTimeoutMs), 0) << dump(server);
}

INSTANTIATE_TEST_SUITE_P(Receivers, JmsBacklogTest,
                         ::testing::Values(BacklogCase{"BestEffort", "BEST_EFFORT", false},
                                           BacklogCase{"Reliable", "RELIABLE", true}),
                         [](const ::testing::TestParamInfo<BacklogCase>& info) { return info.param.name; });

// Messages waiting on the broker before the server starts reach the
// application, every one, in order: the receiver takes none before the
// application-initialised notice, the last file of the initialisation list.
// The monitor takes its time before it listens; a receiver that took
// messages as its bridge was made passed them before their event type was
// injected or while no monitor listened on the channel, and they were lost.
struct WaitingCase {
  const char* name;
  const char* reliability;  // of the receiver
  bool persistent;
};

class JmsWaitingMessagesTest : public JmsTransportTest, public ::testing::WithParamInterface<WaitingCase> {};

TEST_P(JmsWaitingMessagesTest, EveryMessageWaitingBeforeTheStartReachesTheApplication) {
  const WaitingCase& c = GetParam();
  constexpr int kMessages = 2000;
  JmsApplication app(properties(c.reliability, "BEST_EFFORT"),
                     "event Note { integer n; }\n"
                     "monitor M {\n"
                     "  action onload() {\n"
                     "    integer i := 0;\n"
                     "    while i < 10000000 { i := i + 1; }\n"
                     "    monitor.subscribe(\"c\");\n"
                     "    on all Note() as note { send note to \"out\"; }\n"
                     "  }\n"
                     "}\n");
  std::vector<std::string> texts;
  for (int i = 0; i < kMessages; ++i) texts.push_back("Note(" + std::to_string(i) + ")");
  broker->send("IN", texts);
  ChildProcess server(VQ_ZAVUVIVIVU_PATH,
                      app.args(broker->port(), c.persistent ? app.persistence() : std::vector<std::string>{}, "INFO"),
                      environment());
  EXPECT_EQ(broker->receive("OUT", kMessages, kTimeoutMs), texts) << dump(server);
  EXPECT_NE(server.find("JMS transports: the application is initialised"), -1) << dump(server);
  EXPECT_EQ(server.find("could not be parsed"), -1) << dump(server);
  server.signal(SIGINT);
  EXPECT_EQ(server.waitForExit(kTimeoutMs), 0) << dump(server);
}

INSTANTIATE_TEST_SUITE_P(Receivers, JmsWaitingMessagesTest,
                         ::testing::Values(WaitingCase{"BestEffort", "BEST_EFFORT", false},
                                           WaitingCase{"BestEffortWithTheStore", "BEST_EFFORT", true},
                                           WaitingCase{"Reliable", "RELIABLE", true}),
                         [](const ::testing::TestParamInfo<WaitingCase>& info) { return info.param.name; });

// A persistent relay that counts in its store how often the engine took
// each Note, and sends the count on. Its recovery ends slowly: a receiver
// that connects meanwhile passes the broker's messages while the engine is
// still recovering.
const char* const kCountingRelay =
    "event Note { integer n; }\n"
    "event Taken { integer n; integer times; }\n"
    "persistent monitor Relay {\n"
    "  dictionary<integer, integer> taken;\n"
    "  action onload() {\n"
    "    monitor.subscribe(\"c\");\n"
    "    print \"subscribed\";\n"
    "    on all Note() as note {\n"
    "      integer times := taken.getOrDefault(note.n) + 1;\n"
    "      taken[note.n] := times;\n"
    "      send Taken(note.n, times) to \"out\";\n"
    "    }\n"
    "  }\n"
    "  action onConcludeRecovery() {\n"
    "    integer i := 0;\n"
    "    while i < 30000000 { i := i + 1; }\n"
    "    print \"recovered\";\n"
    "  }\n"
    "}\n";

// Takes from queue the messages still missing (missing() of them at the
// least), handing each round to take, until none is missing or a round
// brings nothing. No more than are still to come are asked for, since the
// probe waits for each one, and at most a round's worth, which a probe takes
// well within its time on a loaded machine.
template <typename Take>
void receiveMissing(ActiveMQBroker& broker, const std::string& queue, const std::function<int()>& missing,
                    Take&& take) {
  constexpr int kRound = 1000;
  for (int least = missing(); least > 0; least = missing()) {
    const std::vector<std::string> got = broker.receive(queue, std::min(least, kRound), kTimeoutMs);
    if (got.empty()) return;
    take(got);
  }
}

// Note(0), Note(1), ... put on a queue at a steady rate by the probe, on a
// thread of its own, until stop() (at most kMost of them, so that it ends
// by itself within a minute).
class SteadyProducer {
 public:
  static constexpr int kMost = 120000;
  static constexpr int kPerSecond = 2000;

  SteadyProducer(ActiveMQBroker& broker, const std::string& queue, const std::string& stopFile)
      : stopFile_(stopFile), thread_([this, &broker, queue] {
          run_ = broker.probe({"produce", broker.url(), queue, std::to_string(kMost), "Note(%d)",
                               std::to_string(kPerSecond), stopFile_},
                              4 * kTimeoutMs);
        }) {}
  ~SteadyProducer() { stop(); }

  // Ends the stream and waits for the probe: how many it put, -1 when it failed.
  int stop() {
    if (thread_.joinable()) {
      std::ofstream(stopFile_) << "stop\n";
      thread_.join();
    }
    const int at = run_.find("produced ");
    if (run_.status != 0 || at < 0) return -1;
    int produced = -1;
    std::sscanf(run_.lines[static_cast<size_t>(at)].c_str(), "produced %d in", &produced);
    return produced;
  }
  const ProgramRun& run() const { return run_; }

 private:
  const std::string stopFile_;
  ProgramRun run_{-1, {}};
  std::thread thread_;
};

// The rows of the reliable receive database of a server whose threads have
// all stopped, as a kill would leave them: the rows of a copy of the file
// and its journal, whose opening rolls back a transaction that was under way.
int64_t rowsLeftByAKill(const JmsApplication& app) {
  testsupport::ScratchDirectory copy("jmsrows");
  for (const char* suffix : {"", "-journal"}) {
    const std::string file = app.path(std::string("jms-received.db") + suffix);
    if (std::filesystem::exists(file)) std::filesystem::copy_file(file, copy.path() + "/copy.db" + suffix);
  }
  return queryInteger(copy.path() + "/copy.db", "SELECT count(*) FROM JMS_received");
}

// A reliable receiver killed in mid-round: a steady stream keeps its broker
// from running dry, so its session never commits and its receive database
// holds thousands of rows of messages that the engine's store holds. After
// the restart the broker hands them again over several batches, and every
// one of them is recognised, whichever batch it comes in. The relay's store
// counts what the engine took; the sender's queue shows every message by
// number. The stream goes on until the restart, however long the first run
// takes to pass its first messages on, and the kill comes once the file
// holds more rows than a batch (a session that did commit, the receiver
// having caught up with the stream for a moment, emptied it).
TEST_F(JmsTransportTest, AfterAKillEveryRedeliveryOfWhatTheEngineTookIsRecognisedOverManyBatches) {
  // Taken by the engine's store before the kill: more than two batches.
  constexpr int kBeforeTheKill = 2500;
  constexpr int kBatch = 1000;  // the most a receiver passes at once
  JmsApplication app(properties("RELIABLE", "RELIABLE"), kCountingRelay);
  std::map<int, std::vector<int>> times;  // each number's counts, as the relay sent them
  auto count = [&](const std::vector<std::string>& texts) {
    for (const std::string& text : texts) {
      int n = -1;
      int t = -1;
      ASSERT_EQ(std::sscanf(text.c_str(), "Taken(%d,%d)", &n, &t), 2) << text;
      times[n].push_back(t);
    }
  };
  // At INFO: a debugging log writes the relay's whole dictionary at each snapshot.
  const std::vector<std::string> args = app.args(broker->port(), app.persistence(), "INFO");
  std::unique_ptr<SteadyProducer> producer;
  int64_t rowsAtTheKill = 0;
  {
    ChildProcess first(VQ_ZAVUVIVIVU_PATH, args, environment());
    ASSERT_TRUE(first.waitForLine("subscribed", kTimeoutMs)) << dump(first);
    producer = std::make_unique<SteadyProducer>(*broker, "IN", app.path("stop-producing"));
    // The reliable sender sends what a committed snapshot holds.
    count(broker->receive("OUT", kBeforeTheKill, kTimeoutMs));
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kTimeoutMs);
    for (;;) {
      first.signal(SIGSTOP);
      rowsAtTheKill = rowsLeftByAKill(app);
      if (rowsAtTheKill > kBatch || std::chrono::steady_clock::now() > deadline) break;
      first.signal(SIGCONT);
      ASSERT_EQ(first.waitForExit(100), -1) << dump(first);
    }
    first.signal(SIGKILL);
    first.waitForExit(kTimeoutMs);
  }
  // The relay had sent them all before the kill, the round going on.
  const bool killedInTheRound = times.size() == static_cast<size_t>(kBeforeTheKill);
  const int64_t uncommitted = queryInteger(app.path("jms-received.db"), "SELECT count(*) FROM JMS_received");
  int messages = -1;
  if (killedInTheRound) {
    ChildProcess second(VQ_ZAVUVIVIVU_PATH, args, environment());
    messages = producer->stop();
    receiveMissing(*broker, "OUT", [&] { return messages - static_cast<int>(times.size()); }, count);
    second.signal(SIGINT);
    EXPECT_EQ(second.waitForExit(kTimeoutMs), 0) << dump(second);
  }
  ASSERT_TRUE(killedInTheRound) << times.size();
  ASSERT_GT(messages, 0) << producer->run().all();
  // What the broker hands again fills more than one batch.
  EXPECT_GT(uncommitted, kBatch);
  EXPECT_EQ(uncommitted, rowsAtTheKill);
  std::vector<int> missing;
  std::vector<int> twice;
  for (int n = 0; n < messages; ++n) {
    const auto found = times.find(n);
    if (found == times.end()) {
      missing.push_back(n);
    } else if (std::find_if(found->second.begin(), found->second.end(), [](int t) { return t != 1; }) !=
               found->second.end()) {
      twice.push_back(n);
    }
  }
  EXPECT_TRUE(missing.empty()) << missing.size() << " missing, the first " << missing.front();
  EXPECT_TRUE(twice.empty()) << twice.size() << " taken twice by the engine, the first " << twice.front() << ", of "
                             << uncommitted << " rows at the kill";
}

// A restart on a store that holds the notice starts the receivers at the
// end of recovery, with no notice of its own: what was put on the queue
// while the server was down reaches the recovered relay, each message once.
TEST_F(JmsTransportTest, AfterARestartTheStoredNoticeStartsTheReceiversAtTheEndOfRecovery) {
  JmsApplication app(properties("RELIABLE", "RELIABLE"), kCountingRelay);
  const std::vector<std::string> args = app.args(broker->port(), app.persistence(), "INFO");
  auto notes = [](int from, int to) {
    std::vector<std::string> texts;
    for (int n = from; n < to; ++n) texts.push_back("Note(" + std::to_string(n) + ")");
    return texts;
  };
  auto taken = [](int from, int to) {
    std::vector<std::string> texts;
    for (int n = from; n < to; ++n) texts.push_back("Taken(" + std::to_string(n) + ",1)");
    return texts;
  };
  {
    ChildProcess first(VQ_ZAVUVIVIVU_PATH, args, environment());
    ASSERT_TRUE(first.waitForLine("JMS transports: the application is initialised", kTimeoutMs)) << dump(first);
    broker->send("IN", notes(0, 10));
    EXPECT_EQ(broker->receive("OUT", 10, kTimeoutMs), taken(0, 10)) << dump(first);
    first.signal(SIGINT);
    ASSERT_EQ(first.waitForExit(kTimeoutMs), 0) << dump(first);
  }
  broker->send("IN", notes(10, 20));
  ChildProcess second(VQ_ZAVUVIVIVU_PATH, args, environment());
  EXPECT_EQ(broker->receive("OUT", 10, kTimeoutMs), taken(10, 20)) << dump(second);
  const int completed = second.find("Recovery: Completed");
  const int started = second.find("JMS transports: the application is initialised");
  ASSERT_NE(completed, -1) << dump(second);
  EXPECT_GT(started, completed) << dump(second);
  second.signal(SIGINT);
  EXPECT_EQ(second.waitForExit(kTimeoutMs), 0) << dump(second);
}

TEST_F(JmsTransportTest, ALegacyBridgeRowIsUpgradedRecoveredAndDestroyedOnceNoLongerConfigured) {
  JmsApplication app(properties("BEST_EFFORT", "BEST_EFFORT"));
  {
    ChildProcess first(VQ_ZAVUVIVIVU_PATH, app.persistentArgs(*broker), environment());
    ASSERT_TRUE(first.waitForLine("Java Transport Controller ready", kTimeoutMs)) << dump(first);
    first.signal(SIGINT);
    ASSERT_EQ(first.waitForExit(kTimeoutMs), 0) << dump(first);
  }
  // The one-table layout of output bridges, with a best-effort bridge that
  // the configuration does not name.
  runSql(app.storeFile(),
         "CREATE TABLE \"+^j^transport^output^bridges\" (\"+obj^id\" INTEGER, \"+output^bridge^unique^id\" TEXT, "
         "\"+output^bridge^config\" TEXT, \"+next^message^sequence^no\" INTEGER, \"+is^delete^pending\" BOOLEAN, "
         "\"+is^persistent\" BOOLEAN, \"+is^static\" BOOLEAN, PRIMARY KEY (\"+obj^id\" ASC) ON CONFLICT REPLACE);"
         "INSERT INTO \"+^j^transport^output^bridges\" VALUES (7, 'old1', 'channels=old\ndestination=OLD\n', 41, 0, "
         "0, 1);");
  ChildProcess second(VQ_ZAVUVIVIVU_PATH, app.persistentArgs(*broker), environment());
  ASSERT_TRUE(second.waitForLine("Java Transport Controller ready", kTimeoutMs)) << dump(second);
  EXPECT_NE(second.find("Upgrading table +JTransportOutputBridges with upgrade strategy: SplitTable upgrader"), -1)
      << dump(second);
  EXPECT_NE(second.find("BridgeManager recovered output bridge: old1: 41"), -1) << dump(second);
  // Java asks to destroy it; its pending destruction is announced after a
  // committed snapshot, then Java drops it.
  ASSERT_TRUE(second.waitForLine("corjms.PersistentBridge postCommit: calling destroy old1", kTimeoutMs)) << dump(second);
  ASSERT_TRUE(second.waitForLine("corjms.BridgeManager<Bridge>::destroyBridge old1", kTimeoutMs)) << dump(second);
  second.signal(SIGINT);
  EXPECT_EQ(second.waitForExit(kTimeoutMs), 0) << dump(second);
}


// The numbers in 0 .. count-1 that seen lacks, as ranges ("3134-3599 4000").
std::string missingNumbers(const std::set<int>& seen, int count) {
  std::string ranges;
  for (int n = 0; n < count; ++n) {
    if (seen.count(n) != 0) continue;
    int last = n;
    while (last + 1 < count && seen.count(last + 1) == 0) ++last;
    ranges += (ranges.empty() ? "" : " ") + std::to_string(n) + (last > n ? "-" + std::to_string(last) : "");
    n = last;
  }
  return ranges;
}

// Clean stops of a reliable relay in mid-round, its sender busy with the
// broker: each ends with status 0 and no FATAL line, and every Note waiting
// on IN reaches OUT, what a stop left unacknowledged coming again after the
// restart. A stop that closed the sender's session under a send ended the
// server with "Shutting down to prevent loss of JMS messages", status 1.
// The relay is persistent: the notes the engine had queued at the last
// snapshot run after the restart before a monitor that is not persistent
// is loaded again, and such a relay would never see them.
TEST_F(JmsTransportTest, CleanStopsWhileTheReliableSenderSendsEndWithStatusZeroAndLoseNothing) {
  // On a loaded machine one stop in two to four finds a batch still under
  // way when the sender is stopped: twelve leave the old ending hardly a
  // chance to go unseen.
  constexpr int kStops = 12;
  // Far more than the runs before the stops relay: the sender is busy at each.
  constexpr int kMessages = 20000;
  // Taken from OUT before each stop, once the server runs: the sender is under way.
  constexpr int kSentBeforeTheStop = 500;
  // In rounds that a probe takes well within its time on a loaded machine.
  constexpr int kRound = 2000;
  JmsApplication app(properties("RELIABLE", "RELIABLE"),
                     "event Note { integer n; }\n"
                     "persistent monitor Relay {\n"
                     "  action onload() {\n"
                     "    monitor.subscribe(\"c\");\n"
                     "    on all Note() as note { send note to \"out\"; }\n"
                     "  }\n"
                     "}\n");
  const std::vector<std::string> args = app.args(broker->port(), app.persistence(), "INFO");
  std::vector<std::string> notes;
  for (int n = 0; n < kMessages; ++n) notes.push_back("Note(" + std::to_string(n) + ")");
  broker->send("IN", notes);
  std::set<int> seen;
  auto note = [&](const std::vector<std::string>& texts) {
    for (const std::string& text : texts) {
      int n = -1;
      ASSERT_EQ(std::sscanf(text.c_str(), "Note(%d)", &n), 1) << text;
      seen.insert(n);
    }
  };
  // Each run's resend line, for a failure to say where numbers went.
  std::string resends;
  auto noteResend = [&](ChildProcess& server) {
    const int at = server.find("before the restart are sent again");
    if (at >= 0) resends += server.lines()[static_cast<size_t>(at)] + "\n";
  };
  for (int stop = 0; stop < kStops; ++stop) {
    SCOPED_TRACE("stop " + std::to_string(stop));
    ChildProcess server(VQ_ZAVUVIVIVU_PATH, args, environment());
    ASSERT_TRUE(server.waitForLine("Recovery: Completed", kTimeoutMs)) << dump(server);
    const std::vector<std::string> sent = broker->receive("OUT", kSentBeforeTheStop, kTimeoutMs);
    note(sent);
    ASSERT_EQ(sent.size(), static_cast<size_t>(kSentBeforeTheStop)) << dump(server);
    server.signal(SIGINT);
    EXPECT_EQ(server.waitForExit(kTimeoutMs), 0) << dump(server);
    EXPECT_EQ(server.find("FATAL"), -1) << dump(server);
    noteResend(server);
  }
  ASSERT_LT(seen.size(), static_cast<size_t>(kMessages)) << "the stops came after the round";
  ChildProcess last(VQ_ZAVUVIVIVU_PATH, args, environment());
  while (seen.size() < static_cast<size_t>(kMessages)) {
    const int least = kMessages - static_cast<int>(seen.size());
    const std::vector<std::string> got = broker->receive("OUT", std::min(least, kRound), kTimeoutMs);
    if (got.empty()) break;
    note(got);
  }
  last.signal(SIGINT);
  EXPECT_EQ(last.waitForExit(kTimeoutMs), 0) << dump(last);
  noteResend(last);
  EXPECT_EQ(seen.size(), static_cast<size_t>(kMessages))
      << "missing " << missingNumbers(seen, kMessages) << "\n" << resends << dump(last);
}

// The number a line of the server's holds after text; -1 when it holds
// none there.
int64_t numberAfter(const std::string& line, const std::string& text) {
  const size_t at = line.find(text);
  if (at == std::string::npos) return -1;
  long long value = -1;
  return std::sscanf(line.c_str() + at + text.size(), "%lld", &value) == 1 ? value : -1;
}

// A monitor (persistent when kind says so) that sends 2000 numbered Notes
// to channel "out" every 50 ms, so that a sender always has more to send.
std::string notesEvery50ms(const std::string& kind) {
  return "event Note { integer n; }\n" + kind +
         "monitor Gen {\n"
         "  integer n;\n"
         "  action onload() {\n"
         "    on all wait(0.05) {\n"
         "      integer i := 0;\n"
         "      while i < 2000 { n := n + 1; send Note(n) to \"out\"; i := i + 1; }\n"
         "    }\n"
         "  }\n"
         "}\n";
}

// A clean stop while a reliable sender is in flow control: a persistent
// monitor makes notes on a timer far faster than the broker takes them,
// until the sender holds more than it may. The stop
// is asked for while the broker has stalled (SIGSTOP) under a batch, so
// that what the sender had sent before it is known (the status line then),
// and the broker goes on once the server says the stop has begun. From the
// stop's beginning the sender takes no new batch, so it sends at most the
// batch that was under way, and the stop ends within the 10 s of that
// batch (not once the broker has taken everything that holds the monitor);
// what it had not sent is kept: the restart sends again everything after
// what the broker had acknowledged, as the store's rows.
TEST_F(JmsTransportTest, AStopInTheSendersFlowControlSendsOnlyTheBatchUnderWayAndKeepsTheRest) {
  constexpr auto kSlack = std::chrono::seconds(4);
  JmsApplication app(properties("BEST_EFFORT", "RELIABLE"),
                     notesEvery50ms("persistent "));
  std::vector<std::string> options = app.persistence();
  options.insert(options.end(), {"--logQueueSizePeriod", "0.2"});
  const std::vector<std::string> args = app.args(broker->port(), options, "INFO");
  int64_t sent = -1;
  {
    ChildProcess server(VQ_ZAVUVIVIVU_PATH, args, environment());
    ASSERT_TRUE(server.waitForLine("JMS sender output bridge s1 is sending slowly", kTimeoutMs)) << dump(server);
    broker->signal(SIGSTOP);
    const size_t atTheStall = server.lines().size();
    const bool waits = server.waitForLine("JMS sender s1 is waiting for the broker at " + broker->url() +
                                              " to take a message (",
                                          kTimeoutMs, atTheStall);
    // A status line from after the wait began: what was sent before the stop.
    const size_t atTheWait = server.lines().size();
    const bool counted = waits && server.waitForLine("JMS Status:", kTimeoutMs, atTheWait);
    int64_t before = -1;
    if (counted) {
      const std::vector<std::string> lines = server.lines();
      for (size_t i = atTheWait; i < lines.size() && before < 0; ++i) before = numberAfter(lines[i], "sender s1 sent=");
    }
    const auto stopped = std::chrono::steady_clock::now();
    server.signal(SIGINT);
    const bool taken = server.waitForLine("JMS transports: the stop has begun", kTimeoutMs, atTheWait);
    broker->signal(SIGCONT);
    ASSERT_TRUE(waits && counted && taken && before >= 0) << dump(server);
    const int status = server.waitForExit(kTimeoutMs);
    const auto took = std::chrono::steady_clock::now() - stopped;
    EXPECT_EQ(status, 0) << dump(server);
    EXPECT_LT(took, std::chrono::seconds(10) + kSlack)
        << std::chrono::duration_cast<std::chrono::milliseconds>(took).count() << " ms\n" << dump(server);
    const int at = server.find("JMS sender s1 stopped: ");
    ASSERT_GE(at, 0) << dump(server);
    const std::string last = server.lines()[static_cast<size_t>(at)];
    sent = numberAfter(last, "JMS sender s1 stopped: ");
    EXPECT_LE(sent - before, 1000) << "sent " << before << " before the stop\n" << dump(server);
    EXPECT_EQ(numberAfter(last, " sent in this run, "), sent - before) << last;
  }
  // Kept for the restart: the rows of the events the broker had not
  // acknowledged, numbered on without a gap from what it had.
  const std::string table = persistence::sqlitenames::quotedTable("+OutputBridgeEvents s1");
  const std::string column = persistence::sqlitenames::quotedColumn("+sequenceNo");
  const int64_t rows = unacknowledged(app);
  const int64_t first = queryInteger(app.storeFile(), "SELECT min(" + column + ") FROM " + table);
  const int64_t last = queryInteger(app.storeFile(), "SELECT max(" + column + ") FROM " + table);
  EXPECT_GT(rows, 0);
  EXPECT_EQ(last - first + 1, rows) << first << "-" << last;
  EXPECT_LE(first - 1, sent) << first << "-" << last;
}

// A clean stop while a best-effort sender sends to a broker that has
// stalled (SIGSTOP) under a batch and stays stalled until the server has
// ended: a best-effort sender's messages go without waiting for the
// broker, so what it handed to the connection is not what the broker took.
// Its last line counts as sent only what the broker answered, and every one
// of those arrives once the broker goes on; what the broker never answered
// is counted as dropped, so nothing arrives beyond the two counts. The
// batch under way has its 10 s for the answers. The line counted what was
// handed as sent, hundreds of which never arrived, and said nothing of them.
TEST_F(JmsTransportTest, ABestEffortSendersStopCountsAsSentOnlyWhatTheBrokerTookAndTheRestAsDropped) {
  constexpr auto kSlack = std::chrono::seconds(4);
  JmsApplication app(properties("BEST_EFFORT", "BEST_EFFORT"),
                     notesEvery50ms(""));
  ChildProcess server(VQ_ZAVUVIVIVU_PATH, app.args(broker->port(), {}, "INFO"), environment());
  std::set<int> seen;
  auto note = [&](const std::vector<std::string>& texts) {
    for (const std::string& text : texts) {
      int n = -1;
      ASSERT_EQ(std::sscanf(text.c_str(), "Note(%d)", &n), 1) << text;
      seen.insert(n);
    }
  };
  note(broker->receive("OUT", 1000, kTimeoutMs));
  ASSERT_EQ(seen.size(), 1000u) << dump(server);
  const size_t beforeTheStall = server.lines().size();
  broker->signal(SIGSTOP);
  ASSERT_TRUE(server.waitForLine("JMS sender s1 is waiting for the broker at " + broker->url() +
                                     " to take a message (",
                                 kTimeoutMs, beforeTheStall))
      << dump(server);
  const auto stopped = std::chrono::steady_clock::now();
  server.signal(SIGINT);
  const int status = server.waitForExit(kTimeoutMs);
  const auto took = std::chrono::steady_clock::now() - stopped;
  broker->signal(SIGCONT);
  EXPECT_EQ(status, 0) << dump(server);
  // The batch's 10 s, then the close of the connection's 1 s.
  EXPECT_LT(took, std::chrono::seconds(11) + kSlack)
      << std::chrono::duration_cast<std::chrono::milliseconds>(took).count() << " ms\n" << dump(server);
  const int at = server.find("JMS sender s1 stopped: ");
  ASSERT_GE(at, 0) << dump(server);
  const std::string last = server.lines()[static_cast<size_t>(at)];
  const int64_t sent = numberAfter(last, "JMS sender s1 stopped: ");
  const int64_t dropped = numberAfter(last, " of them after the stop began; ");
  ASSERT_GE(sent, 1000) << last;
  // The stall left messages handed and unanswered.
  ASSERT_GT(dropped, 0) << last << "\n" << dump(server);
  EXPECT_NE(last.find(" handed to the broker were never answered by it, and are dropped"), std::string::npos) << last;
  // The ones counted as sent are the first the monitor made, and they all
  // arrive; of the dropped ones, some may have reached the broker.
  note(broker->receive("OUT", static_cast<int>(sent) - static_cast<int>(seen.size()), kTimeoutMs));
  note(broker->receive("OUT", static_cast<int>(dropped), 3000));
  std::set<int> counted;
  for (int n = 1; n <= sent; ++n) counted.insert(n);
  std::set<int> lost;
  std::set_difference(counted.begin(), counted.end(), seen.begin(), seen.end(), std::inserter(lost, lost.end()));
  EXPECT_TRUE(lost.empty()) << lost.size() << " counted as sent never arrived, from " << *lost.begin() << "\n"
                            << last;
  EXPECT_LE(static_cast<int64_t>(seen.size()), sent + dropped) << last;
  EXPECT_LE(*seen.rbegin(), sent + dropped) << last;
}

// A clean stop of a best-effort receiver in mid-round, behind a slow
// monitor: its last line counts what it passed into the engine and what it
// had taken from the broker and not passed (lost); with what the broker
// still holds, that is every message. Nothing said how many the stop lost.
TEST_F(JmsTransportTest, ABestEffortReceiversStopCountsWhatItTookAndNeverPassed) {
  constexpr int kMessages = 5000;
  JmsApplication app(properties("BEST_EFFORT", "BEST_EFFORT"),
                     "event Tick { string sym; integer qty; }\n"
                     "monitor Slow {\n"
                     "  action onload() {\n"
                     "    monitor.subscribe(\"c\");\n"
                     "    on all Tick() as t {\n"
                     "      integer i := 0;\n"
                     "      while i < 20000 { i := i + 1; }\n"
                     "      if t.qty = 10 { print \"behind\"; }\n"
                     "    }\n"
                     "  }\n"
                     "}\n");
  std::vector<std::string> texts;
  for (int i = 0; i < kMessages; ++i) texts.push_back("Tick(\"A\"," + std::to_string(i) + ")");
  broker->send("IN", texts);
  ChildProcess server(VQ_ZAVUVIVIVU_PATH, app.args(broker->port(), {}, "INFO"), environment());
  ASSERT_TRUE(server.waitForLine("behind", kTimeoutMs)) << dump(server);
  server.signal(SIGINT);
  EXPECT_EQ(server.waitForExit(kStopMs), 0) << dump(server);
  const int at = server.find("JMS receiver r1 stopped: ");
  ASSERT_GE(at, 0) << dump(server);
  const std::string last = server.lines()[static_cast<size_t>(at)];
  const int64_t passed = numberAfter(last, "JMS receiver r1 stopped: ");
  const int64_t notPassed = numberAfter(last, " taken in this run; ");
  ASSERT_GE(passed, 0) << last;
  ASSERT_GE(notPassed, 0) << last;
  EXPECT_EQ(notPassed == 0, last.find(": they are lost") == std::string::npos) << last;
  // What the broker still holds is what the receiver never took.
  const int64_t left = static_cast<int64_t>(broker->receive("IN", kMessages, 3000).size());
  EXPECT_EQ(passed + notPassed + left, kMessages) << last << "\n" << left << " left on the broker";
}

// A clean stop beside a broker that has stalled (SIGSTOP) while a reliable
// sender sends, and which the sender has said it waits for: the send under
// way is cut after its 10 s, as the page says, and is no longer reported as
// waiting, and what follows it is bounded too: closing the connection waits
// the close time-out in effect (1000 ms, or the URL's jms.closeTimeout), or
// what the stop has left of its time-out when that is less, and says so,
// once, and the stop ends with status 0 (not the watchdog's 1). A receiver
// that is busy too (a reliable one, whose commit the broker does not
// answer) is waited for within the same 10 s, not after them. The
// application sends fewer events than the sender holds, so that none of its
// sends waits for room.
struct StalledBrokerCase {
  const char* name;
  const char* receiverReliability;
  const char* urlOptions;   // of broker.url
  int closeTimeoutMs;       // in effect
  bool receiverBusy;        // messages wait for the receiver on IN
  int shutdownTimeoutSecs;  // 0: the default; else short enough to cut the close time-out
};

class JmsStalledBrokerTest : public JmsTransportTest, public ::testing::WithParamInterface<StalledBrokerCase> {};

TEST_P(JmsStalledBrokerTest, ACleanStopEndsWithinTheSendsTimeAndOneCloseTimeOut) {
  const StalledBrokerCase& c = GetParam();
  // How long past the page's figure a stop may end on a loaded machine.
  constexpr auto kSlack = std::chrono::seconds(4);
  // A burst that keeps the sender busy, and what the receiver takes, relayed.
  const std::string burst =
      "event Note { integer n; }\n"
      "monitor Burst {\n"
      "  action onload() {\n"
      "    monitor.subscribe(\"c\");\n"
      "    on all Note() as note { send note to \"out\"; }\n"
      "    integer n := 0;\n"
      "    while n < 50000 { send Note(n) to \"out\"; n := n + 1; }\n"
      "  }\n"
      "}\n";
  JmsApplication app(
      properties(c.receiverReliability, "RELIABLE", std::string("tcp://127.0.0.1:${amqPort}") + c.urlOptions),
      burst);
  if (c.receiverBusy) {
    std::vector<std::string> notes;
    for (int n = 0; n < 20000; ++n) notes.push_back("Note(" + std::to_string(n) + ")");
    broker->send("IN", notes);
  }
  std::vector<std::string> options = app.persistence();
  if (c.shutdownTimeoutSecs != 0) {
    options.insert(options.end(), {"--shutdownTimeoutSecs", std::to_string(c.shutdownTimeoutSecs)});
  }
  ChildProcess server(VQ_ZAVUVIVIVU_PATH, app.args(broker->port(), options, "INFO"), environment());
  ASSERT_TRUE(server.waitForLine("Recovery: Completed", kTimeoutMs)) << dump(server);
  ASSERT_EQ(broker->receive("OUT", 100, kTimeoutMs).size(), 100u) << dump(server);
  const size_t beforeTheStall = server.lines().size();
  broker->signal(SIGSTOP);
  // Between two batches (waiting for the next snapshot's commit) the sender
  // would have no send to cut: the stop begins once it is caught in one.
  // (The wait it names is the reporter's look, late on a loaded machine.)
  ASSERT_TRUE(server.waitForLine("JMS sender s1 is waiting for the broker at " + broker->url() +
                                     " to take a message (",
                                 kTimeoutMs, beforeTheStall))
      << dump(server);
  const auto stopped = std::chrono::steady_clock::now();
  server.signal(SIGINT);
  const int status = server.waitForExit(kTimeoutMs);
  const auto took = std::chrono::steady_clock::now() - stopped;
  broker->signal(SIGCONT);
  EXPECT_EQ(status, 0) << dump(server);
  const int cut = server.find("JMS sender s1 is still sending after 10 s: its session is closed under the send");
  EXPECT_GE(cut, 0) << dump(server);
  const std::vector<std::string> lines = server.lines();
  // The cut send is waited for no longer.
  EXPECT_TRUE(std::none_of(lines.begin() + std::max(cut, 0), lines.end(),
                           [](const std::string& line) {
                             return line.find("JMS sender s1 is waiting for the broker") != std::string::npos;
                           }))
      << dump(server);
  const auto bound = c.shutdownTimeoutSecs != 0
                         ? std::chrono::milliseconds(c.shutdownTimeoutSecs * 1000)
                         : std::chrono::seconds(10) + std::chrono::milliseconds(c.closeTimeoutMs) + kSlack;
  EXPECT_LT(took, bound) << std::chrono::duration_cast<std::chrono::milliseconds>(took).count() << " ms\n"
                         << dump(server);
  // The close of the connection, which the stalled broker does not
  // answer, is said, once, with the time waited for it (and the close
  // time-out, when the stop's time-out cut it).
  const std::string unanswered =
      "JMS transports: the broker at " + broker->url() + " did not answer the close of the connection within ";
  const std::string ending =
      c.shutdownTimeoutSecs != 0
          ? " ms (what the stop had left of its time-out; the close time-out is " + std::to_string(c.closeTimeoutMs) +
                " ms): the stop goes on without it"
          : " ms: the stop goes on without it";
  EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                          [&](const std::string& line) {
                            const size_t at = line.find(unanswered);
                            if (at == std::string::npos) return false;
                            const size_t number = at + unanswered.size();
                            const size_t end = line.find_first_not_of("0123456789", number);
                            if (end == number || end == std::string::npos) return false;
                            const long waited = std::stol(line.substr(number, end - number));
                            const bool inEffect = c.shutdownTimeoutSecs != 0 ? waited < c.shutdownTimeoutSecs * 1000L
                                                                             : waited == c.closeTimeoutMs;
                            return inEffect && line.compare(end, ending.size(), ending) == 0;
                          }),
            1)
      << dump(server);
}

INSTANTIATE_TEST_SUITE_P(
    Bridges, JmsStalledBrokerTest,
    ::testing::Values(StalledBrokerCase{"TheSenderAlone", "BEST_EFFORT", "", 1000, false, 0},
                      StalledBrokerCase{"BothBusy", "RELIABLE", "", 1000, true, 0},
                      StalledBrokerCase{"TheURLsCloseTimeOut", "BEST_EFFORT", "?jms.closeTimeout=3000", 3000, false, 0},
                      StalledBrokerCase{"ACloseTimeOutLongerThanTheStopHasLeft", "BEST_EFFORT",
                                        "?jms.closeTimeout=2147483647", 2147483647, false, 26}),
    [](const ::testing::TestParamInfo<StalledBrokerCase>& info) { return info.param.name; });

}  // namespace
}  // namespace com::veloq::zavuvivivu
