// The bridge managers as the Java side reaches them: the natives of
// BridgeManagerJNI called from Java on the instance the framework's
// start-up made, in an engine without persistence and before the Java
// controller exists; and the controller's answers while it does not exist.
#include "java/bridges/BridgeManager.h"

#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <string>
#include <vector>

#include "connectivity/map_t.h"
#include "java/bridges/BridgeTables.h"
#include "java/JAPIClassLoader.h"
#include "java/bridges/JZavuvivivuTransport.h"
#include "java/bridges/PersistentZavuvivivuInputBridge.h"
#include "java/bridges/ZavuvivivuInputBridge.h"
#include "javalink/JAPI.h"
#include "javalink/JavaException.h"
#include "javalink/tests/EmbeddedJava.h"
#include "testsupport/FakeZavuvivivu.h"
#include "testsupport/LogLineRecorder.h"
#include "testsupport/TemporaryPersistence.h"

namespace com::veloq::zavuvivivu::jtransport {
namespace {

// Records the events injected through the engine's ordinary input.
class InjectionRecorder : public testsupport::FakeZavuvivivu {
 public:
  // Holds copies, because the pointers given to sendEvents belong to its caller.
  struct Injected {
    std::string text, channel, source;
  };
  void sendEvents(ComponentIDTuple, const char** events, const char** channels, unsigned count, const char* source,
                  bool, bool) override {
    // One source serves the whole batch, while text and channel are taken pairwise by index.
    for (unsigned i = 0; i < count; ++i) injected.push_back({events[i], channels[i], source});
  }
  void addPersistenceSnapshotCallback(std::shared_ptr<PersistenceSnapshotCallback> callback) override {
    // A set keyed by the shared pointer: registering the same callback twice counts once, so the
    // size tells how many different callbacks are registered.
    callbacks.insert(callback);
  }
  void removePersistenceSnapshotCallback(std::shared_ptr<PersistenceSnapshotCallback> callback) override {
    callbacks.erase(callback);
  }
  std::vector<Injected> injected;
  std::set<std::shared_ptr<PersistenceSnapshotCallback>> callbacks;
};

class BridgeManagerTest : public ::testing::Test {
 protected:
  // Makes the virtual machine once for the suite. The result is not looked at here; SetUp asks
  // again for each test and skips if there is none.
  static void SetUpTestSuite() { java::testing::embeddedJava(); }

  void SetUp() override {
    // A skip leaves api null. GoogleTest still runs TearDown after it, which is why TearDown tests
    // api before resetting the transports.
    if (!java::testing::embeddedJava()) GTEST_SKIP() << "skipped: " << java::testing::whyNoJava();
    api = std::make_unique<JAPI>(JAPI::getEnv("test", true));
    JAPIClassLoader::init(*api, VQ_TEST_BUILD_HOME);
    // Set before init hands the engine to the transports, so they start with persistence off.
    engine.persistenceEnabled = false;
    JZavuvivivuTransport::init("jmsConfig", &engine, JZavuvivivuTransport::map_t());
    // Raw handles borrowed from the transports' global references; they are usable until TearDown
    // resets the transports.
    manager = JZavuvivivuTransport::bridgeManagerJNIObject.get();
    managerClass = JZavuvivivuTransport::bridgeManagerJNIClass.get();
  }
  void TearDown() override {
    if (api) JZavuvivivuTransport::reset();
  }

  JNIEnv* env() { return api->env(); }
  jmethodID method(const char* name, const char* signature) {
    // JNI returns null and leaves a Java error pending if the name or signature does not match the
    // Java class, so a renamed native shows up here.
    return env()->GetMethodID(managerClass, name, signature);
  }
  jstring str(const char* text) { return env()->NewStringUTF(text); }

  // Takes the pending Java exception, so that later JNI calls in the same test can proceed.
  std::string thrown() { return java::testing::takeException(env()); }

