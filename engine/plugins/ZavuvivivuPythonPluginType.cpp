// The plug-in type of a Python plug-in (see ZavuvivivuPythonPluginType.h).
#include "plugins/ZavuvivivuPythonPluginType.h"

#include <chrono>
#include <cstdint>
#include <fstream>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <unordered_set>
#include <utility>

#include "platform/Platform.h"
#include "plugins/MethodDataParser.h"
#include "plugins/PythonConverter.h"
#include "plugins/PythonWrappers.h"
#include "plugins/VeloqPython.h"
#include "plugins/ZavuvivivuPythonMethod.h"
#include "runtime/ZavuvivivuException.h"

namespace com::veloq::zavuvivivu {

using logging::LoggingService;
namespace conn = com::tarnwell::connectivity10_11_1;
using python_wrappers::tupleOf;

namespace {

// A function-local static is built on first use, thread-safely, so the lock exists whenever the
// first type registers itself.
std::mutex& registryLock() {
  static std::mutex lock;
  return lock;
}

// Holds bare addresses as const void*, since they are only compared and never followed. A type is
// added as the last step of its construction and removed as the first step of unload.
std::unordered_set<const void*>& registry() {
  static std::unordered_set<const void*> live;
  return live;
}

// Reads the module's dictionary directly. A missing name raises the Python key error, which
// loadPlugin turns into its "Could not find class" message.
py::object lookUp(const py::pymodule& module, const char* name) {
  return module.getDict().getItem(py::string::fromText(name));
}

std::string readSource(const std::string& path) {
  std::unique_ptr<std::ifstream> in;
  try {
    in.reset(Platform::openIFStreamUTF8(path.c_str(), false));
  } catch (const std::exception&) {
    in.reset();
  }
  // Opening can fail by a throw, a null stream or a stream that is not open; all three end in this
  // one message.
  if (in == nullptr || !in->is_open()) throw std::runtime_error("Failed to open python file " + path);
  std::ostringstream source;
  // For an empty file this inserts nothing and sets failbit on source, which is not checked: the
  // result is then an empty string.
  source << in->rdbuf();
  return source.str();
}

// Holds the lock of a new interpreter through the thread state that made
// it, for the loading. Modules that the plug-in's file imports then see that
// state as their main thread ("threading" keeps the lock of its main
// thread's state and expects it held until the interpreter ends), not a
// temporary one deleted at the end of the load.
class CreatorEntered {
 public:
  // Keeps the raw thread state, not the interpreter object, so loadPlugin can move the interpreter
  // into the new type while this guard still holds the lock.
  explicit CreatorEntered(const py::interpreter& created) : state_(created.get()) {
    py::fns::PyEval_RestoreThread(state_);
  }
  // Gives up the lock but does not delete the thread state, which stays with the interpreter.
  ~CreatorEntered() { py::fns::PyEval_SaveThread(); }
  CreatorEntered(const CreatorEntered&) = delete;
  CreatorEntered& operator=(const CreatorEntered&) = delete;

