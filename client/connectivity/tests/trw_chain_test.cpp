#include "connectivity/trw_chain.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "PluginLogCapture.h"
#include "StandInConnectivityHost.h"
#include "connectivity/PluginHostClasses.h"
#include "connectivity/data_t.h"

namespace com::veloq::zavuvivivu::testsupport {
namespace {

using cx::data_t;
using cx::list_t;
using cx::map_t;

const std::string kPrefix = "Connectivity plug-ins: ";

// The three data arguments of trw_create_chain, owned by the test.
struct ChainArguments {
  ChainArguments() {
    subscribe.emplace_back("in");
    definition.emplace_back("veloq.eventMap");
    definition.emplace_back("myTransport");
    substitutions.maybe_insert(std::pair<data_t, data_t>(data_t("host"), data_t("example")));
  }
  list_t subscribe;
  list_t definition;
  map_t substitutions;
};

class ChainInterfaceTest : public ::testing::Test {
 protected:
  void* create(const char* id, void* transportObject, const char* channel = "defaultChannel",
               const char* manager = "myManager") {
    return trw_create_chain(&host, id, channel, manager, args.subscribe.raw(), args.definition.raw(),
                            args.substitutions.raw(), transportObject);
  }
  // Destroys what a test left in the chain table, as the host would.
  void TearDown() override {
    for (void* handle : created) trw_destroy_chain(&host, handle);
  }
  // Shutdown scenarios (run in child processes).
  void shutdownWhileCreating();
  void refusedAfterShutdown();

  void* createKept(const char* id) {
    void* handle = create(id, &transportObjects[created.size()]);
    created.push_back(handle);
    return handle;
  }

