// The engine's built-in Python module (see ZavuvivivuModule.h).
#include "plugins/ZavuvivivuModule.h"

#include <string>

#include "logging/CustomLogger.h"
#include "logging/TreeLoggingService.h"
#include "runtime/EngineLogger.h"

namespace com::veloq::zavuvivivu {

namespace {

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

}  // namespace

ZavuvivivuModule::ZavuvivivuModule() : PythonExport("zavuvivivu_internal") {
  defineMethod<&log>("log", "Log a message to the zavuvivivu log file");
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
  // Logging may block on the log's writer: other Python threads run meanwhile.
  PyThreadState* state = py::fns::PyEval_SaveThread();
  try {
    categoryLogger.callLogger(level, "%s", message);
  } catch (...) {
    py::fns::PyEval_RestoreThread(state);
    throw;
  }
  py::fns::PyEval_RestoreThread(state);
  return none();
}

}  // namespace com::veloq::zavuvivivu
