#include "connectivity/trw_chain.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <functional>
#include <map>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "PluginLogCapture.h"
#include "connectivity/ChannelLifecycleNotification.h"
#include "connectivity/PluginHostClasses.h"
#include "connectivity/data_t.h"
#include "core/ZavuvivivuImplementation.h"
#include "testsupport/CPluginLibrary.h"
#include "testsupport/RecordingEnvironment.h"
#include "threads/StopDeadline.h"

namespace com::veloq::zavuvivivu::testsupport {
namespace {

namespace cx = com::tarnwell::connectivity10_11_1;
using cx::data_t;
using cx::list_t;
using cx::map_t;

const std::string kPrefix = "Connectivity plug-ins: ";

// The connectivity sections of the host: the test library's managed
// transport "myTransport" with its chain manager "myManager", a codec whose
// start fails, and a definition for chains made by that manager.
std::string hostConfiguration() {
  const std::string lib = pluginLibraryEntry(CPluginLibrary(VQ_TEST_PLUGIN_DIR).path);
  return "chainLinkPlugins:\n"
         "  myTransport: {" + lib + ", class: Managed}\n"
         "  startFails: {" + lib + ", class: StartFails}\n"
         "dynamicChains:\n"
         "  mine: [veloq.eventMap, myTransport]\n"
         "dynamicChainManagers:\n"
         "  myManager: {transport: myTransport}\n";
}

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

// The chain's transport object: the handle the C functions know it by.
void* handleOf(const std::shared_ptr<cx::Chain>& chain) {
  return dynamic_cast<cx::TransportCMarker&>(*chain->transport).pluginObject();
}

class ChainInterfaceTest : public ::testing::Test {
 protected:
  void* create(const char* id, const char* channel = "defaultChannel", const char* manager = "myManager",
               void* hostHandle = nullptr) {
    return trw_create_chain(hostHandle != nullptr ? hostHandle : &host(), id, channel, manager, args.subscribe.raw(),
                            args.definition.raw(), args.substitutions.raw(), nullptr);
  }
  // Destroys what a test left in the chain table, as the host would.
  void TearDown() override {
    for (void* handle : created) trw_destroy_chain(&host(), handle);
  }
  void* createKept(const char* id) {
    void* handle = create(id);
    created.push_back(handle);
    return handle;
  }

  static cx::ConnectivityManager& host() { return ConnectivityHostScope::manager(); }
  static bool noChains() { return host().chainsById.empty(); }
  static std::map<std::string, std::string> statuses() {
    std::map<std::string, std::string> values;
    ZavuvivivuImplementation::userStatusHandler.getStatus(values);
    return values;
  }

  PluginLogCapture log;
  RecordingEnvironment environment;
  ConnectivityHostScope scope{hostConfiguration(), environment};
  CPluginLibrary library{VQ_TEST_PLUGIN_DIR};
  ChainArguments args;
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
  trw_delete_user_status_item(&host(), nullptr);
  trw_set_user_status_item(nullptr, "v");
  EXPECT_TRUE(noChains());
  EXPECT_EQ(log.lines(),
            (std::vector<std::string>{
                "DEBUG " + kPrefix + "Creating chain c subscribed to [in] with definition [veloq.eventMap,myTransport] "
                                     "with substitutions {host:example}",
                "DEBUG " + kPrefix + "creating user status item 's'=v"}));
}

TEST_F(ChainInterfaceTest, ChainIsCreatedStartedAndDestroyedByItsHandle) {
  library.clear();
  void* handle = create("chain1");
  ASSERT_NE(handle, nullptr);
  std::shared_ptr<cx::Chain> chain = host().getChainById("chain1");
  EXPECT_EQ(handleOf(chain), handle) << "the handle is the transport the manager's library made";
  EXPECT_EQ(trw_start_chain(&host(), handle), TRW_OK);
  EXPECT_EQ(chain->startComplete.load(), 1);
  EXPECT_EQ(trw_destroy_chain(&host(), handle), TRW_OK);
  EXPECT_EQ(library.calls(),
            "create-transport myTransport.chain1;setNextTowardsHost myTransport.chain1;start myTransport.chain1;"
            "shutdown myTransport.chain1;destroy myTransport.chain1;");
  EXPECT_TRUE(noChains());
  // Destroying twice: the handle is unknown now.
  EXPECT_EQ(trw_destroy_chain(&host(), handle), TRW_FAILED);
  EXPECT_EQ(trw_start_chain(&host(), handle), TRW_FAILED);
  EXPECT_EQ(log.messages("WARN"), (std::vector<std::string>{kPrefix + "Exception while destroying chain: Unknown chain",
                                                            kPrefix + "Exception while starting chain: Unknown chain"}));
  EXPECT_EQ(chain.use_count(), 1);
}

TEST_F(ChainInterfaceTest, HandlesNeverCreatedAreUnknown) {
  int stranger = 0;
  EXPECT_EQ(trw_start_chain(&host(), &stranger), TRW_FAILED);
  EXPECT_EQ(trw_destroy_chain(&host(), &stranger), TRW_FAILED);
  EXPECT_EQ(trw_start_chain(&host(), nullptr), TRW_FAILED);
  EXPECT_TRUE(noChains());
  EXPECT_EQ(log.messages("WARN").size(), 3u);
}

// The real host whose slots fail as the C functions must survive: with a
// std::exception, or with an int (as no host of ours throws, but code a host
// calls might); whose next chain can get a transport that no plug-in library
// made, or none; and which can run something while it creates a chain.
class FaultyHost : public cx::ConnectivityManager {
 public:
  enum class NextTransport { PluginLibrary, Engine, None };

