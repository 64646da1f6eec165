// A Python plug-in's ROZ method (see ZavuvivivuPythonMethod.h).
#include "plugins/ZavuvivivuPythonMethod.h"

#include <mutex>
#include <shared_mutex>
#include <stdexcept>
#include <string>
#include <utility>

#include "events/ZavuvivivuBoxedPrimitiveType.h"
#include "execution/AutoCallKind.h"
#include "execution/AutoThreadNonpreemptiveCaller.h"
#include "execution/Context.h"
#include "execution/MThread.h"
#include "plugins/MethodDataParser.h"
#include "plugins/PythonConverter.h"
#include "plugins/PythonPluginFailure.h"
#include "plugins/PythonWrappers.h"
#include "plugins/VeloqPython.h"
#include "plugins/ZavuvivivuChunk.h"
#include "plugins/ZavuvivivuPythonPluginType.h"
#include "runtime/MethodRuntimeError.h"
#include "types/NameStore.h"
#include "types/ZavuvivivuAnyType.h"
#include "types/ZavuvivivuDynamicCallableType.h"
#include "types/ZavuvivivuType.h"

namespace com::veloq::zavuvivivu {

using com::tarnwell::connectivity10_11_1::data_t;
using logging::LoggingService;
using python_wrappers::tupleOf;

namespace {

// Publishes the calling context to the engine's Python module for the
// call, and restores what was published before.
class PublishedContext {
 public:
  explicit PublishedContext(SchedulableQueue* queue) : record_{queue}, saved_(VeloqPython::currentSQ.get()) {
    VeloqPython::currentSQ.set(&record_);
  }
  ~PublishedContext() { VeloqPython::currentSQ.set(saved_); }
  PublishedContext(const PublishedContext&) = delete;
  PublishedContext& operator=(const PublishedContext&) = delete;

