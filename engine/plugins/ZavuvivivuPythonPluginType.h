// ZavuvivivuPythonPluginType: the plug-in type of one Python ROZ plug-in.
//
// The configuration names a plug-in's Python file, its class and module
// search path (defineAndLoadPlugin records that at start-up). The first ROZ
// import of the name loads it (loadPlugin): the plug-in gets a Python
// sub-interpreter of its own, its file runs there as a module named after
// the plug-in, and its class is called once with ((configuration dict,
// name),); the instance lives as long as the type. When the import is
// checked (lazyInitialization), every class attribute that carries both
// "__veloq_epl_plugin_action" (the ROZ name) and "__veloq_epl_plugin_sig"
// (the signature) becomes a ZavuvivivuPythonMethod of the type.
//
//   NameStore::Locker locked;
//   ZavuvivivuPluginType* t = ZavuvivivuPluginType::get("adder", importer);
//   t->lazyInitialization();            // methods registered once
//
// The plug-in's interpreter holds the type's address in its builtins
// ("__veloq_plugin_type"); every live type is in a process-wide registry, so
// an address that Python code hands back is used only when it names a live
// type. A type over given classes (the second constructor) has no
// interpreter, module or instance: its Python code runs in the caller's
// interpreter (value conversion and the engine's module on their own).
//
// Python plug-in types are never persistable.
//
// Thread safety: loading and the constructors run under the name store's
// write lock. Discovery runs once under initMutex, taken before the
// interpreter lock. Every Python operation takes the interpreter lock
// through a fresh thread state of the plug-in's interpreter. unload runs
// once whichever thread gets there first; it waits for the method calls in
// progress (interpreterLife) and later calls are refused. The registry has a
// mutex of its own, which is never held while the interpreter lock is
// waited for.
#ifndef VQENGINE_PLUGINS_ZAVUVIVIVUPYTHONPLUGINTYPE_H
#define VQENGINE_PLUGINS_ZAVUVIVIVUPYTHONPLUGINTYPE_H

#include "pyhost/PythonManager.h"  // first: it includes Python.h

#include <map>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <string>

#include "connectivity/data_t.h"
#include "connectivity/map_t.h"
#include "logging/CustomLogger.h"
#include "plugins/ZavuvivivuPluginType.h"

namespace com::veloq::zavuvivivu {

class ZavuvivivuPythonPluginType : public ZavuvivivuPluginType {
 public:
  // The plug-in environment's classes; a null one matches no object.
  struct Classes {
    py::object locationClass;
    py::object contextClass;
    py::object channelClass;
    py::object eventClass;
    py::object anyClass;
    py::object decimalClass;
    // The six classes read from the attributes of the same names of `module`
    // (an absent one raises the Python attribute error).
    static Classes of(const py::object& module);
  };

  // A configured plug-in, loaded when an ROZ program first imports it.
  struct Definition {
    com::tarnwell::connectivity10_11_1::map_t configuration;
    std::string file;
    std::string className;
    // Directories, each followed by ":".
    std::string path;
  };
  // The configured plug-ins by name. Written while the engine initialises.
  static std::map<std::string, Definition> definitions;

  // The interpreter a plug-in's method calls and failures enter, while the
  // plug-in is loaded. Calls hold `lock` shared for their whole run; unload
  // takes it exclusively to empty `interpreter`, so it waits for the calls
  // in progress and the later ones find it empty. Taken before the
  // interpreter lock, never while holding it.
  struct InterpreterLife {
    std::shared_mutex lock;
    const py::interpreter* interpreter = nullptr;
  };

  // Records the definition under `name` (an existing one of that name is
  // kept) when name, file and class are all given; otherwise logs a WARN and
  // records nothing.
  static void defineAndLoadPlugin(const std::string& name, const std::string& file, const std::string& className,
                                  const std::string& path, com::tarnwell::connectivity10_11_1::map_t&& configuration);

