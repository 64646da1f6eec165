// Python objects as connectivity values (see PythonConverter.h).
#include "plugins/PythonConverter.h"

#include <stdexcept>
#include <string>

#include "connectivity/custom_t.h"
#include "connectivity/list_t.h"
#include "connectivity/map_t.h"
#include "plugins/PyPluginChunk.h"
#include "plugins/PythonWrappers.h"
#include "plugins/ZavuvivivuPythonPluginType.h"
#include "runtime/MethodRuntimeError.h"
#include "types/ZavuvivivuOptionalType.h"
#include "types/ZavuvivivuType.h"

namespace com::veloq::zavuvivivu {

using com::tarnwell::connectivity10_11_1::custom_t;
using com::tarnwell::connectivity10_11_1::data_t;
using com::tarnwell::connectivity10_11_1::list_t;
using com::tarnwell::connectivity10_11_1::map_t;

namespace {

// The nesting depth of the conversion running on this thread: the Location
// and Any forms convert their members through convertPyToData_t too, so the
// count lives with the thread rather than in an argument.
thread_local unsigned depth = 0;

class DepthGuard {
 public:
  DepthGuard() {
    if (depth >= PythonConverter::kMaxDepth) {
      throw MethodRuntimeError("Python value nested too deeply to convert", "PluginException");
    }
    ++depth;
  }
  ~DepthGuard() { --depth; }
  DepthGuard(const DepthGuard&) = delete;
  DepthGuard& operator=(const DepthGuard&) = delete;
};

data_t chunkOf(const py::object& object) { return data_t(custom_t<PyPluginChunk>(new PyPluginChunk(object))); }

void checkEventType(const py::object& event, const ZavuvivivuType* expected) {
  if (expected == nullptr || expected == ZavuvivivuType::anyType) return;
  if (const auto* optional = dynamic_cast<const ZavuvivivuOptionalType*>(expected)) {
    expected = optional->getElementType();
    if (expected == nullptr) return;
  }
  std::string name = expected->getFullName();
  if (!PythonEvent::checkReturnTypesMatch(event, name)) {
    throw std::runtime_error(std::string("The Event return type: ") + py::string::of(event.getAttr("type")).c_str() +
                             " does not match the expected action return type of " + name);
  }
}

map_t mapOf(const ZavuvivivuPythonPluginType& pluginType, const py::object& mapping) {
  map_t result;
  for (py::iterator key = py::mapping(py::object::borrow(mapping.get())).begin(); !key->isNull(); ++key) {
    data_t convertedKey = PythonConverter::convertPyToData_t(pluginType, *key, nullptr);
    data_t convertedValue = PythonConverter::convertPyToData_t(pluginType, mapping.getItem(*key), nullptr);
    result.maybe_insert(std::pair<data_t, data_t>(std::move(convertedKey), std::move(convertedValue)));
  }
  return result;
}

}  // namespace

data_t PythonConverter::convertPyToData_t(const ZavuvivivuPythonPluginType& pluginType, const py::object& object,
                                          const ZavuvivivuType* expected) {
  if (expected != nullptr && expected == ZavuvivivuType::chunkType) return chunkOf(object);
  DepthGuard nested;
  PyObject* pointer = object.get();
  if (pointer == nullptr) throw py::python_error("Cannot convert a null Python object");
  if (py::details::isOfType(pointer, py::fns::PyBool_Type)) return data_t(py::pbool(py::object(object)).value());
  if (py::details::isOfType(pointer, py::fns::PyLong_Type)) return data_t(py::plong(py::object(object)).value());
  if (py::details::isOfType(pointer, py::fns::PyFloat_Type)) return data_t(py::pfloat(py::object(object)).value());
  if (pointer == py::fns::p_Py_NoneStruct) return data_t();
  if (PythonLocation::check(pluginType, object)) return data_t(PythonLocation(object).convertToMap_t(pluginType));
  if (PythonContext::check(pluginType, object)) return PythonContext(object).convertToData_t();
  if (PythonChannel::check(pluginType, object)) return PythonChannel(object).convertToMap_t(pluginType);
  if (PythonEvent::check(pluginType, object)) {
    checkEventType(object, expected);
    return data_t(mapOf(pluginType, object.getAttr("fields")));
  }
  if (PythonAny::check(pluginType, object)) return PythonAny(object).convertToData_t(pluginType);
  if (PythonDecimal::check(pluginType, object)) {
    return data_t(trw_underlying_decimal_t{PythonDecimal(object).value().bits()});
  }
  if (py::details::isOfType(pointer, py::fns::PyList_Type) || py::details::isOfType(pointer, py::fns::PyTuple_Type)) {
    list_t result;
    for (py::iterator item = py::sequence(py::object::borrow(pointer)).begin(); !item->isNull(); ++item) {
      result.push_back(convertPyToData_t(pluginType, *item, nullptr));
    }
    return data_t(std::move(result));
  }
  if (py::details::isOfType(pointer, py::fns::PyUnicode_Type)) return data_t(py::string::of(object).c_str());
  if (py::details::isOfType(pointer, py::fns::PyDict_Type)) return data_t(mapOf(pluginType, object));
  return chunkOf(object);
}

}  // namespace com::veloq::zavuvivivu
