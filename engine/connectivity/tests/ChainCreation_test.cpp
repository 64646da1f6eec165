// Chains made, found and destroyed by a connectivity manager built from a
// configuration of the test plug-in library's classes, connected to a
// started engine.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "config/ConfigLogger.h"
#include "config/YAMLParser.h"
#include "connectivity/Chain.h"
#include "connectivity/ChainManagers.h"
#include "connectivity/ChannelLifecycleNotification.h"
#include "connectivity/TransportC.h"
#include "connectivity/get.h"
#include "connectivity/trw_chain.h"
#include "core/ZavuvivivuImplementation.h"
#include "testsupport/CPluginLibrary.h"
#include "testsupport/InjectionFixture.h"
#include "testsupport/LogLineRecorder.h"

namespace com::veloq::zavuvivivu {
namespace {

namespace cx = com::tarnwell::connectivity10_11_1;
using com::veloq::logging::LoggingService;

cx::data_t yaml(const std::string& text) {
  ConfigLogger logger(nullptr);
  return YAMLParser::parseString(text, logger);
}

// The text must be a YAML list at top level: "[a, b]" gives two entries and "[]" gives an empty
// list. The list is moved out of the local parse result, which is dropped on return.
cx::list_t yamlList(const std::string& text) {
  cx::data_t parsed = yaml(text);
  return std::move(cx::get<cx::list_t&>(parsed));
}

// The failure text of body, or "" when it succeeds.
template <typename Body>
std::string failureOf(Body body) {
  // Only std::exception and its subclasses are turned into text; anything else thrown goes on to
  // the test framework. Comparing the result with "" therefore asserts that body ran to its end
  // without throwing.
  try {
    body();
  } catch (const std::exception& e) {
    return e.what();
  }
  return "";
}

// Remembers the channels the notifier reports and may make a chain for one.
class ProbeListener : public ::ChannelLifecycleListener {
 public:
  void channelCreated(const std::string& channel, Direction direction) override {
    // The report is stored before the callback runs, so it is kept even when the callback throws.
    // A typical entry reads "probe.c transportwards".
    reports.push_back(channel + (direction == TRANSPORTWARDS ? " transportwards" : " hostwards"));
    if (onCreated) onCreated(channel);
  }
  void channelDestroyed(const std::string&, Direction) override {}

  std::vector<std::string> reports;
  std::function<void(const std::string&)> onCreated;
};

// Gives each test a connectivity manager of its own, built from one shared configuration. Most
// tests drive the manager directly and look into its public maps, and TearDown destroys whatever
// chains a test has left, so a test needs no clean-up of its own.
class ChainCreationTest : public testsupport::InjectionFixture {
 protected:
  // The framework calls this once for each suite, so every fixture derived from this one, being a
  // suite of its own, goes through it again.
  static void SetUpTestSuite() {
    InjectionFixture::SetUpTestSuite();
    connectMessaging();
  }

  void SetUp() override {
    InjectionFixture::SetUp();
    // Empties the log so that the counts made by logged() start from zero in each test.
    recorder().clear();
    // This is an unfinished YAML map: each entry below adds a class name and the closing brace, as
    // in {libraryName: vqtestplugins, directory: "...", class: Echo}.
    const std::string library =
        std::string("{libraryName: vqtestplugins, directory: \"") + VQ_TEST_PLUGIN_DIR + "\", class: ";
    // noClass, listClass and nullCodec are broken on purpose and do no harm until a chain names
    // them, which is why one configuration can serve all the tests. The text of extraConfig()
    // comes last, at the left margin, so an override must begin with a top-level key and end its
    // lines itself.
    cx::data_t config = yaml("chainLinkPlugins:\n"
                             "  c1: " + library + "PassThrough}\n"
                             "  c2: " + library + "PassThrough}\n"
                             "  t: " + library + "Echo}\n"
                             "  nullCodec: " + library + "CreateNull}\n"
                             "  noClass: {libraryName: vqtestplugins}\n"
                             "  listClass: {libraryName: vqtestplugins, class: [a, b]}\n"
                             "  managed: " + library + "Echo}\n"
                             "  owner: " + library + "Managed}\n"
                             "dynamicChains:\n"
                             "  echo: [veloq.eventString, c1, t]\n"
                             "  owned: [veloq.eventString, managed]\n"
                             "dynamicChainManagers:\n"
                             "  om: {transport: owner}\n" + extraConfig());
    manager_ = std::make_unique<cx::ConnectivityManager>(engine().getEnvironment(), cx::get<cx::map_t&>(config));
    // No manager in the configuration claims the definition "owned", so it is marked as managed by
    // hand. Creating a chain from that definition by name is then refused.
    manager_->managedChainNames.insert("owned");
    manager_->createManagers();
  }

  // More configuration sections, for a fixture of its own.
  virtual std::string extraConfig() { return ""; }

  void TearDown() override {
    std::vector<std::shared_ptr<cx::Chain>> left;
    // destroyChainImpl removes the chain from chainsById, so destroying inside a loop over that
    // map would invalidate the iterator. The copied pointers also keep each chain alive until its
    // turn has come.
    for (const auto& [id, chain] : manager_->chainsById) left.push_back(chain);
    // The final false is what lets chains with a managed transport go too; with true the manager
    // refuses to destroy them.
    for (const auto& chain : left) manager_->destroyChainImpl(chain, true, "test over", false);
    // The manager was built on the engine's environment, so it goes before the base class takes
    // its own things down.
    manager_.reset();
    InjectionFixture::TearDown();
  }