  PluginLogCapture log;
  StandInEnvironment environment;
  StandInConnectivityManager host{&environment};
  ChainArguments args;
  int transportObjects[64] = {};
  std::vector<void*> created;
};

TEST_F(ChainInterfaceTest, NullHostHandleIsRefusedWithoutCallingAnything) {
  int listener = 0;
  static int deleted;
  deleted = 0;
  auto deleter = [](trw_plugin_t) -> trw_error_t {
    ++deleted;
    return 0;
  };
  EXPECT_EQ(trw_create_chain(nullptr, "c", "", "m", args.subscribe.raw(), args.definition.raw(),
                             args.substitutions.raw(), nullptr),
            nullptr);
  EXPECT_EQ(trw_start_chain(nullptr, &listener), TRW_NULL_HANDLE);
  EXPECT_EQ(trw_destroy_chain(nullptr, &listener), TRW_NULL_HANDLE);
  EXPECT_EQ(trw_set_user_status_map(nullptr, args.substitutions.raw()), TRW_NULL_HANDLE);
  EXPECT_EQ(trw_add_channel_listener("l", nullptr, &listener, "", deleter, nullptr, nullptr), TRW_NULL_HANDLE);
  EXPECT_EQ(deleted, 1);
  EXPECT_EQ(trw_create_user_status_item(nullptr, "s", "v"), nullptr);
  trw_delete_user_status_item(nullptr, &listener);
  trw_delete_user_status_item(&host, nullptr);
  trw_set_user_status_item(nullptr, "v");
  EXPECT_TRUE(host.calls().empty());
  EXPECT_EQ(log.lines(),
            (std::vector<std::string>{
                "DEBUG " + kPrefix + "Creating chain c subscribed to [in] with definition [veloq.eventMap,myTransport] "
                                     "with substitutions {host:example}",
                "DEBUG " + kPrefix + "creating user status item 's'=v"}));
}

TEST_F(ChainInterfaceTest, ChainIsCreatedStartedAndDestroyedByItsHandle) {
  int transportObject = 0;
  void* handle = create("chain1", &transportObject);
  ASSERT_EQ(handle, &transportObject);
  std::shared_ptr<cx::Chain> chain = host.getChainById("chain1");
  ASSERT_TRUE(chain);
  EXPECT_EQ(trw_start_chain(&host, handle), TRW_OK);
  EXPECT_EQ(chain->startComplete.load(), 1);
  // The table, the host and this test hold the chain while the host destroys it.
  EXPECT_EQ(trw_destroy_chain(&host, handle), TRW_OK);
  EXPECT_EQ(host.calls(),
            (std::vector<std::string>{"createChain chain1 manager=myManager channel=defaultChannel subscribe=[in] "
                                      "definition=[veloq.eventMap,myTransport] substitutions={host:example} "
                                      "static=false",
                                      "startChain chain1",
                                      "destroyChain chain1 clean=true reason=Chain::destroy called "
                                      "checkManaged=false owners=3"}));
  // Destroying twice: the handle is unknown now.
  EXPECT_EQ(trw_destroy_chain(&host, handle), TRW_FAILED);
  EXPECT_EQ(trw_start_chain(&host, handle), TRW_FAILED);
  EXPECT_EQ(log.messages("WARN"), (std::vector<std::string>{kPrefix + "Exception while destroying chain: Unknown chain",
                                                            kPrefix + "Exception while starting chain: Unknown chain"}));
  EXPECT_EQ(chain.use_count(), 1);
}

TEST_F(ChainInterfaceTest, HandlesNeverCreatedAreUnknown) {
  int stranger = 0;
  EXPECT_EQ(trw_start_chain(&host, &stranger), TRW_FAILED);
  EXPECT_EQ(trw_destroy_chain(&host, &stranger), TRW_FAILED);
  EXPECT_EQ(trw_start_chain(&host, nullptr), TRW_FAILED);
  EXPECT_TRUE(host.calls().empty());
  EXPECT_EQ(log.messages("WARN").size(), 3u);
}

// Host failures become one log line (": <text>" or ": Unknown exception")
// and the function's failure result.
struct HostFailure {
  const char* name;
  bool nonStandard;
  const char* level;
  const char* expected;
};

class ChainInterfaceFailureTest : public ChainInterfaceTest, public ::testing::WithParamInterface<HostFailure> {};

TEST_P(ChainInterfaceFailureTest, CreateStartAndDestroyReportTheHostsFailure) {
  const HostFailure& f = GetParam();
  host.throwNonStandard = f.nonStandard;
  const std::string what = f.nonStandard ? "Unknown exception" : "boom";
  int transportObject = 0;
  if (std::string(f.name) == "create") {
    host.failCreate = "boom";
    EXPECT_EQ(create("c", &transportObject), nullptr);
  } else {
    void* handle = create("c", &transportObject);
    ASSERT_NE(handle, nullptr);
    if (std::string(f.name) == "start") {
      host.failStart = "boom";
      EXPECT_EQ(trw_start_chain(&host, handle), TRW_FAILED);
      created.push_back(handle);
    } else {
      host.failDestroy = "boom";
      EXPECT_EQ(trw_destroy_chain(&host, handle), TRW_FAILED);
      // Erased before the host was called, and it stays erased.
      host.failDestroy.clear();
      EXPECT_EQ(trw_destroy_chain(&host, handle), TRW_FAILED);
    }
  }
  std::vector<std::string> lines = log.messages(f.level);
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines[0], kPrefix + f.expected + what);
}

INSTANTIATE_TEST_SUITE_P(
    Failures, ChainInterfaceFailureTest,
    ::testing::Values(HostFailure{"create", false, "ERROR", "Exception while creating chain: "},
                      HostFailure{"create", true, "ERROR", "Exception while creating chain: "},
                      HostFailure{"start", false, "WARN", "Exception while starting chain: "},
                      HostFailure{"start", true, "WARN", "Exception while starting chain: "},
                      HostFailure{"destroy", false, "WARN", "Exception while destroying chain: "},
                      HostFailure{"destroy", true, "WARN", "Exception while destroying chain: "}),
    [](const auto& info) { return std::string(info.param.name) + (info.param.nonStandard ? "NonStandard" : "Std"); });

TEST_F(ChainInterfaceTest, NullTextsAreRefusedAndShownAsNullInTheDebugLine) {
  struct Case {
    const char* id;
    const char* channel;
    const char* manager;
    const char* error;
  };
  const Case cases[] = {{nullptr, "ch", "m", "The chain id must not be null"},
                        {"c", nullptr, "m", "The default channel must not be null"},
                        {"c", "ch", nullptr, "The chain manager name must not be null"}};
  int transportObject = 0;
  for (const Case& c : cases) {
    EXPECT_EQ(create(c.id, &transportObject, c.channel, c.manager), nullptr);
  }
  EXPECT_TRUE(host.calls().empty());
  std::vector<std::string> errors = log.messages("ERROR");
  ASSERT_EQ(errors.size(), 3u);
  for (size_t i = 0; i < 3; ++i) EXPECT_EQ(errors[i], kPrefix + "Exception while creating chain: " + cases[i].error);
  EXPECT_EQ(log.messages("DEBUG")[0].rfind(kPrefix + "Creating chain (null) subscribed to [in]", 0), 0u);
}

TEST_F(ChainInterfaceTest, ChainWithoutPluginLibraryTransportIsDestroyedAgain) {
  host.nextTransport = StandInConnectivityManager::NextTransport::Engine;
  int transportObject = 0;
  EXPECT_EQ(create("engineChain", &transportObject), nullptr);
  std::vector<std::string> calls = host.calls();
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[1].rfind("destroyChain engineChain clean=true reason=The chain's transport is not a plug-in "
                           "library transport checkManaged=false",
                           0),
            0u);
  EXPECT_EQ(host.getChainById("engineChain"), nullptr);
  EXPECT_EQ(log.messages("ERROR"), (std::vector<std::string>{kPrefix + "Exception while creating chain: The chain's "
                                                                        "transport is not a plug-in library transport"}));
}

