// Test support: Debian's Python interpreter library, opened, bound and
// started once per test program, as the engine's Python support does it.
#ifndef VQ_PYHOST_TESTS_EMBEDDEDPYTHON_H
#define VQ_PYHOST_TESTS_EMBEDDEDPYTHON_H

#include "pyhost/PythonManager.h"  // first: it includes Python.h
#include "pyhost/PythonObject.h"

#include <dlfcn.h>

#include <stdexcept>
#include <string>

namespace py::testing {

inline constexpr const char* kPythonLibrary = "libpython3.11.so.1.0";

// The handle of the interpreter library (opened once, never closed).
inline void* pythonLibrary() {
  static void* handle = ::dlopen(kPythonLibrary, RTLD_NOW | RTLD_GLOBAL);
  if (handle == nullptr) throw std::runtime_error(std::string("cannot open ") + kPythonLibrary + ": " + ::dlerror());
  return handle;
}

// The started manager; its lock is released (no thread holds it at rest).
// It stops Python at exit, before the main interpreter's record goes.
// `beforeStart` runs on the first call only, between binding and the start
// (where built-in modules are registered).
inline PythonManager& embeddedPython(void (*beforeStart)(PythonManager&) = nullptr) {
  static PythonManager manager("vqtest", "", "", kPythonLibrary);
  if (!manager.isInitialized()) {
    fns::loadAllPythonSymbols(pythonLibrary());
    if (beforeStart != nullptr) beforeStart(manager);
    manager.initialize();
  }
  return manager;
}

// The value of a Python expression, evaluated with empty globals; the
// caller holds the lock.
inline object evaluate(const char* expression) {
  pymodule builtins = pymodule::import("builtins");
  dict globals = dict::make();
  tuple args(object::own(fns::PyTuple_Pack(2, string::fromText(expression).get(), globals.get())));
  details::check_exception();
  return callable(builtins.getAttr("eval"))(args, dict::make());
}

}  // namespace py::testing

#endif
