// PythonConverter: Python objects handed back by a Python plug-in (method
// results, events sent with sendTo) as connectivity values, from which the
// engine builds the ROZ value of the expected type.
//
// bool, int, float and None map to their connectivity kinds; instances of the
// plug-in's Location, Context, Channel, Event, Any and Decimal classes (exact
// class only) to maps of fixed shapes or a decimal; lists and tuples to
// lists; str to text; dict to an unnamed map; anything else travels as an
// opaque chunk (PyPluginChunk). A value nested deeper than kMaxDepth levels
// (a list that holds itself) is refused rather than recursed into.
//
// Thread safety: runs with the lock of the plug-in's interpreter held.
// Conversion may run the plug-in's Python code (properties, __str__).
#ifndef VQENGINE_PLUGINS_PYTHONCONVERTER_H
#define VQENGINE_PLUGINS_PYTHONCONVERTER_H

#include "pyhost/PythonObject.h"  // first: it includes Python.h

#include "connectivity/data_t.h"

namespace com::veloq::zavuvivivu {

class ZavuvivivuPythonPluginType;
class ZavuvivivuType;

class PythonConverter {
 public:
  static constexpr unsigned kMaxDepth = 1000;

  // `object` as a connectivity value. `expected` is the ROZ type the result
  // becomes (null when unknown): chunk makes a chunk of anything; an event
  // type (or an optional of one) is checked against the event's "type".
  // Nested values are converted with no expected type. Throws the Python
  // errors met (py::python_exception), std::runtime_error for an event of
  // another type, MethodRuntimeError ("PluginException") for an invalid
  // channel or a value nested too deeply.
  static com::tarnwell::connectivity10_11_1::data_t convertPyToData_t(const ZavuvivivuPythonPluginType& pluginType,
                                                                     const py::object& object,
                                                                     const ZavuvivivuType* expected);
};

}  // namespace com::veloq::zavuvivivu

#endif
