// Java applications in the whole server: archives injected with
// `feedtool -j` into a `zavuvivivu -j` of the test's own (the build tree as
// its installation), events sent, names deleted and what the applications
// emit on "alerts" received through the client library, a ROZ monitor
// printing the ticks the main context runs, an application that a
// restarted engine recovers from its persistence store, and a stop beside
// an application's threads that never end.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "engineclient/EngineException.h"
#include "javalink/tests/EmbeddedJava.h"
#include "testsupport/ChildProcess.h"
#include "testsupport/Eventually.h"
#include "testsupport/ScratchDirectory.h"
#include "vqengineclient/EngineClient.h"

namespace com::veloq::zavuvivivu {
namespace {

using testsupport::ChildProcess;
using testsupport::ProgramRun;

constexpr int kTimeoutMs = 60000;

std::string archive(const char* name) { return std::string(VQ_TEST_APPS_DIR) + "/" + name + ".jar"; }

// Prints every tick the main context runs, and answers a tick of "M" with
// the marker alert com.x.Alert("M",0) sent to "alerts": it reaches a
// receiver of "alerts" after every alert emitted before it on the main
// context.
const char kWatcher[] =
    "monitor Watcher {\n"
    "  action onload() {\n"
    "    on all com.x.Tick() as t { print \"tick \" + t.toString(); }\n"
    "    on all com.x.Tick(sym = \"M\") { send com.x.Alert(\"M\", 0) to \"alerts\"; }\n"
    "    print \"watching\";\n"
    "  }\n"
    "}\n";
const char kMarker[] = "com.x.Alert(\"M\",0)";

// The texts of the events a client receives, in arrival order.
class Receiver : public event::EventConsumer {
 public:
  void sendEvents(const event::Event* const* events) override {
    std::lock_guard<std::mutex> held(mutex_);
    for (; *events != nullptr; ++events) texts_.emplace_back((*events)->getText());
    arrived_.notify_all();
  }
  // Waits until count events of text have arrived; false after the timeout.
  bool waitFor(const std::string& text, size_t count = 1) {
    std::unique_lock<std::mutex> held(mutex_);
    return arrived_.wait_for(held, std::chrono::milliseconds(kTimeoutMs),
                             [&] { return static_cast<size_t>(std::count(texts_.begin(), texts_.end(), text)) >= count; });
  }
  std::vector<std::string> texts() {
    std::lock_guard<std::mutex> held(mutex_);
    return texts_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable arrived_;
  std::vector<std::string> texts_;
};

// The client library, initialised on first use and shut down once every
// test has run.
class ClientLibrary : public ::testing::Environment {
 public:
  static void use() {
    if (started_) return;
    engine::engineInit("ZIvoServer_test");
    started_ = true;
  }
  void TearDown() override {
    if (started_) engine::engineShutdown();
  }

 private:
  static inline bool started_ = false;
};
::testing::Environment* const kClientLibrary = ::testing::AddGlobalTestEnvironment(new ClientLibrary);

// One server with Java application support on a free port, its output
// collected, and a client connection to it.
class JavaServer {
 public:
  // The engine log at its default level: the application-event lines
  // ("Running ZIvo application ...") come while their category has no level
  // of its own.
  explicit JavaServer(std::vector<std::string> more = {}) : port_(testsupport::freePort()) {
    std::vector<std::string> args{"-j", "-p", std::to_string(port_)};
    args.insert(args.end(), more.begin(), more.end());
    process_ = std::make_unique<ChildProcess>(
        VQ_ZAVUVIVIVU_PATH, args,
        std::vector<std::string>{std::string("VELOQ_HOME=") + VQ_TEST_BUILD_HOME,
                                 std::string("JAVA_HOME=") + VQ_TEST_JAVA_HOME});
  }
  ~JavaServer() {
    disconnect();
    process_->signal(SIGINT);
    process_->waitForExit(kTimeoutMs);
  }

  // Waits for the server to take connections, then connects.
  bool start() {
    if (!process_->waitForLine(", running", kTimeoutMs)) return false;
    ClientLibrary::use();
    connection_ = engine::connectToEngine("127.0.0.1", port_, false, "ZIvoServer_test");
    return connection_ != nullptr;
  }
  // Ends the server with Control-C; its exit status.
  int stop() {
    disconnect();
    process_->signal(SIGINT);
    return process_->waitForExit(kTimeoutMs);
  }

