// The error of a Python plug-in method's Python exception (see
// PythonPluginFailure.h).
#include "plugins/PythonPluginFailure.h"

#include <mutex>
#include <utility>

#include "plugins/VeloqPython.h"

namespace com::veloq::zavuvivivu {

std::atomic<uint64_t> PythonPluginFailure::unreleased_{0};

PythonPluginFailure::PythonPluginFailure(py::object summary, const std::string& message, const std::string& type,
                                         MThread* caller,
                                         std::shared_ptr<ZavuvivivuPythonPluginType::InterpreterLife> life)
    : InterpreterRuntimeExceptionException<py::object>(std::move(summary), message, type, caller, nullptr, 0u),
      life_(std::move(life)) {}

PythonPluginFailure::PythonPluginFailure(PythonPluginFailure&& other)
    : InterpreterRuntimeExceptionException<py::object>(std::move(other)), life_(std::move(other.life_)) {}

PythonPluginFailure::~PythonPluginFailure() {
  py::object& summary = getPayload();
  if (summary.isNull()) return;
  if (life_ != nullptr) {
    std::shared_lock<std::shared_mutex> loaded(life_->lock);
    if (life_->interpreter != nullptr && VeloqPython::instance().isStarted()) {
      py::ScopedThreadState entered(*life_->interpreter);
      summary.reset();
      return;
    }
  }
  // Its interpreter has ended: giving the reference up now would touch freed
  // memory, so it is let go uncounted.
  summary.release();
  uint64_t count = unreleased_.fetch_add(1, std::memory_order_relaxed) + 1;
  VeloqPython::instance().getLogger().callLogger(
      logging::LoggingService::DEBUG,
      "Left the Python stack summary of a failed plugin call unreleased: its interpreter has ended (%lu so far)",
      static_cast<unsigned long>(count));
}

}  // namespace com::veloq::zavuvivivu
