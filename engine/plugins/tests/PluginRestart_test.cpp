// A persistent engine restarted: a persistent monitor holds a chunk of a C++
// ROZ plug-in that keeps its chunks in a table of its own under the ids it
// gives them (EplStoredPlugin). The first life writes the monitor, its chunk
// row and the plug-in's row; the second reads the plug-in's table back
// (every column kind it uses), the plug-in hands the chunk back under its
// id, and the recovered monitor's chunk value holds it again. Each life runs
// in a child process of its own over the same store folder.
#include <gtest/gtest.h>

#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "core/ZavuvivivuImplementation.h"
#include "execution/Context.h"
#include "testsupport/EngineLifecycle.h"
#include "testsupport/FunctionExecutor.h"
#include "testsupport/LogLineRecorder.h"
#include "testsupport/ScratchDirectory.h"
#include "testsupport/TemporaryPersistence.h"
#include "vqcommon/vq_library.h"
#include "vqcommon/vq_memory.h"

namespace com::veloq::zavuvivivu {
namespace {

using testsupport::EngineLifecycle;
using Lines = std::vector<std::string>;

// The monitor and its probe: each RestartProbe prints what the plug-in
// read back at its start, the kept chunk's number and owner.
constexpr const char* kMonitor =
    "event RestartProbe {}\n"
    "persistent monitor KeepsStoredNumbers {\n"
    "  import \"EplStoredPlugin\" as s;\n"
    "  chunk kept;\n"
    "  action onload() {\n"
    "    kept := s.store(41);\n"
    "    monitor.subscribe(\"restartProbe\");\n"
    "    on all RestartProbe() {\n"
    "      print \"[\" + s.recoveredRows() + \"]\";\n"
    "      print s.valueOf(kept).toString() + \" \" + kept.getOwner();\n"
    "    }\n"
    "  }\n"
    "}\n";

// A life of the engine persisting into folder; the plug-in's library is
// opened by path, so that the engine's load by name finds it.
class PersistentLife {
 public:
  explicit PersistentLife(const std::string& folder) {
    void* handle = nullptr;  // kept for the process
    vq_free(vq_loadLibraryUTF8(&handle, VQ_TEST_STORED_PLUGIN));
    life_.config().persistenceConfig.enabled = true;
    life_.config().persistenceConfig.storeLocation = folder;
    life_.initialize();
    life_.start();
  }
  ~PersistentLife() { life_.release(); }

  // Injects source; its errors as a test failure.
  void inject(const char* source) {
    Lines warnings, errors;
    EngineLifecycle::engine().injectMonitor(source, warnings, errors, "restart.mon");
    EXPECT_TRUE(errors.empty()) << errors.front();
    settle();
  }
  // What the monitor prints for one probe.
  Lines probe() {
    ::testing::internal::CaptureStdout();
    inject("monitor SendsRestartProbe { action onload() { send RestartProbe() to \"restartProbe\"; } }");
    std::istringstream in(::testing::internal::GetCapturedStdout());
    Lines out;
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
  }
  EngineLifecycle& life() { return life_; }

 private:
  static void settle() {
    testsupport::runOn(*Context::getMainContext(), [](Context*) {});
    testsupport::waitUntilIdle(*Context::getMainContext());
  }

  testsupport::TemporaryPersistence store_;
  EngineLifecycle life_;
};

// The store folder of both lives. A life's child process runs the test
// again up to its life: the test's own process makes the folder (removed
// when it exits) and names it in the environment the children inherit.
std::string storeFolder() {
  constexpr const char* kVariable = "VQ_TEST_PLUGIN_RESTART_STORE";
  if (const char* made = std::getenv(kVariable)) return made;
  static testsupport::ScratchDirectory scratch("vq-pluginrestart");
  setenv(kVariable, scratch.path().c_str(), 1);
  return scratch.path();
}

TEST(PluginRestartTest, APluginsChunksAndTableComeBackToTheRecoveredMonitor) {
  const std::string folder = storeFolder();
  VQ_ENGINE_LIFE({
    PersistentLife first(folder);
    first.inject(kMonitor);
    EXPECT_EQ(first.probe(), (Lines{"[]", "41 EplStoredPlugin"}));
    EngineLifecycle::engine().forcePersist("Test");
    EXPECT_TRUE(first.life().log().has("Test: Committing any changed state to disk")) << first.life().log().text();
  });
  VQ_ENGINE_LIFE({
    PersistentLife second(folder);
    EXPECT_EQ(second.probe(), (Lines{"[41 n41 20.500000 odd;]", "41 EplStoredPlugin"}))
        << second.life().log().text();
  });
}

}  // namespace
}  // namespace com::veloq::zavuvivivu
