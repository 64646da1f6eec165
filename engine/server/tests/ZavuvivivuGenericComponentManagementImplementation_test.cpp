#include "server/ZavuvivivuGenericComponentManagementImplementation.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "management/GenericComponentManagementException.h"
#include "server/ValidateHostHeader.h"
#include "testsupport/RecordingTree.h"
#include "testsupport/StatusEngine.h"

namespace com::veloq::zavuvivivu {
namespace {

using generic_component::GenericComponentInfo;
using generic_component::GenericComponentManagementException;
using Tuples = std::vector<std::pair<std::string, std::string>>;

// The list has no count and ends at a null pointer. Names and values are copied into strings, so
// the result stays valid after the info object is gone; callers rely on this when they pass a
// temporary that is destroyed at the end of the same statement.
Tuples tuplesOf(GenericComponentInfo* info) {
  Tuples result;
  for (auto** tuple = info->getData(); *tuple != nullptr; ++tuple) result.emplace_back((*tuple)->getName(), (*tuple)->getValue());
  return result;
}

// Returns the first match. The text "(missing)" lets a test tell an absent name from one that is
// listed with an empty value.
std::string valueOf(const Tuples& tuples, const std::string& name) {
  for (const auto& [key, value] : tuples) {
    if (key == name) return value;
  }
  return "(missing)";
}

// The fixture builds one component over recorders that the tests can read and change. The members
// are built in the order written, and the component comes last because it is given pointers to the
// ones above it. On the way out it is destroyed first, while those are still alive.
class GenericComponentTest : public ::testing::Test {
 protected:
  // This runs after the members are built, so the component is constructed while the engine has no
  // environment yet. The environment is reached through the engine.
  GenericComponentTest() { engine.environment = &environment; }

  // getInfo hands over a raw pointer that the caller must delete, so it is wrapped at once.
  std::unique_ptr<GenericComponentInfo> info(const char* category, bool hide) {
    return std::unique_ptr<GenericComponentInfo>(component.getInfo(category, hide));
  }

