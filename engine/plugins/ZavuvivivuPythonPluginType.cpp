// The engine's side of a Python plug-in (see ZavuvivivuPythonPluginType.h).
#include "plugins/ZavuvivivuPythonPluginType.h"

#include <mutex>
#include <unordered_set>
#include <utility>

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

}  // namespace com::veloq::zavuvivivu
