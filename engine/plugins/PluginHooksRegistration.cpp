// The plug-in host's entries in the lower layers' table of plug-in hooks
// (execution/PluginHooks.h), filled before the built-in types' static
// initialisation (priority 200) makes the checker's import placeholder.
#include "plugins/VeloqPython.h"  // first: it includes Python.h

#include <functional>
#include <optional>
#include <string>

#include "compiler/VUVUvoroCompiler.h"
#include "execution/Context.h"
#include "execution/MThread.h"
#include "platform/IntrusivePtr.h"
#include "plugins/PluginContext.h"
#include "plugins/ZavuvivivuEPLPluginBinding.h"
#include "plugins/ZavuvivivuPluginType.h"
#include "execution/PluginHooks.h"

namespace com::veloq::zavuvivivu {

namespace {

struct Registration {
  Registration() {
    PluginHooks& hooks = pluginHooks;
    hooks.makeImportPlaceholder = [] { VUVUvoroCompiler::dummyPlugin = new ZavuvivivuPluginType("<import>", true); };
    hooks.importPlaceholder = []() -> ZavuvivivuType* { return VUVUvoroCompiler::dummyPlugin; };
    hooks.importPlugin = [](const std::string& name, ZavuvivivuType* importer) -> ZavuvivivuType* {
      ZavuvivivuPluginType* type = ZavuvivivuPluginType::get(name, importer);
      type->lazyInitialization();
      return type;
    };
    hooks.isPluginType = [](const ZavuvivivuType* type) {
      return dynamic_cast<const ZavuvivivuPluginType*>(type) != nullptr;
    };
    hooks.isShuttingDown = [](const ZavuvivivuPluginType* plugin) { return plugin->isShuttingDown(); };

    hooks.flushQueues = &ZavuvivivuPluginType::flushCallbacks;
    hooks.threadEnded = &ZavuvivivuPluginType::threadEndedCallbacks;
    hooks.inPersistContext = [](MThread* instance, const std::function<void(VQ_PersistentContext&)>& body) {
      PluginContext context(instance, IntrusivePtr<SchedulableQueue>(instance->getContext(), "PluginContext"), nullptr,
                            nullptr);
      body(context);
    };
    hooks.finishRecovery = &ZavuvivivuEPLPluginBinding::finishRecovery;

    hooks.startPython = [](com::tarnwell::connectivity10_11_1::map_t& configuration, std::optional<bool> support) {
      VeloqPython& python = VeloqPython::instance();
      if (support.value_or(false)) python.initialisePython();
      python.parseConfig(configuration, support);
    };
    // Only an interpreter that started is stopped: a start that failed after
    // finding the library leaves nothing to finalise.
    hooks.stopPython = [] {
      VeloqPython& python = VeloqPython::instance();
      if (python.isInitialised() && python.isStarted()) python.manager().finalize();
    };
  }
};
Registration registration __attribute__((init_priority(150)));

}  // namespace

}  // namespace com::veloq::zavuvivivu
