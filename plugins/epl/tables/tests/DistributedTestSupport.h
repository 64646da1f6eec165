// Shared fixture of the distributed-store tests: a Java virtual machine
// with the build tree as the installation, the engine's store manager over
// the Redis cluster that the CTest fixture started (its directory holds
// "distmemstore.properties" configuring store "s" and the password file),
// the plug-in's JCache over it, and a second manager over the same cluster
// standing for a second engine. Every test works in tables of its own name,
// so tests of one run share the cluster without meeting. Logging goes to a
// recording tree at DEBUG.
//
// Without a virtual machine (no JDK, or a sanitizer build) every test is
// skipped with the reason.
#ifndef PLUGINS_EPL_TABLES_TESTS_DISTRIBUTEDTESTSUPPORT_H
#define PLUGINS_EPL_TABLES_TESTS_DISTRIBUTEDTESTSUPPORT_H

#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "ChunkTestSupport.h"
#include "JCache.h"
#include "JCacheTable.h"
#include "JCacheTableChunk.h"
#include "JavaStoreManager.h"
#include "Singletons.h"
#include "Store.h"
#include "StoreJavaSide.h"
#include "connectivity/data_t.h"
#include "core/DistMemStoreConfigManager.h"
#include "core/VeloqInvalidConfigurationException.h"
#include "java/applications/ZIvo.h"
#include "javalink/JAPI.h"
#include "javalink/tests/EmbeddedJava.h"
#include "logging/ProcessLogger.h"
#include "plugins/EngineServices.h"
#include "testsupport/RecordingTree.h"

namespace com::veloq::storage_plugin::testing {

class DistributedTest : public ChunkTest {
 protected:
  static void SetUpTestSuite() { java::testing::embeddedJava(); }

  void SetUp() override {
    ChunkTest::SetUp();
    if (!java::testing::embeddedJava()) GTEST_SKIP() << "skipped: " << java::testing::whyNoJava();
    api = std::make_unique<java::details::JAPI>(java::details::JAPI::getEnv("DistributedTest", false));
    JAPIClassLoader::init(*api, VQ_TEST_BUILD_HOME);
    if (java::details::JAPI::userExceptions.empty()) {
      java::details::JAPI::userExceptions.emplace_back(
          JavaClass(api->findClass(zavuvivivu::VeloqInvalidConfigurationException::kJavaClassName)),
          &zavuvivivu::ZIvo::throwVeloqInvalidConfigurationException);
    }
    log.tree.setThreshold(logging::LoggingService::DEBUG);
    previousLogger = transport::logger;
    transport::logger = &log.tree;
    manager = std::make_unique<DistMemStoreConfigManager>(VQ_TEST_REDIS_CLUSTER_DIR, DistMemStoreConfigManager::map_t());
    other = secondManager();
    singletons::jcachePtr = std::make_unique<JCache>(storesOf(*manager));
  }

  void TearDown() override {
    if (api) {
      singletons::jobQueue.flush();
      stores.clear();
      singletons::storage.shutdown();
      singletons::jcachePtr.reset();
      if (other) other->shutdown();
      if (manager) manager->shutdown();
      other.reset();
      manager.reset();
      transport::logger = previousLogger;
      api.reset();
    }
    ChunkTest::TearDown();
  }

  // A second Java manager over the same configuration, of the same classes
  // as the first (one engine has one class loader for its stores; two
  // loaders in one process would make two RowValue classes).
  std::unique_ptr<DistMemStoreConfigManager> secondManager() {
    auto second = std::make_unique<DistMemStoreConfigManager>(VQ_TEST_REDIS_CLUSTER_DIR, DistMemStoreConfigManager::map_t());
    JNIEnv* env = api->env();
    const java::details::Local<java::details::APIs::Class> type(env->GetObjectClass(manager->manager.get()), api.get(),
                                                                true);
    jmethodID create = env->GetStaticMethodID(
        type.get(), "createStoreManager",
        "(Ljava/lang/String;Ljava/lang/ClassLoader;)Lcom/veloq/zavuvivivu/memstore/internal/DistMemStoreConfigManager;");
    checkJava(*api);
    const auto directory = javaString(*api, VQ_TEST_REDIS_CLUSTER_DIR);
    java::details::Local<java::details::APIs::Object> made(
        env->CallStaticObjectMethod(type.get(), create, directory.get(), manager->classLoader.getLoader().get()),
        api.get(), true);
    checkJava(*api);
    second->shutdown();
    second->manager = JavaObject(made);
    second->classLoader = manager->classLoader;
    second->shutdownId = manager->shutdownId;
    second->containsBeanId = manager->containsBeanId;
    second->createStoreId = manager->createStoreId;
    second->preCloseStoreId = manager->preCloseStoreId;
    second->reopenStoreId = manager->reopenStoreId;
    second->closeStoreId = manager->closeStoreId;
    second->createTableId = manager->createTableId;
    return second;
  }

