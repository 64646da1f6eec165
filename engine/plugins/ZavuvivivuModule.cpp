// The engine's built-in Python module (see ZavuvivivuModule.h).
#include "plugins/ZavuvivivuModule.h"

#include <stdexcept>
#include <string>
#include <utility>

#include "compiler/BigStackJob.h"
#include "connectivity/data_t.h"
#include "execution/ChannelConfiguration.h"
#include "execution/Context.h"
#include "execution/SchedulableQueue.h"
#include "logging/CustomLogger.h"
#include "logging/TreeLoggingService.h"
#include "plugins/PluginEventDelivery.h"
#include "plugins/PythonConverter.h"
#include "plugins/PythonWrappers.h"
#include "plugins/VeloqPython.h"
#include "plugins/ZavuvivivuPythonPluginType.h"
#include "runtime/EngineLogger.h"
#include "types/NameStore.h"

namespace com::veloq::zavuvivivu {

namespace {

namespace conn = com::tarnwell::connectivity10_11_1;

constexpr const char* kSendTag = "python::plugin::sendTo";

logging::LoggingService::LogLevel engineLevel(int64_t pythonLevel) {
  if (pythonLevel < 10) return logging::LoggingService::TRACE;
  if (pythonLevel < 20) return logging::LoggingService::DEBUG;
  if (pythonLevel < 30) return logging::LoggingService::INFO;
  if (pythonLevel < 40) return logging::LoggingService::WARN;
  if (pythonLevel < 50) return logging::LoggingService::ERROR;
  return logging::LoggingService::CRIT;
}

// The text with every byte below 0x20 written as "_".
std::string printable(const char* text) {
  std::string result(text);
  for (char& c : result) {
    if (static_cast<unsigned char>(c) < 0x20) c = '_';
  }
  return result;
}

py::object none() {
  Py_INCREF(py::fns::p_Py_NoneStruct);
  return py::object::own(py::fns::p_Py_NoneStruct);
}

bool isText(const py::object& value) { return py::details::isOfType(value.get(), py::fns::PyUnicode_Type); }

// The UTF-8 text of a str (or of a subclass).
std::string textOf(const py::object& value) { return py::string(py::object(value)).c_str(); }

// The number of positional arguments.
int64_t countOf(const py::tuple& args) { return py::details::checked(py::fns::PyObject_Size, args.get()); }

// The calling plug-in; none is refused.
ZavuvivivuPythonPluginType& callingPlugin() {
  ZavuvivivuPythonPluginType* plugin = ZavuvivivuPythonPluginType::getCurrentPluginType();
  if (plugin == nullptr) throw std::runtime_error("Could not retrieve the current plugin type");
  return *plugin;
}

// The queue of the ROZ context the thread runs a plug-in method for, or null.
SchedulableQueue* currentQueue() {
  VeloqPython::AutoContext* scope = VeloqPython::currentSQ.get();
  return scope == nullptr ? nullptr : scope->queue;
}

Context* asContext(SchedulableQueue* queue) { return dynamic_cast<Context*>(queue); }

// Where an event goes: a channel's subscribers or one context.
struct Target {
  std::string channel;
  Context::ContextRef context;
};

Target resolveTarget(const ZavuvivivuPythonPluginType& plugin, py::object target) {
  if (PythonChannel::check(plugin, target)) {
    py::object channel = target.getAttr("channel");
    target = channel.get() == py::fns::p_Py_NoneStruct ? target.getAttr("context") : std::move(channel);
  }
  if (isText(target)) return Target{textOf(target), Context::ContextRef()};
  if (PythonContext::check(plugin, target)) {
    const int64_t id = py::plong(target.getAttr("_contextId")).value();
    Context::ContextRef context = Context::getContextById(static_cast<uint64_t>(id), kSendTag);
    if (!context) throw std::runtime_error("Failed to parse event due to the error: Trying to send to invalid context");
    return Target{"", std::move(context)};
  }
  throw std::runtime_error("Invalid target, must be string, Channel or Context");
}

// What the event is built from: its text (borrowed from the payload, which
// it keeps), or a type name and its fields.
struct EventSource {
  std::string typeName;
  conn::data_t value;
  py::object payload;
};

EventSource resolveEvent(const ZavuvivivuPythonPluginType& plugin, const py::object& typeName,
                         const py::object& payload) {
  if (isText(payload)) {
    py::string text{py::object(payload)};
    const char* borrowed = text.c_str();
    return EventSource{"", conn::data_t::borrowed(borrowed), std::move(text)};
  }
  if (PythonEvent::check(plugin, payload)) {
    return EventSource{py::string::of(payload.getAttr("type")).c_str(),
                       PythonConverter::convertPyToData_t(plugin, payload.getAttr("fields"), nullptr), py::object()};
  }
  if (isText(typeName) && py::details::isOfType(payload.get(), py::fns::PyDict_Type)) {
    return EventSource{textOf(typeName), PythonConverter::convertPyToData_t(plugin, payload, nullptr), py::object()};
  }
  throw std::runtime_error("Incorrect type arguments to sendTo");
}

// Builds the event under the name store's lock and delivers it; called
// without the interpreter lock. The target goes before the caller takes the
// lock back.
void send(SchedulableQueue* source, Target target, EventSource& event) {
  NameStoreReadLock nameStore(false);
  ChannelConfiguration::QueueSet queues;
  unsigned long flags = 0;
  if (target.context) {
    flags = static_cast<unsigned long>(target.context->desiredExecutor());
    queues.emplace_back(target.context.get(), kSendTag);
  } else {
    VeloqPython::instance().channelCache().lookup(target.channel.c_str(), kSendTag,
                                                  ChannelConfiguration::INPUT_AND_SEND, queues);
    // Nobody listens: the event is neither built nor sent.
    if (queues.empty()) return;
    for (const auto& queue : queues) flags |= static_cast<unsigned long>(queue->desiredExecutor());
  }
  DistributableExecutor* executor = buildPluginEvent(flags, event.typeName.c_str(), event.value,
                                                     target.channel.c_str(), nameStore);
  if (executor == nullptr) return;
  if (queues.size() > 1) executor->incrExecRefCount(queues.size() - 1);
  nameStore.release();
  deliverPluginEvent(source, queues, executor, kSendTag, nullptr);
}

}  // namespace

ZavuvivivuModule::ZavuvivivuModule() : PythonExport("zavuvivivu_internal") {
  defineMethod<&log>("log", "Log a message to the zavuvivivu log file");
  defineMethod<&sendTo>("sendTo", "Send an event into the zavuvivivu");
  defineMethod<&getCurrentContext>("getCurrentContext", "Retrieve the current context being executed, or None");
}

py::object ZavuvivivuModule::log(py::tuple&& args) {
  py::sequence items(py::object::borrow(args.get()));
  std::string category = printable(py::string(items.at(0)).c_str());
  logging::LoggingService::LogLevel level = engineLevel(py::plong(items.at(1)).value());
  py::string messageObject(items.at(2));
  const char* text = messageObject.c_str();
  logging::CustomLogger categoryLogger(category, dynamic_cast<logging::TreeLoggingService*>(logger), category);
  // A level the category does not let through costs neither the copy nor
  // the lock hand-over.
  if (!categoryLogger.isEnabled(level)) return none();
  std::string message = printable(text);
  {
    // Logging may block on the log's writer: other Python threads run meanwhile.
    py::ScopedRelease released;
    categoryLogger.callLogger(level, "%s", message);
  }
  return none();
}

py::object ZavuvivivuModule::sendTo(py::tuple&& args) {
  if (Compiler::BigStackJob::compilerJob.get() != nullptr) {
    throw std::runtime_error("Cannot call sendTo from a constructor");
  }
  const int64_t count = countOf(args);
  if (count <= 2) throw std::runtime_error("Insufficent arguments to sendTo");
  if (count >= 4) throw std::runtime_error("Too many arguments to sendTo");
  py::sequence items(py::object::borrow(args.get()));
  ZavuvivivuPythonPluginType& plugin = callingPlugin();
  const ChannelConfiguration::QueueRef source(currentQueue(), kSendTag);
  // A context's own thread holds what event names need already.
  NameStore::Locker::HoldingParsedEvents eventNames(asContext(source.get()) == nullptr);
  Target target = resolveTarget(plugin, items.at(0));
  EventSource event = resolveEvent(plugin, items.at(1), items.at(2));
  {
    // Parsing and a delivery to a full queue may take long: other Python
    // threads run meanwhile.
    py::ScopedRelease released;
    send(source.get(), std::move(target), event);
  }
  return none();
}

py::object ZavuvivivuModule::getCurrentContext(py::tuple&& args) {
  if (countOf(args) != 0) throw std::runtime_error("getCurrentContext takes no arguments");
  Context* context = asContext(currentQueue());
  if (context == nullptr) return none();
  ZavuvivivuPythonPluginType& plugin = callingPlugin();
  PythonContext made(plugin, py::string::fromText(context->getName().c_str()),
                     py::plong("L", static_cast<int64_t>(context->getContextId())));
  return py::object(made.get());
}

}  // namespace com::veloq::zavuvivivu
