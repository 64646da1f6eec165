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
  EXPECT_EQ(py::fns::PyObject_Size, ::dlsym(python, "PyObject_Length"));
}

TEST(PythonFunctions, ABindingThatStopsShortKeepsWhatCameBefore) {
  void* python = py::testing::pythonLibrary();
  py::fns::loadAllPythonSymbols(python);
  void* partial = ::dlopen(VQ_TEST_PARTIAL_PYTHON, RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(partial, nullptr) << ::dlerror();

  EXPECT_EQ(failureOf(partial), "Could not load python symbol PyImport_ExecCodeModule from library");
  // The 24 names before the missing one now come from the short library...
  EXPECT_EQ(reinterpret_cast<void*>(py::fns::Py_BuildValue), ::dlsym(partial, "Py_BuildValue"));
  EXPECT_EQ(reinterpret_cast<void*>(py::fns::PyErr_Occurred), ::dlsym(partial, "PyErr_Occurred"));
  EXPECT_EQ(reinterpret_cast<void*>(py::fns::PyImport_AppendInittab), ::dlsym(partial, "PyImport_AppendInittab"));
  // ...the missing one and everything after it keep the interpreter's.
  EXPECT_EQ(reinterpret_cast<void*>(py::fns::PyImport_ExecCodeModule), ::dlsym(python, "PyImport_ExecCodeModule"));
  EXPECT_EQ(reinterpret_cast<void*>(py::fns::_Py_Dealloc), ::dlsym(python, "_Py_Dealloc"));
  EXPECT_EQ(py::fns::PyDict_Type, ::dlsym(python, "PyDict_Type"));

  py::fns::loadAllPythonSymbols(python);  // the rest of the program needs Python back
  ::dlclose(partial);
}

TEST(PythonFunctions, DataObjectsAreTheInterpretersOwn) {
  if (py::PythonManager::defaultInterpreter.isEmpty()) {
    py::fns::loadAllPythonSymbols(py::testing::pythonLibrary());
    EXPECT_EQ(py::fns::PyExc_WrapperError, nullptr);  // binding alone does not make it
  }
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
  EXPECT_EQ(py::testing::evaluate("False").get(), py::fns::p_Py_FalseStruct);
  // The exception variable is one indirection further than the type objects.
  EXPECT_EQ(*py::fns::PyExc_RuntimeError, py::testing::evaluate("RuntimeError").get());
  struct {
    const char* expression;
    PyTypeObject* type;
  } types[] = {{"1.5", py::fns::PyFloat_Type}, {"'t'", py::fns::PyUnicode_Type}, {"[]", py::fns::PyList_Type},
               {"()", py::fns::PyTuple_Type}, {"{1}", py::fns::PySet_Type},   {"{}", py::fns::PyDict_Type},
               {"__import__('sys')", py::fns::PyModule_Type}};
  for (const auto& t : types) {
    EXPECT_EQ(Py_TYPE(py::testing::evaluate(t.expression).get()), t.type) << t.expression;
  }
}

}  // namespace