  // The plug-in configured under `name`, loaded into a new interpreter:
  // null when there is no such definition. Throws std::runtime_error
  // "Failed to open python file <path>", "Could not find class <C> in python
  // file <path>", or the Python failure's text ("<module>.<name>: <what> (in
  // plugin initialization)" and a newline); a failure to make the
  // interpreter passes as py::python_error. Nothing stays registered after a
  // throw. The caller holds the name store's write lock.
  static ZavuvivivuPythonPluginType* loadPlugin(const std::string& name);

  // The loaded plug-in: imports "decimal" and "veloq.eplplugin", keeps the
  // classes, names the type in the interpreter's builtins and makes the
  // instance, then takes over `interpreter`. Called by loadPlugin holding
  // the lock of `interpreter`, which is current.
  ZavuvivivuPythonPluginType(const std::string& name, py::interpreter&& interpreter, py::object module,
                             py::callable pluginClass, com::tarnwell::connectivity10_11_1::data_t configuration);
  // A type over `classes` in the caller's interpreter, without interpreter,
  // module or instance of its own; made and destroyed holding that
  // interpreter's lock and the name store's write lock.
  ZavuvivivuPythonPluginType(const std::string& name, Classes classes);
  ZavuvivivuPythonPluginType(const ZavuvivivuPythonPluginType&) = delete;
  ZavuvivivuPythonPluginType& operator=(const ZavuvivivuPythonPluginType&) = delete;
  // unload, then the base.
  ~ZavuvivivuPythonPluginType() override;

  // The type-system shutdown: unload.
  void shutdown() override;
  bool hasIndependentLifetime() override;
  // Registers the marked functions of the class as methods, once. Throws
  // ZavuvivivuException ("PluginException") "Failed to load Python plugin
  // <name>: <cause>"; the type stays uninitialised then.
  void lazyInitialization() override;
  // Leaves the registry, releases every Python reference (the methods'
  // functions too) and ends the interpreter. Only the first call does it.
  // Threads that the plug-in's Python code started get
  // py::interpreter::kThreadWait to finish; an interpreter they still run
  // in then is left running, with the WARN "Could not end the interpreter
  // of Python plugin <name>: threads it started still run after <n>
  // seconds; it is left running".
  void unload();

  logging::CustomLogger& getPythonLogger() noexcept { return logger_; }
  const Classes& classes() const noexcept { return classes_; }
  const py::object& getPluginInstance() const noexcept { return pluginInstance_; }
  const py::callable& getFormatTraceback() const noexcept { return formatTraceback_; }
  const std::shared_ptr<InterpreterLife>& getInterpreterLife() const noexcept { return life_; }

  // "<module>.<name>" of the Python exception's type.
  static std::string pythonTypeName(const py::python_exception& error);
  // Logs the Python stack of `error` on `log` at DEBUG as "Stack trace: %s "
  // when DEBUG is enabled (or the logger has no destination).
  static void logStackTrace(logging::CustomLogger& log, const py::python_exception& error);

  // True when `address` is that of a live plug-in type.
  static bool isLive(const void* address);
  // The plug-in type whose interpreter runs on this thread: the integer its
  // builtins hold under "__veloq_plugin_type", taken as an address only when
  // a live type has it; null otherwise (zero included). A missing entry
  // raises the Python key error as py::python_exception. Called holding
  // the interpreter's lock.
  static ZavuvivivuPythonPluginType* getCurrentPluginType();

 private:
  void enterRegistry();
  // Releases the type's references and the methods' functions (the caller
  // holds the lock of the interpreter they belong to), or, when that
  // interpreter no longer runs, lets them go untouched.
  void releasePythonObjects(bool running);

  logging::CustomLogger logger_;
  py::string pluginName_;
  py::interpreter interpreter_;
  py::object module_;
  py::callable pluginClass_;
  py::object pluginInstance_;
  py::object eplPluginModule_;
  Classes classes_;
  py::callable formatTraceback_;
  std::mutex initMutex_;
  bool initialised_ = false;
  std::shared_ptr<InterpreterLife> life_ = std::make_shared<InterpreterLife>();
};

}  // namespace com::veloq::zavuvivivu

#endif
