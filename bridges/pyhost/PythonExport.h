// py::PythonExport: a C++ class of static functions exported to Python as a
// built-in extension module.
//
// A module class derives from PythonExport<Module, N>, names the module in
// its default constructor and defines at most N functions there with
// defineMethod<F>(name, doc); each F is a static function taking the
// positional arguments (py::tuple&&, borrowed) and returning an owned
// py::object. The interpreter manager registers Module::createModule before
// Python starts (PythonManager::registerModule); every interpreter that
// imports the module then gets a fresh module object.
//
// C++ failures never cross into Python: the trampoline (wrap) hands a
// py::python_exception back to Python as the very same Python error, any
// other std::exception as a "pythoncxx.CppError" carrying what(), and anything
// else as a "pythoncxx.CppError" with a fixed text.
//
// Thread safety: createModule, initModule and wrap run under the global
// interpreter lock (the import machinery and the interpreter call them); the
// one module definition is allocated under a one-time guard.
#ifndef VQ_PYHOST_PYTHONEXPORT_H
#define VQ_PYHOST_PYTHONEXPORT_H

#include "pyhost/PythonObject.h"  // first: it includes Python.h

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

namespace py {

template <typename Module, std::size_t N>
class PythonExport {
 public:
  using Function = object (*)(tuple&&);

  explicit PythonExport(const std::string& name) : name_(name) {}
  PythonExport(const PythonExport&) = delete;
  PythonExport& operator=(const PythonExport&) = delete;
  ~PythonExport() {
    for (int64_t i = 0; i < count_; ++i) {
      std::free(const_cast<char*>(defs_[i].ml_name));
      std::free(const_cast<char*>(defs_[i].ml_doc));
    }
  }

  // Appends the function F under `name` with the documentation `doc`
  // (both copied). A module class defines at most N functions.
  template <Function F>
  void defineMethod(const char* name, const char* doc) {
    if (count_ >= static_cast<int64_t>(N)) throw python_error("Too many functions defined for module " + name_);
    defs_[count_++] = PyMethodDef{::strdup(name), &wrap<F>, METH_VARARGS, ::strdup(doc)};
  }

  // The initialisation function of the built-in module: a new module object
  // (a new reference), or null with a Python error pending.
  static PyObject* createModule() {
    Module exported;
    return exported.initModule();
  }

  PyObject* initModule() {
    defs_[count_] = PyMethodDef{nullptr, nullptr, 0, nullptr};
    for (int64_t i = 0; i <= count_; ++i) keep(permanent_defs[i], defs_[i]);
    // Allocated once, on the first call, and kept: the interpreter keeps
    // pointing at it. A local static rather than a once-only callback: a
    // callback's address may resolve to the test program's own copy of this
    // template, which would set that copy's pointer and not this one.
    static PyModuleDef* const module = new PyModuleDef();
    *module = PyModuleDef{PyModuleDef_HEAD_INIT, module->m_name, nullptr, -1, permanent_defs,
                          nullptr, nullptr, nullptr, nullptr};
    if (!init) {
      module->m_name = ::strdup(name_.c_str());
      init = true;
    }
    return fns::PyModule_Create2(module, 1013);
  }

  // The trampoline the interpreter calls for F (see the opening comment).
  template <Function F>
  static PyObject* wrap(PyObject* /*self*/, PyObject* args) {
    try {
      return F(tuple(object::borrow(args))).release();
    } catch (python_exception& e) {
      fns::PyErr_Restore(e.type.release(), e.value.release(), e.traceback.release());
    } catch (const std::exception& e) {
      fns::PyErr_SetString(fns::PyExc_WrapperError, e.what());
    } catch (...) {
      fns::PyErr_SetString(fns::PyExc_WrapperError, "An unknown exception occured during a native function");
    }
    return nullptr;
  }

 private:
  // Copies `from` into the table the interpreter keeps pointing at. Its
  // texts must outlive the Module that defined them: a text is copied once
  // and kept for the process, copied again only if a later Module differs.
  static void keep(PyMethodDef& to, const PyMethodDef& from) {
    to.ml_meth = from.ml_meth;
    to.ml_flags = from.ml_flags;
    to.ml_name = keptText(to.ml_name, from.ml_name);
    to.ml_doc = keptText(to.ml_doc, from.ml_doc);
  }
  static const char* keptText(const char* kept, const char* wanted) {
    if (wanted == nullptr) return nullptr;
    if (kept != nullptr && std::strcmp(kept, wanted) == 0) return kept;
    return ::strdup(wanted);
  }

  int64_t count_ = 0;
  PyMethodDef defs_[N + 1] = {};
  std::string name_;

  static inline PyMethodDef permanent_defs[N + 1] = {};
  static inline bool init = false;
};

}  // namespace py

#endif