  testsupport::RecordingTree log;
  testsupport::StatusEngine engine;
  testsupport::RecordingEnvironment environment;
  // The arguments include two secret properties, one plain -D and one behind -J, next to a
  // harmless one. The closing null matters, since the component receives no argument count.
  std::vector<char*> argv{const_cast<char*>("zavuvivivu"), const_cast<char*>("-p"), const_cast<char*>("15903"),
                          const_cast<char*>("-Ddb.password=hunter2"),
                          const_cast<char*>("-J-Djavax.net.ssl.trustStorePassword=changeit"),
                          const_cast<char*>("-Dname=visible"), nullptr};
  ZavuvivivuGenericComponentManagementImplementation component{
      "engine1", "zavuvivivu", 77, 77, 15903, argv.data(), &log.tree, &engine, "10.11.1.0", "dev"};
};

// One version string given to the constructor answers both the product and the component version.
TEST_F(GenericComponentTest, Identity) {
  EXPECT_STREQ(component.getName(), "engine1");
  EXPECT_STREQ(component.getType(), "zavuvivivu");
  EXPECT_STREQ(component.getProductVersion(), "10.11.1.0");
  EXPECT_STREQ(component.getComponentVersion(), "10.11.1.0");
  EXPECT_STREQ(component.getBuildNumber(), "dev");
  EXPECT_EQ(component.getPort(), 15903);
  EXPECT_EQ(component.getPhysicalId(), 77u);
  EXPECT_EQ(component.getLogger(), &log.tree);
  EXPECT_EQ(component.getZavuvivivu(), &engine);
  // The empty category is the identity of the component. Only its first and last tuple and the
  // port are pinned.
  auto identity = tuplesOf(info("", true).get());
  ASSERT_FALSE(identity.empty());
  EXPECT_EQ(identity.front(), (std::pair<std::string, std::string>{"name", "engine1"}));
  EXPECT_EQ(valueOf(identity, "port"), "15903");
  EXPECT_EQ(identity.back().first, "logfile");
}

// Until the server runs (its initialization list in), the deep ping says
// it is not ready yet and asks to be tried again after a second.
TEST_F(GenericComponentTest, TheDeepPingIsRefusedForNowUntilTheServerRuns) {
  try {
    component.deepPing();
    ADD_FAILURE() << "a deep ping before the server runs succeeded";
  } catch (const generic_component::RefusedForNowException& e) {
    EXPECT_STREQ(e.what(), "the server is still reading its initialization list");
    EXPECT_EQ(e.retryAfterSeconds(), 1u);
  }
  // The same component that has just refused now answers true, so the refusal leaves nothing
  // behind.
  component.markRunning();
  EXPECT_TRUE(component.deepPing());
}

// From the stop's first moment, however it was asked for, the server is not
// healthy, whether it still read its initialization list or ran; a stop
// request then is answered that the stop under way goes on, and asks for
// nothing again.
TEST_F(GenericComponentTest, AStoppingServerIsNotHealthyAndAStopRequestThenAsksForNothing) {
  for (const bool running : {false, true}) {
    SCOPED_TRACE(running ? "running" : "still reading its list");
    // A new component is made in both rounds, since a component that is stopping has no way back
    // in this test. Engine and environment are shared with the fixture's own component.
    ZavuvivivuGenericComponentManagementImplementation stopping{
        "engine1", "zavuvivivu", 77, 77, 15903, argv.data(), &log.tree, &engine, "10.11.1.0", "dev"};
    if (running) stopping.markRunning();
    EXPECT_FALSE(stopping.isStopping());
    stopping.markStopping();
    EXPECT_TRUE(stopping.isStopping());
    // In the first round the component was never marked running, where a deep ping would otherwise
    // throw the "try again" refusal. False instead of an exception shows that stopping takes
    // precedence over not being ready.
    EXPECT_FALSE(stopping.deepPing());
    // markStopping gives no reason, so the answer has none in parentheses. After a first shutdown
    // with a reason, the answer names it.
    EXPECT_EQ(stopping.shutdown("again"), "the server is already stopping: the stop under way goes on");
    // An empty list means that shutdown returned its answer without signalling an exit code a
    // second time.
    EXPECT_TRUE(environment.signalledCodes().empty());
  }
  // A stop this component asked for is one too.
  EXPECT_EQ(component.shutdown("first"), "");
  // shutdown marks the component as stopping by itself, with no call of markStopping. This
  // component was never marked running either, and the ping still answers false.
  EXPECT_TRUE(component.isStopping());
  EXPECT_FALSE(component.deepPing());
}

// The values carry the category names and the tuple names are empty. The list includes
// "categories" itself.
TEST_F(GenericComponentTest, CategoriesListExactlyTheFour) {
  auto set = info("categories", false);
  EXPECT_STREQ(set->getName(), "categories");
  EXPECT_EQ(tuplesOf(set.get()), (Tuples{{"", "categories"}, {"", "argv"}, {"", "envp"}, {"", "stats"}}));
}

// An unknown category is an exception with the name in its text, not an empty list. The match is
// case-sensitive, so "Stats" fails although "stats" exists.
TEST_F(GenericComponentTest, UnknownCategoryFails) {
  try {
    component.getInfo("foo", true);
    FAIL() << "no exception";
  } catch (const GenericComponentManagementException& e) {
    EXPECT_STREQ(e.what(), "Unimplemented category: foo");
  }
  EXPECT_THROW(component.getInfo("Stats", false), GenericComponentManagementException);
}

// The flag decides: without it the arguments come back as given, with it the value after "=" is
// replaced and the property name kept. trustStorePassword shows that the word is found inside a
// longer name and with a capital letter. The number and order of the arguments are the same both
// times.
TEST_F(GenericComponentTest, ArgvInOrderWithSecretPropertiesHidden) {
  EXPECT_EQ(tuplesOf(info("argv", false).get()),
            (Tuples{{"", "zavuvivivu"},
                    {"", "-p"},
                    {"", "15903"},
                    {"", "-Ddb.password=hunter2"},
                    {"", "-J-Djavax.net.ssl.trustStorePassword=changeit"},
                    {"", "-Dname=visible"}}));
  EXPECT_EQ(tuplesOf(info("argv", true).get()),
            (Tuples{{"", "zavuvivivu"},
                    {"", "-p"},
                    {"", "15903"},
                    {"", "-Ddb.password=<redacted>"},
                    {"", "-J-Djavax.net.ssl.trustStorePassword=<redacted>"},
                    {"", "-Dname=visible"}}));
}

TEST_F(GenericComponentTest, EnvironmentHiddenOnlyWithTheFlag) {
  // The variables are set after the component was built and still appear, so the environment is
  // read when the question is asked.
  setenv("VQ_TEST_DB_PASSWORD", "hunter2", 1);
  setenv("VQ_TEST_API_TOKEN", "abc", 1);
  setenv("VQ_TEST_SIGNING_KEY", "k", 1);
  setenv("VQ_TEST_CLIENT_SECRET", "s", 1);
  setenv("VQ_TEST_PLAIN", "shown", 1);
  auto hidden = tuplesOf(info("envp", true).get());
  for (const char* name : {"VQ_TEST_DB_PASSWORD", "VQ_TEST_API_TOKEN", "VQ_TEST_SIGNING_KEY", "VQ_TEST_CLIENT_SECRET"}) {
    EXPECT_EQ(valueOf(hidden, name), "<redacted>") << name;
  }
  EXPECT_EQ(valueOf(hidden, "VQ_TEST_PLAIN"), "shown");
  auto shown = tuplesOf(info("envp", false).get());
  EXPECT_EQ(valueOf(shown, "VQ_TEST_DB_PASSWORD"), "hunter2");
  EXPECT_EQ(valueOf(shown, "VQ_TEST_API_TOKEN"), "abc");
  // Hiding replaces values and drops no entry, so both lists have the same length.
  EXPECT_EQ(shown.size(), hidden.size());
  for (const char* name : {"VQ_TEST_DB_PASSWORD", "VQ_TEST_API_TOKEN", "VQ_TEST_SIGNING_KEY", "VQ_TEST_CLIENT_SECRET",
                           "VQ_TEST_PLAIN"}) {
    // The environment belongs to the whole process, so the variables are removed for the tests
    // that follow.
    unsetenv(name);
  }
}

// An entry without "=" (a parent process may pass one) is listed with an
// empty value.
TEST_F(GenericComponentTest, EnvironmentEntryWithoutEqualsHasAnEmptyValue) {
  // setenv cannot create an entry without "=", so the test points environ at an array of its own,
  // which holds the old entries, the bare one and the closing null.
  char** saved = environ;
  std::vector<char*> entries;
  for (char** entry = saved; *entry != nullptr; ++entry) entries.push_back(*entry);
  char bare[] = "VQ_TEST_BARE_ENTRY";
  entries.push_back(bare);
  entries.push_back(nullptr);
  environ = entries.data();
  auto listed = tuplesOf(info("envp", false).get());
  // The old pointer is put back before anything is checked, and before entries is destroyed.
  // Otherwise environ would point to freed memory.
  environ = saved;
  // An entry that had been left out would give "(missing)" here, so the empty string proves it was
  // listed.
  EXPECT_EQ(valueOf(listed, "VQ_TEST_BARE_ENTRY"), "");
}

TEST_F(GenericComponentTest, StatsInTheWalkersOrderThenUserStatusByName) {
  ZavuvivivuStatus status;
  status.uptime = 1234;
  status.numConsumers = 3;
  status.numProcesses = 10000;
  status.numContexts = 16;
  status.persistenceSnapshotWaitTimeEwmaMillis = 0.1;
  status.mostBackedUpICLatency = 2.5;
  // Memory is reported in whole MB, rounded down: 2048 * 1024 + 1000 KiB divided by 1024 is 2048,
  // with 1000 left over. Likewise the 1023 KiB of physical memory below become 0.
  status.virtualMemory = 2048 * 1024 + 1000;  // KiB
  status.physicalMemory = 1023;
  // A negative figure is passed on with its sign and must not turn into a large unsigned number.
  status.swapPagesRead = -1;
  status.slowestReceiver = "slowpoke";
  status.mostBackedUpInputContext = "main";
  // The heap figure is in bytes, unlike the two KiB figures above: 5 * 1048576 + 12345 bytes give
  // 5 MB.
  status.jvmMemoryHeapUsed = (5u << 20) + 12345;
  // The entries are given with user-b first and expected with user-a first, after the fixed
  // figures.
  status.userStatus = {{"user-b", "2"}, {"user-a", "one"}};
  engine.setStatus(status);

  auto stats = tuplesOf(info("stats", true).get());
  // The order is part of what is tested, so a new or moved figure needs a change here. The fixed
  // names come first and the user's own last.
  const char* names[] = {"uptime",
                         "numConsumers",
                         "numContexts",
                         "numEmits",
                         "numEventTypes",
                         "numFastTracked",
                         "numInputQueuedInput",
                         "numJavaApplications",
                         "numListeners",
                         "numMonitors",
                         "numOutEventsQueued",
                         "numOutEventsSent",
                         "numOutEventsUnAcked",
                         "numProcessed",
                         "numProcesses",
                         "numQueuedFastTrack",
                         "numQueuedInput",
                         "numReceived",
                         "persistenceNumSnapshots",
                         "persistenceLastSnapshotTime",
                         "persistenceSnapshotWaitTimeEwmaMillis",
                         "persistenceCommitTimeEwmaMillis",
                         "persistenceLastSnapshotRowsChangedEwma",
                         "numSubListeners",
                         "slowestReceiver",
                         "slowestReceiverQueueSize",
                         "mostBackedUpICLatency",
                         "mostBackedUpICQueueSize",
                         "mostBackedUpInputContext",
                         "enqueueQueueSize",
                         "virtualMemoryMB",
                         "physicalMemoryMB",
                         "peakPhysicalMemoryMB",
                         "swapPagesRead",
                         "swapPagesWrite",
                         "jvmMemoryHeapUsedMB",
                         "jvmMemoryHeapFreeMB",
                         "jvmMemoryNonHeapUsedMB",
                         "jvmMemoryBufferPoolUsedMB",
                         "jvmMemoryAllUsedMB",
                         "jvmNumThreads",
                         "user-a",
                         "user-b"};
  // The loop below indexes names by the size of stats, so a difference in length has to end the
  // test here.
  ASSERT_EQ(stats.size(), std::size(names));
  for (size_t i = 0; i < stats.size(); ++i) EXPECT_EQ(stats[i].first, names[i]) << i;
  EXPECT_EQ(valueOf(stats, "uptime"), "1234");
  EXPECT_EQ(valueOf(stats, "numProcesses"), "10000");
  // Doubles with 17 significant digits, so that they read back exactly.
  EXPECT_EQ(valueOf(stats, "persistenceSnapshotWaitTimeEwmaMillis"), "0.10000000000000001");
  EXPECT_EQ(valueOf(stats, "mostBackedUpICLatency"), "2.5");
  // A double that was left at zero is written as "0", without a decimal point.
  EXPECT_EQ(valueOf(stats, "persistenceCommitTimeEwmaMillis"), "0");
  EXPECT_EQ(valueOf(stats, "swapPagesRead"), "-1");
  EXPECT_EQ(valueOf(stats, "virtualMemoryMB"), "2048");
  EXPECT_EQ(valueOf(stats, "physicalMemoryMB"), "0");
  EXPECT_EQ(valueOf(stats, "jvmMemoryHeapUsedMB"), "5");
  EXPECT_EQ(valueOf(stats, "slowestReceiver"), "slowpoke");
  EXPECT_EQ(valueOf(stats, "user-a"), "one");
}

TEST_F(GenericComponentTest, LogLevelGoesToTheTree) {
  component.setLogLevel(generic_component::LOGLEVEL_DEBUG);
  EXPECT_EQ(log.tree.getThreshold(), logging::LoggingService::DEBUG);
  EXPECT_EQ(component.getLogLevel(), generic_component::LOGLEVEL_DEBUG);
  // An unknown level fails before anything changes.
  EXPECT_THROW(component.setLogLevel(generic_component::LOGLEVEL_UNKNOWN), GenericComponentManagementException);
  // A number outside the enumeration is refused like the explicit unknown level, and the last
  // check shows that DEBUG is still in force.
  EXPECT_THROW(component.setLogLevel(static_cast<generic_component::GenericComponentLogLevel>(42)),
               GenericComponentManagementException);
  EXPECT_EQ(component.getLogLevel(), generic_component::LOGLEVEL_DEBUG);
}

// A level set at run time follows the rule of the command line's: errors are
// always written, and each change is written whatever the level it leaves.
TEST_F(GenericComponentTest, ALevelSetAtRunTimeIsWrittenAndNeverHidesErrors) {
  using logging::LoggingService;
  // One row is one request: the level asked for, the level then in force, the change as logged,
  // and whether the "forbidden" and "discouraged" lines appear.
  struct Case {
    generic_component::GenericComponentLogLevel requested;
    generic_component::GenericComponentLogLevel set;
    const char* change;
    bool forbidden;
    bool discouraged;
  };
  // The rows depend on their order, since a row starts from the level the one before it left. OFF
  // is asked for at DEBUG and raised to ERROR, so the FATAL row begins at ERROR and logs "from
  // ERROR to ERROR", a change line even though nothing changes. WARN is allowed but discouraged,
  // as it is still more restrictive than INFO.
  const Case cases[] = {
      {generic_component::LOGLEVEL_DEBUG, generic_component::LOGLEVEL_DEBUG, "from INFO to DEBUG", false, false},
      {generic_component::LOGLEVEL_OFF, generic_component::LOGLEVEL_ERROR, "from DEBUG to ERROR", true, true},
      {generic_component::LOGLEVEL_FATAL, generic_component::LOGLEVEL_ERROR, "from ERROR to ERROR", true, true},
      {generic_component::LOGLEVEL_CRIT, generic_component::LOGLEVEL_ERROR, "from ERROR to ERROR", true, true},
      {generic_component::LOGLEVEL_FORCE, generic_component::LOGLEVEL_ERROR, "from ERROR to ERROR", true, true},
      {generic_component::LOGLEVEL_WARN, generic_component::LOGLEVEL_WARN, "from ERROR to WARN", false, true},
      {generic_component::LOGLEVEL_INFO, generic_component::LOGLEVEL_INFO, "from WARN to INFO", false, false},
  };
  // The first row expects to start from INFO.
  log.tree.setThreshold(LoggingService::INFO);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.change);
    // Lines of the row before would otherwise satisfy or spoil the searches below.
    log.clear();
    component.setLogLevel(c.requested);
    EXPECT_EQ(component.getLogLevel(), c.set);
    // The lines are looked for at FORCE, the level that gets through even when the threshold is
    // ERROR.
    const std::vector<std::string> forced = log.linesAt(LoggingService::FORCE);
    auto has = [&](const std::string& part) {
      for (const std::string& line : forced) {
        if (line.find(part) != std::string::npos) return true;
      }
      return false;
    };
    EXPECT_TRUE(has(std::string("Main log level changed ") + c.change));
    EXPECT_EQ(has("It is forbidden to set the main loglevel more restrictive than ERROR"), c.forbidden);
    EXPECT_EQ(has("more restrictive than INFO is discouraged"), c.discouraged);
    // That line is about the command line, not a request.
    EXPECT_FALSE(has("applicationLogLevel will default"));
  }
}