  // The plug-in's side of the engine's manager by, as the engine lends it.
  JavaStoreManager storesOf(const DistMemStoreConfigManager& by) const {
    return JavaStoreManager(*api, zavuvivivu::EngineServices::distMemStore(by));
  }

  // A name no other test (nor an earlier run) uses.
  std::string unique(const char* name) const {
    const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
    return std::string(name) + "_" + test->name() + "_" + std::to_string(::getpid());
  }

  // Store "s" as the given manager makes it.
  std::shared_ptr<Store> distributedStore(DistMemStoreConfigManager& by) {
    auto java = std::make_unique<Store::JavaSide>();
    java->javaStore = storesOf(by).createStore("s");
    const auto type = invoke<java::details::Local<java::details::APIs::Object>>(
        *api, java->javaStore.get(), singletons::jcachePtr->object_getClass);
    java->javaClassLoader = JavaObject(invoke<java::details::Local<java::details::APIs::Object>>(
        *api, type.get(), singletons::jcachePtr->class_getClassLoader));
    return std::make_shared<Store>("s", std::move(java));
  }

  // Prepares table name of store (made by the manager `by`) and answers the
  // completion text.
  std::string prepareWith(DistMemStoreConfigManager& by, const std::shared_ptr<Store>& store, const std::string& name,
                          const Fields& fields, const std::string& extra = "") {
    const JavaStoreManager mine = singletons::jcachePtr->manager;
    singletons::jcachePtr->manager = storesOf(by);
    std::string completion = prepare(store, name.c_str(), fields, 0, extra);
    singletons::jcachePtr->manager = mine;
    return completion;
  }

  // A table chunk on table name, prepared by the manager `by` in a store of
  // its own (another engine when by is other).
  Data openTable(DistMemStoreConfigManager& by, const std::string& name, const Fields& fields = {},
                 const std::string& extra = "") {
    std::shared_ptr<Store> store = distributedStore(by);
    stores.push_back(store);
    EXPECT_NE(prepareWith(by, store, name, fields, extra).find(",true,"), std::string::npos);
    BaseTablePtr table = store->tables.open(name.c_str());
    return wrapChunk(std::make_unique<JCacheTableChunk>(
        RecordVaultPlugin::zavuvivivu, com::veloq::IntrusivePtr<JCacheTable>(static_cast<JCacheTable*>(table.get()), "test")));
  }

  static std::string join(const std::vector<std::string>& texts) {
    std::string all;
    for (const std::string& text : texts) all += text + "\n";
    return all;
  }

  // Every line of the log in one text.
  std::string wholeLog() {
    std::string text;
    for (const auto& line : log.lines()) text += line.text + "\n";
    return text;
  }

  // The cluster's password, as the fixture wrote it.
  static std::string password() {
    std::ifstream in(std::string(VQ_TEST_REDIS_CLUSTER_DIR) + "/password");
    std::stringstream text;
    text << in.rdbuf();
    std::string value = text.str();
    while (!value.empty() && (value.back() == '\n' || value.back() == '\r')) value.pop_back();
    return value;
  }

  std::unique_ptr<java::details::JAPI> api;
  zavuvivivu::testsupport::RecordingTree log;
  logging::TreeLoggingService* previousLogger = nullptr;
  std::unique_ptr<DistMemStoreConfigManager> manager;
  std::unique_ptr<DistMemStoreConfigManager> other;
  std::vector<std::shared_ptr<Store>> stores;
};

}  // namespace com::veloq::storage_plugin::testing

#endif
