// The connectivity-chain plug-in's getChainById in a started engine whose
// host runs one dynamic chain over the C test library's echo transport:
// the plug-in's answer (the host's lookup, then a chain chunk made and,
// at the end of the iteration, released through the engine), against the
// connectivity manager's getChainById alone (goal: within 2x).
#include <benchmark/benchmark.h>

#include <stdexcept>
#include <string>

#include "../ConnectivityRun.h"
#include "ChainLinkPlugin.h"
#include "plugins/ZavuvivivuCppPluginType.h"
#include "plugins/ZavuvivivuEPLPluginBinding.h"
#include "testsupport/CPluginLibrary.h"
#include "vqcommon/vq_library.h"
#include "vqcommon/vq_memory.h"

namespace {

namespace cx = com::tarnwell::connectivity10_11_1;
namespace vz = com::veloq::zavuvivivu;
using com::veloq::plugins::ChainLinkPlugin;

constexpr const char* kChain = "benchChain";

// The process's engine, with the chain made by a monitor through the
// plug-in (its instance kept alive by a listener, so the plug-in stays
// loaded), and this program's copy of the plug-in's classes given the
// engine's host object of the library the monitor imported.
class StartedEngine {
 public:
  static StartedEngine& get() {
    static StartedEngine* engine = new StartedEngine();  // lives for the process
    return *engine;
  }

  cx::ConnectivityManager& manager() { return *cx::ConnectivityManager::getSingleton(true); }
  ChainLinkPlugin plugin;

 private:
  StartedEngine() {
    void* handle = nullptr;  // kept for the process
    vq_free(vq_loadLibraryUTF8(&handle, VQ_CHAINLINK_LIBRARY));
    const std::string lib = vz::testsupport::pluginLibraryEntry(vz::testsupport::CPluginLibrary(VQ_TEST_PLUGIN_DIR).path);
    vz::bench::ConnectivityRun& run = vz::bench::ConnectivityRun::start(
        "chainLinkPlugins:\n  t: {" + lib + ", class: Echo}\ndynamicChains:\n  loop: [veloq.eventString, t]\n");
    run.inject(std::string("monitor MakesAChain {\n  import \"ChainLinkPlugin\" as cl;\n  chunk chain;\n"
                           "  action onload() {\n    chain := cl.createDynamicChain(\"") +
               kChain + "\", [\"benchIn\"], \"loop\", new dictionary<string, string>, \"\");\n"
                 "    on wait(1000000.0) {}\n  }\n}\n");
    auto* type = dynamic_cast<vz::ZavuvivivuCppPluginType*>(vz::ZavuvivivuPluginType::get("ChainLinkPlugin", nullptr));
    if (type == nullptr || type->getBinding() == nullptr || !manager().getChainById(kChain)) {
      throw std::runtime_error("the engine did not make the chain");
    }
    ChainLinkPlugin::zavuvivivu.setHost(static_cast<void*>(type->getBinding()));
  }
};

void BM_ChainLink_GetChainById(benchmark::State& state) {
  StartedEngine& engine = StartedEngine::get();
  for (auto _ : state) {
    auto chunk = engine.plugin.getChainById(kChain);
    benchmark::DoNotOptimize(chunk.get());
  }
}
BENCHMARK(BM_ChainLink_GetChainById);

void BM_Manager_GetChainById(benchmark::State& state) {
  StartedEngine& engine = StartedEngine::get();
  cx::ConnectivityManager& manager = engine.manager();
  for (auto _ : state) {
    auto chain = manager.getChainById(kChain);
    benchmark::DoNotOptimize(chain.get());
  }
}
BENCHMARK(BM_Manager_GetChainById);

}  // namespace

VQ_CONNECTIVITY_BENCHMARK_MAIN();