  FaultyHost(RecordingEnvironment& environment, cx::map_t& configuration)
      : ConnectivityManager(&environment, configuration) {}

  std::shared_ptr<cx::Chain> createChain(const std::string& chainId, std::string managerName,
                                         std::string defaultChannel, const cx::list_t& subscribeChannels,
                                         const cx::list_t& definition, const cx::map_t& substitutions, bool isStatic,
                                         void* transportFactory) override {
    failIf(failCreate);
    auto chain = ConnectivityManager::createChain(chainId, managerName, defaultChannel, subscribeChannels,
                                                  definition, substitutions, isStatic, transportFactory);
    if (nextTransport == NextTransport::Engine) chain->transport = std::make_shared<SilentTransport>();
    if (nextTransport == NextTransport::None) chain->transport.reset();
    if (duringCreate) duringCreate();
    return chain;
  }
  void startChainImpl(const std::shared_ptr<cx::Chain>& chain) override {
    failIf(failStart);
    ConnectivityManager::startChainImpl(chain);
  }
  // The chain goes first, then the failure.
  void destroyChainImpl(const std::shared_ptr<cx::Chain>& chain, bool clean, const char* reason,
                        bool checkManaged) override {
    ConnectivityManager::destroyChainImpl(chain, clean, reason, checkManaged);
    failIf(failDestroy);
  }
  using ConnectivityManager::destroyChainImpl;

  NextTransport nextTransport = NextTransport::PluginLibrary;
  std::string failCreate;
  std::string failStart;
  std::string failDestroy;
  bool throwNonStandard = false;
  std::function<void()> duringCreate;

 private:
  void failIf(const std::string& text) {
    if (text.empty()) return;
    if (throwNonStandard) throw 7;
    throw std::runtime_error(text);
  }
};

// Chains of the test library's echo transport, not managed, on a faulty
// host of their own.
class FaultyHostTest : public ChainInterfaceTest {
 protected:
  FaultyHostTest() {
    args.definition = list_t();
    args.definition.emplace_back("veloq.eventMap");
    args.definition.emplace_back("echo");
  }
  void* createOnFaulty(const char* id) { return create(id, "defaultChannel", "", &faulty); }

