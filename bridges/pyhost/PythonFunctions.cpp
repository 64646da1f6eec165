// Binding of the Python C interface by name (see PythonFunctions.h).
#include "pyhost/PythonFunctions.h"

namespace py::fns {

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
#define VQ_PY_DEFINE_FUNCTION(var, name) decltype(&::var) var = nullptr;
VQ_PYTHON_FUNCTIONS(VQ_PY_DEFINE_FUNCTION)
#undef VQ_PY_DEFINE_FUNCTION

#define VQ_PY_DEFINE_DATA(var, name, type) type* var = nullptr;
VQ_PYTHON_DATA(VQ_PY_DEFINE_DATA)
#undef VQ_PY_DEFINE_DATA

PyObject* PyExc_WrapperError = nullptr;

void loadAllPythonSymbols(void* library) {
#define VQ_PY_LOAD_FUNCTION(var, name) var = loadSymbol<decltype(&::var)>(library, name);
  VQ_PYTHON_FUNCTIONS(VQ_PY_LOAD_FUNCTION)
#undef VQ_PY_LOAD_FUNCTION
#define VQ_PY_LOAD_DATA(var, name, type) var = loadSymbol<type*>(library, name);
  VQ_PYTHON_DATA(VQ_PY_LOAD_DATA)
#undef VQ_PY_LOAD_DATA
}
#pragma GCC diagnostic pop

}  // namespace py::fns

// The Python headers' inline reference-count decrement calls _Py_Dealloc by
// name; it resolves here and forwards to the library bound at run time. In a
// program that also links a Python library directly and finds this one first,
// objects may die before anything was bound: the next definition serves then.
extern "C" VQ_PYHOST_API void _Py_Dealloc(PyObject* object) {
  auto dealloc = py::fns::_Py_Dealloc;
  if (dealloc == nullptr) dealloc = reinterpret_cast<decltype(dealloc)>(::dlsym(RTLD_NEXT, "_Py_Dealloc"));
  dealloc(object);
}
