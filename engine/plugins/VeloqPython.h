// VeloqPython: the engine's Python support, one per process. It finds the
// CPython installation (VQ_PYTHONHOME, VELOQ_HOME's bundled copy, or
// PYTHONHOME), builds the engine's own module search path, and keeps the
// interpreter manager that starts the embedded interpreter.
//
// initialisePython opens the interpreter library found, binds it, starts the
// interpreter and keeps the traceback functions that render Python errors.
// The interpreter counts as running only while the manager reports it
// started: a failed start leaves the library flag set, never a lock to take.
//
// While a Python plug-in method runs for an ROZ context, currentSQ points at
// the record of that context's queue (AutoContext), which the module
// functions read. TakeDefaultGILIfInitialized holds the main interpreter's
// lock for a scope while the interpreter runs; once started, the engine's
// collector takes it through the execution layer's InterpreterLockScope.
//
// Module search paths are built from non-empty entries only: an empty entry
// would mean the working directory, from which a stray module (a
// "traceback.py" there) would be imported into the engine.
//
// Thread safety: instance() may be called from any thread (the first call
// builds the object under a once-only guard). The path functions read the
// environment afresh on every call and are as safe as getenv.
#ifndef VQENGINE_PLUGINS_VELOQPYTHON_H
#define VQENGINE_PLUGINS_VELOQPYTHON_H

#include "pyhost/PythonManager.h"  // first: it includes Python.h

#include <optional>
#include <string>
#include <vector>

#include "connectivity/map_t.h"
#include "execution/ChannelConfiguration.h"
#include "threads/ThreadLocal.h"

#include "logging/CustomLogger.h"

namespace com::veloq::zavuvivivu {

class SchedulableQueue;

class VeloqPython {
 public:
  // The queue of the ROZ context a Python plug-in method runs for.
  struct AutoContext {
    SchedulableQueue* queue;
  };
  // The calling thread's record, or null outside such a call (Python code on
  // a thread of its own sees null). The caller of Python sets and clears it.
  static com::veloq::ThreadLocal<AutoContext> currentSQ;

  // Holds the main interpreter's lock through a fresh thread state for its
  // lifetime, when the interpreter runs (isStarted); takes nothing
  // otherwise. Made without the lock held.
  class TakeDefaultGILIfInitialized {
   public:
    TakeDefaultGILIfInitialized();
    TakeDefaultGILIfInitialized(const TakeDefaultGILIfInitialized&) = delete;
    TakeDefaultGILIfInitialized& operator=(const TakeDefaultGILIfInitialized&) = delete;
    bool taken() const noexcept { return held_.has_value(); }

   private:
    std::optional<py::ScopedThreadState> held_;
  };

  // The CPython version the engine embeds: the library and its directories.
  static constexpr const char* kPythonVersion = "3.11";

  static VeloqPython& instance();

  // VQ_PYTHONHOME as it is (also when empty), else VELOQ_HOME +
  // "/third_party/python", else PYTHONHOME, else "".
  static std::string getPythonHome();
  // The interpreter library under the home: lib64/, then
  // lib/x86_64-linux-gnu/ when they exist, else lib/.
  static std::string getPythonLibrary();
  // The engine's module search path, colon-separated: VELOQ_WORK + "/lib" and
  // VELOQ_HOME's site-packages (when VELOQ_HOME is set), then the home's
  // library, lib-dynload and site-packages directories.
  static std::string getDefaultPath();

  // A plug-in's module search path: its own directories, then the default
  // path.
  std::string addDefaultPythonPath(std::vector<std::string>&& paths) const;

  // Opens the interpreter library and starts Python, called once, without
  // the interpreter lock. Once started, the walk of Python frames joins the
  // ROZ exception conversion and the lock joins the engine's collector. Throws MethodRuntimeError ("PluginException"):
  // "Could not initialise the Python plugin. Set VQ_PYTHONHOME to the
  // location of python" when no library is found (nothing is loaded), else
  // "Could not initialise the Python plugin." + the failure's text.
  void initialisePython();
  // Defines the Python plug-ins of the configuration's "eplPlugins" section
  // (entries with a "pythonFile"), removing each from the section; other
  // entries stay. `pythonSupport` is the engine option: false refuses a
  // Python plug-in, unset starts Python before the first one. Throws
  // ZavuvivivuException ("PluginException") or the option reader's error;
  // a pythonFile that cannot be read is named with the file that set it
  // (ConfigurationSources::process()).
  void parseConfig(com::tarnwell::connectivity10_11_1::map_t& configuration, std::optional<bool> pythonSupport);

  // Whether initialisePython found the library (set for good from then on).
  bool isInitialised() const noexcept { return initialised_; }
  // Whether the interpreter runs: the lock may be taken only then.
  bool isStarted() const noexcept { return manager_.isInitialized(); }

  py::PythonManager& manager() noexcept { return manager_; }
  logging::CustomLogger& getLogger() noexcept { return logger_; }
  // The subscriber lookups of senders outside any context (sendTo).
  ChannelConfiguration::NonContextCache& channelCache() noexcept { return *channelCache_; }
  // traceback.format_exception and traceback.extract_tb, once started.
  const py::callable& getExceptionFormatter() const noexcept { return formatException_; }
  const py::callable& getFrameExtractor() const noexcept { return extractTb_; }

 private:
  VeloqPython();
  // Registers the engine's built-in module "zavuvivivu_internal".
  void loadCppModules();
  // Fetches the traceback module and its two functions, under a thread
  // state of its own on the main interpreter.
  void loadPythonModules();

  ChannelConfiguration::NonContextCache::ptr_t channelCache_;
  std::string librarySubdirectory_;
  py::PythonManager manager_;
  std::string defaultPath_;
  logging::CustomLogger logger_;
  // Kept for the life of the process and never released (borrowed): no
  // count is touched once the interpreter has been finalised.
  py::object traceback_;
  py::callable formatException_;
  py::callable extractTb_;
  bool initialised_ = false;
};

}  // namespace com::veloq::zavuvivivu

#endif
