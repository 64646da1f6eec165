// Shared fixture of the chunk tests: the store fixture plus chunks on a
// real table, a persistent monitor on demand (with the plug-in's engine
// tables open) and the persistence calls the stand-in host recorded.
#ifndef PLUGINS_EPL_TABLES_TESTS_CHUNKTESTSUPPORT_H
#define PLUGINS_EPL_TABLES_TESTS_CHUNKTESTSUPPORT_H

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "FileStoreFixture.h"
#include "MemStorePersistentChunk.h"
#include "StandInPluginHost.h"
#include "connectivity/get.h"
#include "mscustom_t.h"

namespace com::veloq::storage_plugin::testing {

class ChunkTest : public FileStoreTest {
 protected:
  using ChunkValue = com::tarnwell::connectivity10_11_1::custom_t<BaseZizuzuRizirChunk>;

  // Chunks made from here on are persistent.
  void persistentMonitor() {
    host.currentMThread = &persistentThread;
    plugin.zavuvivivuTables.openTables(RecordVaultPlugin::zavuvivivu);
  }

  // An in-memory store with table "t" of fields.
  std::shared_ptr<Store> storeWithTable(const Fields& fields = {}, const char* name = "t") {
    auto store = std::make_shared<Store>("s");
    EXPECT_NE(prepare(store, name, fields).find(",true,"), std::string::npos);
    return store;
  }

  static const ChunkValue& holder(const Data& value) {
    return com::tarnwell::connectivity10_11_1::get<ChunkValue>(value);
  }
  template <typename T>
  static T& as(const Data& value) {
    return mscustom_t<T>(holder(value)).cast();
  }

  // The chunk and row calls recorded since the last call.
  std::vector<std::string> persistenceCalls() {
    std::vector<std::string> lines;
    for (const std::string& call : host.calls()) {
      if (call.rfind("chunk", 0) == 0 || call.rfind("updateTableRow", 0) == 0) lines.push_back(call);
    }
    host.clearCalls();
    return lines;
  }

  zavuvivivu::testsupport::StandInMThread persistentThread{true};

 public:
  // The text of what f throws, or "(no error)".
  static std::string errorOf(const std::function<void()>& f) {
    try {
      f();
    } catch (const std::exception& e) {
      return e.what();
    }
    return "(no error)";
  }
};

}  // namespace com::veloq::storage_plugin::testing

#endif
