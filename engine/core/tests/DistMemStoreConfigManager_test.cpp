/*
 * Starts the distributed store's Java manager from C++ in an embedded Java machine and checks what
 * it was given, what it logs and which exceptions reach the caller. Each test picks a home, which
 * decides the Java classes the stores can load, and a configuration directory, then constructs a
 * DistMemStoreConfigManager and questions the Java object through JNI. The fixture routes the
 * process logger into a recording tree, so that log lines can be compared as well. The last test
 * goes through the engine, which owns the manager and replaces it.
 */
#include "core/DistMemStoreConfigManager.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include <unistd.h>

#include "connectivity/java/JavaConversion.h"
#include "connectivity/data_t.h"
#include "core/VeloqInvalidConfigurationException.h"
#include "java/applications/ZIvo.h"
#include "core/ZavuvivivuImplementation.h"
#include "javalink/JAPI.h"
#include "javalink/JavaException.h"
#include "javalink/JavaMethod.h"
#include "javalink/tests/EmbeddedJava.h"
#include "logging/ProcessLogger.h"
#include "testsupport/RecordingTree.h"

namespace com::veloq::storage_plugin {
namespace {

using java::MethodCategory;
using java::details::Global;
using java::details::JAPI;
using java::details::Local;
using java::details::Method;
using logging::LoggingService;
using map_t = DistMemStoreConfigManager::map_t;
using tarnwell::connectivity10_11_1::data_t;
using zavuvivivu::VeloqInvalidConfigurationException;
namespace APIs = java::details::APIs;

// Java has to be running before a fixture object exists, because the api member is obtained while
// the fixture is constructed. The Java machine, the list of user exceptions and transport::logger
// outlive a single test, so set-up and tear-down have to allow for what an earlier test left.
class DistMemStoreConfigManagerTest : public ::testing::Test {
 protected:
  // Before the fixture takes its JAPI.
  static void SetUpTestSuite() { java::testing::embeddedJava(); }

  void SetUp() override {
    if (!java::testing::embeddedJava()) GTEST_SKIP() << "skipped: " << java::testing::whyNoJava();
    home(VQ_TEST_BUILD_HOME);
    // Connectivity's Java side from the build tree, whichever test runs first
    // (the stores' own archives come from the home each test chooses).
    tarnwell::connectivity10_11_1::initJavaConversion(api);
    // As the engine's Java start does.
    if (JAPI::userExceptions.empty()) {
      // The list is static and shared by all tests, so it is filled only when empty; otherwise
      // each test would add another entry. The entry pairs the Java class with the function that
      // throws its C++ counterpart, which lets the tests below catch
      // VeloqInvalidConfigurationException by type.
      JAPI::userExceptions.emplace_back(Global<APIs::Class>(api.findClass(VeloqInvalidConfigurationException::kJavaClassName)),
                                        &zavuvivivu::ZIvo::throwVeloqInvalidConfigurationException);
    }
    std::filesystem::create_directories(directory);
    std::ofstream(directory + "/distmemstore.properties") << "store.orders.nodes=orders.example:7000\n";
    log.tree.setThreshold(LoggingService::DEBUG);
    // The recording tree is a member of the fixture and dies with it, so the earlier logger is
    // remembered and put back in TearDown.
    previousLogger = transport::logger;
    transport::logger = &log.tree;
  }
  void TearDown() override {
    // TearDown also runs after a skipped SetUp. previousLogger is then still null and the process
    // logger was never changed, so it is left alone.
    if (previousLogger != nullptr) transport::logger = previousLogger;
    std::filesystem::remove_all(directory);
  }

  void home(const std::string& directory) { JAPIClassLoader::init(api, directory); }
  // A variant is a home that lacks one particular class, named by its directory, so that a test
  // can provoke exactly that loading failure.
  static std::string variant(const char* name) { return std::string(VQ_TEST_DISTMEMSTORE_HOMES) + "/" + name; }

  // A call of the Java manager's own method `name` (no arguments).
  template <typename R>
  R ask(const DistMemStoreConfigManager& stores, const char* name, const char* signature) {
    Local<APIs::Class> cls(api.env()->GetObjectClass(stores.manager.get()), &api, true);
    jmethodID id = api.env()->GetMethodID(cls.get(), name, signature);
    // A failed lookup leaves a Java exception pending. It is turned into a C++ exception here,
    // before the invalid id could be used for a call.
    if (api.env()->ExceptionCheck()) JAPI::transformExceptionImpl(api);
    return typename Method<R, MethodCategory::Instance>::Bound(api, stores.manager.get(), id)();
  }
  bool isShutdown(const DistMemStoreConfigManager& stores) { return ask<unsigned char>(stores, "isShutdown", "()Z"); }