TEST_F(ChainInterfaceTest, ChainWithoutTransportIsReportedAsDestroyed) {
  host.nextTransport = StandInConnectivityManager::NextTransport::None;
  int transportObject = 0;
  EXPECT_EQ(create("bare", &transportObject), nullptr);
  EXPECT_EQ(log.messages("ERROR"), (std::vector<std::string>{kPrefix + "Exception while creating chain: Trying to use "
                                                                        "chain after destroying"}));
}

TEST_F(ChainInterfaceTest, ChainThatTheHostDestroysLeavesTheTable) {
  void* handle = createKept("hostDestroyed");
  std::shared_ptr<cx::Chain> chain = host.getChainById("hostDestroyed");
  host.destroyChainImpl(chain, true, "by the host", true);
  EXPECT_EQ(chain.use_count(), 1);
  EXPECT_EQ(trw_start_chain(&host, handle), TRW_FAILED);
  EXPECT_EQ(log.messages("WARN"), (std::vector<std::string>{kPrefix + "Exception while starting chain: Unknown chain"}));
  remove_chain_ref(chain);  // no entry names it: nothing happens
  created.clear();
}

TEST_F(ChainInterfaceTest, ListenerBelongsToTheHostOnceRegistered) {
  static std::vector<std::string> events;
  static int deletions;
  events.clear();
  deletions = 0;
  auto deleter = [](trw_plugin_t) -> trw_error_t {
    ++deletions;
    return 0;
  };
  auto created = [](const char* name, trw_plugin_t, const char* channel, bool towardsTransport) -> trw_error_t {
    events.push_back(std::string(name) + " " + channel + (towardsTransport ? " out" : " in"));
    return 0;
  };
  int listener = 0;
  EXPECT_EQ(trw_add_channel_listener("mgr", &host, &listener, "pre.", deleter, created, created), TRW_OK);
  host.announceChannel("pre.one", true);
  EXPECT_EQ(events, std::vector<std::string>{"mgr pre.one out"});
  EXPECT_EQ(deletions, 0);

  // A registration the host refuses: the host lets the listener go, the
  // interface does not a second time.
  host.failListener = true;
  EXPECT_EQ(trw_add_channel_listener("mgr", &host, &listener, "x", deleter, created, created), TRW_FAILED);
  EXPECT_EQ(deletions, 1);
  host.failListener = false;
  EXPECT_EQ(trw_add_channel_listener(nullptr, &host, &listener, "x", deleter, created, created), TRW_FAILED);
  EXPECT_EQ(deletions, 2);
  EXPECT_EQ(log.messages("WARN"),
            (std::vector<std::string>(2, kPrefix + "Exception while adding channel listener: Cannot register the "
                                                   "channel listener")));
}

TEST_F(ChainInterfaceTest, StatusItemsLiveInTheStore) {
  void* item = trw_create_user_status_item(&host, " plugin.state ", "starting");
  ASSERT_NE(item, nullptr);
  EXPECT_EQ(environment.statuses().at("user-plugin.state"), "starting");
  trw_set_user_status_item(item, "running");
  EXPECT_EQ(environment.statuses().at("user-plugin.state"), "running");

  // A name already taken is refused with the store's text.
  EXPECT_EQ(trw_create_user_status_item(&host, "plugin.state", "again"), nullptr);
  // Null texts: refused, never read.
  EXPECT_EQ(trw_create_user_status_item(&host, nullptr, "v"), nullptr);
  EXPECT_EQ(trw_create_user_status_item(&host, "other", nullptr), nullptr);
  trw_set_user_status_item(item, nullptr);
  EXPECT_EQ(environment.statuses().at("user-plugin.state"), "running");

  trw_delete_user_status_item(&host, item);
  EXPECT_EQ(environment.statuses().count("user-plugin.state"), 0u);
  EXPECT_EQ(log.messages("ERROR"),
            (std::vector<std::string>{
                kPrefix + "Exception creating user status item 'plugin.state': Failed to create status item "
                          "'plugin.state' (ensure the key is unique and that this plug-in has not been shutdown "
                          "already)",
                kPrefix + "Exception creating user status item '(null)': A status item needs a name and a value",
                kPrefix + "Exception creating user status item 'other': A status item needs a name and a value"}));
  EXPECT_EQ(log.messages("WARN"),
            (std::vector<std::string>{kPrefix + "Exception setting user status item: A status item's value must not "
                                                "be null"}));
  EXPECT_EQ(log.messages("DEBUG")[2], kPrefix + "creating user status item '(null)'=v");
}

