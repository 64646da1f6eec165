// The Python instances of a plug-in's ROZ classes (see PythonWrappers.h).
#include "plugins/PythonWrappers.h"

#include <utility>

#include "connectivity/data_t.h"
#include "plugins/PythonConverter.h"
#include "plugins/ZavuvivivuPythonPluginType.h"
#include "runtime/MethodRuntimeError.h"

namespace com::veloq::zavuvivivu {

using com::tarnwell::connectivity10_11_1::data_t;
using com::tarnwell::connectivity10_11_1::map_t;

namespace {

// The value is moved into the pair, so a caller must not read it again after this call.
void put(map_t& map, const char* key, data_t&& value) {
  map.maybe_insert(std::pair<data_t, data_t>(data_t(key), std::move(value)));
}

map_t named(const char* name) {
  map_t map;
  map.set_name(name);
  return map;
}

}  // namespace

// The cheap tests come first: a null on either side is false, the same type object is true, and
// Python's == runs just for what is left. The null test must stay first because Py_TYPE reads
// through the object's pointer.
bool python_wrappers::isExactly(const py::object& object, const py::object& pythonClass) {
  if (pythonClass.isNull() || object.isNull()) return false;
  PyObject* type = reinterpret_cast<PyObject*>(Py_TYPE(object.get()));
  if (type == pythonClass.get()) return true;
  // Classes whose metaclass is `type` itself compare by identity; only a
  // metaclass of the plug-in's own can make two distinct classes equal.
  PyTypeObject* plainClass = Py_TYPE(reinterpret_cast<PyObject*>(py::fns::PyLong_Type));
  // The type of int is `type` itself, which is what plainClass holds. For an instance of a
  // subclass of Location, both classes normally have `type` as their metaclass, so the answer is
  // false here and no Python comparison runs.
  if (Py_TYPE(type) == plainClass && Py_TYPE(pythonClass.get()) == plainClass) return false;
  // Py_TYPE gives a pointer without a reference of its own, hence borrow. The comparison can run
  // the metaclass's own __eq__, which is plug-in code.
  return py::object::borrow(type).compare<Py_EQ>(pythonClass);
}

bool PythonLocation::check(const ZavuvivivuPythonPluginType& pluginType, const py::object& object) {
  return python_wrappers::isExactly(object, pluginType.classes().locationClass);
}

map_t PythonLocation::convertToMap_t(const ZavuvivivuPythonPluginType& pluginType) const {
  map_t result = named("location");
  // The attributes are read by name, so this order need not match the constructor's x1, y1, x2,
  // y2. Each value goes through the general converter, so its type in the map follows from what
  // the plug-in stored.
  for (const char* key : {"x1", "x2", "y1", "y2"}) {
    put(result, key, PythonConverter::convertPyToData_t(pluginType, instance_.getAttr(key), nullptr));
  }
  return result;
}

// Although name and id come as rvalues, they are not moved from: instanceOf takes them by const
// reference, and the argument tuple adds its own references.
PythonContext::PythonContext(const ZavuvivivuPythonPluginType& pluginType, py::string&& name, py::plong&& id)
    : instance_(python_wrappers::instanceOf(pluginType.classes().contextClass, name, id)) {}

// Nothing here checks that just one of the two is given; convertToMap_t decides later which one
// counts.
PythonChannel::PythonChannel(const ZavuvivivuPythonPluginType& pluginType, const py::object& channel,
                             const py::object& context)
    : instance_(python_wrappers::instanceOf(pluginType.classes().channelClass, channel, context)) {}

// The type name passes as a C string, so it ends at the first null character.
PythonEvent::PythonEvent(const ZavuvivivuPythonPluginType& pluginType, const std::string& typeName,
                         const py::object& fields)
    : instance_(python_wrappers::instanceOf(pluginType.classes().eventClass, py::string::fromText(typeName.c_str()),
                                            fields)) {}

PythonLocation::PythonLocation(const ZavuvivivuPythonPluginType& pluginType, const py::object& x1,
                               const py::object& y1, const py::object& x2, const py::object& y2)
    : instance_(python_wrappers::instanceOf(pluginType.classes().locationClass, x1, y1, x2, y2)) {}

// A null typeName becomes the None object itself, which convertToData_t later recognises by
// identity and then returns the bare value.
PythonAny::PythonAny(const ZavuvivivuPythonPluginType& pluginType, const char* typeName, const py::object& value)
    : instance_(python_wrappers::instanceOf(
          pluginType.classes().anyClass,
          typeName == nullptr ? py::object::borrow(py::fns::p_Py_NoneStruct) : py::string::fromText(typeName), value)) {}

// The number crosses as text and not as a Python float, so the Decimal constructor gets the very
// digits that toString wrote and no binary rounding is added. value() goes back the same way,
// through str().
py::object PythonDecimal::create_value(const ZavuvivivuPythonPluginType& pluginType, decimal64 value) {
  char text[decimal64::kMaxTextSize];
  value.toString(text);
  return python_wrappers::instanceOf(pluginType.classes().decimalClass, py::string::fromText(text));
}

bool PythonContext::check(const ZavuvivivuPythonPluginType& pluginType, const py::object& object) {
  return python_wrappers::isExactly(object, pluginType.classes().contextClass);
}

// The values come from the underscore attributes _contextId and _name, so the plug-in's Context
// class must keep those names.
data_t PythonContext::convertToData_t() const {
  map_t result = named("context");
  put(result, "contextId", data_t(py::plong(instance_.getAttr("_contextId")).value()));
  put(result, "name", data_t(py::string::of(instance_.getAttr("_name")).c_str()));
  return data_t(std::move(result));
}

bool PythonChannel::check(const ZavuvivivuPythonPluginType& pluginType, const py::object& object) {
  return python_wrappers::isExactly(object, pluginType.classes().channelClass);
}

// A text channel wins, even if a context is set too. Channel("orders", None) gives a map with
// "channel" = "orders"; Channel(None, c), with c a Context, gives one with "context" holding c's
// own map. With None for both, neither branch matches and it throws.
data_t PythonChannel::convertToMap_t(const ZavuvivivuPythonPluginType& pluginType) const {
  py::object channel = instance_.getAttr("channel");
  py::object context = instance_.getAttr("context");
  map_t result = named("com.veloq.Channel");
  if (py::details::isOfType(channel.get(), py::fns::PyUnicode_Type)) {
    put(result, "channel", data_t(py::string::of(channel).c_str()));
  } else if (PythonContext::check(pluginType, context)) {
    // The exact type check above guards this wrapping: the PythonContext constructor used here
    // takes an object without checking its class.
    put(result, "context", PythonContext(context).convertToData_t());
  } else {
    throw MethodRuntimeError("Received channel was invalid", "PluginException");
  }
  return data_t(std::move(result));
}

bool PythonEvent::check(const ZavuvivivuPythonPluginType& pluginType, const py::object& object) {
  return python_wrappers::isExactly(object, pluginType.classes().eventClass);
}

// The temporary string lives until the whole comparison is done, so its text stays valid while it
// is compared with `expected`.
bool PythonEvent::checkReturnTypesMatch(const py::object& event, std::string expected) {
  return py::string::of(event.getAttr("type")).c_str() == expected;
}

bool PythonAny::check(const ZavuvivivuPythonPluginType& pluginType, const py::object& object) {
  return python_wrappers::isExactly(object, pluginType.classes().anyClass);
}

// Any(None, 5) converts to plain 5, while Any("integer", 5) gives a map named ".any" with "type" =
// "integer" and "value" = 5. The value is converted first in both cases, so a conversion error
// does not depend on the type.
data_t PythonAny::convertToData_t(const ZavuvivivuPythonPluginType& pluginType) const {
  py::object value = instance_.getAttr("value");
  py::object type = instance_.getAttr("type");
  data_t converted = PythonConverter::convertPyToData_t(pluginType, value, nullptr);
  // None is a single object in Python, so comparing pointers is enough. The test must come before
  // `type` is moved into the string below.
  if (type.get() == py::fns::p_Py_NoneStruct) return converted;
  map_t result = named(".any");
  put(result, "type", data_t(py::string(std::move(type)).c_str()));
  put(result, "value", std::move(converted));
  return data_t(std::move(result));
}

bool PythonDecimal::check(const ZavuvivivuPythonPluginType& pluginType, const py::object& object) {
  return python_wrappers::isExactly(object, pluginType.classes().decimalClass);
}

decimal64 PythonDecimal::value() const { return decimal64::parse(py::string::of(instance_).c_str()); }

}  // namespace com::veloq::zavuvivivu