  ProgramRun feedtool(std::vector<std::string> args) {
    args.insert(args.begin(), {"-p", std::to_string(port_)});
    return testsupport::runProgram(VQ_FEEDTOOL_PATH, args, kTimeoutMs);
  }
  // Injects the ROZ text through feedtool, from a file of its own.
  ProgramRun feedRoz(const std::string& text) {
    testsupport::ScratchDirectory dir("zivoserver");
    const std::string path = dir.path() + "/watcher.mon";
    std::ofstream(path) << text;
    return feedtool({path});
  }
  // Injects the watcher and waits until it listens.
  bool watch() { return feedRoz(kWatcher).status == 0 && waitFor("watching"); }
  // Receives "alerts" through the connection, and waits until the
  // subscription is in place: a marker sent through the watcher arrives.
  bool receiveAlerts() {
    const char* const channels[] = {"alerts", nullptr};
    supplier_ = connection_->connectEventConsumer(&alerts_, channels);
    send("com.x.Tick(\"M\",0)");
    return alerts_.waitFor(kMarker);
  }
  Receiver& alerts() { return alerts_; }

  void send(const std::string& text, const char* channel = "") {
    event::Event* e = event::createEvent(text.c_str(), channel);
    const event::Event* batch[] = {e, nullptr};
    connection_->sendEvents(batch);
    connection_->flushEvents();
    event::deleteEvent(e);
  }

  // The server's message when deleting name fails; empty when it succeeds.
  std::string deleteName(const char* name) {
    try {
      connection_->deleteName(name);
      return "";
    } catch (const EngineException& e) {
      return e.what();
    }
  }

  // The Java applications the engine lists, each with its listener count.
  std::vector<std::pair<std::string, unsigned>> applications() {
    std::vector<std::pair<std::string, unsigned>> listed;
    engine::EngineInfo* info = connection_->inspectEngine();
    for (engine::NamedJavaApplicationInfo** at = info->getJavaApplications(); *at != nullptr; ++at) {
      listed.emplace_back((*at)->getName(), (*at)->getNumListeners());
    }
    engine::deleteInfo(info);
    return listed;
  }
  bool hasEventType(const std::string& name) {
    engine::EngineInfo* info = connection_->inspectEngine();
    bool found = false;
    for (engine::NamedEventTypeInfo** at = info->getEventTypes(); *at != nullptr; ++at) {
      found = found || name == (*at)->getFullyQualifiedName();
    }
    engine::deleteInfo(info);
    return found;
  }
  // Whether the listing comes to have no Java application in time.
  bool applicationsGone() { return testsupport::eventually([this] { return applications().empty(); }); }

  bool waitFor(const std::string& text) { return process_->waitForLine(text, kTimeoutMs); }
  bool waitFor(const std::string& text, size_t from) { return process_->waitForLine(text, kTimeoutMs, from); }
  size_t lineCount() { return process_->lines().size(); }
  int find(const std::string& text) { return process_->find(text); }
  // The index of the first line from index from on that holds text; -1 when none does.
  int find(const std::string& text, size_t from) {
    const std::vector<std::string> lines = process_->lines();
    for (size_t i = from; i < lines.size(); ++i) {
      if (lines[i].find(text) != std::string::npos) return static_cast<int>(i);
    }
    return -1;
  }
  // The output line holding all of parts in order, or "" when none does.
  std::string lineWith(const std::vector<std::string>& parts) {
    for (const std::string& line : process_->lines()) {
      size_t at = 0;
      bool all = true;
      for (const std::string& part : parts) {
        at = line.find(part, at);
        if (at == std::string::npos) {
          all = false;
          break;
        }
        at += part.size();
      }
      if (all) return line;
    }
    return "";
  }
  std::string output() { return process_->all(); }

 private:
  void disconnect() {
    if (supplier_ != nullptr) event::deleteEventSupplier(supplier_);
    supplier_ = nullptr;
    if (connection_ != nullptr) engine::disconnectFromEngine(connection_);
    connection_ = nullptr;
  }

