#include "pyhost/PythonObject.h"  // first: it includes Python.h

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "EmbeddedPython.h"
#include "pyhost/PythonManager.h"

namespace {

using py::object;
using py::testing::evaluate;

// Each test holds the main interpreter's lock, as every user of objects must.
class PythonObjectTest : public testing::Test {
 protected:
  static void SetUpTestSuite() { py::testing::embeddedPython(); }

  static object build(const char* format, long long value) { return object::own(py::fns::Py_BuildValue(format, value)); }
  static std::string failureOf(const std::function<void()>& operation) {
    try {
      operation();
    } catch (const py::python_error& e) {
      return e.what();
    }
    return "";
  }

  py::ScopedThreadState locked{py::PythonManager::defaultInterpreter};
};

TEST_F(PythonObjectTest, OwnedCopiesHoldTheirOwnReferenceBorrowedOnesNone) {
  object list = evaluate("[1, 2]");
  Py_ssize_t base = Py_REFCNT(list.get());
  {
    object owned = list;
    object borrowed = object::borrow(list.get());
    object borrowedCopy = borrowed;
    EXPECT_EQ(Py_REFCNT(list.get()), base + 1);
    EXPECT_FALSE(borrowedCopy.isOwned());
  }
  EXPECT_EQ(Py_REFCNT(list.get()), base);
  py::pymodule sys = py::pymodule::import("sys");
  Py_ssize_t dictBase = 0;
  {
    object dict = sys.getDict();
    dictBase = Py_REFCNT(dict.get());
  }
  EXPECT_EQ(Py_REFCNT(sys.getDict().get()), dictBase);
}

TEST_F(PythonObjectTest, ReadsCheckTypesAndNulls) {
  EXPECT_EQ(py::plong(evaluate("True")).value(), 1);  // bool is a subtype of int
  EXPECT_EQ(py::plong(build("L", -7)).value(), -7);
  EXPECT_TRUE(py::pbool(evaluate("1 == 1")).value());
  EXPECT_EQ(py::pbool("b", true).get(), py::fns::p_Py_TrueStruct);  // the singletons, never an int
  EXPECT_EQ(py::pbool("", false).get(), py::fns::p_Py_FalseStruct);
  EXPECT_STREQ(py::string(evaluate("'frame'")).c_str(), "frame");
  EXPECT_EQ(py::pfloat(evaluate("2.5")).value(), 2.5);
  EXPECT_EQ(py::plong("L", 1LL << 40).value(), 1LL << 40);
  EXPECT_TRUE(evaluate("7").compare<Py_EQ>(py::plong("L", 7)));
  EXPECT_FALSE(evaluate("'7'").compare<Py_EQ>(py::plong("L", 7)));

  struct Case {
    const char* what;
    std::function<void()> operation;
    const char* message;
  } cases[] = {
      {"bool of an int", [] { (void)py::pbool(build("L", 1)).value(); }, "Type error"},
      {"float of an int", [] { (void)py::pfloat(build("L", 1)).value(); }, "Type error"},
      {"mapping iteration of null", [] { (void)py::mapping().begin(); }, "Begin attempted on a null object"},
      {"int of null", [] { (void)py::plong().value(); }, "Type error"},
      {"text of null", [] { (void)py::string().c_str(); }, "c_str attempted on a null object"},
      {"attribute of null", [] { (void)object().getAttr("x"); }, "getAttr attempted on a null object"},
      {"attribute by object of null", [] { (void)object().getAttr(py::string::fromText("x")); },
       "getAttr attempted on a null object or with a null argument"},
      {"attribute by null name", [] { (void)evaluate("1").getAttr(object()); },
       "getAttr attempted on a null object or with a null argument"},
      {"hasAttr of null", [] { (void)object().hasAttr("x"); }, "hasAttr attempted on a null object"},
      {"append to null", [] { py::list().append(evaluate("1")); }, "Append attempted on a null object"},
      {"wide text of null", [] { (void)py::string().w_str(); }, "w_str/c_str attempted on a null object"},
      {"dict of null", [] { (void)py::pymodule().getDict(); }, "getDict attempted on a null object"},
      {"iteration of null", [] { (void)py::sequence().begin(); }, "Begin attempted on a null object"},
      {"null callable first", [] { (void)py::callable()(py::tuple(), py::dict()); }, "Trying to invoke a null callable"},
      {"null callable, args not a tuple",
       [] { (void)py::callable()(py::tuple(evaluate("[1]")), py::dict::make()); }, "Trying to invoke a null callable"},
      {"args not a tuple",
       [] { (void)py::callable(evaluate("len"))(py::tuple(evaluate("[1]")), py::dict::make()); },
       "Trying to invoke a callable with something other than a tuple as args"},
      {"kwargs not a dict",
       [] { (void)py::callable(evaluate("len"))(py::tuple(evaluate("((1,),)")), py::dict(evaluate("[]"))); },
       "Trying to invoke a callable with something other than a dict as kwargs"},
  };
  for (const Case& c : cases) EXPECT_EQ(failureOf(c.operation), c.message) << c.what;
}

TEST_F(PythonObjectTest, AttributesListsAndWideTextsOfObjects) {
  object number = evaluate("3");
  EXPECT_TRUE(number.hasAttr("real"));
  EXPECT_FALSE(number.hasAttr("nothing"));
  EXPECT_EQ(py::plong(number.getAttr(py::string::fromText("real"))).value(), 3);
  EXPECT_THROW(number.getAttr(py::string::fromText("nothing")), py::python_exception);
  py::list items = py::list::make();
  items.append(number);
  items.append(evaluate("'x'"));
  EXPECT_EQ(py::string::of(items).c_str(), std::string("[3, 'x']"));
  wchar_t* wide = py::string::fromText("h\xc3\xa9").w_str();
  EXPECT_EQ(std::wstring(wide), std::wstring(L"h\u00e9"));
  py::fns::PyMem_Free(wide);
}

TEST_F(PythonObjectTest, SourceCompilesAsAFileWithItsNameAndBuiltinsAreFound) {
  object code = py::interpreter::compile("x = 1\n", "/p/plugin.py", nullptr);
  EXPECT_STREQ(py::string(code.getAttr("co_filename")).c_str(), "/p/plugin.py");
  try {
    (void)py::interpreter::compile("class Broken(:\n", "/p/broken.py", nullptr);
    ADD_FAILURE() << "compiled";
  } catch (const py::python_exception& e) {
    EXPECT_STREQ(py::string::of(e.type.getAttr("__name__")).c_str(), "SyntaxError");
  }
  EXPECT_EQ(py::plong(py::callable(py::interpreter::getBuiltin("len"))(
                          py::tuple(evaluate("((1, 2),)")), py::dict::make()))
                .value(),
            2);
  EXPECT_THROW(py::interpreter::getBuiltin("no_such_builtin"), py::python_exception);
}

TEST_F(PythonObjectTest, CallsAcceptSubtypesOfTupleAndDict) {
  object subtypes = evaluate(
      "(type('T', (tuple,), {})((1, 2)), type('D', (dict,), {})(b=3),"
      " lambda a, c, b=0: a + c + b)");
  py::sequence parts(std::move(subtypes));
  py::callable add(parts.at(2));
  EXPECT_EQ(py::plong(add(py::tuple(parts.at(0)), py::dict(parts.at(1)))).value(), 6);
}

TEST_F(PythonObjectTest, ComparisonsThatFailRaiseThePythonError) {
  object raising = evaluate("type('R', (), {'__eq__': lambda s, o: 1 // 0})()");
  EXPECT_THROW((void)raising.compare<Py_EQ>(raising.getAttr("__class__")), py::python_exception);
  EXPECT_EQ(py::fns::PyErr_Occurred(), nullptr);
}

TEST_F(PythonObjectTest, PythonErrorsBecomeExceptionsAndLeaveNothingPending) {
  try {
    (void)py::string(build("L", 3)).c_str();
    FAIL() << "text of an int";
  } catch (const py::python_exception& e) {
    EXPECT_EQ(e.type.get(), evaluate("TypeError").get());
    EXPECT_NE(e.traceback.get(), nullptr);  // None, never null
  }
  EXPECT_EQ(py::fns::PyErr_Occurred(), nullptr);

  // A type without a value: the value becomes None, the message its text.
  py::fns::PyErr_Restore(evaluate("ValueError").release(), nullptr, nullptr);
  try {
    py::details::check_exception();
    FAIL() << "error pending";
  } catch (const py::python_exception& e) {
    EXPECT_EQ(e.value.get(), py::fns::p_Py_NoneStruct);
    EXPECT_STREQ(e.what(), "<NULL>");
  }
  EXPECT_EQ(py::fns::PyErr_Occurred(), nullptr);

  // A value whose text cannot be made: the failure of that conversion wins.
  py::fns::PyErr_Restore(evaluate("ValueError").release(),
                         evaluate("type('S', (Exception,), {'__str__': lambda s: 1 // 0})()").release(), nullptr);
  try {
    py::details::check_exception();
    FAIL() << "error pending";
  } catch (const py::python_exception& e) {
    EXPECT_EQ(e.type.get(), evaluate("ZeroDivisionError").get());
  }
  EXPECT_EQ(py::fns::PyErr_Occurred(), nullptr);
}

TEST_F(PythonObjectTest, IterationEndsAtTheEndOrAtAnError) {
  EXPECT_TRUE(py::sequence(evaluate("[]")).begin()->isNull());
  std::vector<long long> seen;
  for (py::iterator it = py::sequence(evaluate("[4, 5]")).begin(); !it->isNull(); ++it) {
    seen.push_back(py::plong(object(*it)).value());
  }
  EXPECT_EQ(seen, (std::vector<long long>{4, 5}));
  std::vector<std::string> keys;
  for (py::iterator it = py::mapping(evaluate("{'a': 1, 'b': 2}")).begin(); !it->isNull(); ++it) {
    keys.emplace_back(py::string(object(*it)).c_str());
  }
  EXPECT_EQ(keys, (std::vector<std::string>{"a", "b"}));
  // A generator that fails on its second step.
  py::iterator failing = py::sequence(evaluate("(1 // x for x in (1, 0))")).begin();
  EXPECT_FALSE(failing->isNull());
  ++failing;
  EXPECT_TRUE(failing->isNull());
  EXPECT_EQ(py::fns::PyErr_Occurred(), nullptr);
}

// Never imported: registering it is refused before Python is asked.
struct NoModule {
  static PyObject* createModule() { return nullptr; }
};

TEST(PythonManager, StartsOnceAndStopsOnlyWhenStarted) {
  py::testing::embeddedPython();
  py::PythonManager second("vqtest", "", "", "");
  EXPECT_THROW(
      {
        try {
          second.initialize();
        } catch (const py::python_error& e) {
          EXPECT_STREQ(e.what(), "Only one Python Manager should be created");
          throw;
        }
      },
      py::python_error);
  second.finalize();  // never started: nothing happens
  try {
    py::testing::embeddedPython().initialize();
    ADD_FAILURE() << "started twice";
  } catch (const py::python_error& e) {
    EXPECT_STREQ(e.what(), "Only one Python Manager should be created");
  }
  try {
    py::testing::embeddedPython().registerModule<NoModule>("late");
    ADD_FAILURE() << "registered after the start";
  } catch (const py::python_error& e) {
    EXPECT_STREQ(e.what(), "Python Manager already initialized");
  }
  EXPECT_FALSE(py::PythonManager::defaultInterpreter.isEmpty());
}

}  // namespace