 private:
  PyThreadState* state_;
};

// The text of a Python failure during loading; the stack goes to DEBUG.
std::string initializationFailure(const py::python_exception& error, logging::CustomLogger& log) {
  // Declared outside the try so that the handler can return what was built. If reading the type
  // name fails it is still empty; if only the stack logging fails it already holds the whole
  // message.
  std::string text;
  try {
    // A ValueError with the text "bad rate" gives "builtins.ValueError: bad rate (in plugin
    // initialization)" and a newline.
    text = ZavuvivivuPythonPluginType::pythonTypeName(error) + ": " + error.what() + " (in plugin initialization)\n";
    ZavuvivivuPythonPluginType::logStackTrace(log, error);
  } catch (const py::python_exception&) {
    return "An exception was thrown while trying to handle the first exception. Managed to save this much from the "
           "error: " +
           text;
  }
  return text;
}

}  // namespace

std::map<std::string, ZavuvivivuPythonPluginType::Definition> ZavuvivivuPythonPluginType::definitions;

// Only records the definition; no Python runs here. An empty path is accepted, unlike the other
// three strings.
void ZavuvivivuPythonPluginType::defineAndLoadPlugin(const std::string& name, const std::string& file,
                                                     const std::string& className, const std::string& path,
                                                     conn::map_t&& configuration) {
  if (name.empty() || file.empty() || className.empty()) {
    VeloqPython::instance().getLogger().callLogger(
        LoggingService::WARN,
        "Plugin Name = '%s', File = '%s', and Class = '%s' should all be valid in the configuration", name, file,
        className);
    return;
  }
  // The Definition is built before the map looks for the name, so the caller's configuration is
  // moved from even when an earlier entry of that name is kept.
  definitions.try_emplace(name, Definition{std::move(configuration), file, className, path});
}

ZavuvivivuPythonPluginType* ZavuvivivuPythonPluginType::loadPlugin(const std::string& name) {
  VeloqPython& python = VeloqPython::instance();
  logging::CustomLogger& log = python.getLogger();
  log.callLogger(LoggingService::DEBUG, "Attempting to load Python plugin %s", name);
  auto found = definitions.find(name);
  if (found == definitions.end()) {
    log.callLogger(LoggingService::DEBUG, "Attempted to load %s but configuration was not found", name);
    return nullptr;
  }
  const Definition& definition = found->second;
  // Checked after the lookup, so an unknown name gives null whether or not Python runs.
  if (!python.isStarted()) throw std::runtime_error("Python plugin " + name + " needs Python, which is not running");
  py::interpreter created = py::PythonManager::createInterpreter(definition.path);
  // Declared after `created` and before the try block. The lock is therefore still held when the
  // block's Python objects are dropped and when the handler reads the error, and it is given up
  // before `created` is destroyed if loading fails.
  CreatorEntered entered(created);
  log.callLogger(LoggingService::DEBUG, "Compiling %s", name);
  try {
    py::object code = py::interpreter::compile(readSource(definition.file), definition.file, nullptr);
    // Runs the file's top-level code. The call returns a new reference, hence own and not borrow.
    auto module = py::pymodule(py::object::own(py::details::checked(
        py::fns::PyImport_ExecCodeModule, const_cast<char*>(name.c_str()), code.get())));
    py::callable pluginClass;
    try {
      pluginClass = py::callable(lookUp(module, definition.className.c_str()));
    } catch (const std::exception&) {
      // A plain runtime_error, so the outer python_exception handler does not catch it and the
      // message leaves without the "(in plugin initialization)" suffix.
      throw std::runtime_error("Could not find class " + definition.className + " in python file " +
                               definition.file);
    }
    // The configuration is copied so that the definition keeps its own. `created` is passed by
    // reference and is emptied only near the end of the constructor, so after an earlier throw it
    // still owns the interpreter here.
    auto* type = new ZavuvivivuPythonPluginType(name, std::move(created), std::move(module), std::move(pluginClass),
                                                conn::data_t(definition.configuration.copy()));
    log.callLogger(LoggingService::INFO, "Loaded Python plugin %s ", name);
    return type;
  } catch (const py::python_exception& error) {
    // Turned into text here, while the interpreter the error's objects
    // belong to is still entered.
    throw std::runtime_error(initializationFailure(error, log));
  }
}

ZavuvivivuPythonPluginType::ZavuvivivuPythonPluginType(const std::string& name, py::interpreter&& interpreter,
                                                       py::object module, py::callable pluginClass,
                                                       conn::data_t configuration)
    : ZavuvivivuPluginType(name, false),
      logger_(VeloqPython::instance().getLogger()),
      pluginName_(py::string::fromText(name.c_str())),
      module_(std::move(module)),
      pluginClass_(std::move(pluginClass)) {
  py::pymodule decimal = py::pymodule::import("decimal");
  py::pymodule plugin = py::pymodule::import("veloq.eplplugin");
  eplPluginModule_ = plugin;
  classes_.decimalClass = lookUp(decimal, "Decimal");
  classes_.eventClass = lookUp(plugin, "Event");
  classes_.locationClass = lookUp(plugin, "Location");
  classes_.anyClass = lookUp(plugin, "Any");
  classes_.contextClass = lookUp(plugin, "Context");
  classes_.channelClass = lookUp(plugin, "Channel");
  formatTraceback_ = py::callable(lookUp(plugin, "__format_traceback"));
  // PyEval_GetBuiltins returns a borrowed reference, hence borrow. The entry is written before the
  // plug-in's class is called, so its code finds the key, but the address counts as live only
  // after enterRegistry below.
  py::object builtins = py::object::borrow(py::details::checked(py::fns::PyEval_GetBuiltins));
  py::details::checked(py::fns::PyObject_SetItem, builtins.get(), py::string::fromText("__veloq_plugin_type").get(),
                       py::plong("L", static_cast<long long>(reinterpret_cast<uintptr_t>(this))).get());
  // The converter gets this type half-built: the classes are set, but the instance, the
  // interpreter and the registration are not.
  py::object config = configuration.apply_visitor(PythonConverter(*this, nullptr));
  // The outer tuple is the argument list and the inner one its single argument: the class "adder"
  // is made from receives one pair, (config, "adder").
  pluginInstance_ = pluginClass_(tupleOf(tupleOf(config, pluginName_)), py::dict::make());
  // Taken over only after every Python step has succeeded. A throw before this leaves the
  // interpreter with loadPlugin, which ends its hold on the lock first. life_ must be set
  // afterwards, as it points at this member.
  interpreter_ = std::move(interpreter);
  life_->interpreter = &interpreter_;
  enterRegistry();
}

// Starting out initialised makes lazyInitialization return at once. The empty interpreter_ is what
// unload later recognises this kind of type by.
ZavuvivivuPythonPluginType::ZavuvivivuPythonPluginType(const std::string& name, Classes classes)
    : ZavuvivivuPluginType(name, false),
      logger_(VeloqPython::instance().getLogger()),
      classes_(std::move(classes)),
      initialised_(true) {
  enterRegistry();
}

// Does nothing more if shutdown has already unloaded the type. It must run here, while the members
// that unload empties still exist.
ZavuvivivuPythonPluginType::~ZavuvivivuPythonPluginType() { unload(); }

void ZavuvivivuPythonPluginType::enterRegistry() {
  std::lock_guard<std::mutex> guard(registryLock());
  registry().insert(this);
}

void ZavuvivivuPythonPluginType::shutdown() { unload(); }

bool ZavuvivivuPythonPluginType::hasIndependentLifetime() { return true; }

void ZavuvivivuPythonPluginType::lazyInitialization() {
  // Held for the whole discovery, so a second caller waits and then finds the work done. The order
  // is this mutex, then the shared life lock, then the interpreter lock.
  std::lock_guard<std::mutex> once(initMutex_);
  if (initialised_) return;
  try {
    std::shared_lock<std::shared_mutex> loaded(life_->lock);
    // For a plug-in "adder" the caller sees "Failed to load Python plugin adder: the plugin has
    // been unloaded".
    if (life_->interpreter == nullptr) throw std::runtime_error("the plugin has been unloaded");
    py::ScopedThreadState entered(*life_->interpreter);
    try {
      // dir also lists inherited names, so marked functions of base classes become methods too.
      // Its result is sorted, so methods are added in name order and not in source order.
      py::callable dir(py::interpreter::getBuiltin("dir"));
      py::object names = dir(tupleOf(pluginClass_), py::dict::make());
      int count = 0;
      for (py::iterator name = py::sequence(py::object::borrow(names.get())).begin(); !name->isNull(); ++name) {
        // Read from the class and not the instance, so a function comes unbound; callEntered
        // therefore passes the plug-in instance as first argument.
        py::object attribute = pluginClass_.getAttr(*name);
        if (!attribute.hasAttr("__veloq_epl_plugin_action") || !attribute.hasAttr("__veloq_epl_plugin_sig")) continue;
        std::string rozName = py::string::of(attribute.getAttr("__veloq_epl_plugin_action")).c_str();
        std::string signature = py::string::of(attribute.getAttr("__veloq_epl_plugin_sig")).c_str();
        logger_.callLogger(LoggingService::DEBUG, "Adding python method %s called %s in ROZ, with signature '%s' ",
                           py::string::of(*name).c_str(), rozName, signature);
        MethodDataParser parsed(signature, rozName, this);
        // Gives up `attribute`, so both marks have to be read before this.
        addMethod(new ZavuvivivuPythonMethod(this, py::callable(std::move(attribute)), parsed));
        ++count;
        // A substring search over the signature text: a single method taking a chunk marks the
        // whole type.
        if (signature.find("chunk") != std::string::npos) setNotPersistable();
      }
      // Reached only when every attribute went through; after a throw the flag stays false and a
      // later call starts discovery again.
      initialised_ = true;
      logger_.callLogger(LoggingService::DEBUG, "Added %d methods from plugin %s", count, getPluginName());
    } catch (const py::python_exception& error) {
      // Only the text leaves: the error's objects belong to this interpreter.
      throw std::runtime_error(error.what());
    }
  } catch (const std::exception& e) {
    // Unwinding has already given up the interpreter lock and the life lock, so neither is held
    // while logging.
    logger_.callLogger(LoggingService::ERROR, "exception:  %s ", e.what());
    throw ZavuvivivuException("Failed to load Python plugin " + getPluginName() + ": " + e.what(), "PluginException");
  }
}

void ZavuvivivuPythonPluginType::unload() {
  // The type-system shutdown and the destructor may both get here, on
  // different threads: only the first goes on.
  if (!beginShuttingDown()) return;
  logger_.callLogger(LoggingService::INFO, "Unloading plugin %s", getPluginName());
  {
    // Leaving the registry comes first, so getCurrentPluginType stops returning this type before
    // its objects go. The guard's block ends before the wait for running calls.
    std::lock_guard<std::mutex> guard(registryLock());
    registry().erase(this);
  }
  {
    // Waits for the calls in progress; later ones find no interpreter.
    std::unique_lock<std::shared_mutex> unloading(life_->lock);
    // A PythonPluginFailure shares life_ and may outlive this type, so the pointer into the type
    // must be cleared.
    life_->interpreter = nullptr;
  }
  if (interpreter_.isEmpty()) {
    // A type over the caller's classes: the caller holds their lock.
    releasePythonObjects(true);
    return;
  }
  if (!VeloqPython::instance().isStarted()) {
    // Python has been finalised with every interpreter: nothing to give up.
    releasePythonObjects(false);
    interpreter_.release();
    return;
  }
  {
    // The block ends before the interpreter is ended below: threads of the plug-in need the
    // interpreter lock to finish, and could not while it was held here.
    py::ScopedThreadState entered(interpreter_);
    releasePythonObjects(true);
  }
  if (!interpreter_.end(py::interpreter::kThreadWait)) {
    logger_.callLogger(LoggingService::WARN,
                       "Could not end the interpreter of Python plugin %s: threads it started still run after %d "
                       "seconds; it is left running",
                       getPluginName(),
                       static_cast<int>(std::chrono::duration_cast<std::chrono::seconds>(py::interpreter::kThreadWait).count()));
  }
}

void ZavuvivivuPythonPluginType::releasePythonObjects(bool running) {
  // Lists every Python reference the type holds; a new member of that kind has to be added. Once
  // emptied, the members have nothing left to drop when they are destroyed later without the
  // interpreter lock. The casts give the list one element type.
  for (py::object* held : {static_cast<py::object*>(&pluginInstance_), static_cast<py::object*>(&pluginClass_),
                           &module_, &classes_.eventClass, &classes_.decimalClass, &classes_.locationClass,
                           &classes_.anyClass, &classes_.channelClass, &classes_.contextClass,
                           static_cast<py::object*>(&formatTraceback_), &eplPluginModule_,
                           static_cast<py::object*>(&pluginName_)}) {
    if (running) {
      held->reset();
    } else {
      held->release();
    }
  }
  // The method objects stay registered with the type and lose only their Python function.
  for (unsigned i = 0; i < numMethods(); ++i) releasePythonMethod(getMethod(i), running);
}

// Uses __name__, not the qualified name: a KeyError gives "builtins.KeyError", and a class Inner
// nested in Outer shows no "Outer". The caller holds the interpreter lock.
std::string ZavuvivivuPythonPluginType::pythonTypeName(const py::python_exception& error) {
  return std::string(py::string::of(error.type.getAttr("__module__")).c_str()) + "." +
         py::string::of(error.type.getAttr("__name__")).c_str();
}

void ZavuvivivuPythonPluginType::logStackTrace(logging::CustomLogger& log, const py::python_exception& error) {
  // Tested first so that no Python formatting runs when the text would be dropped.
  if (!log.isEnabled(LoggingService::DEBUG)) return;
  py::list lines(VeloqPython::instance().getExceptionFormatter()(tupleOf(error.type, error.value, error.traceback),
                                                                  py::dict::make()));
  std::string stack = "\n";
  for (py::iterator line = py::sequence(py::object::borrow(lines.get())).begin(); !line->isNull(); ++line) {
    stack += py::string::of(*line).c_str();
  }
  log.callLogger(LoggingService::DEBUG, "Stack trace: %s ", stack);
}

ZavuvivivuPythonPluginType::Classes ZavuvivivuPythonPluginType::Classes::of(const py::object& module) {
  // The order must follow the member declarations in Classes: all six have the same type, so a
  // swap would compile unnoticed.
  return Classes{module.getAttr("Location"), module.getAttr("Context"), module.getAttr("Channel"),
                 module.getAttr("Event"),    module.getAttr("Any"),     module.getAttr("Decimal")};
}

// Looks the address up without following it, so any value may be passed; null is never registered
// and gives false.
bool ZavuvivivuPythonPluginType::isLive(const void* address) {
  std::lock_guard<std::mutex> guard(registryLock());
  return registry().count(address) != 0;
}

ZavuvivivuPythonPluginType* ZavuvivivuPythonPluginType::getCurrentPluginType() {
  py::object builtins = py::object::borrow(py::details::checked(py::fns::PyEval_GetBuiltins));
  // Undoes the constructor's cast through a signed 64-bit integer: an address with its top bit set
  // is stored as a negative number and comes back unchanged.
  int64_t address = py::plong(builtins.getItem(py::string::fromText("__veloq_plugin_type"))).value();
  // Python code can write any integer there: never call through one that
  // names no live type.
  auto* type = reinterpret_cast<ZavuvivivuPythonPluginType*>(static_cast<uintptr_t>(address));
  return isLive(type) ? type : nullptr;
}

}  // namespace com::veloq::zavuvivivu