  unsigned short port_;
  std::unique_ptr<ChildProcess> process_;
  engine::EngineManagement* connection_ = nullptr;
  Receiver alerts_;
  event::EventSupplier* supplier_ = nullptr;
};

class ZIvoServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    VQ_SKIP_WITHOUT_JAVA();
  }
  // Injects the ticker into server and waits until its onLoad has run.
  static void runTicker(JavaServer& server) {
    const ProgramRun run = server.feedtool({"-j", archive("ticker")});
    ASSERT_EQ(run.status, 0) << run.all() << server.output();
    ASSERT_TRUE(server.waitFor("Running ZIvo application Ticker")) << server.output();
    ASSERT_TRUE(server.waitFor("Finished running ZIvo application Ticker")) << server.output();
  }
};

TEST_F(ZIvoServerTest, TheTickerAlertsOnAlertsForTicksOfAOnly) {
  JavaServer server;
  ASSERT_TRUE(server.start()) << server.output();
  ASSERT_NO_FATAL_FAILURE(runTicker(server));
  EXPECT_NE(server.find("Added java application Ticker"), -1) << server.output();
  struct stat info {};
  ASSERT_EQ(::stat(archive("ticker").c_str(), &info), 0);
  const std::string injected = server.lineWith(
      {"INFO", "Injected ZIvo application Ticker (", ", size " + std::to_string(info.st_size) + " bytes, injection time ",
       " seconds"});
  EXPECT_NE(injected, "") << server.output();
  EXPECT_EQ(server.applications(), (std::vector<std::pair<std::string, unsigned>>{{"Ticker", 2}}));

  ASSERT_TRUE(server.watch()) << server.output();
  ASSERT_TRUE(server.receiveAlerts()) << server.output();
  server.send("com.x.Tick(\"B\",20)");
  server.send("com.x.Tick(\"A\",11)");
  ASSERT_TRUE(server.alerts().waitFor("com.x.Alert(\"A\",11)")) << server.output();
  // The B tick ran first on the main context: had it made an alert, that
  // alert would have come first. Its line reaches the server's output on a
  // road of its own, which may still be behind the alert's.
  EXPECT_TRUE(server.waitFor("tick com.x.Tick(\"B\",20)")) << server.output();
  EXPECT_EQ(server.alerts().texts(), (std::vector<std::string>{kMarker, "com.x.Alert(\"A\",11)"}));
  EXPECT_EQ(server.stop(), 0) << server.output();
}

TEST_F(ZIvoServerTest, ARoutedEventWithANullStringTerminatesTheApplication) {
  JavaServer server;
  ASSERT_TRUE(server.start()) << server.output();
  ASSERT_NO_FATAL_FAILURE(runTicker(server));
  // The ticker answers a tick of "N" by routing a tick whose symbol is null.
  server.send("com.x.Tick(\"N\",5)");
  ASSERT_TRUE(server.waitFor("Null pointer in event routed from ZIvo application Ticker: ")) << server.output();
  EXPECT_NE(server.lineWith({"ERROR", "Null pointer in event routed from ZIvo application Ticker: field sym of "
                                      "com.x.Tick is null. Terminating application."}),
            "")
      << server.output();
  EXPECT_TRUE(server.applicationsGone()) << server.output();
  // The engine goes on: ROZ still runs and the types stay.
  ASSERT_TRUE(server.watch()) << server.output();
  server.send("com.x.Tick(\"A\",11)");
  ASSERT_TRUE(server.waitFor("tick com.x.Tick(\"A\",11)")) << server.output();
  EXPECT_EQ(server.stop(), 0) << server.output();
}

TEST_F(ZIvoServerTest, ATypeTheApplicationUsesStaysWhileTheApplicationGoesWithItsListeners) {
  JavaServer server;
  ASSERT_TRUE(server.start()) << server.output();
  ASSERT_NO_FATAL_FAILURE(runTicker(server));
  EXPECT_EQ(server.deleteName("com.x.Tick"), "Ticker depends on com.x.Tick") << server.output();
  EXPECT_TRUE(server.hasEventType("com.x.Tick"));

  EXPECT_EQ(server.deleteName("Ticker"), "") << server.output();
  EXPECT_TRUE(server.applications().empty()) << server.output();
  // No listener is left: the A tick makes no alert, which would have come
  // before the marker that the M tick after it makes.
  ASSERT_TRUE(server.watch()) << server.output();
  ASSERT_TRUE(server.receiveAlerts()) << server.output();
  server.send("com.x.Tick(\"A\",11)");
  server.send("com.x.Tick(\"M\",0)");
  ASSERT_TRUE(server.alerts().waitFor(kMarker, 2)) << server.output();
  EXPECT_EQ(server.alerts().texts(), (std::vector<std::string>{kMarker, kMarker}));
  EXPECT_EQ(server.stop(), 0) << server.output();
}

// The every-kind archive asks for one item of every kind while it loads, the
// last one its own destruction: the tick it routes and the alert it emits
// reach ROZ, and once its agenda ends it is gone with its listeners.
TEST_F(ZIvoServerTest, AnApplicationThatDestroysItselfWhileLoadingIsGoneOnceItsAgendaEnds) {
  JavaServer server;
  ASSERT_TRUE(server.start()) << server.output();
  // The archive's event types, as ROZ defines them, so the watcher listens
  // before the application runs.
  ASSERT_EQ(server.feedRoz("package com.x;\n"
                           "event Tick {\n  string sym;\n  integer price;\n}\n"
                           "event Alert {\n  string sym;\n  integer price;\n}\n")
                .status,
            0)
      << server.output();
  ASSERT_TRUE(server.watch()) << server.output();
  ASSERT_TRUE(server.receiveAlerts()) << server.output();
  const ProgramRun run = server.feedtool({"-j", archive("everykind")});
  ASSERT_EQ(run.status, 0) << run.all() << server.output();
  ASSERT_TRUE(server.waitFor("Destroying ZIvo application EveryKind")) << server.output();
  EXPECT_TRUE(server.waitFor("tick com.x.Tick(\"Z\",1)")) << server.output();
  EXPECT_TRUE(server.alerts().waitFor("com.x.Alert(\"Z\",1)")) << server.output();
  EXPECT_TRUE(server.applicationsGone()) << server.output();
  EXPECT_EQ(server.find("Finished running ZIvo application EveryKind"), -1) << server.output();
  EXPECT_EQ(server.stop(), 0) << server.output();
}

TEST_F(ZIvoServerTest, ARestartedEngineRunsTheApplicationOfItsStoredArchive) {
  testsupport::ScratchDirectory store("zivostore");
  // DEBUG for the persistence thread's snapshot lines.
  const std::vector<std::string> persistent{"-P", "-PstoreLocation=" + store.path(), "-v", "DEBUG"};
  {
    JavaServer first(persistent);
    ASSERT_TRUE(first.start()) << first.output();
    ASSERT_NO_FATAL_FAILURE(runTicker(first));
    // The archive reaches the store with a snapshot begun after its injection.
    const size_t injected = first.lineCount();
    ASSERT_TRUE(first.waitFor("PersistenceThread - getting snapshot", injected)) << first.output();
    const size_t begun = static_cast<size_t>(first.find("PersistenceThread - getting snapshot", injected));
    ASSERT_TRUE(first.waitFor("PersistenceThread - committed snapshot", begun)) << first.output();
    ASSERT_EQ(first.stop(), 0) << first.output();
  }
  JavaServer second(persistent);
  ASSERT_TRUE(second.start()) << second.output();
  ASSERT_TRUE(second.waitFor("Running ZIvo application Ticker")) << second.output();
  EXPECT_EQ(second.applications(), (std::vector<std::pair<std::string, unsigned>>{{"Ticker", 2}}));
  ASSERT_TRUE(second.watch()) << second.output();
  ASSERT_TRUE(second.receiveAlerts()) << second.output();
  second.send("com.x.Tick(\"A\",11)");
  EXPECT_TRUE(second.alerts().waitFor("com.x.Alert(\"A\",11)")) << second.output();
  EXPECT_EQ(second.stop(), 0) << second.output();
}

// An application whose threads never end, three of them not daemons (as a
// library's worker pool), two of those because its onLoad or its listener
// did not say (which made them daemons once, on the engine's daemon
// threads): the end of the Java virtual machine would wait for those for
// ever, and held every stop to its time-out (status 1, and under -P no line
// said what the store keeps). The stop gives them what it has left less
// 2 s, names them (and not the daemon), and ends within its time-out with
// status 0; a persistent server's last snapshot holds the application for
// the restart.
class ZIvoForegroundThreadTest : public ZIvoServerTest, public ::testing::WithParamInterface<bool> {};

TEST_P(ZIvoForegroundThreadTest, AStopWaitsForAnApplicationsThreadsWhatItHasLeftAndNamesThem) {
  constexpr int kShutdownTimeoutSecs = 8;
  const bool persistent = GetParam();
  testsupport::ScratchDirectory store("zivoworker");
  std::vector<std::string> options{"--shutdownTimeoutSecs", std::to_string(kShutdownTimeoutSecs)};
  if (persistent) options.insert(options.end(), {"-P", "-PstoreLocation=" + store.path()});
  // Its listener has started its thread once its alert comes; a restart
  // recovers the watcher with the store.
  auto tickTheWorker = [](JavaServer& server, bool watcherRecovered) {
    if (!watcherRecovered) {
      ASSERT_TRUE(server.watch()) << server.output();
    }
    ASSERT_TRUE(server.receiveAlerts()) << server.output();
    server.send("com.x.Tick(\"W\",7)");
    ASSERT_TRUE(server.alerts().waitFor("com.x.Alert(\"W\",7)")) << server.output();
  };
  auto stopWithin = [&](JavaServer& server) {
    const auto stopping = std::chrono::steady_clock::now();
    EXPECT_EQ(server.stop(), 0) << server.output();
    const auto took = std::chrono::steady_clock::now() - stopping;
    EXPECT_LT(took, std::chrono::seconds(kShutdownTimeoutSecs))
        << std::chrono::duration_cast<std::chrono::milliseconds>(took).count() << " ms\n" << server.output();
    const std::string named = server.lineWith({"WARN", "Java threads that are not daemons still run after what the stop "
                                                       "had left of its time-out (", "\"quote-worker\""});
    EXPECT_NE(named, "") << server.output();
    EXPECT_NE(named.find("\"quote-feed\""), std::string::npos) << named;
    EXPECT_NE(named.find("\"quote-on-tick\""), std::string::npos) << named;
    EXPECT_EQ(named.find("quote-cache"), std::string::npos) << named;
    EXPECT_EQ(server.find("Shutdown timeout("), -1) << server.output();
  };
  {
    JavaServer server(options);
    ASSERT_TRUE(server.start()) << server.output();
    const ProgramRun run = server.feedtool({"-j", archive("worker")});
    ASSERT_EQ(run.status, 0) << run.all() << server.output();
    ASSERT_TRUE(server.waitFor("Finished running ZIvo application Worker")) << server.output();
    ASSERT_NO_FATAL_FAILURE(tickTheWorker(server, false));
    stopWithin(server);
  }
  if (!persistent) return;
  JavaServer second(options);
  ASSERT_TRUE(second.start()) << second.output();
  EXPECT_TRUE(second.waitFor("Finished running ZIvo application Worker")) << second.output();
  ASSERT_NO_FATAL_FAILURE(tickTheWorker(second, true));
  stopWithin(second);
}

INSTANTIATE_TEST_SUITE_P(Stores, ZIvoForegroundThreadTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           return std::string(info.param ? "Persistent" : "Plain");
                         });