  // Returns false both when the name already exists and when Java raised an exception. Callers
  // tell the two apart with thrown().
  bool createInput(const char* name, bool reliable) {
    return env()->CallBooleanMethod(manager, method("scheduleCreateInputBridge", "(Ljava/lang/String;Ljava/lang/String;ZZ)Z"),
                                    str(name), str("destination=IN\nchannel=c\n"), static_cast<jboolean>(reliable),
                                    static_cast<jboolean>(true)) != 0;
  }
  bool destroyScheduled(const char* name) {
    return env()->CallBooleanMethod(manager, method("scheduleDestroyInputBridge", "(Ljava/lang/String;)Z"),
                                    str(name)) != 0;
  }
  void destroy(const char* name, const char* finalEvent) {
    // The final event is passed as text, and the native injects it under the bridge's name as its
    // source.
    env()->CallVoidMethod(manager, method("destroyInputBridge", "(Ljava/lang/String;Ljava/lang/String;)V"), str(name),
                          str(finalEvent));
  }

  // Declared before the engine and so destroyed after it: lines logged while the engine goes away
  // still find their recorder.
  testsupport::LogLineRecorder log{logging::LoggingService::DEBUG};
  // The transports hold a pointer to this member. TearDown resets them before the member is
  // destroyed.
  InjectionRecorder engine;
  std::unique_ptr<JAPI> api;
  jobject manager = nullptr;
  jclass managerClass = nullptr;
};

TEST_F(BridgeManagerTest, InitLogsReadyAndIdentifiersCountFromOneInEachDirection) {
  EXPECT_TRUE(log.has("Java Transport framework ready"));
  EXPECT_TRUE(JZavuvivivuTransport::enabled());
  std::vector<jlong> ids;
  // The output allocation between the input ones shows that the counters are separate: input gives
  // 1, 2 and 3, while output starts at its own 1.
  for (const char* native : {"allocateInputId", "allocateInputId", "allocateOutputId", "allocateInputId"}) {
    ids.push_back(env()->CallLongMethod(manager, method(native, "()J")));
  }
  EXPECT_EQ(ids, (std::vector<jlong>{1, 2, 1, 3}));
  EXPECT_EQ(thrown(), "");
}

TEST_F(BridgeManagerTest, AReliableBridgeWithoutPersistenceIsRefusedAndLeavesNoEntry) {
  EXPECT_FALSE(createInput("r1", true));
  EXPECT_EQ(thrown(),
            "java.lang.IllegalArgumentException: Cannot create JMS sender/receiver 'r1' with the specified "
            "reliability setting because persistence is not enabled.");
  // The refusal must not leave a half-made entry, or a later creation under the same name would be
  // taken for a duplicate.
  EXPECT_TRUE(JZavuvivivuTransport::inputBridgeManager.bridges.empty());
}

TEST_F(BridgeManagerTest, ANameIsCreatedOnceAndWaitsForTheControllerUntilDestroyed) {
  ASSERT_TRUE(createInput("r1", false));
  // A duplicate name is an ordinary false with no Java exception, unlike the refused reliability
  // setting.
  EXPECT_FALSE(createInput("r1", false));
  EXPECT_EQ(thrown(), "");
  auto& input = JZavuvivivuTransport::inputBridgeManager;
  ASSERT_EQ(input.bridges.size(), 1u);
  // No Java controller yet: the non-persistent bridge waits for it.
  ASSERT_EQ(input.pendingActivation.size(), 1u);
  EXPECT_EQ(input.pendingActivation[0]->getName(), "r1");
  // The flag stays set while the bridge waits in pendingActivation, as its creation has not been
  // announced.
  EXPECT_TRUE(input.pendingActivation[0]->hasFlag(ZavuvivivuBridge::creationPending));

  // An unknown name is answered with false and does not disturb the waiting bridge.
  EXPECT_FALSE(destroyScheduled("other"));
  destroy("r1", "");
  EXPECT_EQ(thrown(), "");
  EXPECT_TRUE(input.bridges.empty());
  EXPECT_TRUE(log.has("corjms.BridgeManager<Bridge>::destroyBridge r1"));
}

TEST_F(BridgeManagerTest, ADestructionInjectsItsFinalEventFirstAlsoForAnUnknownName) {
  // No bridge of this name was created, yet the final event still reaches the engine, with the
  // requested name as its source.
  destroy("gone", "Final(1)");
  EXPECT_EQ(thrown(), "");
  ASSERT_EQ(engine.injected.size(), 1u);
  EXPECT_EQ(engine.injected[0].text, "Final(1)");
  EXPECT_EQ(engine.injected[0].channel, "");
  EXPECT_EQ(engine.injected[0].source, "gone");
}

TEST_F(BridgeManagerTest, ANullNameIsRaisedInJava) {
  // The returned value is ignored, because JNI leaves it undefined when the call ends with an
  // exception.
  env()->CallBooleanMethod(manager, method("scheduleDestroyInputBridge", "(Ljava/lang/String;)Z"), nullptr);
  EXPECT_EQ(thrown(), "java.lang.NullPointerException: Null string");
}

TEST_F(BridgeManagerTest, WithoutTheJavaControllerTheQueriesFailOrAreIgnoredWithTheirTexts) {
  // Written as try and catch because the message text is checked as well as the type; ADD_FAILURE
  // reports the case where nothing is thrown.
  try {
    JZavuvivivuTransport::outputBridgeManager.getOutstandingMessages("s9");
    ADD_FAILURE() << "no exception";
  } catch (const java::IllegalArgumentException& e) {
    EXPECT_EQ(e.message, "Bridge 's9' does not exist");
  }
  try {
    JZavuvivivuTransport::genericTransportController.processControlEvent("x");
    ADD_FAILURE() << "no exception";
  } catch (const java::JAPIException& e) {
    EXPECT_STREQ(e.what(), "JMS Transport not enabled");
  }
  // Status logging stays silent.
  JZavuvivivuTransport::logStatus();
  EXPECT_FALSE(log.has("Error writing JMS status"));
}

TEST_F(BridgeManagerTest, ANoticeBeforeTheJavaControllerIsKeptForItAndOneWithoutTransportsIsIgnored) {
  // The application's monitors may be injected while the controller is
  // still being made: the controller, once made, is told.
  JZavuvivivuTransport::genericTransportController.onApplicationInitialized("Connectivity");
  // init was given a configuration location, so the transports count as enabled and the notice is
  // remembered for the controller.
  EXPECT_TRUE(JZavuvivivuTransport::applicationInitialized);
  EXPECT_FALSE(log.has("was called in a Zavuvivivu with JMS support disabled"));

  // Clearing the flag by hand lets the last check prove that the ignored notices do not set it
  // again. Clearing the location is what turns the support off.
  JZavuvivivuTransport::applicationInitialized = false;
  JZavuvivivuTransport::jmsConfigLocation.clear();
  JZavuvivivuTransport::genericTransportController.onApplicationInitialized("Connectivity");
  // The two names are logged in different forms: Connectivity is followed by a space, while JMS
  // becomes JMSPlugin with a dot.
  JZavuvivivuTransport::genericTransportController.onApplicationInitialized("JMS");
  EXPECT_TRUE(log.has("Connectivity onApplicationInitialized() was called in a Zavuvivivu with JMS support disabled "
                      "(ignoring)"));
  EXPECT_TRUE(log.has("JMSPlugin.onApplicationInitialized() was called in a Zavuvivivu with JMS support disabled "
                      "(ignoring)"));
  EXPECT_FALSE(JZavuvivivuTransport::applicationInitialized);
}

// Two names whose hashes share their low 32 bits, the row key of a new bridge.
constexpr const char* kSharingKey[] = {"bridge9020", "bridge53609"};
// The first name created gets this key. The second finds it taken and moves on to the next one,
// 4062884050.
constexpr uint32_t kSharedKey = 4062884049u;

TEST_F(BridgeManagerTest, PersistentBridgesWhoseNamesShareARowKeyKeepRowsOfTheirOwnAcrossARestart) {
  testsupport::TemporaryPersistence store;
  auto& input = JZavuvivivuTransport::inputBridgeManager;
  // The creation order decides which name keeps the shared key, and the row checks below rely on
  // it.
  for (const char* name : kSharingKey) ASSERT_TRUE(createInput(name, false)) << thrown();
  // Each persistent bridge registered its snapshot callback and waits for a commit to be announced.
  EXPECT_EQ(engine.callbacks.size(), 2u);
  EXPECT_EQ(input.pendingActivation.size(), 2u);
  store.snapshotAndCommit();
  const auto rows = store.rows(kBestEffortInputBridges);
  ASSERT_EQ(rows.size(), 2u);
  // Column 0 holds the row key and column 1 the bridge's name.
  EXPECT_EQ(rows[0][0].u, kSharedKey);
  EXPECT_STREQ(rows[0][1].s, kSharingKey[0]);
  EXPECT_EQ(rows[1][0].u, kSharedKey + 1);
  EXPECT_STREQ(rows[1][1].s, kSharingKey[1]);

  // An engine shutdown drops the bridges and keeps their rows; a restart
  // brings both back under their stored keys, waiting for the controller.
  input.shutdown(*api);
  EXPECT_TRUE(engine.callbacks.empty());
  resetPersistentBridgeTables();
  store.reopen();
  input.reset();
  input.recover();
  ASSERT_EQ(input.bridges.size(), 2u);
  ASSERT_EQ(input.pendingActivation.size(), 2u);
  // The expected key is chosen by name and not by position, so the check does not depend on the
  // order in which recover queues the bridges.
  for (auto* bridge : input.pendingActivation) {
    // The manager's list holds plain input bridges; the row key is visible only through the
    // persistent type.
    const auto* persistent = dynamic_cast<PersistentBridge<PersistentZavuvivivuInputBridge<BEST_EFFORT>,
                                                           ZavuvivivuInputBridge>*>(bridge);
    ASSERT_NE(persistent, nullptr);
    EXPECT_EQ(persistent->getRowKey(), bridge->getName() == kSharingKey[0] ? kSharedKey : kSharedKey + 1);
    EXPECT_TRUE(bridge->isStatic());
  }
  EXPECT_TRUE(log.has("PersistentBridge::recover()"));
  // The store is local to the test and is gone before TearDown runs, so the bridges and tables are
  // released here while it still exists.
  input.shutdown(*api);
  resetPersistentBridgeTables();
}

TEST_F(BridgeManagerTest, ADestructionScheduledBeforeTheAnnouncementIsStoredAndWaitsForIt) {
  testsupport::TemporaryPersistence store;
  ASSERT_TRUE(createInput("r1", false));
  // Only marks the bridge. It stays in pendingActivation, because Java has not yet heard of its
  // creation and cannot be told of its destruction.
  ASSERT_TRUE(destroyScheduled("r1"));
  EXPECT_TRUE(log.has("corjms.BridgeManager<Bridge>::scheduleDestroyBridge marking for deletion: r1"));
  store.snapshotAndCommit();
  const auto rows = store.rows(kBestEffortInputBridges);
  ASSERT_EQ(rows.size(), 1u);
  // The added 1 skips the key column: the bridge column numbers count from the column after it.
  EXPECT_TRUE(rows[0][1 + kBridgeIsDeletePending].b);
  // The snapshot captures the pending destruction; its commit tells Java
  // nothing while the bridge's creation has not been announced.
  for (const auto& callback : engine.callbacks) callback->snapshot();
  for (const auto& callback : engine.callbacks) callback->postCommit();
  ZavuvivivuBridge* bridge = JZavuvivivuTransport::inputBridgeManager.pendingActivation.at(0);
  // deletePersisted shows that the commit was noticed, while creationPending is still set and
  // holds the announcement back.
  EXPECT_EQ(bridge->flags(), ZavuvivivuBridge::creationPending | ZavuvivivuBridge::deletePending |
                                 ZavuvivivuBridge::deletePersisted);
  EXPECT_FALSE(log.has("corjms.PersistentBridge postCommit: calling destroy r1"));
  JZavuvivivuTransport::inputBridgeManager.shutdown(*api);
  resetPersistentBridgeTables();
}

}  // namespace
}  // namespace com::veloq::zavuvivivu::jtransport