  static map_t properties(const char* key, const char* value) {
    map_t map;
    map[data_t(key)] = data_t(value);
    return map;
  }

  JAPI api = JAPI::getEnv("DistMemStoreConfigManagerTest", false);
  // The process id keeps test programs running side by side apart. Tests within one process share
  // the name, which is why TearDown removes the whole directory.
  const std::string directory = ::testing::TempDir() + "/distmemstore-config-" + std::to_string(::getpid());
  zavuvivivu::testsupport::RecordingTree log;
  logging::TreeLoggingService* previousLogger = nullptr;
};

TEST_F(DistMemStoreConfigManagerTest, TheManagerStartsFromTheDirectoryAsConfiguredWithTheOverride) {
  // The odd "/./" ending shows that the path reaches Java exactly as configured: a normalized path
  // would fail the comparison with getConfigDirectory.
  const std::string configured = directory + "/./";
  // This replaces the file written by SetUp. With region set to "eu", ${region}.example:7000 has
  // to become eu.example:7000.
  std::ofstream(directory + "/distmemstore.properties") << "store.orders.nodes=${region}.example:7000\n";
  DistMemStoreConfigManager stores(configured, properties("region", "eu"));
  ASSERT_FALSE(stores.manager.isNull());
  for (jmethodID id : {stores.shutdownId, stores.containsBeanId, stores.createStoreId, stores.preCloseStoreId,
                       stores.reopenStoreId, stores.closeStoreId, stores.createTableId}) {
    EXPECT_NE(id, nullptr);
  }
  EXPECT_STREQ(ask<Local<APIs::String>>(stores, "getConfigDirectory", "()Ljava/lang/String;").getString(),
               configured.c_str());
  Local<APIs::String> orders(api.env()->NewStringUTF("orders"), &api, true);
  EXPECT_TRUE((Method<unsigned char, MethodCategory::Instance>::Bound(api, stores.manager.get(), stores.containsBeanId)(
      orders.get())));
  // The store's configuration saw the engine's property.
  Local<APIs::Object> configuration =
      Method<Local<APIs::Object>, MethodCategory::Instance>::Bound(
          api, stores.manager.get(),
          api.env()->GetMethodID(api.env()->GetObjectClass(stores.manager.get()), "getStoreConfiguration",
                                 "(Ljava/lang/String;)Ljava/util/Properties;"))(orders.get());
  using Text = Method<Local<APIs::String>, MethodCategory::Instance>::Bound;
  // The store's own properties carry the key without its "store.orders." prefix, so
  // store.orders.nodes appears as nodes.
  EXPECT_STREQ(Text(api, configuration.get(), JAPI::object_toString)().getString(), "{nodes=eu.example:7000}");
  // The Java manager runs with the stores' own class loader.
  Local<APIs::Object> loader = ask<Local<APIs::Object>>(stores, "getClassLoader", "()Ljava/lang/ClassLoader;");
  // Two JNI references to one object may differ as pointers, so identity is asked of Java.
  EXPECT_TRUE(api.env()->IsSameObject(loader.get(), stores.classLoader.getLoader().get()));
  EXPECT_TRUE(log.lines().empty());

  stores.shutdown();
  EXPECT_TRUE(isShutdown(stores));
  EXPECT_EQ(log.linesAt(LoggingService::DEBUG),
            std::vector<std::string>{"Distributed ZizuzuRizir config manager shutdown"});
}

TEST_F(DistMemStoreConfigManagerTest, ThePropertyOverrideIsLoadedOnlyWithProperties) {
  home(variant("withoutDefaultPropertySubstitutionStrategy"));
  // Without the file the manager still starts, so the only difference between the two attempts is
  // the property map: empty first, one entry second.
  std::filesystem::remove(directory + "/distmemstore.properties");
  DistMemStoreConfigManager withoutProperties(directory, map_t());
  EXPECT_FALSE(withoutProperties.manager.isNull());
  try {
    DistMemStoreConfigManager withProperties(directory, properties("region", "eu"));
    ADD_FAILURE() << "the override class was not needed";
  } catch (const java::JavaException& e) {
    EXPECT_STREQ(e.what(), "java.lang.ClassNotFoundException: com.veloq.spring.strategy.DefaultPropertySubstitutionStrategy");
  }
  EXPECT_TRUE(log.lines().empty()) << "failures before the manager's creation are not logged";
}

TEST_F(DistMemStoreConfigManagerTest, AMissingStoreClassFailsTheStart) {
  // This class is needed even with an empty property map, unlike the override class in the test
  // before.
  home(variant("withoutAbstractStore"));
  try {
    DistMemStoreConfigManager stores(directory, map_t());
    ADD_FAILURE() << "started without its store class";
  } catch (const java::JavaException& e) {
    EXPECT_STREQ(e.what(), "java.lang.ClassNotFoundException: com.veloq.zavuvivivu.memstore.AbstractStore");
  }
  EXPECT_TRUE(log.lines().empty());
}

TEST_F(DistMemStoreConfigManagerTest, CreationFailuresAreLoggedByKind) {
  const std::string malformed = directory + "/malformed";
  std::filesystem::create_directories(malformed);
  // ZZZZ are not hexadecimal digits, so Java's properties loader rejects the escape.
  std::ofstream(malformed + "/distmemstore.properties") << "store.orders.nodes=\\uZZZZ\n";
  // The level also tells which exception is expected: DEBUG goes with an invalid configuration,
  // ERROR with any other Java failure. The lead is only the start of the logged text, since the
  // stack trace after it varies.
  const struct {
    const char* what;
    std::string home;
    std::string path;
    int level;
    std::string lead;
  } cases[] = {
      {"a directory that cannot be read", VQ_TEST_BUILD_HOME, directory + "/missing", LoggingService::DEBUG,
       "Distributed ZizuzuRizir exception stack trace: com.veloq.exceptions.InvalidConfigurationException: "
       "Distributed store configuration directory " + directory + "/missing cannot be read\n\tat "},
      {"a malformed configuration file", VQ_TEST_BUILD_HOME, malformed, LoggingService::DEBUG,
       "Distributed ZizuzuRizir exception stack trace: com.veloq.exceptions.InvalidConfigurationException: " +
           std::filesystem::path(malformed + "/distmemstore.properties").lexically_normal().string() +
           " cannot be read as a properties file\n\tat "},
      {"any other Java failure", variant("withoutStoreSettings"), directory, LoggingService::ERROR,
       "Distributed ZizuzuRizir initialization error: java.lang.NoClassDefFoundError: "
       "com/veloq/zavuvivivu/memstore/internal/StoreSettings"},
  };
  for (const auto& c : cases) {
    // The home is changed before the manager is built, because it decides which classes that
    // manager finds. Clearing the log then leaves exactly one line to expect per case.
    home(c.home);
    log.clear();
    bool invalidConfiguration = false;
    try {
      DistMemStoreConfigManager stores(c.path, map_t());
      ADD_FAILURE() << c.what << " started";
    } catch (const VeloqInvalidConfigurationException& e) {
      invalidConfiguration = true;
      EXPECT_EQ(e.className, VeloqInvalidConfigurationException::kJavaClassName);
      EXPECT_EQ(std::string(e.what()), e.message) << "the message alone";
    } catch (const java::JavaException&) {
    }
    EXPECT_EQ(invalidConfiguration, c.level == LoggingService::DEBUG) << c.what;
    const auto lines = log.lines();
    ASSERT_EQ(lines.size(), 1u) << c.what;
    EXPECT_EQ(lines[0].level, c.level) << c.what;
    // rfind with position 0 can match only at the start, so a result of 0 means that the text
    // begins with the lead.
    EXPECT_EQ(lines[0].text.rfind(c.lead, 0), 0u) << lines[0].text;
  }
}

TEST_F(DistMemStoreConfigManagerTest, TheEngineReplacesItsManagerAndKeepsItWhenANewOneFails) {
  zavuvivivu::ZavuvivivuImplementation engine;
  engine.initDistMemStore(directory, map_t());
  // The global reference keeps the first Java manager alive after the engine has replaced it, so
  // that it can still be compared and asked about its shutdown.
  Global<APIs::Object> first = engine.getDistMemStoreConfigManager()->manager;
  engine.initDistMemStore(directory, map_t());
  DistMemStoreConfigManager* second = engine.getDistMemStoreConfigManager();
  EXPECT_FALSE(api.env()->IsSameObject(second->manager.get(), first.get()));
  // The replaced manager went without its shutdown.
  jmethodID isShutdownId = api.env()->GetMethodID(api.env()->GetObjectClass(first.get()), "isShutdown", "()Z");
  EXPECT_FALSE((Method<unsigned char, MethodCategory::Instance>::Bound(api, first.get(), isShutdownId)()));
  // The failed start must leave the current manager in place: the engine still returns the same
  // pointer afterwards.
  EXPECT_THROW(engine.initDistMemStore(directory + "/missing", map_t()), VeloqInvalidConfigurationException);
  EXPECT_EQ(engine.getDistMemStoreConfigManager(), second);
}

}  // namespace
}  // namespace com::veloq::storage_plugin