// Archives whose event types load or fail to: the texts feedtool reports and
// the server logs.
struct ArchiveCase {
  const char* archive;
  int status;
  std::vector<std::string> feedtoolTexts;
  std::vector<std::string> serverTexts;
  std::vector<std::string> eventTypes;  // defined once the injection ends
  bool runs;                            // the application is listed once its start has run
};

void PrintTo(const ArchiveCase& c, std::ostream* out) { *out << c.archive; }

class ZIvoArchiveTest : public ZIvoServerTest, public ::testing::WithParamInterface<ArchiveCase> {};

TEST_P(ZIvoArchiveTest, TheArchiveIsInjectedOrRefusedWithItsReason) {
  const ArchiveCase& c = GetParam();
  JavaServer server;
  ASSERT_TRUE(server.start()) << server.output();
  const ProgramRun run = server.feedtool({"-j", archive(c.archive)});
  EXPECT_EQ(run.status, c.status) << run.all() << server.output();
  for (const std::string& text : c.feedtoolTexts) EXPECT_TRUE(run.has(text)) << text << "\n" << run.all();
  for (const std::string& text : c.serverTexts) EXPECT_TRUE(server.waitFor(text)) << text << "\n" << server.output();
  for (const std::string& type : c.eventTypes) EXPECT_TRUE(server.hasEventType(type)) << type;
  if (c.runs) {
    EXPECT_EQ(server.applications().size(), 1u) << server.output();
  } else {
    EXPECT_TRUE(server.applicationsGone()) << server.output();
  }
  EXPECT_EQ(server.stop(), 0) << server.output();
}

