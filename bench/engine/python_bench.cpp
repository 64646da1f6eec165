// Calls into the embedded Python interpreter and conversions of its values.
//
// - A Python function of two arguments called through py::callable against
//   a direct PyObject_Call with the same tuple and dict.
// - PythonConverter::convertPyToData_t of a dict of 10 int fields against a
//   hand-written PyDict_Next loop that builds the same map_t.
// - zavuvivivu_internal.log at a level the log does not let through against
//   an empty function of a module made by hand with PyModule_Create, both
//   called as Python calls a module function, with the same arguments.
//
// Both run in the main interpreter of Debian's libpython3.11, holding its
// lock for the whole run.
#include "pyhost/PythonObject.h"  // first: it includes Python.h

#include <benchmark/benchmark.h>

#include <dlfcn.h>

#include "connectivity/data_t.h"
#include "connectivity/map_t.h"
#include "logging/MultiReaderSingleWriter.h"
#include "logging/TreeLoggingService.h"
#include "plugins/PythonConverter.h"
#include "plugins/ZavuvivivuModule.h"
#include "runtime/EngineLogger.h"
#include "plugins/ZavuvivivuPythonPluginType.h"
#include "pyhost/tests/EmbeddedPython.h"

namespace {

using com::tarnwell::connectivity10_11_1::data_t;
using com::tarnwell::connectivity10_11_1::map_t;
using com::veloq::zavuvivivu::PythonConverter;
using com::veloq::zavuvivivu::ZavuvivivuPythonPluginType;

struct Locked {
  Locked() : state((py::testing::embeddedPython(), py::PythonManager::defaultInterpreter)) {}
  py::ScopedThreadState state;
};

Locked& locked() {
  static Locked held;
  return held;
}

struct CallInputs {
  py::callable function{py::testing::evaluate("lambda a, b: b")};
  py::tuple args{py::object::own(py::fns::PyTuple_Pack(2, py::fns::p_Py_TrueStruct, py::fns::p_Py_FalseStruct))};
  py::dict kwargs{py::dict::make()};
};

void BM_PyCallable_Call(benchmark::State& state) {
  locked();
  CallInputs in;
  for (auto _ : state) {
    py::object result = in.function(in.args, in.kwargs);
    benchmark::DoNotOptimize(result.get());
  }
}
BENCHMARK(BM_PyCallable_Call);

void BM_PyObjectCall_Call(benchmark::State& state) {
  locked();
  CallInputs in;
  for (auto _ : state) {
    PyObject* result = py::fns::PyObject_Call(in.function.get(), in.args.get(), in.kwargs.get());
    benchmark::DoNotOptimize(result);
    Py_DECREF(result);
  }
}
BENCHMARK(BM_PyObjectCall_Call);

constexpr const char* kTenFields = "{'f%d' % i: i for i in range(10)}";

void BM_PythonConverter_Dict10(benchmark::State& state) {
  locked();
  py::object fields = py::testing::evaluate(kTenFields);
  ZavuvivivuPythonPluginType type("bench", ZavuvivivuPythonPluginType::Classes{});
  for (auto _ : state) {
    data_t converted = PythonConverter::convertPyToData_t(type, fields, nullptr);
    benchmark::DoNotOptimize(&converted);
  }
}
BENCHMARK(BM_PythonConverter_Dict10);

void BM_PyDictNext_Dict10(benchmark::State& state) {
  locked();
  py::object fields = py::testing::evaluate(kTenFields);
  using DictNext = int (*)(PyObject*, Py_ssize_t*, PyObject**, PyObject**);
  auto dictNext = reinterpret_cast<DictNext>(::dlsym(py::testing::pythonLibrary(), "PyDict_Next"));
  for (auto _ : state) {
    map_t converted;
    Py_ssize_t position = 0;
    PyObject* key = nullptr;
    PyObject* value = nullptr;
    while (dictNext(fields.get(), &position, &key, &value) != 0) {
      converted.maybe_insert(std::pair<data_t, data_t>(data_t(py::fns::PyUnicode_AsUTF8(key)),
                                                       data_t(static_cast<int64_t>(py::fns::PyLong_AsLongLong(value)))));
    }
    benchmark::DoNotOptimize(&converted);
  }
}
BENCHMARK(BM_PyDictNext_Dict10);

// Calls `function` of `module` with ("a.b", 20, "m") for the whole run.
void callModuleFunction(benchmark::State& state, PyObject* module, const char* function) {
  py::callable target(py::object(module, false).getAttr(function));
  py::tuple args(py::object::own(py::fns::Py_BuildValue("(sis)", "a.b", 20, "m")));
  for (auto _ : state) {
    PyObject* result = py::fns::PyObject_Call(target.get(), args.get(), nullptr);
    benchmark::DoNotOptimize(result);
    Py_DECREF(result);
  }
}

void BM_ZavuvivivuModuleLog_Disabled(benchmark::State& state) {
  locked();
  com::veloq::logging::TreeLoggingService tree;
  tree.lock().writeLock(0);
  tree.setThresholdLocked(com::veloq::logging::LoggingService::ERROR);
  tree.lock().writeUnlock();
  com::veloq::logging::LoggingService* saved = com::veloq::zavuvivivu::logger;
  com::veloq::zavuvivivu::logger = &tree;
  py::object module = py::object::own(com::veloq::zavuvivivu::ZavuvivivuModule::createModule());
  callModuleFunction(state, module.get(), "log");
  com::veloq::zavuvivivu::logger = saved;
}
BENCHMARK(BM_ZavuvivivuModuleLog_Disabled);

PyObject* doNothing(PyObject*, PyObject*) {
  Py_INCREF(py::fns::p_Py_NoneStruct);
  return py::fns::p_Py_NoneStruct;
}

void BM_HandModule_Empty(benchmark::State& state) {
  locked();
  static PyMethodDef methods[] = {{"empty", &doNothing, METH_VARARGS, nullptr}, {nullptr, nullptr, 0, nullptr}};
  static PyModuleDef definition = {PyModuleDef_HEAD_INIT, "handmade", nullptr, -1, methods,
                                   nullptr,               nullptr,    nullptr, nullptr};
  py::object module = py::object::own(py::fns::PyModule_Create2(&definition, PYTHON_API_VERSION));
  callModuleFunction(state, module.get(), "empty");
}
BENCHMARK(BM_HandModule_Empty);

}  // namespace

BENCHMARK_MAIN();
