// PythonPluginFailure: the ROZ runtime error of a Python exception raised in
// a Python plug-in's method, carrying the summary of the Python stack that
// the plug-in's "__format_traceback" made (the payload that the ROZ
// exception conversion reads, see PluginStackWalks.h).
//
// The summary belongs to the plug-in's sub-interpreter. The error gives it
// up when destroyed under a fresh thread state of that interpreter, while
// the plug-in is loaded; once it is unloaded the reference is left
// unreleased, counted in leftUnreleased() and logged at DEBUG. Whoever takes
// the payload out (the stack walk, native code's hand-over) releases it
// instead. Move-only: Python counts are never touched by a copy.
//
// Thread safety: destroyed on a thread that does not hold the interpreter
// lock (it takes it).
#ifndef VQENGINE_PLUGINS_PYTHONPLUGINFAILURE_H
#define VQENGINE_PLUGINS_PYTHONPLUGINFAILURE_H

#include "pyhost/PythonObject.h"  // first: it includes Python.h

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "execution/InterpreterRuntimeException.h"
#include "plugins/ZavuvivivuPythonPluginType.h"

namespace com::veloq::zavuvivivu {

class PythonPluginFailure : public InterpreterRuntimeExceptionException<py::object> {
 public:
  PythonPluginFailure(py::object summary, const std::string& message, const std::string& type, MThread* caller,
                      std::shared_ptr<ZavuvivivuPythonPluginType::InterpreterLife> life);
  PythonPluginFailure(PythonPluginFailure&& other);
  PythonPluginFailure(const PythonPluginFailure&) = delete;
  PythonPluginFailure& operator=(const PythonPluginFailure&) = delete;
  ~PythonPluginFailure() override;

  // The summaries left unreleased because their interpreter had ended.
  static uint64_t leftUnreleased() noexcept { return unreleased_.load(std::memory_order_relaxed); }

 private:
  std::shared_ptr<ZavuvivivuPythonPluginType::InterpreterLife> life_;
  static std::atomic<uint64_t> unreleased_;
};

}  // namespace com::veloq::zavuvivivu

#endif