INSTANTIATE_TEST_SUITE_P(
    Archives, ZIvoArchiveTest,
    ::testing::Values(
        // B, listed first, contains A: A is compiled first, else B's member type would be unknown.
        ArchiveCase{"order",
                    0,
                    {},
                    {"Added java application Order", "Running ZIvo application Order"},
                    {"com.x.A", "com.x.B"},
                    true},
        ArchiveCase{"cycle",
                    2,
                    {"The Event type graph contains a cycle"},
                    {"ZIvo::sortDAG: The Event type graph contains a cycle"},
                    {},
                    false},
        ArchiveCase{"decimal",
                    2,
                    {"Internal error: Unable to find a mapping for member decimal of type com.x.E"},
                    {},
                    {},
                    false},
        ArchiveCase{"intfield",
                    2,
                    {"Unable to find corresponding java member for zavuvivivu member n in type com.x.E: "},
                    {},
                    {},
                    false},
        // Injected, then terminated by its start: the refused parameter ends the application.
        ArchiveCase{"negative",
                    0,
                    {},
                    {"Caught exception instantiating a PreparedEventEventExpression: Trying to set a parameter on a "
                     "PreparedEventExpression with a negative index in ZIvo application Negative",
                     "Destroying application"},
                    {},
                    false}),
    [](const ::testing::TestParamInfo<ArchiveCase>& info) { return std::string(info.param.archive); });

