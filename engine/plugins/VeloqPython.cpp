// The engine's Python support (see VeloqPython.h).
#include "plugins/VeloqPython.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include <dlfcn.h>

#include "config/ConfigurationSources.h"
#include "logging/TreeLoggingService.h"
#include "platform/Platform.h"
#include "vqcommon/vq_memory.h"
#include "connectivity/extractors.h"
#include "connectivity/getConfigOptions.h"
#include "execution/InterpreterLockScope.h"
#include "execution/ForeignStackWalks.h"
#include "plugins/PluginStackWalks.h"
#include "plugins/ZavuvivivuModule.h"
#include "plugins/ZavuvivivuPythonPluginType.h"
#include "runtime/ZavuvivivuException.h"
#include "runtime/EngineLogger.h"
#include "runtime/MethodRuntimeError.h"

namespace com::veloq::zavuvivivu {

namespace {

// Why path cannot be read as a source file; empty when it can.
std::string unreadableFile(const std::string& path) {
  struct stat status {};
  // A failed stat or access leaves its reason in errno, which must be read before another call
  // changes it. access is asked only about regular files, so a directory passes this test and gets
  // the message below.
  if (::stat(path.c_str(), &status) != 0 || (S_ISREG(status.st_mode) && ::access(path.c_str(), R_OK) != 0)) {
    char reason[256];
    vq_strerror(reason, sizeof reason, errno);
    return reason;
  }
  if (!S_ISREG(status.st_mode)) return "it is not a regular file";
  return "";
}

// These two give "lib64/python3.11" and "libpython3.11.so.1.0". They are built during static
// initialisation and the VeloqPython constructor reads them, so instance() must not first run from
// another source file's static initialiser.
const std::string kLibrarySubdirectory = std::string("lib64/python") + VeloqPython::kPythonVersion;
const std::string kLibraryFile = std::string("libpython") + VeloqPython::kPythonVersion + ".so.1.0";

// The value of the environment variable, or null when it is not defined.
const char* variable(const char* name) { return std::getenv(name); }

// The entries joined by ":", empty ones left out.
std::string searchPath(const std::vector<std::string>& entries) {
  std::string path;
  for (const std::string& entry : entries) {
    if (entry.empty()) continue;
    // The separator is added only between entries already kept, so "/a", "", "/b" gives "/a:/b",
    // with no empty entry at either end.
    if (!path.empty()) path += ':';
    path += entry;
  }
  return path;
}

// The collector's hold on the main interpreter's lock: a scope object made
// only while Python runs.
void* takeDefaultLock() {
  // A null token means that no lock was taken. releaseDefaultLock can be given it as it is,
  // because deleting null does nothing.
  if (!VeloqPython::instance().isStarted()) return nullptr;
  return new VeloqPython::TakeDefaultGILIfInitialized();
}

void releaseDefaultLock(void* token) { delete static_cast<VeloqPython::TakeDefaultGILIfInitialized*>(token); }

const InterpreterLockScope::Hooks kDefaultLock{&takeDefaultLock, &releaseDefaultLock};

}  // namespace

com::veloq::ThreadLocal<VeloqPython::AutoContext> VeloqPython::currentSQ;

VeloqPython::TakeDefaultGILIfInitialized::TakeDefaultGILIfInitialized() {
  if (instance().isStarted()) held_.emplace(py::PythonManager::defaultInterpreter);
}

VeloqPython& VeloqPython::instance() {
  static VeloqPython python;
  return python;
}

// The manager and defaultPath_ take their paths from the environment as it is at the first
// instance() call, so the variables that locate Python must be set before that.
VeloqPython::VeloqPython()
    : channelCache_(ChannelConfiguration::NonContextCache::create()),
      librarySubdirectory_(kLibrarySubdirectory),
      manager_("ZavuvivivuPlugin", getDefaultPath(), getPythonHome(), getPythonLibrary()),
      defaultPath_(getDefaultPath()),
      logger_("zavuvivivu.python", dynamic_cast<logging::TreeLoggingService*>(logger), "zavuvivivu.python") {
  // The interpreter's search path is the one given here alone.
  Platform::setenvironment("PYTHONPATH", "");
}

std::string VeloqPython::getPythonHome() {
  if (const char* home = variable("VQ_PYTHONHOME")) return home;
  if (const char* veloqHome = variable("VELOQ_HOME")) return std::string(veloqHome) + "/third_party/python";
  if (const char* home = variable("PYTHONHOME")) return home;
  return "";
}

// With VQ_PYTHONHOME=/opt/py this tries /opt/py/lib64/libpython3.11.so.1.0 and then the
// x86_64-linux-gnu directory. The last choice, under /opt/py/lib/, is returned without a check, so
// a caller must test that the file exists, as initialisePython does.
std::string VeloqPython::getPythonLibrary() {
  std::string home = getPythonHome();
  for (const char* directory : {"/lib64/", "/lib/x86_64-linux-gnu/"}) {
    std::string candidate = home + directory + kLibraryFile;
    if (Platform::directoryOrFileExists(candidate.c_str())) return candidate;
  }
  return home + "/lib/" + kLibraryFile;
}

std::string VeloqPython::getDefaultPath() {
  // Dropping the first five characters, "lib64", leaves "/python3.11", which makes
  // "lib/python3.11" below. The min keeps substr from throwing should the text ever be shorter.
  const std::string& modules = kLibrarySubdirectory;
  // lib64/pythonX.Y as lib/pythonX.Y.
  const std::string plainModules = "lib" + modules.substr(std::min<size_t>(5, modules.size()));
  std::vector<std::string> entries;
  // VELOQ_WORK counts only when VELOQ_HOME is set too. Its directory goes first, so a module there
  // is found before one of the same name further on.
  if (const char* veloqHome = variable("VELOQ_HOME")) {
    if (const char* work = variable("VELOQ_WORK")) entries.push_back(std::string(work) + "/lib");
    entries.push_back(std::string(veloqHome) + "/third_party/python/" + modules + "/site-packages");
  }
  // Adds six entries, the lib64 form ahead of the lib form for each suffix. None is checked for
  // existence, and Python skips directories that are missing.
  for (const char* suffix : {"", "/lib-dynload", "/site-packages"}) {
    entries.push_back(getPythonHome() + "/" + modules + suffix);
    entries.push_back(getPythonHome() + "/" + plainModules + suffix);
  }
  return searchPath(entries);
}

void VeloqPython::initialisePython() {
  if (!Platform::directoryOrFileExists(getPythonLibrary().c_str())) {
    throw MethodRuntimeError("Could not initialise the Python plugin. Set VQ_PYTHONHOME to the location of python\n",
                             "PluginException");
  }
  // Set before the start is tried, so it stays true if a later step fails; isStarted() is what
  // tells whether Python runs.
  initialised_ = true;
  try {
    // RTLD_GLOBAL makes the interpreter's symbols visible to extension modules loaded later, which
    // commonly expect to find them in the process.
    void* library = ::dlopen(manager_.getLibrary().c_str(), RTLD_NOW | RTLD_GLOBAL);
    if (library == nullptr) throw std::runtime_error(::dlerror());
    // The order matters. The symbols must be bound before Python functions are called, CPython
    // accepts additions to its built-in module table only before it starts, and the traceback
    // functions can be fetched only once it runs.
    py::fns::loadAllPythonSymbols(library);
    loadCppModules();
    manager_.initialize();
    loadPythonModules();
  } catch (const std::exception& e) {
    throw MethodRuntimeError(std::string("Could not initialise the Python plugin.") + e.what() + "\n",
                             "PluginException");
  }
  std::string version;
  {
    // The lock is held just for this block: the version text is copied into the string, and the
    // lock is given up before logging.
    py::ScopedThreadState locked(py::PythonManager::defaultInterpreter);
    version = py::fns::Py_GetVersion();
  }
  logger_.callLogger(logging::LoggingService::INFO, "Initialized python interpreter version %s", version);
  // Both registrations come last, so a start that threw leaves neither the stack walk nor the lock
  // hooks in place.
  registerForeignStackWalk(&walkPythonStack);
  InterpreterLockScope::registerLock(&kDefaultLock);
}

void VeloqPython::loadCppModules() { manager_.registerModule<ZavuvivivuModule>("zavuvivivu_internal"); }

void VeloqPython::loadPythonModules() {
  // Declared first and so destroyed last: the local wrappers below drop their references while the
  // lock is still held.
  py::ScopedThreadState locked(py::PythonManager::defaultInterpreter);
  // The import's own result is dropped; it serves to put the module into sys.modules, from which
  // it is fetched below.
  py::pymodule::import("traceback").reset();
  py::object modules = py::object::borrow(py::details::checked(py::fns::PySys_GetObject, "modules"));
  py::pymodule traceback(modules.getItem(py::string::fromText("traceback")));
  py::object dictionary = traceback.getDict();
  py::callable formatException(dictionary.getItem(py::string::fromText("format_exception")));
  py::callable extractTb(dictionary.getItem(py::string::fromText("extract_tb")));
  // Their references stay with the process (see the members).
  traceback_ = py::object::borrow(traceback.release());
  formatException_ = py::callable(py::object::borrow(formatException.release()));
  extractTb_ = py::callable(py::object::borrow(extractTb.release()));
}

void VeloqPython::parseConfig(com::tarnwell::connectivity10_11_1::map_t& configuration,
                              std::optional<bool> pythonSupport) {
  namespace conn = com::tarnwell::connectivity10_11_1;
  // The option has three states: unset allows Python plug-ins and starts the interpreter here on
  // the first one, true allows them but starts nothing here, and false throws at the first one
  // met.
  const bool allowed = !pythonSupport.has_value() || *pythonSupport;
  auto section = configuration.find(conn::data_t("eplPlugins"));
  if (section == configuration.end()) return;
  conn::map_t& plugins = section->second.apply_visitor(
      conn::details::MapExtractor("eplPlugins configuration must be a map not a %s"));
  bool started = false;
  // A copy is walked: entries leave the live section as they are defined.
  conn::map_t walked = plugins.copy();
  for (auto& [key, value] : walked) {
    std::string name =
        key.apply_visitor(conn::details::StringExtractor("eplPlugins configuration keys must be strings not %s"));
    conn::map_t& entry =
        value.apply_visitor(conn::details::MapExtractor("eplPlugins configuration must be a map not a %s"));
    // An entry without a pythonFile is not a Python plug-in and stays in the section untouched.
    if (entry.find(conn::data_t("pythonFile")) == entry.end()) continue;
    if (!allowed) {
      plugins.erase(plugins.find(key));
      throw ZavuvivivuException("Attempting to load a python pluging when python support is disabled: " + name,
                                "PluginException");
    }
    // `started` keeps this to one start per walk, however many Python entries follow. With no
    // Python entry, the interpreter is not started at all.
    if (!pythonSupport.has_value() && !started) {
      initialisePython();
      started = true;
    }
    conn::map_t pluginConfiguration;
    auto config = entry.find(conn::data_t("config"));
    if (config != entry.end()) {
      // The plug-in's own settings are moved out and their entry erased, so that the option reader
      // below sees only the options that describe how to load the plug-in.
      pluginConfiguration = std::move(config->second.apply_visitor(
          conn::details::MapExtractor("eplPlugins plugin config must be a map not a %s")));
      entry.erase(config);
    }
    // pythonFile and class are required, and pythonPath defaults to an empty list. This runs
    // outside the try, so an error from it reaches the caller without the "Failed to load" text
    // and the entry stays in the section.
    auto [pythonFile, pythonPath, className] = conn::getConfigOptions<std::string, std::vector<std::string>, std::string>(
        "eplPlugins/" + name, entry, {"pythonFile", "pythonPath", "class"}, {true, false, true}, {"", {}, ""});
    try {
      // The file is compiled only when a program first imports the plug-in:
      // one that cannot be read is said now, where the start can stop.
      if (const std::string why = unreadableFile(pythonFile); !why.empty()) {
        const std::string where = ConfigurationSources::process().inFile("eplPlugins/" + name);
        throw std::runtime_error("eplPlugins/" + name + " pythonFile \"" + pythonFile + "\"" + where +
                                 " cannot be read: " + why);
      }
      logger_.callLogger(logging::LoggingService::INFO, "Creating Python plugin %s from %s in %s", name, className,
                         pythonFile);
      std::string path = addDefaultPythonPath(std::move(pythonPath));
      // The entry leaves the live section only after this returns. The settings are moved in, so
      // pluginConfiguration must not be used afterwards.
      ZavuvivivuPythonPluginType::defineAndLoadPlugin(name, pythonFile, className, path, std::move(pluginConfiguration));
      plugins.erase(plugins.find(key));
    } catch (const std::exception& e) {
      // Looked up afresh and compared with end, because erasing end is not allowed. The throw then
      // ends the walk: plug-ins defined earlier stay defined, and later entries are not looked at.
      auto live = plugins.find(key);
      if (live != plugins.end()) plugins.erase(live);
      throw ZavuvivivuException("Failed to load Python plugin " + name + ": " + e.what(), "PluginException");
    }
  }
}

// The default path goes last, so a plug-in's own directories are searched first. For example,
// {"/a", ""} gives "/a:" followed by the default path.
std::string VeloqPython::addDefaultPythonPath(std::vector<std::string>&& paths) const {
  paths.push_back(defaultPath_);
  return searchPath(paths);
}

}  // namespace com::veloq::zavuvivivu
