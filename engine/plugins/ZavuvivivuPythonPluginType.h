// ZavuvivivuPythonPluginType: the engine's side of one Python ROZ plug-in.
// This form holds what value conversion needs: the plug-in's name and the six
// Python classes of its environment that stand for the ROZ types Python
// lacks ("Location", "Context", "Channel", "Event", "Any", "Decimal").
//
// Every live type is in a process-wide registry, so that an address that
// Python code hands back ("__veloq_plugin_type" in an interpreter's builtins)
// is used only when it names a live type: anything else is refused, never
// called through.
//
// Thread safety: the registry is guarded by its own mutex. The classes are
// Python objects: the type is made, used and destroyed with the lock of the
// plug-in's interpreter held.
#ifndef VQENGINE_PLUGINS_ZAVUVIVIVUPYTHONPLUGINTYPE_H
#define VQENGINE_PLUGINS_ZAVUVIVIVUPYTHONPLUGINTYPE_H

#include "pyhost/PythonObject.h"  // first: it includes Python.h

#include <map>
#include <string>

#include "connectivity/map_t.h"

namespace com::veloq::zavuvivivu {

class ZavuvivivuPythonPluginType {
 public:
  // The plug-in environment's classes; a null one matches no object.
  struct Classes {
    py::object location;
    py::object context;
    py::object channel;
    py::object event;
    py::object any;
    py::object decimal;
    // The six classes read from the attributes of the same names of `module`
    // (an absent one raises the Python attribute error).
    static Classes of(const py::object& module);
  };

  // A configured plug-in, loaded when an ROZ program first imports it.
  struct Definition {
    com::tarnwell::connectivity10_11_1::map_t configuration;
    std::string file;
    std::string className;
    std::string path;
  };
  // The configured plug-ins by name. Written while the engine initialises.
  static std::map<std::string, Definition> definitions;

  // Records the definition under `name` (an existing one of that name is
  // kept) when name, file and class are all given; otherwise logs a WARN and
  // records nothing.
  static void defineAndLoadPlugin(const std::string& name, const std::string& file, const std::string& className,
                                  const std::string& path, com::tarnwell::connectivity10_11_1::map_t&& configuration);

  ZavuvivivuPythonPluginType(std::string name, Classes classes);
  ZavuvivivuPythonPluginType(const ZavuvivivuPythonPluginType&) = delete;
  ZavuvivivuPythonPluginType& operator=(const ZavuvivivuPythonPluginType&) = delete;
  ~ZavuvivivuPythonPluginType();

  const std::string& getName() const noexcept { return name_; }
  const Classes& classes() const noexcept { return classes_; }

  // True when `address` is that of a live plug-in type.
  static bool isLive(const void* address);
  // The plug-in type whose interpreter runs on this thread: the integer its
  // builtins hold under "__veloq_plugin_type", taken as an address only when
  // a live type has it; null otherwise (zero included). A missing entry
  // raises the Python key error as py::python_exception. Called holding
  // the interpreter's lock.
  static ZavuvivivuPythonPluginType* getCurrentPluginType();

 private:
  std::string name_;
  Classes classes_;
};

}  // namespace com::veloq::zavuvivivu

#endif