TEST_F(ChainInterfaceTest, StatusMapReachesTheStore) {
  map_t statuses;
  statuses.maybe_insert(std::pair<data_t, data_t>(data_t("a"), data_t("1")));
  EXPECT_EQ(trw_set_user_status_map(&host, statuses.raw()), TRW_OK);
  EXPECT_EQ(environment.statuses().at("user-a"), "1");
  map_t wrongKey;
  wrongKey.maybe_insert(std::pair<data_t, data_t>(data_t(5), data_t("x")));
  EXPECT_EQ(trw_set_user_status_map(&host, wrongKey.raw()), TRW_FAILED);
  std::vector<std::string> warnings = log.messages("WARN");
  ASSERT_EQ(warnings.size(), 1u);
  EXPECT_EQ(warnings[0].rfind(kPrefix + "Exception while setting user status map: ", 0), 0u);
}

TEST_F(ChainInterfaceTest, ReliabilityOnlyBeforeTheChainStarts) {
  // A plug-in made with the legacy constructor has no chain handle: a C
  // caller gets the null-handle code, never an exception.
  EXPECT_EQ(trw_enable_reliability(nullptr, TRW_TOWARDS_HOST), TRW_NULL_HANDLE);
  StandInChain chain("r");
  auto reliable = std::make_shared<StandInReliableHostPlugin>();
  chain.hostPlugin = reliable;
  EXPECT_EQ(trw_enable_reliability(&chain, TRW_TOWARDS_TRANSPORT), TRW_OK);
  EXPECT_EQ(trw_enable_reliability(&chain, TRW_TOWARDS_HOST), TRW_OK);
  EXPECT_EQ(reliable->directions, (std::vector<cx::Direction>{cx::TOWARDS_TRANSPORT, cx::TOWARDS_HOST}));
  chain.startComplete = 1;
  EXPECT_EQ(trw_enable_reliability(&chain, TRW_TOWARDS_HOST), TRW_FAILED);
  chain.startComplete = 0;
  chain.hostPlugin = std::make_shared<StandInHostPlugin>();
  EXPECT_EQ(trw_enable_reliability(&chain, TRW_TOWARDS_HOST), TRW_FAILED);
  chain.hostPlugin.reset();
  EXPECT_EQ(trw_enable_reliability(&chain, TRW_TOWARDS_HOST), TRW_FAILED);
  const std::string p = kPrefix + "Exception while setting reliability: ";
  EXPECT_EQ(log.messages("WARN"),
            (std::vector<std::string>{p + "enableReliability called but the chain has already been started",
                                      p + "This host plug-in does not support reliable messaging",
                                      p + "Trying to use chain after destroying"}));
}

TEST_F(ChainInterfaceTest, HostShuttingDownIsAnsweredThroughTheChain) {
  bool answer = true;
  EXPECT_EQ(trw_is_host_shutting_down(nullptr, &answer), TRW_NULL_HANDLE);
  StandInChain chain("s");
  EXPECT_EQ(trw_is_host_shutting_down(&chain, &answer), TRW_OK);
  EXPECT_FALSE(answer);
  chain.hostShuttingDown = true;
  EXPECT_EQ(trw_is_host_shutting_down(&chain, &answer), TRW_OK);
  EXPECT_TRUE(answer);
  chain.failure = "chain failure";
  answer = false;
  EXPECT_EQ(trw_is_host_shutting_down(&chain, &answer), TRW_FAILED);
  EXPECT_FALSE(answer);
  EXPECT_EQ(trw_is_host_shutting_down(&chain, nullptr), TRW_FAILED);
  EXPECT_EQ(log.messages("WARN"),
            (std::vector<std::string>{kPrefix + "Exception while checking if host is shutting down: chain failure",
                                      kPrefix + "Exception while checking if host is shutting down: No place given "
                                                "for the answer"}));
}

