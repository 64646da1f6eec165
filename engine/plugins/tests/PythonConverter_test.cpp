#include "pyhost/PythonObject.h"  // first: it includes Python.h

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "connectivity/Data_tToString.h"
#include "connectivity/custom_t.h"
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
  static void SetUpTestSuite() {
    py::testing::embeddedPython();
    std::string path;  // the standard library, as the main interpreter finds it
    {
      py::ScopedThreadState locked(py::PythonManager::defaultInterpreter);
      path = py::string(py::testing::evaluate("':'.join(__import__('sys').path)")).c_str();
    }
    interpreter_ = new py::interpreter(py::PythonManager::createInterpreter(path));
    py::ScopedThreadState locked(*interpreter_);
    module_ = new object(plugintest::moduleOf("plugintypes", plugintest::kPluginTypes));
    type_ = plugintest::classesType("p", ZavuvivivuPythonPluginType::Classes::of(*module_)).release();
  }
  static void TearDownTestSuite() {
    {
      py::ScopedThreadState locked(*interpreter_);
      plugintest::ClassesType(type_).reset();
      delete module_;
    }
    delete interpreter_;
  }

  // The value of `expression`, with the plug-in's classes in scope.
  static object evaluate(const std::string& expression) {
    py::callable eval(py::pymodule::import("builtins").getAttr("eval"));
    object globals = module_->getAttr("__dict__");
    return eval(py::tuple(object::own(py::fns::PyTuple_Pack(2, py::string::fromText(expression.c_str()).get(),
                                                            globals.get()))),
                py::dict::make());
  }
  static std::string converted(const std::string& expression, const ZavuvivivuType* expected = nullptr) {
    return PythonConverter::convertPyToData_t(*type_, evaluate(expression), expected).apply_visitor(Data_tToString());
  }
  static std::string failureOf(const std::string& expression) {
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
  py::ScopedThreadState locked_{*interpreter_};
};

py::interpreter* PythonConverterTest::interpreter_ = nullptr;
object* PythonConverterTest::module_ = nullptr;
ZavuvivivuPythonPluginType* PythonConverterTest::type_ = nullptr;

// Maps print their entries in slot order, which is fixed for given keys.
TEST_F(PythonConverterTest, EachKindOfValueTakesItsForm) {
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

TEST_F(PythonConverterTest, AnythingExpectedAsAChunkStaysThePythonObject) {
  object one = evaluate("10 ** 20 // 10 ** 10");  // a fresh, uncached int
  Py_ssize_t before = Py_REFCNT(one.get());
  {
    data_t chunk = PythonConverter::convertPyToData_t(*type_, one, ZavuvivivuType::chunkType);
    EXPECT_EQ(chunk.apply_visitor(Data_tToString()), "(custom)");
    data_t copy = chunk.copy();  // shares the object through the chunk's copier
    EXPECT_EQ(Py_REFCNT(one.get()), before + 2);
  }
  EXPECT_EQ(Py_REFCNT(one.get()), before);
}

TEST_F(PythonConverterTest, ValuesThatCannotConvertAreRefused) {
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
  EXPECT_TRUE(PythonEvent::checkReturnTypesMatch(event, "a.B"));
  EXPECT_FALSE(PythonEvent::checkReturnTypesMatch(event, "a.C"));
  // With the return type any nothing is checked.
  EXPECT_EQ(converted("Event('a.B', {'f': 2})", ZavuvivivuType::anyType), "{f:2}");
}

TEST_F(PythonConverterTest, ContextsAreMadeByThePluginsOwnClass) {
  PythonContext made(*type_, py::string::fromText("main"), py::plong("L", 7));
  EXPECT_TRUE(PythonContext::check(*type_, made.get()));
  EXPECT_EQ(made.convertToData_t().apply_visitor(Data_tToString()), "context:{name:main,contextId:7}");
}

TEST_F(PythonConverterTest, OnlyALiveTypesAddressInTheBuiltinsNamesThePlugin) {
  object builtins = object::borrow(py::fns::PyEval_GetBuiltins());
  py::string key = py::string::fromText("__veloq_plugin_type");
  EXPECT_THROW(ZavuvivivuPythonPluginType::getCurrentPluginType(), py::python_exception);  // not set yet
  EXPECT_EQ(py::fns::PyErr_Occurred(), nullptr);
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
  py::fns::PyObject_DelItem(builtins.get(), key.get());
}

TEST(ZavuvivivuPythonPluginType, DefinitionsNeedNameFileAndClassAndKeepTheFirst) {
  using com::tarnwell::connectivity10_11_1::map_t;
  auto& definitions = ZavuvivivuPythonPluginType::definitions;
  definitions.clear();
  ZavuvivivuPythonPluginType::defineAndLoadPlugin("p", "p.py", "P", "/x", map_t());
  ZavuvivivuPythonPluginType::defineAndLoadPlugin("p", "other.py", "Q", "/y", map_t());  // the first stays
  struct Case {
    const char *name, *file, *className;
  } incomplete[] = {{"", "q.py", "Q"}, {"q", "", "Q"}, {"q", "q.py", ""}};
  for (const Case& c : incomplete) ZavuvivivuPythonPluginType::defineAndLoadPlugin(c.name, c.file, c.className, "", map_t());
  ASSERT_EQ(definitions.size(), 1u);
  EXPECT_EQ(definitions.at("p").file, "p.py");
  EXPECT_EQ(definitions.at("p").className, "P");
  EXPECT_EQ(definitions.at("p").path, "/x");
  definitions.clear();
}

TEST(ZavuvivivuPythonPluginType, OnlyLiveTypesAreKnown) {
  plugintest::ClassesType type = plugintest::classesType("p", ZavuvivivuPythonPluginType::Classes{});
  const void* address = type.get();
  EXPECT_TRUE(ZavuvivivuPythonPluginType::isLive(address));
  int other = 0;
  EXPECT_FALSE(ZavuvivivuPythonPluginType::isLive(&other));
  type.reset();
  EXPECT_FALSE(ZavuvivivuPythonPluginType::isLive(address));
}

}  // namespace
}  // namespace com::veloq::zavuvivivu
