// The Python plug-in frames of a runtime error (see PluginStackWalks.h).
#include "pyhost/PythonManager.h"  // first: it includes Python.h
#include "pyhost/PythonObject.h"

#include "interpreter/InterpreterRuntimeException.h"
#include "plugins/PluginStackWalks.h"
#include "types/ZavuvivivuEPLException.h"

namespace com::veloq::zavuvivivu {

namespace {

// Prepends each readable frame of `frames`; the first that cannot be read
// (not a sequence of three texts and an integer) ends the walk.
void prependFrames(const py::object& frames, ZavuvivivuEPLException& exception) {
  py::sequence items(py::object::borrow(frames.get()));
  for (py::iterator item = items.begin(); !item->isNull(); ++item) {
    py::sequence frame(py::object::borrow(item->get()));
    py::string owner(frame.at(0));
    py::string action(frame.at(1));
    py::string file(frame.at(2));
    py::plong line(frame.at(3));
    exception.prependStack(owner.c_str(), action.c_str(), file.c_str(), static_cast<unsigned long>(line.value()));
  }
}

}  // namespace

bool walkPythonStack(const InterpreterRuntimeException& error, ZavuvivivuEPLException& exception) {
  const auto* carried = dynamic_cast<const InterpreterRuntimeExceptionException<py::object>*>(&error);
  if (carried == nullptr) return false;
  py::object& frames = carried->getPayload();
  // A payload exists only while Python runs; an empty one has nothing to give.
  if (frames.isNull() || py::PythonManager::defaultInterpreter.isEmpty()) return true;
  py::ScopedThreadState locked(py::PythonManager::defaultInterpreter);
  try {
    prependFrames(frames, exception);
  } catch (const std::exception&) {
    // What cannot be read is left out; no Python error stays pending.
  }
  // Released under the lock, so the error's own destruction has nothing to do.
  frames.reset();
  return true;
}

}  // namespace com::veloq::zavuvivivu