  cx::map_t configuration = [] {
    cx::map_t config;
    cx::map_t plugins;
    cx::map_t echo;
    echo[data_t("libraryName")] = data_t(CPluginLibrary::kLibraryName);
    echo[data_t("directory")] = data_t(VQ_TEST_PLUGIN_DIR);
    echo[data_t("class")] = data_t("Echo");
    plugins[data_t("echo")] = data_t(std::move(echo));
    config[data_t("chainLinkPlugins")] = data_t(std::move(plugins));
    return config;
  }();
  FaultyHost faulty{environment, configuration};
};

// Host failures become one log line (": <text>" or ": Unknown exception")
// and the function's failure result.
struct HostFailure {
  const char* name;
  bool nonStandard;
  const char* level;
  const char* expected;
};

class ChainInterfaceFailureTest : public FaultyHostTest, public ::testing::WithParamInterface<HostFailure> {};

TEST_P(ChainInterfaceFailureTest, CreateStartAndDestroyReportTheHostsFailure) {
  const HostFailure& f = GetParam();
  faulty.throwNonStandard = f.nonStandard;
  const std::string what = f.nonStandard ? "Unknown exception" : "boom";
  if (std::string(f.name) == "create") {
    faulty.failCreate = "boom";
    EXPECT_EQ(createOnFaulty("c"), nullptr);
    EXPECT_TRUE(faulty.chainsById.empty());
  } else {
    void* handle = createOnFaulty("c");
    ASSERT_NE(handle, nullptr);
    if (std::string(f.name) == "start") {
      faulty.failStart = "boom";
      EXPECT_EQ(trw_start_chain(&faulty, handle), TRW_FAILED);
      faulty.failStart.clear();
      EXPECT_EQ(trw_destroy_chain(&faulty, handle), TRW_OK);
    } else {
      faulty.failDestroy = "boom";
      EXPECT_EQ(trw_destroy_chain(&faulty, handle), TRW_FAILED);
      // Erased before the host was called, and it stays erased.
      faulty.failDestroy.clear();
      EXPECT_EQ(trw_destroy_chain(&faulty, handle), TRW_FAILED);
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

// The host's own refusals reach the log with its texts.
TEST_F(ChainInterfaceTest, TheRealHostsRefusalsAreReportedWithItsTexts) {
  args.definition = list_t();
  args.definition.emplace_back("veloq.eventMap");
  args.definition.emplace_back("nosuch");
  EXPECT_EQ(create("unknown"), nullptr);
  args.definition = list_t();
  args.definition.emplace_back("veloq.eventMap");
  args.definition.emplace_back("startFails");
  args.definition.emplace_back("myTransport");
  void* handle = createKept("failsToStart");
  ASSERT_NE(handle, nullptr);
  EXPECT_EQ(trw_start_chain(&host(), handle), TRW_FAILED);
  EXPECT_EQ(host().chainsById.count("failsToStart"), 1u) << "its manager still destroys it";
  EXPECT_EQ(log.messages("ERROR"), (std::vector<std::string>{kPrefix + "Exception while creating chain: Unable to "
                                                                       "find plugin: nosuch for the chain: unknown"}));
  const std::vector<std::string> warnings = log.messages("WARN");
  ASSERT_FALSE(warnings.empty());
  EXPECT_EQ(warnings.back().rfind(kPrefix + "Exception while starting chain: ", 0), 0u) << warnings.back();
}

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
  for (const Case& c : cases) {
    EXPECT_EQ(create(c.id, c.channel, c.manager), nullptr);
  }
  EXPECT_TRUE(noChains());
  std::vector<std::string> errors = log.messages("ERROR");
  ASSERT_EQ(errors.size(), 3u);
  for (size_t i = 0; i < 3; ++i) EXPECT_EQ(errors[i], kPrefix + "Exception while creating chain: " + cases[i].error);
  EXPECT_EQ(log.messages("DEBUG")[0].rfind(kPrefix + "Creating chain (null) subscribed to [in]", 0), 0u);
}

TEST_F(FaultyHostTest, ChainWithoutPluginLibraryTransportIsDestroyedAgain) {
  faulty.nextTransport = FaultyHost::NextTransport::Engine;
  EXPECT_EQ(createOnFaulty("engineChain"), nullptr);
  EXPECT_TRUE(faulty.chainsById.empty()) << "the host destroyed it again";
  EXPECT_EQ(log.messages("ERROR"), (std::vector<std::string>{kPrefix + "Exception while creating chain: The chain's "
                                                                        "transport is not a plug-in library transport"}));
}

TEST_F(FaultyHostTest, ChainWithoutTransportIsReportedAsDestroyed) {
  faulty.nextTransport = FaultyHost::NextTransport::None;
  EXPECT_EQ(createOnFaulty("bare"), nullptr);
  EXPECT_EQ(log.messages("ERROR"), (std::vector<std::string>{kPrefix + "Exception while creating chain: Trying to use "
                                                                        "chain after destroying"}));
}

TEST_F(ChainInterfaceTest, ChainThatTheHostDestroysLeavesTheTable) {
  void* handle = createKept("hostDestroyed");
  std::shared_ptr<cx::Chain> chain = host().getChainById("hostDestroyed");
  host().destroyChainImpl(chain, true, "by the host", false);
  EXPECT_EQ(chain.use_count(), 1);
  EXPECT_EQ(trw_start_chain(&host(), handle), TRW_FAILED);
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
  EXPECT_EQ(trw_add_channel_listener("mgr", &host(), &listener, "pre.", deleter, created, created), TRW_OK);
  ::ChannelLifecycleNotifier::created("pre.one", ::ChannelLifecycleNotifier::TRANSPORTWARDS);
  ::ChannelLifecycleNotifier::created("other", ::ChannelLifecycleNotifier::TRANSPORTWARDS);
  EXPECT_EQ(events, std::vector<std::string>{"mgr pre.one out"});
  EXPECT_EQ(deletions, 0);

  // Registrations the host refuses: the host lets the listener go, the
  // interface does not a second time.
  EXPECT_EQ(trw_add_channel_listener("mgr", &host(), &listener, nullptr, deleter, created, created), TRW_FAILED);
  EXPECT_EQ(deletions, 1);
  EXPECT_EQ(trw_add_channel_listener(nullptr, &host(), &listener, "x", deleter, created, created), TRW_FAILED);
  EXPECT_EQ(deletions, 2);
  EXPECT_EQ(log.messages("WARN"),
            (std::vector<std::string>(2, kPrefix + "Exception while adding channel listener: A channel listener needs "
                                                   "an owner name and a channel prefix")));
}

TEST_F(ChainInterfaceTest, StatusItemsLiveInTheStore) {
  void* item = trw_create_user_status_item(&host(), " plugin.state ", "starting");
  ASSERT_NE(item, nullptr);
  EXPECT_EQ(statuses().at("user-plugin.state"), "starting");
  trw_set_user_status_item(item, "running");
  EXPECT_EQ(statuses().at("user-plugin.state"), "running");

  // A name already taken is refused with the store's text.
  EXPECT_EQ(trw_create_user_status_item(&host(), "plugin.state", "again"), nullptr);
  // Null texts: refused, never read.
  EXPECT_EQ(trw_create_user_status_item(&host(), nullptr, "v"), nullptr);
  EXPECT_EQ(trw_create_user_status_item(&host(), "other", nullptr), nullptr);
  trw_set_user_status_item(item, nullptr);
  EXPECT_EQ(statuses().at("user-plugin.state"), "running");

  trw_delete_user_status_item(&host(), item);
  EXPECT_EQ(statuses().count("user-plugin.state"), 0u);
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
  map_t statusMap;
  statusMap.maybe_insert(std::pair<data_t, data_t>(data_t("a"), data_t("1")));
  EXPECT_EQ(trw_set_user_status_map(&host(), statusMap.raw()), TRW_OK);
  EXPECT_EQ(statuses().at("user-a"), "1");
  map_t wrongKey;
  wrongKey.maybe_insert(std::pair<data_t, data_t>(data_t(5), data_t("x")));
  EXPECT_EQ(trw_set_user_status_map(&host(), wrongKey.raw()), TRW_FAILED);
  std::vector<std::string> warnings = log.messages("WARN");
  ASSERT_EQ(warnings.size(), 1u);
  EXPECT_EQ(warnings[0].rfind(kPrefix + "Exception while setting user status map: ", 0), 0u);
  // An empty value removes what a map made, and only that.
  void* item = trw_create_user_status_item(&host(), "plugin.kept", "up");
  map_t removal;
  removal.maybe_insert(std::pair<data_t, data_t>(data_t("a"), data_t("")));
  removal.maybe_insert(std::pair<data_t, data_t>(data_t("plugin.kept"), data_t("")));
  removal.maybe_insert(std::pair<data_t, data_t>(data_t("never"), data_t("")));
  EXPECT_EQ(trw_set_user_status_map(&host(), removal.raw()), TRW_OK);
  EXPECT_EQ(statuses().count("user-a"), 0u);
  EXPECT_EQ(statuses().count("user-never"), 0u);
  EXPECT_EQ(statuses().at("user-plugin.kept"), "up");
  trw_delete_user_status_item(&host(), item);
}

TEST_F(ChainInterfaceTest, ReliabilityOnlyBeforeTheChainStarts) {
  // A plug-in made with the legacy constructor has no chain handle: a C
  // caller gets the null-handle code, never an exception.
  EXPECT_EQ(trw_enable_reliability(nullptr, TRW_TOWARDS_HOST), TRW_NULL_HANDLE);
  TestChain chain;
  auto reliable = cx::HostPluginBase::createHostPlugin("veloq.eventMap", "r", map_t());
  chain.hostPlugin = reliable;
  EXPECT_EQ(trw_enable_reliability(&chain, TRW_TOWARDS_TRANSPORT), TRW_OK);
  EXPECT_TRUE(reliable->reliableTowardsTransport);
  EXPECT_FALSE(reliable->reliableTowardsHost);
  EXPECT_EQ(trw_enable_reliability(&chain, TRW_TOWARDS_HOST), TRW_OK);
  EXPECT_TRUE(reliable->reliableTowardsHost);
  chain.startComplete = 1;
  EXPECT_EQ(trw_enable_reliability(&chain, TRW_TOWARDS_HOST), TRW_FAILED);
  chain.startComplete = 0;
  chain.hostPlugin = cx::HostPluginBase::createHostPlugin("veloq.eventString", "r", map_t());
  EXPECT_EQ(trw_enable_reliability(&chain, TRW_TOWARDS_HOST), TRW_FAILED);
  chain.hostPlugin.reset();
  EXPECT_EQ(trw_enable_reliability(&chain, TRW_TOWARDS_HOST), TRW_FAILED);
  const std::string p = kPrefix + "Exception while setting reliability: ";
  EXPECT_EQ(log.messages("WARN"),
            (std::vector<std::string>{p + "enableReliability called but the chain has already been started",
                                      p + "This host plug-in does not support reliable messaging",
                                      p + "Trying to use chain after destroying"}));
}

// A chain whose question fails, as a chain of another host's making might.
class FailingChain : public TestChain {
 public:
  bool isHostShuttingDown() override {
    if (!failure.empty()) throw std::runtime_error(failure);
    return cx::Chain::isHostShuttingDown();
  }
  std::string failure;
};

TEST_F(ChainInterfaceTest, HostShuttingDownIsAnsweredThroughTheChain) {
  bool answer = true;
  EXPECT_EQ(trw_is_host_shutting_down(nullptr, &answer), TRW_NULL_HANDLE);
  FailingChain chain;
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

// A host's stop time-out as a table of answers: what it has left, or a
// failure.
class AnsweringDeadline final : public com::veloq::StopDeadline {
 public:
  int64_t millisLeft() const override {
    if (!failure.empty()) throw std::runtime_error(failure);
    return left;
  }
  int64_t left = -1;
  std::string failure;
};

// What is left of the host's stop is what its registered deadline says;
// without one, or when it fails (logged), no stop counts down.
TEST_F(ChainInterfaceTest, TheStopsTimeLeftIsWhatTheHostsDeadlineSays) {
  EXPECT_EQ(trw_host_stop_millis_left(), -1);
  AnsweringDeadline deadline;
  com::veloq::StopDeadline* const engines = com::veloq::StopDeadline::registered();
  com::veloq::StopDeadline::registerDeadline(&deadline);
  for (const int64_t left : {int64_t{-1}, int64_t{0}, int64_t{4500}}) {
    deadline.left = left;
    EXPECT_EQ(trw_host_stop_millis_left(), left);
  }
  deadline.failure = "no clock";
  EXPECT_EQ(trw_host_stop_millis_left(), -1);
  com::veloq::StopDeadline::registerDeadline(engines);
  EXPECT_EQ(trw_host_stop_millis_left(), -1);
  EXPECT_EQ(log.messages("WARN"),
            (std::vector<std::string>{kPrefix + "Exception while reading the stop's time-out: no clock"}));
}

// Run under TSan: chains made, started and destroyed on many threads; one
// handle destroyed by several threads at once succeeds exactly once.
TEST_F(ChainInterfaceTest, ConcurrentChainOperationsKeepTheTableConsistent) {
  constexpr int kThreads = 8;
  constexpr int kRounds = 20;
  std::vector<std::thread> threads;
  std::atomic<int> failures{0};
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int r = 0; r < kRounds; ++r) {
        std::string id = "c" + std::to_string(t) + "." + std::to_string(r);
        void* handle = create(id.c_str());
        if (handle == nullptr || trw_start_chain(&host(), handle) != TRW_OK ||
            trw_destroy_chain(&host(), handle) != TRW_OK)
          ++failures;
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(failures.load(), 0);
  EXPECT_TRUE(noChains());

  void* handle = create("shared");
  std::atomic<int> destroyed{0};
  threads.clear();
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&] {
      if (trw_destroy_chain(&host(), handle) == TRW_OK) ++destroyed;
    });
  for (auto& t : threads) t.join();
  EXPECT_EQ(destroyed.load(), 1);
}

// Shutting the interface down cannot be undone in a process, so each of
// these runs in a child process of its own.
class ChainInterfaceShutdownTest : public FaultyHostTest {
 protected:
  void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
  void shutdownWhileCreating();
  void refusedAfterShutdown();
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

void ChainInterfaceShutdownTest::shutdownWhileCreating() {
  ASSERT_NE(createOnFaulty("earlier"), nullptr);
  std::shared_ptr<cx::Chain> earlier = faulty.getChainById("earlier");
  EXPECT_EQ(earlier.use_count(), 3);  // the host, the table, this test

  faulty.duringCreate = [] { disable_chain_creation(); };
  EXPECT_EQ(createOnFaulty("late"), nullptr);
  EXPECT_EQ(faulty.chainsById.count("late"), 0u) << "the new chain was destroyed again";
  EXPECT_EQ(log.messages("ERROR"),
            (std::vector<std::string>{kPrefix + "Exception while creating chain: Shutdown has already been called"}));
  // The table let go of every chain.
  EXPECT_EQ(earlier.use_count(), 2);
}

void ChainInterfaceShutdownTest::refusedAfterShutdown() {
  disable_chain_creation();
  int object = 0;
  EXPECT_EQ(create("refused"), nullptr);
  EXPECT_EQ(trw_start_chain(&host(), &object), TRW_FAILED);
  EXPECT_EQ(trw_destroy_chain(&host(), &object), TRW_FAILED);

  // The deleter of a refused listener runs after the interface's lock is
  // released, so it may call the interface itself.
  static void* hostHandle;
  static trw_error_t nested;
  hostHandle = &host();
  nested = -1;
  auto deleter = [](trw_plugin_t listener) -> trw_error_t {
    nested = trw_destroy_chain(hostHandle, listener);
    return 0;
  };
  EXPECT_EQ(trw_add_channel_listener("late", &host(), &object, "", deleter, nullptr, nullptr), TRW_FAILED);
  EXPECT_EQ(nested, TRW_FAILED);

  // User status still reaches the host.
  void* item = trw_create_user_status_item(&host(), "afterShutdown", "yes");
  EXPECT_NE(item, nullptr);
  trw_delete_user_status_item(&host(), item);

  EXPECT_TRUE(noChains());
  const std::string shutdown = ": Shutdown has already been called";
  EXPECT_EQ(log.messages("ERROR"), (std::vector<std::string>{kPrefix + "Exception while creating chain" + shutdown}));
  EXPECT_EQ(log.messages("WARN"), (std::vector<std::string>{kPrefix + "Exception while starting chain" + shutdown,
                                                            kPrefix + "Exception while destroying chain" + shutdown,
                                                            kPrefix + "Exception while adding channel listener" + shutdown,
                                                            kPrefix + "Exception while destroying chain" + shutdown}));
}

}  // namespace
}  // namespace com::veloq::zavuvivivu::testsupport

namespace {

// A host that follows no events (none registered, as in a process without
// the engine): a span's notice comes at its end, once, and a begin ends the
// span still open.
TEST(TakenNoticeWithoutAHost, ASpansNoticeComesAtItsEndAndABeginEndsTheOpenSpan) {
  std::vector<int> noticed;
  auto notice = [](void* context) {
    auto* slot = static_cast<std::pair<std::vector<int>*, int>*>(context);
    slot->first->push_back(slot->second);
  };
  std::pair<std::vector<int>*, int> first{&noticed, 1};
  std::pair<std::vector<int>*, int> second{&noticed, 2};
  trw_begin_taken_notice(notice, &first);
  EXPECT_TRUE(noticed.empty());
  trw_begin_taken_notice(notice, &second);
  EXPECT_EQ(noticed, std::vector<int>{1});
  trw_end_taken_notice();
  EXPECT_EQ(noticed, (std::vector<int>{1, 2}));
  // Without a span, nothing to end.
  trw_end_taken_notice();
  EXPECT_EQ(noticed, (std::vector<int>{1, 2}));
}

// What a plug-in learns of the stop's time-out: what the registered host
// says, and -1 (no stop counting down) without one, as in a process
// without the engine.

}  // namespace