  // A dynamic chain of definition (YAML) subscribed to channels (YAML list).
  std::shared_ptr<cx::Chain> create(const std::string& id, const std::string& definition,
                                    const std::string& channels = "[]", const std::string& defaultChannel = "") {
    // The arguments are the id, the chain manager's name (empty for none), the imposed default
    // channel, the subscriptions, the definition, the substitutions, whether the chain is static,
    // and the factory handed to a chain manager's transport. Tests that need a manager, a static
    // chain or a factory call createChain themselves.
    return manager_->createChain(id, "", defaultChannel, yamlList(channels), yamlList(definition), cx::map_t(), false,
                                 nullptr);
  }

  // Counts the recorded lines that contain text anywhere, whatever their level. A text that is the
  // beginning of a longer message therefore counts that message too.
  static size_t logged(const std::string& text) {
    auto lines = recorder().lines();
    return std::count_if(lines.begin(), lines.end(),
                         [&](const std::string& line) { return line.find(text) != std::string::npos; });
  }

  std::unique_ptr<cx::ConnectivityManager> manager_;
};

TEST_F(ChainCreationTest, ADefinitionBecomesHostCodecsBehindInterstitialsAndTheTransport) {
  auto chain = create("shape", "[veloq.eventString, c1, c2, t]");
  std::vector<std::string> names;
  for (const auto& codec : chain->codecs) names.push_back(codec->name);
  // An interstitial stands before, between and after the configured codecs, so n codecs give 2n +
  // 1 entries: c1 and c2 make five. The host plug-in and the transport are not in this list; they
  // have fields of their own.
  EXPECT_EQ(names, (std::vector<std::string>{"veloq.interstitial", "c1", "veloq.interstitial", "c2",
                                             "veloq.interstitial"}));
  EXPECT_EQ(chain->transport->name, "t");
  EXPECT_NE(dynamic_cast<cx::TransportC*>(chain->transport.get()), nullptr);
  EXPECT_EQ(manager_->getChainById("shape"), chain);
}

TEST_F(ChainCreationTest, ADuplicateIdIsRefusedUntilTheFirstChainIsDestroyed) {
  auto first = create("x", "[veloq.eventString, t]");
  EXPECT_EQ(failureOf([&] { create("x", "[veloq.eventString, t]"); }),
            "Cannot create a chain instance with duplicate id \"x\"");
  // The refused second creation must leave the first chain registered under the id.
  EXPECT_EQ(manager_->getChainById("x"), first);
  manager_->destroyChainImpl(first, true, "done", true);
  EXPECT_EQ(logged("Connectivity chain shutdown completed; reason: done"), 1u);
  EXPECT_EQ(failureOf([&] { manager_->getChainById("x"); }),
            "Connectivity chain instance with id \"x\" does not exist");
  // first is still held here, so the new chain cannot have been allocated at the same address and
  // the comparison really tells the two apart.
  EXPECT_NE(create("x", "[veloq.eventString, t]"), first);
}

// One definition that cannot be built, whether it is created as a static chain, and the exact
// failure text expected.
struct FailedCreation {
  const char* definition;
  bool isStatic;
  const char* failure;
};

class ChainCreationFailureTest : public ChainCreationTest, public ::testing::WithParamInterface<FailedCreation> {};

// A creation that fails halfway has to take back all it has registered. The chain asks for the
// channel "in", so that there could be a channel entry to leave behind, and the three containers
// are then checked to be empty.
TEST_P(ChainCreationFailureTest, LeavesNoIdAndNoChannelBehind) {
  const auto& c = GetParam();
  EXPECT_EQ(failureOf([&] {
              manager_->createChain("f", "", "", yamlList("[in]"), yamlList(c.definition), cx::map_t(), c.isStatic,
                                    nullptr);
            }),
            c.failure);
  EXPECT_TRUE(manager_->chainIdsInUse.empty());
  EXPECT_TRUE(manager_->chainsById.empty());
  EXPECT_TRUE(manager_->channelToChainIds.empty());
  // Using the same id again shows from the outside that it was released.
  EXPECT_EQ(create("f", "[veloq.eventString, t]")->id, "f");
}

// nullCodec and noClass each appear twice because the static flag alone changes the text: a
// dynamic chain passes on the plug-in's own failure, while a static chain reports the general
// start-up failure.
INSTANTIATE_TEST_SUITE_P(
    Cases, ChainCreationFailureTest,
    ::testing::Values(
        FailedCreation{"[veloq.eventString, nosuch]", false, "Unable to find plugin: nosuch for the chain: f"},
        FailedCreation{"[veloq.eventString, nullCodec, t]", false,
                       "Creating new plugin (nullCodec.f) from CreateNull failed"},
        FailedCreation{"[veloq.eventString, nullCodec, t]", true, "Connectivity plug-ins startup failure"},
        FailedCreation{"[veloq.eventString, noClass]", false, "Class field not declared for the plugin: noClass"},
        FailedCreation{"[veloq.eventString, noClass]", true, "Connectivity plug-ins startup failure"}));

TEST_F(ChainCreationTest, APluginFailureIsLoggedAtWarnForADynamicChainAndAtErrorForAStaticOne) {
  for (bool isStatic : {false, true}) {
    recorder().clear();
    // The failure text is dropped on purpose, since this test looks only at the log. failureOf
    // serves here to keep the exception from ending the loop.
    failureOf([&] {
      manager_->createChain("w", "", "", yamlList("[]"), yamlList("[veloq.eventString, noClass]"), cx::map_t(),
                            isStatic, nullptr);
    });
    // Static chains are expected at ERROR and dynamic ones at WARN. Requiring exactly one line
    // also shows that the failure is not logged twice at that level.
    auto lines = recorder().linesAt(isStatic ? LoggingService::ERROR : LoggingService::WARN);
    ASSERT_EQ(lines.size(), 1u) << isStatic;
    EXPECT_NE(lines[0].find("Exception while creating plugin noClass: Class field not declared for the plugin: noClass"),
              std::string::npos);
  }
}

// "not declared" is the text for a class of the wrong kind too: the line
// before it says what the field holds.
TEST_F(ChainCreationTest, AClassFieldOfAnotherKindIsNamedBeforeTheFailure) {
  EXPECT_EQ(failureOf([&] { create("l", "[veloq.eventString, listClass]"); }),
            "Class field not declared for the plugin: listClass");
  const auto lines = recorder().lines();
  const auto cause = std::find(lines.begin(), lines.end(), "The class field of the plugin listClass is a list, not a string");
  ASSERT_NE(cause, lines.end()) << recorder().text();
  // The search starts at cause and not at the beginning, so it succeeds only if the failure is
  // logged after the line that explains it.
  const auto failure = std::find_if(cause, lines.end(), [](const std::string& line) {
    return line.find("Exception while creating plugin listClass: Class field not declared") != std::string::npos;
  });
  EXPECT_NE(failure, lines.end()) << recorder().text();
  recorder().clear();
  failureOf([&] { create("n", "[veloq.eventString, noClass]"); });
  EXPECT_EQ(logged("The class field"), 0u) << "a missing field needs no line of its own";
}

TEST_F(ChainCreationTest, TheCreatorsChannelsReplaceTheConfiguredOnesOfADynamicChain) {
  // create passes "[]" as the creator's channels. Even this empty list replaces the configured [a,
  // b], so the chain ends up with no subscriptions and the log says that they were overridden.
  auto chain = create("sub", "[{veloq.eventString: {subscribeChannels: [a, b]}}, t]");
  EXPECT_EQ(logged("\"subscribeChannels\" specified in chain configuration but overridden during creation"), 1u);
  EXPECT_TRUE(chain->hostPlugin->subscribeChannels.empty());
  // The same definition created as a static chain keeps its configured channels, although the list
  // passed in is just as empty.
  auto kept = manager_->createChain("kept", "", "", yamlList("[]"),
                                    yamlList("[{veloq.eventString: {subscribeChannels: [a, b]}}, t]"), cx::map_t(),
                                    true, nullptr);
  EXPECT_EQ(kept->hostPlugin->subscribeChannels, (std::vector<std::string>{"a", "b"}));
}

TEST_F(ChainCreationTest, AnImposedDefaultChannelRefusesAConfiguredOne) {
  EXPECT_EQ(failureOf([&] { create("dc", "[{veloq.eventString: {defaultChannel: mine}}, t]", "[]", "theirs"); }),
            "Cannot specify \"defaultChannel\" in \"dc\" as the transport overrides it");
  // The refused attempt has to free the id "dc", or this creation would fail as a duplicate. With
  // no default channel imposed, the configured one is accepted.
  EXPECT_EQ(create("dc", "[{veloq.eventString: {defaultChannel: mine}}, t]")->hostPlugin->defaultChannel, "mine");
  EXPECT_EQ(create("dc2", "[veloq.eventString, t]", "[]", "theirs")->hostPlugin->defaultChannel, "theirs");
}

TEST_F(ChainCreationTest, DefinitionsAreFoundByNameUnlessAChainManagerOwnsThem) {
  auto chain = manager_->createChainWithDefinitionName("byName", yamlList("[]"), "echo", cx::map_t(), "");
  // The definition "echo" has the single codec c1, which with an interstitial on either side makes
  // three.
  EXPECT_EQ(chain->codecs.size(), 3u);
  EXPECT_EQ(failureOf([&] {
              manager_->createChainWithDefinitionName("n", yamlList("[]"), "nosuch", cx::map_t(), "");
            }),
            "Unknown dynamicChain nosuch");
  EXPECT_EQ(failureOf([&] {
              manager_->createChainWithDefinitionName("n", yamlList("[]"), "owned", cx::map_t(), "");
            }),
            "Cannot create an instance of a managed chain from ROZ");
}

TEST_F(ChainCreationTest, AManagedTransportIsMadeAndDestroyedOnlyThroughItsManager) {
  // "managed" belongs to no chain manager in the configuration, so the test switches its status by
  // hand. With the name in the set creation is refused; it is cleared to let the chain be made,
  // then put back so that the existing chain counts as managed when it is destroyed.
  manager_->managedTransportNames.insert("managed");
  EXPECT_EQ(failureOf([&] { create("m", "[veloq.eventString, managed]"); }),
            "Instances of this transport can only be created by its chain manager: managed");
  manager_->managedTransportNames.clear();
  auto chain = create("m", "[veloq.eventString, managed]");
  manager_->managedTransportNames.insert("managed");
  // The last argument tells the two callers apart: true is refused for a managed transport, while
  // the same call with false below succeeds.
  EXPECT_EQ(failureOf([&] { manager_->destroyChainImpl(chain, true, "by ROZ", true); }),
            "Only the associated chain manager is allowed to destroy instances of a managed transport");
  // A refused destruction must leave the chain registered and findable.
  EXPECT_EQ(manager_->getChainById("m"), chain);
  manager_->destroyChainImpl(chain, true, "by its manager", false);
  EXPECT_TRUE(manager_->chainsById.empty());
}

TEST_F(ChainCreationTest, AChainManagerMakesItsTransportThroughItsLibrary) {
  testsupport::CPluginLibrary library(VQ_TEST_PLUGIN_DIR);
  // Drops what the library recorded while the fixture built its managers, so that the exact
  // comparison below sees the calls of this creation alone.
  library.clear();
  char factory[] = "F";
  auto chain = manager_->createChain("mc", "om", "in", yamlList("[x]"), yamlList("[veloq.eventString, owner]"),
                                     cx::map_t(), false, factory);
  // The transport is created first, then receives the factory, and only then is linked to its
  // neighbour. No start call appears, because creating a chain does not start it.
  EXPECT_EQ(library.calls(), "create-transport owner.mc;factory F;setNextTowardsHost owner.mc;");
  auto* transport = dynamic_cast<cx::TransportC*>(chain->transport.get());
  ASSERT_NE(transport, nullptr);
  EXPECT_NE(transport->pluginObject(), nullptr);
  // The library can lead from its plug-in object back to the very chain that was returned.
  EXPECT_EQ(library.chainOf(transport->pluginObject()), chain.get());
  EXPECT_EQ(cx::CPluginBase::dllMap.at("owner").first, 1u) << "the transport holds a library use of its own";
  // The test's own reference must go first. Otherwise the chain and its transport would outlive
  // destroyChainImpl and the use count of "owner" would still stand when it is checked. The raw
  // pointer transport must not be used after the destruction.
  chain.reset();
  manager_->destroyChainImpl(manager_->getChainById("mc"), true, "by its manager", false);
  EXPECT_EQ(cx::CPluginBase::dllMap.count("owner"), 0u);
  EXPECT_EQ(cx::CPluginBase::dllMap.count("om"), 1u) << "the manager keeps its own";
}

// The start-up check of the dynamic chain definitions: the host plug-in
// configured and each C/C++ codec made once with its configuration and
// dropped; transports, Java codecs and entries holding tags are left to the
// chain's creation. The first refusal is named with its chain and plug-in.
TEST_F(ChainCreationTest, TheStartUpCheckMakesEachCodecOnceAndNamesTheFirstRefusal) {
  testsupport::CPluginLibrary library(VQ_TEST_PLUGIN_DIR);
  const std::string entry =
      std::string("{libraryName: vqtestplugins, directory: \"") + VQ_TEST_PLUGIN_DIR + "\", class: ";
  struct Case {
    const char* chains;
    const char* calls;
    const char* failure;
  };
  // In the first case c2 holds a tag and t is a transport, so only c1 is made, shut down and
  // destroyed. A host plug-in that is refused stops the check before any codec, hence the empty
  // call lists. In the last case c1 has already been made and dropped when nullCodec fails.
  const Case cases[] = {
      {"d: [veloq.eventString, c1, {c2: {k: \"@{tag}\"}}, t]", "create c1.d;shutdown c1.d;destroy c1.d;", ""},
      {"d: [veloq.eventString, j, t]", "", ""},
      {"d: [{veloq.eventString: {defaultChanel: x}}, c1, t]", "",
       "Configuration error: dynamic chain d, plug-in veloq.eventString: Invalid configuration for host plug-in: "
       "unrecognized configuration property 'defaultChanel' in chain d; did you mean defaultChannel?"},
      // Every slip at once.
      {"d: [{veloq.eventString: {defaultChanel: x, encodng: y}}, c1, t]", "",
       "Configuration error: dynamic chain d, plug-in veloq.eventString: Invalid configuration for host plug-in: "
       "unrecognized configuration property 'encodng' in chain d; unrecognized configuration property "
       "'defaultChanel' in chain d; did you mean defaultChannel?"},
      {"d: [veloq.eventString, c1, nullCodec, t]", "create c1.d;shutdown c1.d;destroy c1.d;create-null ?;",
       "Configuration error: dynamic chain d, plug-in nullCodec: Creating new plugin (nullCodec.d) from CreateNull "
       "failed"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.chains);
    cx::data_t config = yaml("chainLinkPlugins:\n"
                             "  c1: " + entry + "PassThrough}\n"
                             "  c2: " + entry + "PassThrough}\n"
                             "  nullCodec: " + entry + "CreateNull}\n"
                             "  t: " + entry + "Echo}\n"
                             "  j: {class: com.example.J}\n"
                             "dynamicChains: {" + c.chains + "}\n");
    // Each case has a manager of its own, because the definitions to check are part of the
    // configuration it is built from.
    cx::ConnectivityManager checked(engine().getEnvironment(), cx::get<cx::map_t&>(config));
    // Cleared after the manager is built, so that only calls made by the check itself are
    // compared.
    library.clear();
    EXPECT_EQ(failureOf([&] { checked.checkDynamicChains(); }), c.failure);
    EXPECT_EQ(library.calls(), c.calls);
    // The check makes codecs for a trial but must not register a chain.
    EXPECT_TRUE(checked.chainsById.empty());
  }
}

TEST_F(ChainCreationTest, AManagedChainNeedsItsOwnManager) {
  // The manager om is known, but its transport is owner while the definition below names t, so the
  // second case fails on the mismatch.
  const std::pair<const char*, const char*> cases[] = {
      {"nosuch", "Cannot create chain as chain manager is unknown: nosuch"},
      {"om", "Cannot create chain as the chain definition specifies a different transport to the manager: om"},
  };
  for (const auto& [managerName, failure] : cases) {
    // C++17 does not let a lambda capture a structured binding, so the init-capture gives it an
    // ordinary variable of the same name.
    EXPECT_EQ(failureOf([&, managerName = managerName] {
                manager_->createChain("w", managerName, "", yamlList("[]"), yamlList("[veloq.eventString, t]"),
                                      cx::map_t(), false, nullptr);
              }),
              failure);
  }
  // The manager and the definition fit together this time, so only the flag can be the reason for
  // the refusal. It is set back at once, because the last check expects a different failure.
  manager_->shuttingDown = true;
  EXPECT_EQ(failureOf([&] {
              manager_->createChain("w", "om", "", yamlList("[]"), yamlList("[veloq.eventString, owner]"),
                                    cx::map_t(), false, nullptr);
            }),
            "Cannot create chain: Shutdown has already been called");
  manager_->shuttingDown = false;
  EXPECT_EQ(failureOf([&] { create("w", "[veloq.eventString, owner]"); }),
            "Instances of this transport can only be created by its chain manager: owner");
}

TEST_F(ChainCreationTest, AChainManagerGetsTheHandleOfItsChainFromTheCInterface) {
  cx::list_t subscriptions = yamlList("[]");
  cx::list_t definition = yamlList("[veloq.eventString, owner]");
  cx::map_t substitutions;
  // The manager's name is the fourth argument here, whereas createChain takes it second.
  void* handle = trw_create_chain(manager_.get(), "viaC", "", "om", subscriptions.raw(), definition.raw(),
                                  substitutions.raw(), nullptr);
  ASSERT_NE(handle, nullptr);
  auto chain = manager_->getChainById("viaC");
  // The handle given to C code is the transport's plug-in object, not the address of the chain,
  // and trw_destroy_chain finds the chain by that same handle.
  EXPECT_EQ(dynamic_cast<cx::TransportCMarker&>(*chain->transport).pluginObject(), handle);
  EXPECT_EQ(trw_destroy_chain(manager_.get(), handle), 0);
  EXPECT_TRUE(manager_->chainsById.count("viaC") == 0);
}

TEST_F(ChainCreationTest, ChannelsFindTheirOneChainAndAMissTowardsTheTransportIsReportedFirst) {
  auto listener = std::make_shared<ProbeListener>();
  ::ChannelLifecycleNotifier::singleton->addListener(listener, "probe.");
  // The flag false asks for the direction towards the transport and true for the one towards the
  // host. Only a miss with false is reported to listeners.
  EXPECT_EQ(failureOf([&] { manager_->getChainByChannel("probe.c", false); }),
            "No chain instance exists with channel and direction combination of \"probe.c\" and TOWARDS_TRANSPORT");
  EXPECT_EQ(listener->reports, std::vector<std::string>{"probe.c transportwards"});
  EXPECT_EQ(failureOf([&] { manager_->getChainByChannel("probe.h", true); }),
            "No chain instance exists with channel and direction combination of \"probe.h\" and TOWARDS_HOST");
  EXPECT_EQ(listener->reports.size(), 1u) << "towards the host nothing is reported";

  listener->onCreated = [&](const std::string& channel) { create("made", "[veloq.eventString, t]", "[" + channel + "]"); };
  // No chain uses "probe.d" when the call begins. The miss is reported, the listener creates
  // "made" with that subscription, and the lookup then finds it within the same call.
  auto found = manager_->getChainByChannel("probe.d", false);
  EXPECT_EQ(found, manager_->getChainById("made"));

  // A channel may be shared by several chains, but a lookup needs exactly one. With s1 and s2 it
  // fails as ambiguous, and after s1 is destroyed it answers s2.
  auto one = create("s1", "[veloq.eventString, t]", "[s]");
  auto two = create("s2", "[veloq.eventString, t]", "[s]");
  EXPECT_EQ(failureOf([&] { manager_->getChainByChannel("s", false); }),
            "Multiple chain instances exist with channel and direction combination of \"s\" and TOWARDS_TRANSPORT");
  manager_->destroyChainImpl(one, true, "one less", false);
  EXPECT_EQ(manager_->getChainByChannel("s", false), two);
}

TEST_F(ChainCreationTest, AChannelEntryGoesWithTheLastChainUsingIt) {
  for (int round = 0; round < 3; ++round) {
    // Each round subscribes to one channel and has another as its default, such as topic0 and in0,
    // so the empty map at the end shows that both kinds of entry were removed.
    auto chain = create("per" + std::to_string(round), "[veloq.eventString, t]",
                        "[topic" + std::to_string(round) + "]", "in" + std::to_string(round));
    manager_->destroyChainImpl(chain, true, "gone", false);
  }
  EXPECT_TRUE(manager_->channelToChainIds.empty());
}

TEST_F(ChainCreationTest, TheUniqueNameWarningComesOncePastTheLimit) {
  manager_->uniqueChainNameLimit = 2;
  const std::string warning = "Found more than 2 unique chain names.";
  // u1 is used twice and u2 once, which makes two distinct names, and two is still within the
  // limit. u3 below is the third and gives the warning; u4 gives no second one.
  for (const char* id : {"u1", "u1", "u2"}) manager_->destroyChainImpl(create(id, "[veloq.eventString, t]"), true, "", false);
  EXPECT_EQ(logged(warning), 0u) << "an id used again counts once";
  for (const char* id : {"u3", "u4"}) manager_->destroyChainImpl(create(id, "[veloq.eventString, t]"), true, "", false);
  EXPECT_EQ(logged(warning), 1u);
}

TEST_F(ChainCreationTest, TheThousandAndFirstDistinctIdWarnsOnceOfTheMemoryKeptPerName) {
  const std::string warning =
      "Found more than 1000 unique chain names. To avoid leaking memory please limit the number of unique chain "
      "names used, as some memory is reserved for each chain name even after the associated chain instance has "
      "been deleted.";
  // Each chain is destroyed as soon as it is made, so what counts is the number of names ever
  // used, not the chains alive. After 1000 names the log is still silent; id1001 warns, id1002
  // adds nothing and id1 is not new.
  for (int i = 1; i <= 1000; ++i) {
    manager_->destroyChainImpl(create("id" + std::to_string(i), "[veloq.eventString, t]"), true, "", false);
  }
  EXPECT_EQ(logged(warning), 0u);
  for (const char* id : {"id1001", "id1002", "id1"}) {
    manager_->destroyChainImpl(create(id, "[veloq.eventString, t]"), true, "", false);
  }
  EXPECT_EQ(logged(warning), 1u);
}

TEST_F(ChainCreationTest, AChainTakenDownTwiceLeavesTheNextChainOfItsIdAlone) {
  auto old = create("again", "[veloq.eventString, t]", "[ch]");
  manager_->destroyChainImpl(old, true, "first", false);
  auto current = create("again", "[veloq.eventString, t]", "[ch]");
  // old keeps the first chain's memory in place, so the stale pointer is valid and differs from
  // current. Taking the chain down again must go by the chain itself and not by its id, or the
  // second chain would lose its id and channel entries.
  manager_->destroyChainImpl(old.get(), true, "stale pointer", false);
  EXPECT_EQ(manager_->getChainById("again"), current);
  EXPECT_EQ(manager_->getChainByChannel("ch", false), current);
}

TEST_F(ChainCreationTest, AListenerWithoutOwnerOrPrefixIsHandedBackOnceAndRefused) {
  // The deleter is passed as a plain function pointer, so its lambda cannot capture and the
  // counter has to be static. It is reset on each run because a static keeps its value when tests
  // are repeated.
  static int deleted;
  deleted = 0;
  auto deleter = [](trw_plugin_t) -> trw_error_t {
    ++deleted;
    return 0;
  };
  int object = 0;
  EXPECT_EQ(failureOf([&] { manager_->addChannelListenerImpl(nullptr, &object, "p", deleter, nullptr, nullptr); }),
            "A channel listener needs an owner name and a channel prefix");
  EXPECT_EQ(failureOf([&] { manager_->addChannelListenerImpl("o", &object, nullptr, deleter, nullptr, nullptr); }),
            "A channel listener needs an owner name and a channel prefix");
  // One deletion for each refused call: the manager takes over the object even when it refuses the
  // listener, so the caller must not free it again.
  EXPECT_EQ(deleted, 2);
}

// The manager's life cycle with two static chains and the chain manager.
class ManagerLifecycleTest : public ChainCreationTest {
 protected:
  std::string extraConfig() override {
    // s1 is the plain case; s2 adds a default channel and a codec, which the lookup and shutdown
    // tests rely on.
    return "startChains:\n"
           "  s1: [veloq.eventString, t]\n"
           "  s2: [{veloq.eventString: {defaultChannel: s2in}}, c1, t]\n";
  }
  void SetUp() override {
    ChainCreationTest::SetUp();
    // Follows the base set-up, so that calls made while the managers were created do not appear in
    // a test's record.
    library.clear();
  }

