// Test support: the Python side of a plug-in environment as the plug-in host
// loads it (the six classes value conversion and the module functions
// recognise, and a subclass that they must not), and a module built from
// Python source. Callers hold the lock of the interpreter they work in.
#ifndef VQENGINE_PLUGINS_TESTS_PYTHONPLUGINENVIRONMENT_H
#define VQENGINE_PLUGINS_TESTS_PYTHONPLUGINENVIRONMENT_H

#include "pyhost/PythonObject.h"  // first: it includes Python.h

#include <memory>
#include <string>
#include <utility>

#include "plugins/ZavuvivivuPythonPluginType.h"
#include "pyhost/tests/EmbeddedPython.h"
#include "types/NameStore.h"

namespace com::veloq::zavuvivivu::plugintest {

inline constexpr const char* kPluginTypes = R"(
class Location:
    def __init__(self, x1, y1, x2, y2):
        self.x1, self.y1, self.x2, self.y2 = x1, y1, x2, y2
class SubLocation(Location):
    pass
class Context:
    def __init__(self, name, contextId):
        self._name, self._contextId = name, contextId
class Channel:
    def __init__(self, channel, context):
        self.channel, self.context = channel, context
class Event:
    def __init__(self, type, fields):
        self.type, self.fields = type, fields
class Any:
    def __init__(self, type, value):
        self.type, self.value = type, value
class Decimal:
    def __init__(self, text):
        self.text = text
    def __str__(self):
        return self.text
)";

// A new module `name` in which `code` has run (its globals are the module's).
inline py::object moduleOf(const char* name, const char* code) {
  py::object module = py::testing::evaluate((std::string("__import__('types').ModuleType('") + name + "')").c_str());
  py::dict globals(module.getAttr("__dict__"));
  py::callable exec(py::pymodule::import("builtins").getAttr("exec"));
  exec(py::tuple(py::object::own(py::fns::PyTuple_Pack(2, py::string::fromText(code).get(), globals.get()))),
       py::dict::make());
  return module;
}

// A plug-in type over `classes` in the caller's interpreter, registered
// (and deleted) under the name store's lock. Made and dropped holding the
// interpreter's lock.
struct ClassesTypeDeleter {
  void operator()(ZavuvivivuPythonPluginType* type) const {
    NameStore::Locker locked;
    delete type;
  }
};
using ClassesType = std::unique_ptr<ZavuvivivuPythonPluginType, ClassesTypeDeleter>;
inline ClassesType classesType(const std::string& name, ZavuvivivuPythonPluginType::Classes classes) {
  NameStore::makingBuiltins = false;
  NameStore::Locker locked;
  return ClassesType(new ZavuvivivuPythonPluginType(name, std::move(classes)));
}

}  // namespace com::veloq::zavuvivivu::plugintest

#endif
