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

// Py_CompileStringFlags is a macro of the headers, yet the library exports
// the function too; declaring it (parenthesised, so the macro stays out) lets
// the table name its type. Call it as (fns::Py_CompileStringFlags)(...).
extern "C" PyObject*(Py_CompileStringFlags)(const char* text, const char* file, int start, PyCompilerFlags* flags);

// The functions bound, in binding order: X(variable name, name looked up).
// A few of them are deprecated by the headers yet still part of the library.
// The two length functions are bound under their older names ("..._Length");
// their variables keep the newer ones.
#define VQ_PYTHON_FUNCTIONS(X) \
  X(Py_BuildValue, "Py_BuildValue")                                   \
  X(PyCallable_Check, "PyCallable_Check")                             \
  X(Py_CompileStringFlags, "Py_CompileStringFlags")                   \
  X(PyDict_Clear, "PyDict_Clear")                                     \
  X(PyDict_Copy, "PyDict_Copy")                                       \
  X(PyDict_New, "PyDict_New")                                         \
  X(Py_EndInterpreter, "Py_EndInterpreter")                           \
  X(PyInterpreterState_Clear, "PyInterpreterState_Clear")             \
  X(PyInterpreterState_Delete, "PyInterpreterState_Delete")           \
  X(PyEval_ReleaseLock, "PyEval_ReleaseLock")                         \
  X(PyEval_AcquireLock, "PyEval_AcquireLock")                         \
  X(PyErr_Clear, "PyErr_Clear")                                       \
  X(PyErr_Fetch, "PyErr_Fetch")                                       \
  X(PyErr_Occurred, "PyErr_Occurred")                                 \
  X(PyErr_Restore, "PyErr_Restore")                                   \
  X(PyEval_GetBuiltins, "PyEval_GetBuiltins")                         \
  X(PyEval_GetGlobals, "PyEval_GetGlobals")                           \
  X(PyEval_RestoreThread, "PyEval_RestoreThread")                     \
  X(PyEval_SaveThread, "PyEval_SaveThread")                           \
  X(Py_Finalize, "Py_Finalize")                                       \
  X(PyFloat_AsDouble, "PyFloat_AsDouble")                             \
  X(PyGILState_Check, "PyGILState_Check")                             \
  X(PyGILState_GetThisThreadState, "PyGILState_GetThisThreadState")   \
  X(PyImport_AppendInittab, "PyImport_AppendInittab")                 \
  X(PyImport_ExecCodeModule, "PyImport_ExecCodeModule")               \
  X(PyImport_Import, "PyImport_Import")                               \
  X(PyImport_ImportModule, "PyImport_ImportModule")                   \
  X(Py_Initialize, "Py_Initialize")                                   \
  X(PyIter_Next, "PyIter_Next")                                       \
  X(PyList_Append, "PyList_Append")                                   \
  X(PyList_AsTuple, "PyList_AsTuple")                                 \
  X(PyList_Insert, "PyList_Insert")                                   \
  X(PyList_New, "PyList_New")                                         \
  X(PyList_Reverse, "PyList_Reverse")                                 \
  X(PyList_SetItem, "PyList_SetItem")                                 \
  X(PyList_Sort, "PyList_Sort")                                       \
  X(PyLong_AsLongLong, "PyLong_AsLongLong")                           \
  X(PyMapping_HasKey, "PyMapping_HasKey")                             \
  X(PyMem_Free, "PyMem_Free")                                         \
  X(PyModule_GetDict, "PyModule_GetDict")                             \
  X(PyModule_GetName, "PyModule_GetName")                             \
  X(Py_NewInterpreter, "Py_NewInterpreter")                           \
  X(PyObject_Call, "PyObject_Call")                                   \
  X(PyObject_DelItem, "PyObject_DelItem")                             \
  X(PyObject_GetAttr, "PyObject_GetAttr")                             \
  X(PyObject_GetAttrString, "PyObject_GetAttrString")                 \
  X(PyObject_GetItem, "PyObject_GetItem")                             \
  X(PyObject_GetIter, "PyObject_GetIter")                             \
  X(PyObject_HasAttr, "PyObject_HasAttr")                             \
  X(PyObject_HasAttrString, "PyObject_HasAttrString")                 \
  X(PyObject_Hash, "PyObject_Hash")                                   \
  X(PyObject_IsSubclass, "PyObject_IsSubclass")                       \
  X(PyObject_IsTrue, "PyObject_IsTrue")                               \
  X(PyObject_Size, "PyObject_Length")                                 \
  X(PyObject_Repr, "PyObject_Repr")                                   \
  X(PyObject_RichCompareBool, "PyObject_RichCompareBool")             \
  X(PyObject_SetAttr, "PyObject_SetAttr")                             \
  X(PyObject_SetAttrString, "PyObject_SetAttrString")                 \
  X(PyObject_SetItem, "PyObject_SetItem")                             \
  X(PyObject_Str, "PyObject_Str")                                     \
  X(PyObject_Type, "PyObject_Type")                                   \
  X(PySequence_Contains, "PySequence_Contains")                       \
  X(PySequence_DelItem, "PySequence_DelItem")                         \
  X(PySequence_GetItem, "PySequence_GetItem")                         \
  X(PySequence_Size, "PySequence_Length")                             \
  X(PySet_Add, "PySet_Add")                                           \
  X(PySet_Clear, "PySet_Clear")                                       \
  X(PySet_Contains, "PySet_Contains")                                 \
  X(PySet_Discard, "PySet_Discard")                                   \
  X(PySet_New, "PySet_New")                                           \
  X(PySet_Pop, "PySet_Pop")                                           \
  X(Py_SetProgramName, "Py_SetProgramName")                           \
  X(Py_SetPythonHome, "Py_SetPythonHome")                             \
  X(_Py_Dealloc, "_Py_Dealloc")                                       \
  X(PySet_Size, "PySet_Size")                                         \
  X(PySys_GetObject, "PySys_GetObject")                               \
  X(PySys_SetObject, "PySys_SetObject")                               \
  X(PySys_SetPath, "PySys_SetPath")                                   \
  X(PyThreadState_Get, "PyThreadState_Get")                           \
  X(PyThreadState_Swap, "PyThreadState_Swap")                         \
  X(PyTuple_Pack, "PyTuple_Pack")                                     \
  X(PyErr_SetString, "PyErr_SetString")                               \
  X(PyType_IsSubtype, "PyType_IsSubtype")                             \
  X(PyErr_NewException, "PyErr_NewException")                         \
  X(PyErr_BadArgument, "PyErr_BadArgument")                           \
  X(PyRun_SimpleStringFlags, "PyRun_SimpleStringFlags")               \
  X(Py_GetVersion, "Py_GetVersion")                                   \
  X(PyObject_IsInstance, "PyObject_IsInstance")                       \
  X(PyEval_AcquireThread, "PyEval_AcquireThread")                     \
  X(PyEval_ReleaseThread, "PyEval_ReleaseThread")                     \
  X(PyThreadState_New, "PyThreadState_New")                           \
  X(PyThreadState_Clear, "PyThreadState_Clear")                       \
  X(PyThreadState_Delete, "PyThreadState_Delete")                     \
  X(PyUnicode_FromString, "PyUnicode_FromString")                     \
  X(PyUnicode_AsUTF8, "PyUnicode_AsUTF8")                             \
  X(Py_SetPath, "Py_SetPath")                                         \
  X(Py_EncodeLocale, "Py_EncodeLocale")                               \
  X(Py_DecodeLocale, "Py_DecodeLocale")                               \
  X(PyMapping_Keys, "PyMapping_Keys")                                 \
  X(PyMapping_Values, "PyMapping_Values")                             \
  X(PyMapping_Items, "PyMapping_Items")                               \
  X(PyModule_Create2, "PyModule_Create2")                             \
  X(PyObject_GenericGetDict, "PyObject_GenericGetDict")               \
  X(PyUnicode_AsWideCharString, "PyUnicode_AsWideCharString")         \
  X(Py_CompileStringObject, "Py_CompileStringObject")               \
  X(PyInterpreterState_ThreadHead, "PyInterpreterState_ThreadHead")   \
  X(PyThreadState_Next, "PyThreadState_Next")