  // Waits until the library has recorded text; false after 30 s.
  bool recorded(const std::string& text) {
    // hostReady arrives from another thread, so the tests poll for it instead of reading the
    // record once. The steady clock keeps the limit unaffected by changes to the system time.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (library.calls().find(text) == std::string::npos) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      std::this_thread::yield();
    }
    return true;
  }

  testsupport::CPluginLibrary library{VQ_TEST_PLUGIN_DIR};
};

TEST_F(ManagerLifecycleTest, ManagersStartBeforeAnyStaticChainAndHostReadyWaitsForTheApplication) {
  manager_->createStaticChains();
  ASSERT_EQ(manager_->chainsById.size(), 2u);
  manager_->startStatics();
  // A copy of the record is taken so that all positions below refer to the same text.
  const std::string calls = library.calls();
  const auto managerStart = calls.find("manager-start owner.om;");
  ASSERT_NE(managerStart, std::string::npos) << calls;
  EXPECT_LT(managerStart, calls.find("start t.s1;")) << calls;
  EXPECT_LT(managerStart, calls.find("start t.s2;")) << calls;
  EXPECT_EQ(calls.find("hostReady"), std::string::npos) << "before the application's signal";

  manager_->applicationInitialized();
  EXPECT_TRUE(recorded("hostReady t.s1;"));
  EXPECT_TRUE(recorded("hostReady t.s2;"));
  EXPECT_EQ(failureOf([&] { manager_->applicationInitialized(); }),
            "Connectivity: onApplicationInitialized called more than once");
  // This chain is created after the application's signal, so the pass started by the signal may
  // already be over when it is started.
  auto later = create("later", "[veloq.eventString, t]");
  manager_->startChainImpl(later);
  EXPECT_TRUE(recorded("hostReady t.later;")) << "a chain started afterwards gets it in a later pass";
  // Waits for the pass to end before the final copy, so that no call can still be added to the
  // record.
  manager_->waitIfInitializing();
  const std::string all = library.calls();
  // The first and the last occurrence are at the same position, so there is just one.
  EXPECT_EQ(all.find("hostReady t.s1;"), all.rfind("hostReady t.s1;")) << "once";
}

TEST_F(ManagerLifecycleTest, AFailingManagerStartStartsNoChain) {
  manager_->createStaticChains();
  // Put in front of om, so that the failure comes from the first manager started. The
  // configuration entry startFails makes its start call fail.
  manager_->chainManagers.insert(manager_->chainManagers.begin(),
                                 std::make_shared<cx::ChainManagerC>("bad", "owner", "Managed",
                                                                     library.path, yaml("{startFails: 1}"),
                                                                     cx::data_t(cx::map_t())));
  // The exception carries only the general text; the manager and the cause are found in the log
  // line checked next.
  EXPECT_EQ(failureOf([&] { manager_->startStatics(); }), "Connectivity plug-ins startup failure");
  EXPECT_EQ(logged("Connectivity plug-ins: Exception while calling owner.bad.start: Calling start on bad failed"), 1u);
  EXPECT_EQ(library.calls().find("start t."), std::string::npos) << library.calls();
}

TEST_F(ManagerLifecycleTest, StatusBeforeTheApplicationCountsTheEventsTransportsHold) {
  manager_->createStaticChains();
  manager_->startStatics();
  manager_->logStatus();
  EXPECT_EQ(logged("Connectivity plug-ins: Application has not called onApplicationInitialized yet"), 1u);
  auto chain = manager_->getChainById("s2");
  // The application has not signalled yet, so the three events sent here are held back and the
  // status line has to count them.
  ASSERT_EQ(library.sendNumberedTowardsHost(dynamic_cast<cx::TransportC&>(*chain->transport).pluginObject(),
                                            "E(%d)", 3),
            0);
  recorder().clear();
  manager_->logStatus();
  EXPECT_EQ(logged("Connectivity plug-ins: Application has not called onApplicationInitialized yet  - 3 events from "
                   "connectivity transports will not be processed yet"),
            1u);
}

TEST_F(ManagerLifecycleTest, ARecoveredSignalGivesHostReadyOnceRecoveryCompletes) {
  manager_->createStaticChains();
  manager_->startStatics();
  // Stands for the signal restored by recovery, as opposed to a call from the application. On its
  // own it must not start the hostReady pass.
  manager_->setApplicationInitialized(true);
  EXPECT_EQ(library.calls().find("hostReady"), std::string::npos) << "not before recovery completes";
  manager_->recoveryComplete();
  EXPECT_TRUE(recorded("hostReady t.s1;"));
  // The application's start-up code, run again by recovery, signals again.
  EXPECT_EQ(failureOf([&] { manager_->applicationInitialized(); }), "");
  // The restored signal allows for one further call by the application, and that was used up just
  // above.
  EXPECT_EQ(failureOf([&] { manager_->applicationInitialized(); }),
            "Connectivity: onApplicationInitialized called more than once");
  manager_->waitIfInitializing();
  const std::string calls = library.calls();
  // Two signals and a completed recovery must still lead to a single hostReady.
  EXPECT_EQ(calls.find("hostReady t.s1;"), calls.rfind("hostReady t.s1;")) << calls;
}

// A call before the restored signal comes (recovery still running) is also
// that run's one call; it neither persists the signal again nor starts the
// thread before recovery completes.
TEST_F(ManagerLifecycleTest, TheFirstSignalAfterARestoredOneAlsoCountsWhileRecoveryRuns) {
  manager_->createStaticChains();
  manager_->startStatics();
  manager_->setApplicationInitialized(true);
  // The empty text means that the call was accepted.
  EXPECT_EQ(failureOf([&] { manager_->applicationInitialized(); }), "");
  EXPECT_EQ(library.calls().find("hostReady"), std::string::npos) << "not before recovery completes";
  manager_->recoveryComplete();
  EXPECT_TRUE(recorded("hostReady t.s1;"));
}

// Without the manager's lock around recoveryComplete the two race on the
// thread (the thread sanitizer reports it) and may start a second thread.
TEST_F(ManagerLifecycleTest, RecoveryCompletingWhileTheApplicationSignalsStartsOneThread) {
  manager_->createStaticChains();
  manager_->startStatics();
  // The two calls may run in either order or overlap, and in each case hostReady has to come
  // exactly once.
  std::thread recovery([&] { manager_->recoveryComplete(); });
  manager_->applicationInitialized();
  recovery.join();
  EXPECT_TRUE(recorded("hostReady t.s1;"));
  manager_->waitIfInitializing();
  const std::string calls = library.calls();
  EXPECT_EQ(calls.find("hostReady t.s1;"), calls.rfind("hostReady t.s1;")) << calls;
}

// A transport whose hostReady destroys another chain, as a plug-in may.
class DestroyingTransport : public testsupport::SilentTransport {
 public:
  explicit DestroyingTransport(std::function<void()> onHostReady) : onHostReady(std::move(onHostReady)) {}
  void hostReady() override {
    onHostReady();
    // Set only after the callback has returned, so a true value proves that the destruction did
    // not block. It is atomic because the test thread polls it.
    done = true;
  }
  std::function<void()> onHostReady;
  std::atomic<bool> done{false};
};

TEST_F(ManagerLifecycleTest, AChainDestroyedFromAHostReadyCallDoesNotWaitForItsOwnPass) {
  auto victim = create("victim", "[veloq.eventString, t]");
  // The transport is a C++ class that no configuration can name, so the chain is put together by
  // hand. Both ends are set before connectToHost, and the entries in chainsById and chainIdsInUse
  // make it visible to the manager and to TearDown.
  auto chain = std::make_shared<cx::Chain>("destroyer");
  chain->hostPlugin = cx::HostPluginBase::createHostPlugin("veloq.eventString", "destroyer", cx::map_t());
  auto transport = std::make_shared<DestroyingTransport>(
      [&] { manager_->destroyChainImpl(victim, true, "from hostReady", false); });
  chain->transport = transport;
  chain->connectToHost();
  manager_->chainsById["destroyer"] = chain;
  manager_->chainIdsInUse.insert("destroyer");
  // Started before the signal, so that the hostReady pass finds it.
  manager_->startChainImpl(chain);
  manager_->applicationInitialized();
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!transport->done && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
  // A pass that waited for itself would never set done; the time limit on the loop lets this
  // assertion report it.
  ASSERT_TRUE(transport->done) << "the pass waits for itself";
  EXPECT_TRUE(victim->destroyed);
}

// Last in the program: shutdown stops chain creation for the whole process.
TEST_F(ManagerLifecycleTest, ShutdownTakesManagersThenEveryChainsShutdownBeforeAnyDisconnection) {
  manager_->createStaticChains();
  manager_->startStatics();
  manager_->applicationInitialized();
  EXPECT_TRUE(recorded("hostReady t.s2;"));
  // From here on the record holds only what the shutdown causes.
  library.clear();
  manager_->shutDownPlugins();
  const std::string calls = library.calls();
  const auto managerShutdown = calls.find("manager-shutdown owner.om;");
  ASSERT_NE(managerShutdown, std::string::npos) << calls;
  for (const char* shutdown : {"shutdown t.s1;", "shutdown t.s2;", "shutdown c1.s2;"}) {
    EXPECT_LT(managerShutdown, calls.find(shutdown)) << calls;
  }
  // rfind gives the later of the two transports' shutdown calls and find the earliest destruction
  // of a transport, so every shutdown comes before the first destroy.
  EXPECT_LT(calls.rfind("shutdown t.s"), calls.find("destroy t.")) << calls;
  EXPECT_EQ(manager_->appInitState, 4);
  for (const char* id : {"s1", "s2"}) {
    EXPECT_EQ(failureOf([&] { manager_->getChainById(id); }),
              std::string("Connectivity chain instance with id \"") + id + "\" does not exist");
  }
  // s2in is the configured default channel of s2, so its entry must be gone together with the
  // chain.
  EXPECT_EQ(failureOf([&] { manager_->getChainByChannel("s2in", true); }),
            "No chain instance exists with channel and direction combination of \"s2in\" and TOWARDS_HOST")
      << "a channel of a chain taken down finds no chain";
  cx::list_t none;
  cx::map_t noTags;
  // The C function answers a refusal with a null handle, where createChain throws.
  EXPECT_EQ(trw_create_chain(manager_.get(), "after", "", "om", none.raw(), none.raw(), noTags.raw(), nullptr),
            nullptr);
}

}  // namespace
}  // namespace com::veloq::zavuvivivu
