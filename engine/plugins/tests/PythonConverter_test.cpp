/*
 * Checks conversion between Python values and connectivity data in both directions, and the
 * registry of plug-in types that the conversion depends on. The fixture runs a separate
 * interpreter holding a module of plug-in classes, and a plug-in type built over them. Python
 * expressions are evaluated in that module and converted to data, which is compared as printed
 * text; data going the other way is bound to a name in the module and inspected by a second
 * expression. The interpreter, module and type are shared by the fixture's tests, each of which
 * holds the interpreter's lock throughout. The last two tests use the static registry without the
 * fixture.
 */
#include "pyhost/PythonObject.h"  // first: it includes Python.h

#include <gtest/gtest.h>

#include <initializer_list>
#include <memory>
#include <utility>
#include <string>

#include "connectivity/Data_tToString.h"
#include "connectivity/buffer_t.h"
#include "connectivity/custom_t.h"
#include "connectivity/list_t.h"
#include "connectivity/map_t.h"
#include "platform/Decimal64.h"
#include "plugins/PyPluginChunk.h"
#include "plugins/PythonConverter.h"
#include "plugins/PythonWrappers.h"
#include "plugins/ZavuvivivuPythonPluginType.h"
#include "plugins/tests/PythonPluginEnvironment.h"
#include "pyhost/tests/EmbeddedPython.h"
#include "runtime/MethodRuntimeError.h"
#include "types/ZavuvivivuType.h"

namespace com::veloq::zavuvivivu {
namespace {

using com::tarnwell::connectivity10_11_1::custom_t;
using com::tarnwell::connectivity10_11_1::data_t;
using com::tarnwell::connectivity10_11_1::Data_tToString;
using py::object;

// A plug-in type over the classes of the plug-in environment, in an interpreter of its own made as
// the plug-in host makes them. Each test holds that interpreter's lock.
class PythonConverterTest : public testing::Test {
 protected:
  // The main interpreter must be running before its search path can be read. Its lock is released
  // at the end of the inner block, before the second interpreter is created; the new interpreter's
  // lock is then taken to build the module and the type, which hold Python objects.
  static void SetUpTestSuite() {
    py::testing::embeddedPython();
    std::string path;  // the standard library, as the main interpreter finds it
    {
      py::ScopedThreadState locked(py::PythonManager::defaultInterpreter);
      // The text is copied into path while the temporary Python string still exists; the pointer
      // from c_str() would not outlive this statement.
      path = py::string(py::testing::evaluate("':'.join(__import__('sys').path)")).c_str();
    }
    interpreter_ = new py::interpreter(py::PythonManager::createInterpreter(path));
    py::ScopedThreadState locked(*interpreter_);
    module_ = new object(plugintest::moduleOf("plugintypes", plugintest::kPluginTypes));
    type_ = plugintest::classesType("p", ZavuvivivuPythonPluginType::Classes::of(*module_)).release();
  }
  static void TearDownTestSuite() {
    {
      // Dropping the type and the module releases Python references, so both go while the lock is
      // held. The block then ends, because the lock must be given up before the interpreter it
      // belongs to is deleted.
      py::ScopedThreadState locked(*interpreter_);
      // Handing the raw pointer back to ClassesType makes its deleter run, which takes the name
      // store's lock around the delete.
      plugintest::ClassesType(type_).reset();
      delete module_;
    }
    delete interpreter_;
  }

  // The value of `expression`, with the plug-in's classes in scope.
  static object evaluate(const std::string& expression) {
    py::callable eval(py::pymodule::import("builtins").getAttr("eval"));
    object globals = module_->getAttr("__dict__");
    // The module's own dictionary serves as the globals, so an expression can name the plug-in
    // classes and whatever a test has stored there. PyTuple_Pack takes its own references, which
    // lets the temporary string go at the end of the statement.
    return eval(py::tuple(object::own(py::fns::PyTuple_Pack(2, py::string::fromText(expression.c_str()).get(),
                                                            globals.get()))),
                py::dict::make());
  }
  static std::string converted(const std::string& expression, const ZavuvivivuType* expected = nullptr) {
    return PythonConverter::convertPyToData_t(*type_, evaluate(expression), expected).apply_visitor(Data_tToString());
  }
  static std::string failureOf(const std::string& expression) {
    // A MethodRuntimeError is shown as "type: message" and any other standard exception by its
    // message alone, so the expected text also tells which of the two was thrown.
    try {
      (void)PythonConverter::convertPyToData_t(*type_, evaluate(expression), nullptr);
    } catch (const MethodRuntimeError& e) {
      return std::string(e.getType()) + ": " + e.what();
    } catch (const std::exception& e) {
      return e.what();
    }
    return "";
  }