// Name, arguments and requester must reach the engine unchanged, and its answer comes back as it
// is.
TEST_F(GenericComponentTest, RequestsForwardAndFailuresBecomeManagementExceptions) {
  EXPECT_EQ(component.doRequest("toStringAll", {"a", "b"}, "Source:127.0.0.1"), "done");
  auto requests = engine.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].name, "toStringAll");
  EXPECT_EQ(requests[0].arguments, (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(requests[0].requester, "Source:127.0.0.1");
  // From here on the engine fails with this text. The component must turn that into its own
  // exception type and keep the message, because callers handle only one kind.
  engine.failure = "No such request: nope";
  try {
    component.doRequest("nope", {}, "");
    FAIL() << "no exception";
  } catch (const GenericComponentManagementException& e) {
    EXPECT_STREQ(e.what(), "No such request: nope");
  }
}

// The reason contains "%s" to show that it is logged as plain text and not used as a format
// string. An empty answer means that the stop was accepted, and the one code signalled is 0.
TEST_F(GenericComponentTest, ShutdownLogsTheReasonAndAsksForStatusZero) {
  log.tree.setThreshold(logging::LoggingService::INFO);
  EXPECT_EQ(component.shutdown("Requested by operator 100%s"), "");
  EXPECT_EQ(log.linesAt(logging::LoggingService::FORCE), std::vector<std::string>{"Requested by operator 100%s"});
  EXPECT_EQ(environment.signalledCodes(), std::vector<int>{0});
}

// A second request is logged and answered with the first one's reason; the
// stop under way goes on as the first asked.
TEST_F(GenericComponentTest, ASecondShutdownIsLoggedAndAnsweredWithTheFirstOnesReason) {
  log.tree.setThreshold(logging::LoggingService::INFO);
  EXPECT_EQ(component.shutdown("first"), "");
  EXPECT_EQ(component.shutdown("second"), "the server is already stopping (first): the stop under way goes on");
  EXPECT_EQ(log.linesAt(logging::LoggingService::FORCE), std::vector<std::string>{"first"});
  // The warning joins the second reason and the answer given to the caller. The FORCE line exists
  // only for the request that started the stop.
  EXPECT_EQ(log.linesAt(logging::LoggingService::WARN),
            std::vector<std::string>{"second: the server is already stopping (first): the stop under way goes on"});
  // A single 0 shows that the second request signalled nothing.
  EXPECT_EQ(environment.signalledCodes(), std::vector<int>{0});
}

TEST_F(GenericComponentTest, ConnectionsComeFromTheEnvironment) {
  std::unique_ptr<generic_component::GenericComponentConnectionSet> set(component.getConnections());
  ASSERT_NE(set, nullptr);
  EXPECT_EQ(environment.connectionCalls.load(), 1);
  // Without an environment the component still returns a set, an empty one and not a null pointer,
  // so callers need no extra check.
  engine.environment = nullptr;
  std::unique_ptr<generic_component::GenericComponentConnectionSet> empty(component.getConnections());
  EXPECT_EQ(empty->nSenders(), 0);
  EXPECT_EQ(empty->nReceivers(), 0);
}

TEST_F(GenericComponentTest, HostNamesAreCheckedAgainstThePermittedList) {
  // The permitted hosts are static and shared by the process, so the source is removed again at
  // the end of the test.
  ValidateHostHeader::setPermittedHostsSource([] { return std::vector<std::string>{"localhost:15903"}; });
  component.validateHTTPHostName("localhost:15903");
  EXPECT_THROW(component.validateHTTPHostName("LOCALHOST:15903"), std::runtime_error);
  // The description is refused for a host that is not permitted, just like the plain check.
  EXPECT_THROW(component.getSwaggerDescription("evil.example:15903"), std::runtime_error);
  ValidateHostHeader::setPermittedHostsSource(nullptr);
}

// HTTP threads ask at once while the engine's figures change.
TEST_F(GenericComponentTest, ConcurrentQuestions) {
  std::atomic<bool> done{false};
  // The changer replaces the status without pause until done is set, so the askers read while it
  // writes.
  std::thread changer([&] {
    ZavuvivivuStatus status;
    for (uint32_t i = 0; !done; ++i) {
      status.numProcesses = i;
      status.userStatus = {{"user-n", std::to_string(i)}};
      engine.setStatus(status);
    }
  });
  std::vector<std::thread> askers;
  std::atomic<int> answered{0};
  for (int t = 0; t < 6; ++t) {
    // t is captured by value, because the loop variable changes while the threads already run.
    askers.emplace_back([&, t] {
      for (int i = 0; i < 50; ++i) {
        // The six threads split evenly: 0 and 3 ask for stats, 1 and 4 for envp, 2 and 5 for argv.
        const char* category = t % 3 == 0 ? "stats" : t % 3 == 1 ? "envp" : "argv";
        std::unique_ptr<GenericComponentInfo> set(component.getInfo(category, true));
        if (set->getData()[0] != nullptr) ++answered;
        EXPECT_NE(component.getLogLevel(), generic_component::LOGLEVEL_UNKNOWN);
      }
    });
  }
  // The askers are joined before done is set, so the figures keep changing until the last question
  // is answered. The changer is joined after that, since destroying a thread that is still
  // joinable would end the process.
  for (auto& asker : askers) asker.join();
  done = true;
  changer.join();
  // Six threads with 50 questions make 300, and a question counts only if its list was not empty.
  EXPECT_EQ(answered.load(), 300);
}

}  // namespace
}  // namespace com::veloq::zavuvivivu
