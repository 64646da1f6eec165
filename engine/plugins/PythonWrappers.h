// The Python instances of the six classes a Python plug-in uses for the ROZ
// types Python lacks (Location, Context, Channel, Event, Any, Decimal), each
// a view of one Python object with the reads that value conversion needs.
// An object is one of these only when its type equals the plug-in type's
// class of that name exactly: instances of subclasses are not.
//
// Thread safety: every operation calls into Python and runs with the lock of
// the plug-in's interpreter held.
#ifndef VQENGINE_PLUGINS_PYTHONWRAPPERS_H
#define VQENGINE_PLUGINS_PYTHONWRAPPERS_H

#include "pyhost/PythonObject.h"  // first: it includes Python.h

#include <cstdint>
#include <string>

#include "connectivity/map_t.h"
#include "platform/Decimal64.h"

namespace com::veloq::zavuvivivu {

class ZavuvivivuPythonPluginType;

namespace python_wrappers {
// True when the type of `object` equals `pythonClass` (Python ==); a null
// class matches nothing.
bool isExactly(const py::object& object, const py::object& pythonClass);

// A tuple of the given objects (owned).
template <typename... Objects>
py::tuple tupleOf(const Objects&... items) {
  return py::tuple(py::object::own(
      py::details::checkedNew(py::fns::PyTuple_Pack(static_cast<Py_ssize_t>(sizeof...(items)), items.get()...))));
}

// A new instance of `pythonClass` made from the positional `args` and no
// keywords; its constructor's Python error passes as py::python_exception.
template <typename... Objects>
py::object instanceOf(const py::object& pythonClass, const Objects&... args) {
  return py::callable(py::object(pythonClass))(tupleOf(args...), py::dict::make());
}
}  // namespace python_wrappers

class PythonContext {
 public:
  explicit PythonContext(py::object instance) : instance_(std::move(instance)) {}
  // A new instance of the plug-in's Context class: Context(name, id).
  PythonContext(const ZavuvivivuPythonPluginType& pluginType, py::string&& name, py::plong&& id);

  static bool check(const ZavuvivivuPythonPluginType& pluginType, const py::object& object);
  // The map named "context": "contextId" (an int) and "name" (str() of it).
  com::tarnwell::connectivity10_11_1::data_t convertToData_t() const;
  const py::object& get() const noexcept { return instance_; }

 private:
  py::object instance_;
};

class PythonChannel {
 public:
  explicit PythonChannel(py::object instance) : instance_(std::move(instance)) {}
  // Channel(channel, context): one of the two is None.
  PythonChannel(const ZavuvivivuPythonPluginType& pluginType, const py::object& channel, const py::object& context);
  const py::object& get() const noexcept { return instance_; }
  static bool check(const ZavuvivivuPythonPluginType& pluginType, const py::object& object);
  // The map named "com.veloq.Channel" with "channel" (a text) or "context";
  // neither: MethodRuntimeError "Received channel was invalid".
  com::tarnwell::connectivity10_11_1::data_t convertToMap_t(const ZavuvivivuPythonPluginType& pluginType) const;

 private:
  py::object instance_;
};

class PythonEvent {
 public:
  // Event(str(typeName), fields).
  PythonEvent(const ZavuvivivuPythonPluginType& pluginType, const std::string& typeName, const py::object& fields);
  const py::object& get() const noexcept { return instance_; }
  static bool check(const ZavuvivivuPythonPluginType& pluginType, const py::object& object);
  // True when str() of the event's "type" is `expected`.
  static bool checkReturnTypesMatch(const py::object& event, std::string expected);

 private:
  py::object instance_;
};

class PythonDecimal {
 public:
  explicit PythonDecimal(py::object instance) : instance_(std::move(instance)) {}
  // Decimal(text of `value`).
  static py::object create_value(const ZavuvivivuPythonPluginType& pluginType, decimal64 value);
  static bool check(const ZavuvivivuPythonPluginType& pluginType, const py::object& object);
  // str() of the object read as a decimal (NaN for text that is no number).
  decimal64 value() const;

 private:
  py::object instance_;
};

class PythonLocation {
 public:
  explicit PythonLocation(py::object instance) : instance_(std::move(instance)) {}
  // Location(x1, y1, x2, y2).
  PythonLocation(const ZavuvivivuPythonPluginType& pluginType, const py::object& x1, const py::object& y1,
                 const py::object& x2, const py::object& y2);
  const py::object& get() const noexcept { return instance_; }
  static bool check(const ZavuvivivuPythonPluginType& pluginType, const py::object& object);
  // The map named "location": "x1", "x2", "y1", "y2", each converted.
  com::tarnwell::connectivity10_11_1::map_t convertToMap_t(const ZavuvivivuPythonPluginType& pluginType) const;

 private:
  py::object instance_;
};

class PythonAny {
 public:
  explicit PythonAny(py::object instance) : instance_(std::move(instance)) {}
  // Any(str(typeName) or None when null, value).
  PythonAny(const ZavuvivivuPythonPluginType& pluginType, const char* typeName, const py::object& value);
  const py::object& get() const noexcept { return instance_; }
  static bool check(const ZavuvivivuPythonPluginType& pluginType, const py::object& object);
  // The converted "value" alone when "type" is None, else the map named
  // ".any" with "type" (a str) and "value".
  com::tarnwell::connectivity10_11_1::data_t convertToData_t(const ZavuvivivuPythonPluginType& pluginType) const;

 private:
  py::object instance_;
};

}  // namespace com::veloq::zavuvivivu

#endif