  static py::interpreter* interpreter_;
  static object* module_;
  static ZavuvivivuPythonPluginType* type_;
  // Being a member, the lock is taken before the test body starts and released after its locals
  // are gone, so Python objects in a test are destroyed under it.
  py::ScopedThreadState locked_{*interpreter_};
};

py::interpreter* PythonConverterTest::interpreter_ = nullptr;
object* PythonConverterTest::module_ = nullptr;
ZavuvivivuPythonPluginType* PythonConverterTest::type_ = nullptr;

// Maps print their entries in slot order, which is fixed for given keys.
TEST_F(PythonConverterTest, EachKindOfValueTakesItsForm) {
  // The class decides the form, and only an exact match counts: Location becomes a named map, but
  // SubLocation an opaque custom value. Any('integer', 5) keeps its type name beside the value,
  // while Any(None, 5) gives the bare 5. An event yields only its fields, and a decimal text that
  // is no number becomes NaN instead of failing.
  struct Case {
    const char* expression;
    const char* form;
  } cases[] = {
      {"True", "true"},  // a bool, never the integer 1
      {"1", "1"},
      {"1.5", "1.5E0"},
      {"None", "(null)"},
      {"(1, 'a')", "[1,a]"},  // a tuple like a list
      {"[[2.5]]", "[[2.5E0]]"},
      {"{1}", "(custom)"},  // a set is none of the kinds
      {"{'k': [1]}", "{k:[1]}"},
      {"[{'k': Location(1, 2, 3, 4)}]", "[{k:location:{y2:4,x2:3,x1:1,y1:2}}]"},
      {"Location(1.5, 2, 3, 4)", "location:{y2:4,x2:3,x1:1.5E0,y1:2}"},
      {"SubLocation(1, 2, 3, 4)", "(custom)"},  // the exact class only
      {"Context('c', 3)", "context:{name:c,contextId:3}"},
      {"Channel('ch', None)", "com.veloq.Channel:{channel:ch}"},
      {"Channel(None, Context('c', 3))", "com.veloq.Channel:{context:context:{name:c,contextId:3}}"},
      {"Any(None, 5)", "5"},
      {"Any('integer', 5)", ".any:{type:integer,value:5}"},
      {"Decimal('1.10')", "1.1"},
      {"Decimal('many')", "NaN"},
      {"Event('a.B', {'f': 1})", "{f:1}"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(converted(c.expression), c.form) << c.expression;
  }
}

namespace conn = com::tarnwell::connectivity10_11_1;

conn::map_t mapOf(std::initializer_list<std::pair<const char*, data_t>> entries) {
  conn::map_t map;
  // The elements of an initializer_list are const and cannot be moved from, so each value is
  // copied explicitly.
  for (const auto& [key, value] : entries) map.maybe_insert(std::pair<data_t, data_t>(data_t(key), value.copy()));
  return map;
}

data_t contextData() { return data_t(mapOf({{"contextId", data_t(int64_t{3})}, {"name", data_t("c")}})); }

// The other direction: connectivity values as the plug-in's Python objects,
// each read back by a Python probe of the result `v`.
TEST_F(PythonConverterTest, ConnectivityValuesBecomePythonObjectsByTheirExpectedType) {
  conn::list_t contexts;
  contexts.push_back(contextData());
  contexts.push_back(contextData());
  conn::list_t numbers;
  numbers.push_back(data_t(int64_t{1}));
  numbers.push_back(data_t(2.5));
  // A datum with a tag that matches no kind of value. It is expected to become None, not to raise
  // an error.
  trw_underlying_data_t unknown{};
  unknown.tag = 11;
  // The probe is a Python expression over v, and shown is the repr of its result. This keeps types
  // apart that print alike: 1 is an integer, 1.0 a float, and strings carry quotes.
  struct Case {
    const char* label;
    data_t datum;
    const ZavuvivivuType* expected;
    const char* probe;
    const char* shown;
  };
  // The expected type decides what a map becomes. The same list of contexts gives Context objects
  // under seqContextType but plain dicts under integerType, and a context inside a dictionary of
  // any stays a dict. Without an expected type a map is a dict too.
  const Case cases[] = {
      {"empty", data_t(), nullptr, "v", "None"},
      {"boolean", data_t(true), nullptr, "v", "True"},
      {"double", data_t(0.25), nullptr, "(type(v).__name__, v)", "('float', 0.25)"},
      {"largest integer", data_t(int64_t{9223372036854775807}), nullptr, "v", "9223372036854775807"},
      {"minus one", data_t(int64_t{-1}), nullptr, "v", "-1"},
      {"decimal", data_t(trw_underlying_decimal_t{decimal64::parse("-2.50").bits()}), nullptr,
       "(type(v).__name__, v.text)", "('Decimal', '-2.5')"},
      {"decimal NaN", data_t(trw_underlying_decimal_t{decimal64::parse("NaN").bits()}), nullptr, "v.text", "'NaN'"},
      {"string", data_t("h\xc3\xa9"), nullptr, "v", "'h\xc3\xa9'"},
      {"borrowed string", data_t::borrowed("b"), nullptr, "v", "'b'"},
      {"list", data_t(numbers.copy()), nullptr, "v", "[1, 2.5]"},
      {"list of contexts", data_t(contexts.copy()), ZavuvivivuType::seqContextType,
       "[(type(c).__name__, c._name, c._contextId) for c in v]", "[('Context', 'c', 3), ('Context', 'c', 3)]"},
      {"list under another type", data_t(contexts.copy()), ZavuvivivuType::integerType, "type(v[0]).__name__",
       "'dict'"},
      {"map", data_t(mapOf({{"a", data_t(int64_t{1})}})), nullptr, "v", "{'a': 1}"},
      {"map as any", data_t(mapOf({{"a", data_t(int64_t{1})}})), ZavuvivivuType::anyType, "v", "{'a': 1}"},
      {"context", contextData(), ZavuvivivuType::contextType, "(type(v).__name__, v._name, v._contextId)",
       "('Context', 'c', 3)"},
      {"location",
       data_t(mapOf({{"x1", data_t(1.0)}, {"y1", data_t(2.0)}, {"x2", data_t(3.0)}, {"y2", data_t(4.0)}})),
       ZavuvivivuType::locationType, "(type(v).__name__, v.x1, v.y1, v.x2, v.y2)",
       "('Location', 1.0, 2.0, 3.0, 4.0)"},
      {"channel by name", data_t(mapOf({{"channel", data_t("prices")}})), ZavuvivivuType::channelType,
       "(type(v).__name__, v.channel, v.context)", "('Channel', 'prices', None)"},
      {"channel by context", data_t(mapOf({{"context", contextData()}})), ZavuvivivuType::channelType,
       "(v.channel, type(v.context).__name__, v.context._name)", "(None, 'Context', 'c')"},
      {"map under a dictionary type", data_t(mapOf({{"k", contextData()}})), ZavuvivivuType::dictStringAnyType,
       "type(v['k']).__name__", "'dict'"},
      {"unknown tag", data_t(std::move(unknown)), nullptr, "v", "None"},
  };
  for (const Case& c : cases) {
    object v = c.datum.apply_visitor(PythonConverter(*type_, c.expected));
    // evaluate() uses this dictionary as its globals, so storing v here makes it visible to the
    // probe. Each case overwrites the value of the one before.
    py::fns::PyObject_SetItem(module_->getAttr("__dict__").get(), py::string::fromText("v").get(), v.get());
    EXPECT_EQ(py::string(object::own(py::fns::PyObject_Repr(evaluate(c.probe).get()))).c_str(), std::string(c.shown))
        << c.label;
  }
}

TEST_F(PythonConverterTest, ChunksGoBackToPythonAsTheirOwnObject) {
  // A bare object() has no value to compare, so the check below is on the pointer: the chunk must
  // give back the very same object, not an equal one.
  object marker = evaluate("object()");
  data_t chunk(custom_t<PyPluginChunk>(new PyPluginChunk(marker)));
  EXPECT_EQ(chunk.apply_visitor(PythonConverter(*type_, ZavuvivivuType::chunkType)).get(), marker.get());
  // A custom value without object, and one that is no Python chunk.
  EXPECT_EQ(data_t(custom_t<PyPluginChunk>(nullptr)).apply_visitor(PythonConverter(*type_, nullptr)).get(),
            py::fns::p_Py_NoneStruct);
  EXPECT_EQ(data_t(custom_t<int>(new int(4))).apply_visitor(PythonConverter(*type_, nullptr)).get(),
            py::fns::p_Py_NoneStruct);
}

TEST_F(PythonConverterTest, ConnectivityValuesThatCannotBecomePythonObjectsAreRefused) {
  struct Case {
    const char* label;
    data_t datum;
    const ZavuvivivuType* expected;
    const char* failure;
  };
  // The buffer sits one level down, to show that a failure inside a list ends the whole conversion
  // with the same message as a buffer on its own.
  conn::list_t withBuffer;
  withBuffer.push_back(data_t(conn::buffer_t()));
  const Case cases[] = {
      {"buffer", data_t(conn::buffer_t()), nullptr, "Visit type error: buffer"},
      {"buffer in a list", data_t(std::move(withBuffer)), nullptr, "Visit type error: buffer"},
      {"channel with neither key", data_t(mapOf({{"other", data_t(int64_t{1})}})), ZavuvivivuType::channelType,
       "PluginException: Channel object invalid, no channel or context"},
      {"location without y2",
       data_t(mapOf({{"x1", data_t(1.0)}, {"y1", data_t(2.0)}, {"x2", data_t(3.0)}})), ZavuvivivuType::locationType,
       "KeyError: ('y2',)"},
      {"context without name", data_t(mapOf({{"contextId", data_t(int64_t{3})}})), ZavuvivivuType::contextType,
       "KeyError: ('name',)"},
  };
  for (const Case& c : cases) {
    std::string failure;
    try {
      (void)c.datum.apply_visitor(PythonConverter(*type_, c.expected));
    } catch (const MethodRuntimeError& e) {
      failure = std::string(e.getType()) + ": " + e.what();
    } catch (const py::python_exception& e) {
      // Errors raised by Python have no getType(), so the name comes from the exception's class.
      // The message is the text of its arguments, as in "KeyError: ('y2',)".
      failure = std::string(py::string::of(e.type.getAttr("__name__")).c_str()) + ": " + e.what();
    } catch (const std::exception& e) {
      failure = e.what();
    }
    EXPECT_EQ(failure, c.failure) << c.label;
  }
  // A pending error would be blamed on the next Python call, so a refused conversion must leave
  // the interpreter's error indicator clear.
  EXPECT_EQ(py::fns::PyErr_Occurred(), nullptr);
}

TEST_F(PythonConverterTest, AnythingExpectedAsAChunkStaysThePythonObject) {
  // The result is 10000000000, far above the small integers that Python shares, so nothing else
  // changes its reference count during the test.
  object one = evaluate("10 ** 20 // 10 ** 10");  // a fresh, uncached int
  Py_ssize_t before = Py_REFCNT(one.get());
  {
    data_t chunk = PythonConverter::convertPyToData_t(*type_, one, ZavuvivivuType::chunkType);
    // Without an expected type an int converts to a number; the expected chunk type overrides that
    // and wraps the object unread.
    EXPECT_EQ(chunk.apply_visitor(Data_tToString()), "(custom)");
    data_t copy = chunk.copy();  // shares the object through the chunk's copier
    // One reference belongs to the chunk and one to its copy.
    EXPECT_EQ(Py_REFCNT(one.get()), before + 2);
  }
  // Both holders are gone at the end of the block. A higher count here would mean a leaked
  // reference, a lower one a reference released twice.
  EXPECT_EQ(Py_REFCNT(one.get()), before);
}

TEST_F(PythonConverterTest, ValuesThatCannotConvertAreRefused) {
  // A channel needs either a name or a Context object, so the string 'c' in the context's place is
  // refused like None. In the third case append returns None, and the index 1 picks the list that
  // now contains itself. The last failure has no type prefix, so it is not a MethodRuntimeError.
  struct Case {
    const char* expression;
    const char* failure;
  } cases[] = {
      {"Channel(None, None)", "PluginException: Received channel was invalid"},
      {"Channel(None, 'c')", "PluginException: Received channel was invalid"},
      // A list that holds itself would overflow the stack.
      {"(lambda l: (l.append(l), l)[1])([])", "PluginException: Python value nested too deeply to convert"},
      {"Context('c', 'three')", "Type error"},
  };
  for (const Case& c : cases) EXPECT_EQ(failureOf(c.expression), c.failure) << c.expression;
  EXPECT_EQ(py::fns::PyErr_Occurred(), nullptr);
  // Just inside the limit still converts.
  EXPECT_EQ(converted("[[[1]]]"), "[[[1]]]");
}

TEST_F(PythonConverterTest, EventsAreCheckedAgainstTheExpectedTypeName) {
  object event = evaluate("Event('a.B', {})");
  // The class of the object says only that it is an event; the comparison uses the name the event
  // carries in its type field.
  EXPECT_TRUE(PythonEvent::checkReturnTypesMatch(event, "a.B"));
  EXPECT_FALSE(PythonEvent::checkReturnTypesMatch(event, "a.C"));
  // With the return type any nothing is checked.
  EXPECT_EQ(converted("Event('a.B', {'f': 2})", ZavuvivivuType::anyType), "{f:2}");
}

TEST_F(PythonConverterTest, ContextsAreMadeByThePluginsOwnClass) {
  PythonContext made(*type_, py::string::fromText("main"), py::plong("L", 7));
  // The check takes the plug-in type because the Context class belongs to that plug-in's
  // environment, and an object counts only if it was made from that class.
  EXPECT_TRUE(PythonContext::check(*type_, made.get()));
  EXPECT_EQ(made.convertToData_t().apply_visitor(Data_tToString()), "context:{name:main,contextId:7}");
}

TEST_F(PythonConverterTest, OnlyALiveTypesAddressInTheBuiltinsNamesThePlugin) {
  // PyEval_GetBuiltins returns a borrowed reference, so it is wrapped with borrow; own would
  // release a reference that was not acquired.
  object builtins = object::borrow(py::fns::PyEval_GetBuiltins());
  py::string key = py::string::fromText("__veloq_plugin_type");
  // An absent key throws, while a key holding an address that is no live type gives null, as the
  // cases below show.
  EXPECT_THROW(ZavuvivivuPythonPluginType::getCurrentPluginType(), py::python_exception);  // not set yet
  EXPECT_EQ(py::fns::PyErr_Occurred(), nullptr);
  // Python code can store any number under this name, so the address counts only when it belongs
  // to a live type. The address of kPluginTypes is valid memory but no plug-in type, and gives
  // null like 0 and -1.
  struct Case {
    long long address;
    ZavuvivivuPythonPluginType* found;
  } cases[] = {
      {static_cast<long long>(reinterpret_cast<uintptr_t>(type_)), type_},
      {0, nullptr},
      {static_cast<long long>(reinterpret_cast<uintptr_t>(&plugintest::kPluginTypes)), nullptr},  // an address Python made up
      {-1, nullptr},
  };
  for (const Case& c : cases) {
    py::fns::PyObject_SetItem(builtins.get(), key.get(), py::plong("L", c.address).get());
    EXPECT_EQ(ZavuvivivuPythonPluginType::getCurrentPluginType(), c.found) << c.address;
  }
  // The fixture's other tests share this interpreter, so the key is removed again.
  py::fns::PyObject_DelItem(builtins.get(), key.get());
}

TEST(ZavuvivivuPythonPluginType, DefinitionsNeedNameFileAndClassAndKeepTheFirst) {
  using com::tarnwell::connectivity10_11_1::map_t;
  auto& definitions = ZavuvivivuPythonPluginType::definitions;
  // The registry is static and outlives the test, so it is emptied at both ends to keep other
  // definitions out of the count and "p" out of later tests.
  definitions.clear();
  ZavuvivivuPythonPluginType::defineAndLoadPlugin("p", "p.py", "P", "/x", map_t());
  ZavuvivivuPythonPluginType::defineAndLoadPlugin("p", "other.py", "Q", "/y", map_t());  // the first stays
  struct Case {
    const char *name, *file, *className;
  } incomplete[] = {{"", "q.py", "Q"}, {"q", "", "Q"}, {"q", "q.py", ""}};
  // Each case lacks just one of the three required texts. The definitions are dropped without an
  // exception, so only the size of the registry shows it.
  for (const Case& c : incomplete) ZavuvivivuPythonPluginType::defineAndLoadPlugin(c.name, c.file, c.className, "", map_t());
  ASSERT_EQ(definitions.size(), 1u);
  EXPECT_EQ(definitions.at("p").file, "p.py");
  EXPECT_EQ(definitions.at("p").className, "P");
  EXPECT_EQ(definitions.at("p").path, "/x");
  definitions.clear();
}

TEST(ZavuvivivuPythonPluginType, OnlyLiveTypesAreKnown) {
  plugintest::ClassesType type = plugintest::classesType("p", ZavuvivivuPythonPluginType::Classes{});
  // The address is kept for comparison only; after the reset it must not be dereferenced.
  const void* address = type.get();
  EXPECT_TRUE(ZavuvivivuPythonPluginType::isLive(address));
  int other = 0;
  EXPECT_FALSE(ZavuvivivuPythonPluginType::isLive(&other));
  // The deleter destroys the type under the name store's lock, and the destruction must also take
  // the address off the list of live types.
  type.reset();
  EXPECT_FALSE(ZavuvivivuPythonPluginType::isLive(address));
}

}  // namespace
}  // namespace com::veloq::zavuvivivu
