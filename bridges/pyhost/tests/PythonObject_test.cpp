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
  EXPECT_STREQ(py::string(evaluate("'frame'")).c_str(), "frame");

  struct Case {
    const char* what;
    std::function<void()> operation;
    const char* message;
  } cases[] = {
      {"bool of an int", [] { (void)py::pbool(build("L", 1)).value(); }, "Type error"},
      {"int of null", [] { (void)py::plong().value(); }, "Type error"},
      {"text of null", [] { (void)py::string().c_str(); }, "c_str attempted on a null object"},
      {"attribute of null", [] { (void)object().getAttr("x"); }, "getAttr attempted on a null object"},
      {"dict of null", [] { (void)py::pymodule().getDict(); }, "getDict attempted on a null object"},
      {"iteration of null", [] { (void)py::sequence().begin(); }, "Begin attempted on a null object"},
      {"null callable first", [] { (void)py::callable()(py::tuple(), py::dict()); }, "Trying to invoke a null callable"},
      {"args not a tuple",
       [] { (void)py::callable(evaluate("len"))(py::tuple(evaluate("[1]")), py::dict::make()); },
       "Trying to invoke a callable with something other than a tuple as args"},
      {"kwargs not a dict",
       [] { (void)py::callable(evaluate("len"))(py::tuple(evaluate("((1,),)")), py::dict(evaluate("[]"))); },
       "Trying to invoke a callable with something other than a dict as kwargs"},
  };
  for (const Case& c : cases) EXPECT_EQ(failureOf(c.operation), c.message) << c.what;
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
}

TEST_F(PythonObjectTest, IterationEndsAtTheEndOrAtAnError) {
  EXPECT_TRUE(py::sequence(evaluate("[]")).begin()->isNull());
  std::vector<long long> seen;
  for (py::iterator it = py::sequence(evaluate("[4, 5]")).begin(); !it->isNull(); ++it) {
    seen.push_back(py::plong(object(*it)).value());
  }
  EXPECT_EQ(seen, (std::vector<long long>{4, 5}));
  // A generator that fails on its second step.
  py::iterator failing = py::sequence(evaluate("(1 // x for x in (1, 0))")).begin();
  EXPECT_FALSE(failing->isNull());
  ++failing;
  EXPECT_TRUE(failing->isNull());
  EXPECT_EQ(py::fns::PyErr_Occurred(), nullptr);
}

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
  EXPECT_FALSE(py::PythonManager::defaultInterpreter.isEmpty());
}

}  // namespace
