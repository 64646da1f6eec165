// The engine's side of a Python plug-in (see ZavuvivivuPythonPluginType.h).
#include "plugins/ZavuvivivuPythonPluginType.h"

#include <cstdint>
#include <mutex>
#include <unordered_set>
#include <utility>

#include "logging/CustomLogger.h"
#include "plugins/VeloqPython.h"

namespace com::veloq::zavuvivivu {

namespace {

std::mutex& registryLock() {
  static std::mutex lock;
  return lock;
}

std::unordered_set<const void*>& registry() {
  static std::unordered_set<const void*> live;
  return live;
}

}  // namespace

std::map<std::string, ZavuvivivuPythonPluginType::Definition> ZavuvivivuPythonPluginType::definitions;

void ZavuvivivuPythonPluginType::defineAndLoadPlugin(const std::string& name, const std::string& file,
                                                     const std::string& className, const std::string& path,
                                                     com::tarnwell::connectivity10_11_1::map_t&& configuration) {
  if (name.empty() || file.empty() || className.empty()) {
    logging::CustomLogger log = VeloqPython::instance().getLogger();
    log.callLogger(logging::LoggingService::WARN,
                   "Plugin Name = '%s', File = '%s', and Class = '%s' should all be valid in the configuration", name,
                   file, className);
    return;
  }
  definitions.try_emplace(name, Definition{std::move(configuration), file, className, path});
}

ZavuvivivuPythonPluginType::Classes ZavuvivivuPythonPluginType::Classes::of(const py::object& module) {
  return Classes{module.getAttr("Location"), module.getAttr("Context"), module.getAttr("Channel"),
                 module.getAttr("Event"),    module.getAttr("Any"),     module.getAttr("Decimal")};
}

ZavuvivivuPythonPluginType::ZavuvivivuPythonPluginType(std::string name, Classes classes)
    : name_(std::move(name)), classes_(std::move(classes)) {
  std::lock_guard<std::mutex> guard(registryLock());
  registry().insert(this);
}

ZavuvivivuPythonPluginType::~ZavuvivivuPythonPluginType() {
  std::lock_guard<std::mutex> guard(registryLock());
  registry().erase(this);
}

bool ZavuvivivuPythonPluginType::isLive(const void* address) {
  std::lock_guard<std::mutex> guard(registryLock());
  return registry().count(address) != 0;
}

ZavuvivivuPythonPluginType* ZavuvivivuPythonPluginType::getCurrentPluginType() {
  py::object builtins = py::object::borrow(py::details::checked(py::fns::PyEval_GetBuiltins));
  int64_t address = py::plong(builtins.getItem(py::string::fromText("__veloq_plugin_type"))).value();
  // Python code can write any integer there: never call through one that
  // names no live type.
  auto* type = reinterpret_cast<ZavuvivivuPythonPluginType*>(static_cast<uintptr_t>(address));
  return isLive(type) ? type : nullptr;
}

}  // namespace com::veloq::zavuvivivu
