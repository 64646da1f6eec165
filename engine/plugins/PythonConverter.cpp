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
#include "events/ZavuvivivuEventType.h"
#include "runtime/MethodRuntimeError.h"
#include "types/ZavuvivivuDictionaryType.h"
#include "types/ZavuvivivuOptionalType.h"
#include "types/ZavuvivivuSequenceType.h"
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

// Counts one level for as long as one convertPyToData_t call runs. The destructor also lowers the
// count while an exception unwinds, so a failed conversion leaves nothing behind for the next one
// on this thread.
class DepthGuard {
 public:
  DepthGuard() {
    // The test precedes the increment, and a throwing constructor runs no destructor, so a refused
    // level is never counted. With kMaxDepth 1000, the 1000th nested call finds depth 999 and
    // enters; the next finds 1000 and throws.
    if (depth >= PythonConverter::kMaxDepth) {
      throw MethodRuntimeError("Python value nested too deeply to convert", "PluginException");
    }
    ++depth;
  }
  ~DepthGuard() { --depth; }
  // A copy would lower the count twice for one raise, and the unsigned count could wrap below
  // zero.
  DepthGuard(const DepthGuard&) = delete;
  DepthGuard& operator=(const DepthGuard&) = delete;
};

data_t chunkOf(const py::object& object) { return data_t(custom_t<PyPluginChunk>(new PyPluginChunk(object))); }

// A null or any type accepts every event. An optional is unwrapped by one layer first, so an event
// returned for an optional of Tick is compared with the name of Tick itself.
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

// Serves both dicts and the "fields" of an event: it walks the keys and looks each value up, so it
// relies on the mapping protocol only. Key and value are both converted before the insert, so an
// error in either leaves no half entry. Each conversion counts as one level deeper than the map.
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

// The first matching test wins, so their order is part of the result. Containers come back here
// for each member, and whatever no test claims ends as a chunk.
data_t PythonConverter::convertPyToData_t(const ZavuvivivuPythonPluginType& pluginType, const py::object& object,
                                          const ZavuvivivuType* expected) {
  // Decided before any look at the object's kind: the int 5 becomes a chunk holding 5, not an
  // integer. Nothing is recursed into, so no level is counted.
  if (expected != nullptr && expected == ZavuvivivuType::chunkType) return chunkOf(object);
  DepthGuard nested;
  PyObject* pointer = object.get();
  // Must precede the type tests, which need a real object to inspect.
  if (pointer == nullptr) throw py::python_error("Cannot convert a null Python object");
  // In Python bool derives from int, so it is tested first: True has to stay a boolean and not
  // become 1.
  if (py::details::isOfType(pointer, py::fns::PyBool_Type)) return data_t(py::pbool(py::object(object)).value());
  if (py::details::isOfType(pointer, py::fns::PyLong_Type)) return data_t(py::plong(py::object(object)).value());
  if (py::details::isOfType(pointer, py::fns::PyFloat_Type)) return data_t(py::pfloat(py::object(object)).value());
  if (pointer == py::fns::p_Py_NoneStruct) return data_t();
  if (PythonLocation::check(pluginType, object)) return data_t(PythonLocation(object).convertToMap_t(pluginType));
  if (PythonContext::check(pluginType, object)) return PythonContext(object).convertToData_t();
  if (PythonChannel::check(pluginType, object)) return PythonChannel(object).convertToMap_t(pluginType);
  if (PythonEvent::check(pluginType, object)) {
    // Checked before the fields are converted, so an event of the wrong type is refused early. The
    // result holds the fields only; the event's type name is not in it.
    checkEventType(object, expected);
    return data_t(mapOf(pluginType, object.getAttr("fields")));
  }
  if (PythonAny::check(pluginType, object)) return PythonAny(object).convertToData_t(pluginType);
  if (PythonDecimal::check(pluginType, object)) {
    // The decimal's bits are carried over as they are, with no rounding through a double or text.
    return data_t(trw_underlying_decimal_t{PythonDecimal(object).value().bits()});
  }
  // Both kinds give the same list, so the difference is lost: a tuple (1, 2) that returns through
  // visitList arrives as [1, 2]. Members have no expected type, hence an event inside a list is
  // not checked against one.
  if (py::details::isOfType(pointer, py::fns::PyList_Type) || py::details::isOfType(pointer, py::fns::PyTuple_Type)) {
    list_t result;
    for (py::iterator item = py::sequence(py::object::borrow(pointer)).begin(); !item->isNull(); ++item) {
      result.push_back(convertPyToData_t(pluginType, *item, nullptr));
    }
    return data_t(std::move(result));
  }
  if (py::details::isOfType(pointer, py::fns::PyUnicode_Type)) return data_t(py::string::of(object).c_str());
  if (py::details::isOfType(pointer, py::fns::PyDict_Type)) return data_t(mapOf(pluginType, object));
  // Only the unknown part becomes opaque: [1, {2}] gives a list of the integer 1 and a chunk
  // holding the set.
  return chunkOf(object);
}

// --- connectivity values to Python ---

namespace {

py::object none() { return py::object::borrow(py::fns::p_Py_NoneStruct); }

// The entry `key` of a dict made by the converter (a missing one raises the
// Python key error).
py::object entry(const py::object& dict, const char* key) { return dict.getItem(py::string::fromText(key)); }

// PyObject_SetItem takes its own references, so the caller's objects keep theirs. Python's own
// rules for keys apply: one that converts to a list or dict is unhashable, and the resulting error
// ends the conversion.
void setItem(const py::object& dict, const py::object& key, const py::object& value) {
  py::details::checked(py::fns::PyObject_SetItem, dict.get(), key.get(), value.get());
}

}  // namespace

