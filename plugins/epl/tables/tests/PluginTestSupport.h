// Shared fixture of the plug-in object's tests: a started RecordVaultPlugin
// over a stand-in host whose engine interface counts status items, with a
// store directory of its own. make() starts a new life, as an engine
// restart does: a new host that keeps the last one's tables, an empty
// registry and a new plug-in.
#ifndef PLUGINS_EPL_TABLES_TESTS_PLUGINTESTSUPPORT_H
#define PLUGINS_EPL_TABLES_TESTS_PLUGINTESTSUPPORT_H

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "testsupport/FakeZavuvivivu.h"
#include "ChunkTestSupport.h"
#include "PluginLogCapture.h"
#include "RecordVaultPlugin.h"
#include "Row.h"
#include "Singletons.h"
#include "StandInPluginHost.h"
#include "connectivity/get.h"
#include "core/UserStatusHandler.h"

namespace com::veloq::storage_plugin::testing {

// A status item that keeps every value published to it, from any thread.
class CountingItem : public zavuvivivu::UserStatusItem {
 public:
  explicit CountingItem(const std::string& name) : UserStatusItem(name, "", true) {}
  void setStatus(const char* value) override {
    std::lock_guard<std::mutex> hold(mutex_);
    published_.emplace_back(value);
  }
  std::vector<std::string> published() {
    std::lock_guard<std::mutex> hold(mutex_);
    return published_;
  }

 private:
  std::mutex mutex_;
  std::vector<std::string> published_;
};

class ItemEngine : public zavuvivivu::testsupport::FakeZavuvivivu {
 public:
  zavuvivivu::UserStatusItem* createUserStatusItem(const std::string& name, const std::string&) override {
    auto& item = items[name];
    item = std::make_unique<CountingItem>(name);
    return item.get();
  }
  void deleteUserStatusItem(zavuvivivu::UserStatusItem* item) override { deleted.push_back(item->getName()); }
  // No distributed stores configured (asked when a virtual machine runs).
  DistMemStoreConfigManager* getDistMemStoreConfigManager() override { return nullptr; }
  std::vector<std::string> published(const std::string& name) { return items.at(name)->published(); }

  std::map<std::string, std::unique_ptr<CountingItem>> items;
  std::vector<std::string> deleted;
};

class PluginTest : public ::testing::Test {
 protected:
  using Host = zavuvivivu::testsupport::StandInPluginHost;

  void SetUp() override {
    char pattern[] = "/tmp/vq_vault_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir = pattern;
    singletons::storeDir.setDirectory(dir.string());
  }
  void TearDown() override {
    end();
    Row::retainEngineRows.store(false);
    std::filesystem::remove_all(dir);
  }

  // A new life: host (persistent or not, keeping the last one's tables),
  // then the plug-in as the create export makes it (null when it failed).
  void make(bool persistent = false) {
    auto kept = host ? std::move(host->tables) : decltype(host->tables)();
    end();
    host = std::make_unique<Host>();
    host->persistent = persistent;
    host->recovering = persistent;
    host->keepTables = true;
    host->tables = std::move(kept);
    host->contexts = {1, 2, 3};
    host->contextId = 1;
    host->internal = static_cast<zavuvivivu::ZavuvivivuInterface*>(&engine);
    RecordVaultPlugin::zavuvivivu.setHost(host.get());
    plugin.reset(create());
  }

  static RecordVaultPlugin* create() {
    return static_cast<RecordVaultPlugin*>(
        com::veloq::epl10_11_1::detail::Exports<RecordVaultPlugin>::create("RecordVaultPlugin"));
  }

  // Ends the life: the plug-in, the chunks the host took back, the
  // registry's stores, the host.
  void end() {
    plugin.reset();
    singletons::jobQueue.flush();
    if (host) host->recoveredChunks.clear();
    singletons::storage.shutdown();
    RecordVaultPlugin::zavuvivivu.setHost(nullptr);
    if (host) host->currentMThread = nullptr;
  }

  // Calls from here on come from a persistent monitor.
  void persistentMonitor() { host->currentMThread = &persistentThread; }

  // The engine's snapshot: the persistence callbacks with no chunk work.
  bool snapshot() {
    const auto& handler = host->persistenceHandlers.at(0);
    return handler.persistState(handler.data, nullptr, nullptr, nullptr, nullptr);
  }

  // The completion event of job id that context 1 received.
  std::string completionOf(int64_t id) {
    singletons::jobQueue.flush();
    std::string prefix = "com.veloq.zizuzurizir.Finished(" + std::to_string(id) + ",";
    for (const std::string& text : host->sentTexts()) {
      if (text.rfind(prefix, 0) == 0) return text;
    }
    return "(no completion of " + std::to_string(id) + ")";
  }

  static List strings(const std::vector<std::string>& texts) {
    List list;
    for (const std::string& text : texts) list.emplace_back(text.c_str());
    return list;
  }
  static const RecordVaultPlugin::Chunk& chunkOf(const Data& value) {
    return com::tarnwell::connectivity10_11_1::get<RecordVaultPlugin::Chunk>(value);
  }

  // Prepares table "t" (n integer, s string) in the open store chunk, with
  // the views given; answers the completion.
  std::string prepareTable(const Data& store, bool memoryView = false, bool persistentView = false) {
    return completionOf(plugin->StoreChunk_prepare(chunkOf(store), "t", strings({"n", "s"}),
                                                   strings({"integer", "string"}), memoryView, persistentView, 0));
  }

  // Commits (n, s) under key in the table chunk.
  void put(const Data& table, const char* key, long n, const char* s) {
    Data row = plugin->TableChunk_get(table, key);
    plugin->RowChunk_setInteger(row, "n", Data(n));
    plugin->RowChunk_setString(row, "s", Data(s));
    plugin->RowChunk_commit(row, 0);
  }

  zavuvivivu::testsupport::PluginLogCapture log;
  ItemEngine engine;
  std::filesystem::path dir;
  std::unique_ptr<Host> host;
  std::unique_ptr<RecordVaultPlugin> plugin;
  zavuvivivu::testsupport::StandInMThread persistentThread{true};
};

}  // namespace com::veloq::storage_plugin::testing

#endif
