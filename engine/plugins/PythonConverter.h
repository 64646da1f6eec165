// PythonConverter: the two directions between connectivity values and a
// Python plug-in's objects.
//
// To Python (the visitor, for method arguments and the plug-in's
// configuration): data.apply_visitor(PythonConverter(pluginType, expected)).
// Booleans, floats, integers and strings become their Python kinds, a
// decimal the plug-in's Decimal of its text, a chunk's custom value the very
// Python object it carries (None for none), a buffer is refused
// (std::runtime_error "Visit type error: buffer"), unknown kinds are None.
// The expected ROZ type (null when unknown) steers lists (their element
// type) and maps: none or any -> dict; context -> Context(name, contextId);
// location -> Location(x1, y1, x2, y2); channel -> Channel(channel, None) or
// Channel(None, Context) (neither: MethodRuntimeError "Channel object
// invalid, no channel or context"); an event type -> Event(name, fields
// converted by their member types); other types -> dict (values by a
// dictionary's value type). Missing keys raise the Python key error.
//
// From Python: Python objects handed back by a Python plug-in (method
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

#include <cstdint>

#include "connectivity/data_t.h"

namespace com::veloq::zavuvivivu {

class ZavuvivivuPythonPluginType;
class ZavuvivivuType;

class PythonConverter {
 public:
  static constexpr unsigned kMaxDepth = 1000;

  using result_type = py::object;
  using data_t = com::tarnwell::connectivity10_11_1::data_t;
  using list_t = com::tarnwell::connectivity10_11_1::list_t;
  using map_t = com::tarnwell::connectivity10_11_1::map_t;
  using buffer_t = com::tarnwell::connectivity10_11_1::buffer_t;

  PythonConverter(const ZavuvivivuPythonPluginType& pluginType, const ZavuvivivuType* expectedType)
      : pluginType_(pluginType), expectedType_(expectedType) {}

  py::object visitBoolean(bool value) const;
  py::object visitDouble(double value) const;
  py::object visitInteger(int64_t value) const;
  py::object visitList(const list_t& list) const;
  py::object visitMap(const map_t& map) const;

  // The dispatch of data_t::apply_visitor.
  py::object operator()(const bool& value) const { return visitBoolean(value); }
  py::object operator()(double value) const { return visitDouble(value); }
  py::object operator()(int64_t value) const { return visitInteger(value); }
  py::object operator()(trw_underlying_decimal_t value) const;
  py::object operator()(const char* text) const;
  py::object operator()(const list_t& list) const { return visitList(list); }
  py::object operator()(const map_t& map) const { return visitMap(map); }
  py::object operator()(const buffer_t& buffer) const;
  py::object operator()(const trw_underlying_custom_t& custom) const;
  py::object operator()() const;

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

 private:
  // `datum` converted with the expected type `expected`.
  py::object convert(const data_t& datum, const ZavuvivivuType* expected) const;
  py::object plainDict(const map_t& map) const;

  const ZavuvivivuPythonPluginType& pluginType_;
  const ZavuvivivuType* expectedType_;
};

}  // namespace com::veloq::zavuvivivu

#endif
