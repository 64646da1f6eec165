#include "pyhost/PythonFunctions.h"  // first: it includes Python.h

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "EmbeddedPython.h"
#include "pyhost/PythonObject.h"

namespace {

std::string failureOf(void* library) {
  try {
    py::fns::loadAllPythonSymbols(library);
  } catch (const std::runtime_error& e) {
    return e.what();
  }
  return "";
}

TEST(PythonFunctions, FailuresNameTheProblemAndKeepTheBoundPointers) {
  void* python = py::testing::pythonLibrary();
  py::fns::loadAllPythonSymbols(python);
  auto* buildValue = py::fns::Py_BuildValue;
  ASSERT_NE(buildValue, nullptr);

  EXPECT_EQ(failureOf(nullptr), "Could not load symbol from null library");
  // A library without Python: the first name is missing, nothing changes.
  void* maths = ::dlopen("libm.so.6", RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(maths, nullptr);
  EXPECT_EQ(failureOf(maths), "Could not load python symbol Py_BuildValue from library");
  ::dlclose(maths);
  EXPECT_EQ(py::fns::Py_BuildValue, buildValue);

  // Binding again with the same handle binds the same addresses.
  py::fns::loadAllPythonSymbols(python);
  EXPECT_EQ(py::fns::Py_BuildValue, buildValue);
  EXPECT_EQ(py::fns::PySequence_Size, ::dlsym(python, "PySequence_Length"));
}

TEST(PythonFunctions, DataObjectsAreTheInterpretersOwn) {
  py::testing::embeddedPython();
  EXPECT_NE(py::fns::PyExc_WrapperError, nullptr);  // made when Python started
  py::interpreter& main = py::PythonManager::defaultInterpreter;
  py::ScopedThreadState locked(main);
  py::object none = py::object::own(py::fns::Py_BuildValue(""));
  EXPECT_EQ(none.get(), py::fns::p_Py_NoneStruct);
  py::object number = py::object::own(py::fns::Py_BuildValue("L", 5LL));
  EXPECT_EQ(Py_TYPE(number.get()), py::fns::PyLong_Type);
  py::object yes = py::object::own(py::fns::Py_BuildValue("O", py::fns::p_Py_TrueStruct));
  EXPECT_EQ(Py_TYPE(yes.get()), py::fns::PyBool_Type);
}

}  // namespace