// Archives under the ticker's name that cannot give a running application:
// refused at injection with the reason where the manifest says it, removed
// with an ERROR that says why where its start fails. Either way nothing of
// it stays: the ticker then takes the name and runs.
struct BrokenCase {
  const char* archive;
  int status;
  std::string feedtoolText;  // "" when the injection succeeds
  std::string serverText;
};

void PrintTo(const BrokenCase& c, std::ostream* out) { *out << c.archive; }

class ZIvoBrokenArchiveTest : public ZIvoServerTest, public ::testing::WithParamInterface<BrokenCase> {};

TEST_P(ZIvoBrokenArchiveTest, NothingOfItStaysAndTheCorrectedArchiveTakesTheName) {
  const BrokenCase& c = GetParam();
  JavaServer server;
  ASSERT_TRUE(server.start()) << server.output();
  const ProgramRun broken = server.feedtool({"-j", archive(c.archive)});
  EXPECT_EQ(broken.status, c.status) << broken.all() << server.output();
  if (!c.feedtoolText.empty()) {
    EXPECT_TRUE(broken.has(c.feedtoolText)) << broken.all();
  }
  EXPECT_TRUE(server.waitFor(c.serverText)) << server.output();
  EXPECT_TRUE(server.applicationsGone()) << server.output();
  EXPECT_EQ(server.find("Caught unexpected"), -1) << server.output();
  ASSERT_NO_FATAL_FAILURE(runTicker(server));
  EXPECT_EQ(server.applications(), (std::vector<std::pair<std::string, unsigned>>{{"Ticker", 2}}));
  EXPECT_EQ(server.stop(), 0) << server.output();
}

INSTANTIATE_TEST_SUITE_P(
    Broken, ZIvoBrokenArchiveTest,
    ::testing::Values(
        BrokenCase{"misnamed", 2,
                   "The archive of application Ticker holds no class com.x.TickerAp, which its manifest names as "
                   "ZIvo-Application-Class",
                   "The archive of application Ticker holds no class com.x.TickerAp"},
        BrokenCase{"notapp", 2, "The class com.x.Calc of application Ticker does not extend com.veloq.zivo.Application",
                   "The class com.x.Calc of application Ticker does not extend com.veloq.zivo.Application"},
        BrokenCase{"failing", 0, "",
                   "Java application Ticker did not start and is removed: the onLoad of com.x.FailingApp threw "
                   "java.lang.IllegalArgumentException: no symbols configured"}),
    [](const ::testing::TestParamInfo<BrokenCase>& info) { return std::string(info.param.archive); });

}  // namespace
}  // namespace com::veloq::zavuvivivu
