// The Python plug-in frames of a runtime error (see PluginStackWalks.h).
#include "pyhost/PythonManager.h"  // first: it includes Python.h
#include "pyhost/PythonObject.h"

#include <string>

#include "execution/InterpreterRuntimeException.h"
#include "plugins/PluginStackWalks.h"
#include "types/ZavuvivivuEPLException.h"

namespace com::veloq::zavuvivivu {

namespace {

// The module a frame's file holds: its name without directory and ".py".
std::string moduleOf(const std::string& file) {
  std::string name = file.substr(file.find_last_of('/') + 1);
  if (name.size() > 3 && name.compare(name.size() - 3, 3, ".py") == 0) name.resize(name.size() - 3);
  return name;
}

// Prepends each readable frame of `frames`; the first that cannot be read
// ends the walk. A frame is (owner, action, file, line), or, as the plug-in
// package's summary gives it, (file, line, function), whose owner is the
// file's module.
void prependFrames(const py::object& frames, ZavuvivivuEPLException& exception) {
  py::sequence items(py::object::borrow(frames.get()));
  for (py::iterator item = items.begin(); !item->isNull(); ++item) {
    py::sequence frame(py::object::borrow(item->get()));
    if (py::details::checked(py::fns::PyObject_Size, frame.get()) == 3) {
      py::string file(frame.at(0));
      py::plong line(frame.at(1));
      py::string function(frame.at(2));
      exception.prependStack(moduleOf(file.c_str()).c_str(), function.c_str(), file.c_str(),
                             static_cast<unsigned long>(line.value()));
      continue;
    }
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