 private:
  VeloqPython::AutoContext record_;
  VeloqPython::AutoContext* saved_;
};

// A chunk value that holds nothing: it reaches Python as None.
bool isUninitialisedChunk(ZavuvivivuType* type, ZavuvivivuValue value) {
  if (type != ZavuvivivuType::chunkType) return false;
  auto* chunk = static_cast<ZavuvivivuChunk*>(value.o);
  return chunk == nullptr || (chunk->getPluginType() == nullptr && chunk->getChunk() == nullptr);
}

// The name of the type of the value an `any` holds (a boxed primitive's
// primitive), or null for an empty one.
const ZavuvivivuType* heldTypeOf(ZavuvivivuValue any) {
  if (any.o == nullptr) return nullptr;
  const ZavuvivivuType* held = ZavuvivivuAnyType::heldType(static_cast<ZavuvivivuObjectBase*>(any.o));
  if (const auto* boxed = dynamic_cast<const ZavuvivivuBoxedPrimitiveType*>(held)) return boxed->getPrimitive();
  return held;
}

}  // namespace

ZavuvivivuPythonMethod::ZavuvivivuPythonMethod(ZavuvivivuPythonPluginType* type, const py::callable& function,
                                               const MethodDataParser& parsed)
    : ZavuvivivuMethod(type, parsed.getName().c_str(), parsed.getParamCount(), parsed.getReturnType(),
                       parsed.getParamTypes(), true, true, nullptr, nullptr, nullptr, false),
      pluginType_(type),
      function_(function),
      logger_(VeloqPython::instance().getLogger()) {
  pluginCall = true;
  logger_.callLogger(LoggingService::DEBUG, "Created method %s ", getName());
}

ZavuvivivuPythonMethod::~ZavuvivivuPythonMethod() = default;

void ZavuvivivuPythonMethod::cleanUpPythonObject() { function_.reset(); }

void releasePythonMethod(ZavuvivivuMethod* method, bool interpreterRunning) {
  auto* python = dynamic_cast<ZavuvivivuPythonMethod*>(method);
  if (python == nullptr) return;
  if (interpreterRunning) {
    python->cleanUpPythonObject();
  } else {
    python->abandonPythonObject();
  }
}

ZavuvivivuMethod::CallResult ZavuvivivuPythonMethod::methodImplementation(MThread* caller, ZavuvivivuValue* args) {
  const std::string suffix = " (in plugin method " + getName() + ")\n";
  Context* context = caller == nullptr ? nullptr : caller->getContext();
  // Waiting for the interpreter lock may take long: other contexts run on.
  SchedulableQueue::AutoThreadNonpreemptiveCaller guard(context, true);
  AutoCallKind marked(context, Context::kCallingPlugin);
  PublishedContext published(context);
  const std::shared_ptr<ZavuvivivuPythonPluginType::InterpreterLife>& life = pluginType_->getInterpreterLife();
  try {
    std::shared_lock<std::shared_mutex> loaded(life->lock);
    if (life->interpreter == nullptr) {
      throw std::runtime_error("Python plugin " + pluginType_->getPluginName() + " has been unloaded");
    }
    py::ScopedThreadState entered(*life->interpreter);
    try {
      return callEntered(caller, args);
    } catch (const py::python_exception& error) {
      // Built while the interpreter the error's objects belong to is held.
      std::string message = error.what() + suffix;
      py::object summary;
      std::string type;
      try {
        type = "PluginException:" + ZavuvivivuPythonPluginType::pythonTypeName(error);
        ZavuvivivuPythonPluginType::logStackTrace(logger_, error);
        summary = pluginType_->getFormatTraceback()(tupleOf(error.traceback), py::dict::make());
      } catch (const py::python_exception& further) {
        throw std::runtime_error(std::string("An exception was thrown while trying to handle the first exception (") +
                                 further.what() + "). Managed to save this much from the error: " + message);
      }
      throw PythonPluginFailure(std::move(summary), message, type, caller, life);
    }
  } catch (const PythonPluginFailure&) {
    throw;
  } catch (const std::exception& e) {
    throw MethodRuntimeError(e.what() + suffix, "PluginException");
  }
}

ZavuvivivuMethod::CallResult ZavuvivivuPythonMethod::callEntered(MThread* caller, ZavuvivivuValue* args) {
  ZavuvivivuDynamicCallableType* signature = getCallableType();
  const unsigned count = signature->getParamCount();
  py::list arguments = py::list::make();
  arguments.append(pluginType_->getPluginInstance());
  ZavuvivivuType::DataSerialiseArgs options;
  // The Python support owns the chunks of every Python plug-in.
  options.pluginInstance = &VeloqPython::instance();
  // Contexts and channels as maps, which become Context and Channel objects.
  options.structuredForms = true;
  for (unsigned i = 0; i < count; ++i) {
    ZavuvivivuType* type = signature->getParamType(i);
    try {
      data_t datum = isUninitialisedChunk(type, args[i]) ? data_t() : type->toDataGraph(args[i], options);
      if (type == ZavuvivivuType::anyType) {
        const ZavuvivivuType* held = heldTypeOf(args[i]);
        py::object value = datum.apply_visitor(PythonConverter(*pluginType_, type));
        arguments.append(
            PythonAny(*pluginType_, held == nullptr ? nullptr : held->getFullName().c_str(), value).get());
      } else {
        arguments.append(datum.apply_visitor(PythonConverter(*pluginType_, type)));
      }
    } catch (const std::exception& e) {
      logger_.callLogger(LoggingService::DEBUG, "Exception converting parameter %lu of method %s: %s",
                         static_cast<unsigned long>(i), getName(), e.what());
      throw;
    }
  }
  py::tuple positional(py::object::own(py::details::checked(py::fns::PyList_AsTuple, arguments.get())));
  logger_.callLogger(LoggingService::DEBUG, "About to execute method %s", getName());
  py::object result = function_(positional, py::dict::make());
  logger_.callLogger(LoggingService::DEBUG, "Executed method %s", getName());

  ZavuvivivuType* returnType = signature->getReturnType();
  if (returnType == nullptr) {
    if (result.get() != py::fns::p_Py_NoneStruct) {
      throw std::runtime_error("Plugin returned a value when none was expected");
    }
    return {nullptr, ZavuvivivuValue()};
  }
  try {
    // The datum may hold Python objects: it is made and dropped holding the
    // interpreter lock.
    data_t datum = PythonConverter::convertPyToData_t(*pluginType_, result, returnType);
    ZavuvivivuValue value;
    {
      // An import holds the name store's write lock while it waits for the
      // interpreter lock (loading, discovery): the read lock is waited for
      // with the interpreter lock given up. The parse shares the datum's
      // Python chunks without counting their objects.
      py::ScopedRelease released;
      NameStoreReadLock reading(false);
      const CorrObjBaseConstructorArgs constructorArgs = MThread::getCorrObjConsArgs(caller);
      ZavuvivivuType::DataParseArgs parseArgs(datum, constructorArgs, false);
      parseArgs.pluginType = pluginType_;
      parseArgs.pluginInstance = &VeloqPython::instance();
      returnType->parse(value, parseArgs);
    }
    return {nullptr, value};
  } catch (const py::python_exception&) {
    throw;
  } catch (const std::exception& e) {
    throw std::runtime_error(std::string("An error occurred converting the return value of the function: ") +
                             e.what());
  }
}

}  // namespace com::veloq::zavuvivivu