// The data objects bound after the functions: X(variable name, name looked
// up, type). For the singletons and type objects the address is the object;
// PyExc_RuntimeError holds the address of the library's variable, so the
// exception type is *PyExc_RuntimeError.
#define VQ_PYTHON_DATA(X) \
  X(p_Py_FalseStruct, "_Py_FalseStruct", PyObject)         \
  X(p_Py_TrueStruct, "_Py_TrueStruct", PyObject)           \
  X(p_Py_NoneStruct, "_Py_NoneStruct", PyObject)           \
  X(PyExc_RuntimeError, "PyExc_RuntimeError", PyObject*)   \
  X(PyBool_Type, "PyBool_Type", PyTypeObject)              \
  X(PyFloat_Type, "PyFloat_Type", PyTypeObject)            \
  X(PyUnicode_Type, "PyUnicode_Type", PyTypeObject)        \
  X(PyLong_Type, "PyLong_Type", PyTypeObject)              \
  X(PyList_Type, "PyList_Type", PyTypeObject)              \
  X(PyTuple_Type, "PyTuple_Type", PyTypeObject)            \
  X(PySet_Type, "PySet_Type", PyTypeObject)                \
  X(PyModule_Type, "PyModule_Type", PyTypeObject)          \
  X(PyDict_Type, "PyDict_Type", PyTypeObject)

namespace py {
namespace fns {

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
#define VQ_PY_DECLARE_FUNCTION(var, name) extern VQ_PYHOST_API decltype(&::var) var;
VQ_PYTHON_FUNCTIONS(VQ_PY_DECLARE_FUNCTION)
#undef VQ_PY_DECLARE_FUNCTION
#pragma GCC diagnostic pop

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