// The expected type is fixed in each visitor, so every nested value gets a fresh one carrying its
// own type.
py::object PythonConverter::convert(const data_t& datum, const ZavuvivivuType* expected) const {
  return datum.apply_visitor(PythonConverter(pluginType_, expected));
}

py::object PythonConverter::visitBoolean(bool value) const { return py::pbool("", value); }

py::object PythonConverter::visitDouble(double value) const { return py::pfloat("d", value); }

py::object PythonConverter::visitInteger(int64_t value) const {
  // The "L" format reads a long long, which int64_t need not be on every platform; the cast makes
  // the argument match.
  return py::plong("L", static_cast<long long>(value));
}

py::object PythonConverter::operator()(trw_underlying_decimal_t value) const {
  return PythonDecimal::create_value(pluginType_, decimal64::fromBits(value.d));
}

py::object PythonConverter::operator()(const char* text) const { return py::string::fromText(text); }

py::object PythonConverter::operator()(const buffer_t&) const {
  throw std::runtime_error("Visit type error: buffer");
}

py::object PythonConverter::operator()(const trw_underlying_custom_t& custom) const {
  // Only the Python support's own chunks get this far (the chunk type
  // refuses others), and only PyPluginChunk values carry an object. They are
  // told by their copier: its one definition is the engine's, while the
  // deleter exists in every program that makes such a value.
  if (custom.holder == nullptr || custom.holder->object == nullptr ||
      custom.holder->copier != &custom_t<PyPluginChunk>::copier) {
    return none();
  }
  // The cast relies on the copier test above, since the holder itself does not tell the object's
  // class. The chunk keeps its reference and the result is a further one.
  return static_cast<const PyPluginChunk*>(custom.holder->object)->value();
}

py::object PythonConverter::operator()() const { return none(); }

py::object PythonConverter::visitList(const list_t& list) const {
  const ZavuvivivuType* element = nullptr;
  // A null expected type is fine here, as dynamic_cast of null gives null. For a sequence of
  // location each map becomes a Location; without a sequence type the same maps become dicts.
  if (const auto* sequence = dynamic_cast<const ZavuvivivuSequenceType*>(expectedType_)) {
    element = sequence->getElementType();
  }
  py::list result = py::list::make();
  for (const data_t& item : list) result.append(convert(item, element));
  return result;
}

// Drops type knowledge for everything below: nested maps become dicts and nested lists are
// converted without an element type.
py::object PythonConverter::plainDict(const map_t& map) const {
  py::dict result = py::dict::make();
  for (const auto& [key, value] : map) setItem(result, convert(key, nullptr), convert(value, nullptr));
  return result;
}

py::object PythonConverter::visitMap(const map_t& map) const {
  const ZavuvivivuType* expected = expectedType_;
  // Comes first so that the code below can use expected without a null test.
  if (expected == nullptr || expected == ZavuvivivuType::anyType) return plainDict(map);
  if (expected == ZavuvivivuType::contextType) {
    // Going through a dict allows lookup by Python key. Entries other than the two read here are
    // ignored.
    py::object fields = plainDict(map);
    py::plong id(entry(fields, "contextId"));
    py::string name(entry(fields, "name"));
    return PythonContext(pluginType_, std::move(name), std::move(id)).get();
  }
  if (expected == ZavuvivivuType::locationType) {
    py::object fields = plainDict(map);
    py::object x1 = entry(fields, "x1");
    py::object y1 = entry(fields, "y1");
    py::object x2 = entry(fields, "x2");
    py::object y2 = entry(fields, "y2");
    return PythonLocation(pluginType_, x1, y1, x2, y2).get();
  }
  if (expected == ZavuvivivuType::channelType) {
    // The name wins when both keys are present; the context is looked at only without it.
    auto channel = map.find(data_t("channel"));
    if (channel != map.end()) return PythonChannel(pluginType_, convert(channel->second, nullptr), none()).get();
    auto context = map.find(data_t("context"));
    if (context != map.end()) {
      // Passing the context type makes the nested map a Context; with null it would arrive as a
      // plain dict.
      return PythonChannel(pluginType_, none(), convert(context->second, ZavuvivivuType::contextType)).get();
    }
    throw MethodRuntimeError("Channel object invalid, no channel or context", "PluginException");
  }
  if (const auto* event = dynamic_cast<const ZavuvivivuEventType*>(expected)) {
    // The cast is there for the getMemberType call below; the expected type is held as const.
    auto* members = const_cast<ZavuvivivuEventType*>(event);
    py::dict fields = py::dict::make();
    for (const auto& [key, value] : map) {
      py::object name = convert(key, nullptr);
      // The key is converted first because its text selects the member's type. A member declared
      // as location thus arrives as a Location inside the event's fields.
      setItem(fields, name, convert(value, members->getMemberType(py::string::of(name).c_str())));
    }
    return PythonEvent(pluginType_, event->getFullName(), fields).get();
  }
  // Stays null for any type that is not a dictionary, which gives the same result as plainDict.
  // For a dictionary from string to location the values become Location objects, while keys are
  // converted without an expected type.
  const ZavuvivivuType* valueType = nullptr;
  if (const auto* dictionary = dynamic_cast<const ZavuvivivuDictionaryType*>(expected)) {
    valueType = dictionary->getValueType();
  }
  py::dict result = py::dict::make();
  for (const auto& [key, value] : map) setItem(result, convert(key, nullptr), convert(value, valueType));
  return result;
}

}  // namespace com::veloq::zavuvivivu
