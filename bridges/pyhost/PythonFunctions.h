// py::fns: the Python C interface, bound by name at run time.
//
// The engine never links the Python interpreter library. Its Python support
// opens the library with the dynamic loader (global visibility, immediate
// binding) and hands the handle to py::fns::loadAllPythonSymbols, which looks
// up every function and data object the system uses and stores its address
// in the pointer of the same name below. From then on every call into Python
// goes through these pointers.
//
// Thread safety: the loader runs once, on the thread that starts Python,
// before any other thread uses Python; afterwards the pointers are only read.
// Calls through them follow Python's own rules (the caller holds the global
// interpreter lock).
#ifndef VQ_PYHOST_PYTHONFUNCTIONS_H
#define VQ_PYHOST_PYTHONFUNCTIONS_H

#include <Python.h>  // first, as Python asks

#include <dlfcn.h>

#include <stdexcept>
#include <string>

// Marks what libpyhost exports to the deliverables that link it.
#define VQ_PYHOST_API __attribute__((visibility("default")))

// The functions bound, in binding order: X(variable name, name looked up).
// A few of them are deprecated by the headers yet still part of the library.
#define VQ_PYTHON_FUNCTIONS(X)                              \
  X(Py_BuildValue, "Py_BuildValue")                         \
  X(PyDict_New, "PyDict_New")                               \
  X(Py_EndInterpreter, "Py_EndInterpreter")                 \
  X(PyErr_Clear, "PyErr_Clear")                             \
  X(PyErr_Fetch, "PyErr_Fetch")                             \
  X(PyErr_Occurred, "PyErr_Occurred")                       \
  X(PyErr_Restore, "PyErr_Restore")                         \
  X(PyEval_RestoreThread, "PyEval_RestoreThread")           \
  X(PyEval_SaveThread, "PyEval_SaveThread")                 \
  X(Py_Finalize, "Py_Finalize")                             \
  X(PyImport_ImportModule, "PyImport_ImportModule")         \
  X(Py_Initialize, "Py_Initialize")                         \
  X(PyIter_Next, "PyIter_Next")                             \
  X(PyLong_AsLongLong, "PyLong_AsLongLong")                 \
  X(PyMem_Free, "PyMem_Free")                               \
  X(PyModule_GetDict, "PyModule_GetDict")                   \
  X(PyObject_Call, "PyObject_Call")                         \
  X(PyObject_GetAttrString, "PyObject_GetAttrString")       \
  X(PyObject_GetItem, "PyObject_GetItem")                   \
  X(PyObject_GetIter, "PyObject_GetIter")                   \
  X(PyObject_IsTrue, "PyObject_IsTrue")                     \
  X(PyObject_Str, "PyObject_Str")                           \
  X(PyObject_Type, "PyObject_Type")                         \
  X(PySequence_GetItem, "PySequence_GetItem")               \
  X(PySequence_Size, "PySequence_Length")                   \
  X(Py_SetProgramName, "Py_SetProgramName")                 \
  X(Py_SetPythonHome, "Py_SetPythonHome")                   \
  X(_Py_Dealloc, "_Py_Dealloc")                             \
  X(PyThreadState_Swap, "PyThreadState_Swap")               \
  X(PyTuple_Pack, "PyTuple_Pack")                           \
  X(PyType_IsSubtype, "PyType_IsSubtype")                   \
  X(PyErr_NewException, "PyErr_NewException")               \
  X(PyEval_ReleaseThread, "PyEval_ReleaseThread")           \
  X(PyThreadState_New, "PyThreadState_New")                 \
  X(PyThreadState_Clear, "PyThreadState_Clear")             \
  X(PyThreadState_Delete, "PyThreadState_Delete")           \
  X(PyUnicode_FromString, "PyUnicode_FromString")           \
  X(PyUnicode_AsUTF8, "PyUnicode_AsUTF8")                   \
  X(Py_SetPath, "Py_SetPath")                               \
  X(Py_DecodeLocale, "Py_DecodeLocale")

// The data objects bound after the functions: X(variable name, name looked
// up, type). For the singletons and type objects the address is the object.
#define VQ_PYTHON_DATA(X)                                   \
  X(p_Py_FalseStruct, "_Py_FalseStruct", PyObject)          \
  X(p_Py_TrueStruct, "_Py_TrueStruct", PyObject)            \
  X(p_Py_NoneStruct, "_Py_NoneStruct", PyObject)            \
  X(PyBool_Type, "PyBool_Type", PyTypeObject)               \
  X(PyFloat_Type, "PyFloat_Type", PyTypeObject)             \
  X(PyUnicode_Type, "PyUnicode_Type", PyTypeObject)         \
  X(PyLong_Type, "PyLong_Type", PyTypeObject)               \
  X(PyTuple_Type, "PyTuple_Type", PyTypeObject)             \
  X(PyDict_Type, "PyDict_Type", PyTypeObject)

namespace py {
namespace fns {

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
#define VQ_PY_DECLARE_FUNCTION(var, name) extern VQ_PYHOST_API decltype(&::var) var;
VQ_PYTHON_FUNCTIONS(VQ_PY_DECLARE_FUNCTION)
#undef VQ_PY_DECLARE_FUNCTION
#pragma GCC diagnostic pop
// PySequence_Size is bound under its older name; the variable keeps the newer one.

#define VQ_PY_DECLARE_DATA(var, name, type) extern VQ_PYHOST_API type* var;
VQ_PYTHON_DATA(VQ_PY_DECLARE_DATA)
#undef VQ_PY_DECLARE_DATA

// "pythoncxx.CppError": not looked up; null until the interpreter manager
// creates it when Python starts.
extern VQ_PYHOST_API PyObject* PyExc_WrapperError;

// Binds every name above from `library`, in order. The first failure throws
// std::runtime_error; the pointers bound before it keep their new values, the
// others keep what they held.
VQ_PYHOST_API void loadAllPythonSymbols(void* library);

}  // namespace fns

// One lookup: the address dlsym gives for `name` in `library`, as T.
// Throws std::runtime_error for a null library or a missing name.
template <typename T>
T loadSymbol(void* library, const char* name) {
  if (library == nullptr) throw std::runtime_error("Could not load symbol from null library");
  void* address = ::dlsym(library, name);
  if (address == nullptr) {
    throw std::runtime_error(std::string("Could not load python symbol ") + name + " from library");
  }
  return reinterpret_cast<T>(address);
}

}  // namespace py

#endif