// Run under TSan: chains made, started and destroyed on many threads; one
// handle destroyed by several threads at once succeeds exactly once.
TEST_F(ChainInterfaceTest, ConcurrentChainOperationsKeepTheTableConsistent) {
  constexpr int kThreads = 8;
  constexpr int kRounds = 20;
  static int objects[kThreads][kRounds];
  std::vector<std::thread> threads;
  std::atomic<int> failures{0};
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int r = 0; r < kRounds; ++r) {
        std::string id = "c" + std::to_string(t) + "." + std::to_string(r);
        void* handle = create(id.c_str(), &objects[t][r]);
        if (handle == nullptr || trw_start_chain(&host, handle) != TRW_OK ||
            trw_destroy_chain(&host, handle) != TRW_OK)
          ++failures;
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(failures.load(), 0);

  int shared = 0;
  void* handle = create("shared", &shared);
  std::atomic<int> destroyed{0};
  threads.clear();
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&] {
      if (trw_destroy_chain(&host, handle) == TRW_OK) ++destroyed;
    });
  for (auto& t : threads) t.join();
  EXPECT_EQ(destroyed.load(), 1);
}

// Shutting the interface down cannot be undone in a process, so each of
// these runs in a child process of its own.
class ChainInterfaceShutdownTest : public ChainInterfaceTest {
 protected:
  void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
  template <typename Scenario>
  void inChild(Scenario&& scenario) {
    EXPECT_EXIT(
        {
          scenario();
          int status = ::testing::Test::HasFailure() ? 1 : 0;
          log.release();  // exit skips the fixture's destructor
          std::exit(status);
        },
        ::testing::ExitedWithCode(0), "");
  }
};

TEST_F(ChainInterfaceShutdownTest, ShutdownWhileCreatingDestroysTheNewChain) {
  inChild([this] { shutdownWhileCreating(); });
}

TEST_F(ChainInterfaceShutdownTest, AfterShutdownChainOperationsAreRefused) {
  inChild([this] { refusedAfterShutdown(); });
}

void ChainInterfaceTest::shutdownWhileCreating() {
  int earlierObject = 0;
  ASSERT_NE(create("earlier", &earlierObject), nullptr);
  std::shared_ptr<cx::Chain> earlier = host.getChainById("earlier");
  EXPECT_EQ(earlier.use_count(), 3);  // the host, the table, this test

  host.duringCreate = [] { disable_chain_creation(); };
  int transportObject = 0;
  EXPECT_EQ(create("late", &transportObject), nullptr);
  std::vector<std::string> calls = host.calls();
  ASSERT_EQ(calls.size(), 3u);
  EXPECT_EQ(calls[2].rfind("destroyChain late clean=true reason=Shutting down correaltor checkManaged=false", 0), 0u);
  EXPECT_EQ(log.messages("ERROR"),
            (std::vector<std::string>{kPrefix + "Exception while creating chain: Shutdown has already been called"}));
  // The table let go of every chain.
  EXPECT_EQ(earlier.use_count(), 2);
}

void ChainInterfaceTest::refusedAfterShutdown() {
  disable_chain_creation();
  int object = 0;
  EXPECT_EQ(create("refused", &object), nullptr);
  EXPECT_EQ(trw_start_chain(&host, &object), TRW_FAILED);
  EXPECT_EQ(trw_destroy_chain(&host, &object), TRW_FAILED);

  // The deleter of a refused listener runs after the interface's lock is
  // released, so it may call the interface itself.
  static void* hostHandle;
  static trw_error_t nested;
  hostHandle = &host;
  nested = -1;
  auto deleter = [](trw_plugin_t listener) -> trw_error_t {
    nested = trw_destroy_chain(hostHandle, listener);
    return 0;
  };
  EXPECT_EQ(trw_add_channel_listener("late", &host, &object, "", deleter, nullptr, nullptr), TRW_FAILED);
  EXPECT_EQ(nested, TRW_FAILED);

  // User status still reaches the host.
  void* item = trw_create_user_status_item(&host, "afterShutdown", "yes");
  EXPECT_NE(item, nullptr);
  trw_delete_user_status_item(&host, item);

  EXPECT_TRUE(host.calls().empty());
  const std::string shutdown = ": Shutdown has already been called";
  EXPECT_EQ(log.messages("ERROR"), (std::vector<std::string>{kPrefix + "Exception while creating chain" + shutdown}));
  EXPECT_EQ(log.messages("WARN"), (std::vector<std::string>{kPrefix + "Exception while starting chain" + shutdown,
                                                            kPrefix + "Exception while destroying chain" + shutdown,
                                                            kPrefix + "Exception while adding channel listener" + shutdown,
                                                            kPrefix + "Exception while destroying chain" + shutdown}));
}

}  // namespace
}  // namespace com::veloq::zavuvivivu::testsupport
