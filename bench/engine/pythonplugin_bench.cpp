// A Python ROZ plug-in's method called as the engine calls it.
//
// - ZavuvivivuPythonMethod::methodImplementation of a Python (integer,
//   integer) -> integer method, as the interpreters call a method (argument
//   slots in, ROZ value out), against calling the same Python function from
//   C++ through py::callable with a prebuilt tuple (instance, 40, 2), each
//   call under a py::ScopedThreadState of the plug-in's interpreter.
//
// The plug-in is loaded by the engine's own Python support (Debian's
// libpython3.11 under VQ_PYTHONHOME=/usr) from a file the benchmark writes,
// with veloq.eplplugin from the source tree.
#include "plugins/ZavuvivivuPythonPluginType.h"  // first: it includes Python.h

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "connectivity/map_t.h"
#include "logging/TreeLoggingService.h"
#include "runtime/EngineLogger.h"
#include "plugins/VeloqPython.h"
#include "plugins/PythonWrappers.h"
#include "types/NameStore.h"
#include "types/ZavuvivivuMethod.h"
#include "runtime/ZavuvivivuValue.h"

namespace {

namespace zv = com::veloq::zavuvivivu;

constexpr const char* kPlugin = R"PY(
from veloq.eplplugin import EPLPluginBase, EPLAction

class Adder(EPLPluginBase):
    @EPLAction("add", "action<integer, integer> returns integer")
    def add(self, a, b):
        return a + b
)PY";

// The engine's log at INFO, as a server runs: the DEBUG lines of every call
// cost only their level test.
com::veloq::logging::TreeLoggingService& infoLog() {
  static com::veloq::logging::TreeLoggingService tree;
  tree.lock().writeLock(0);
  tree.setThresholdLocked(com::veloq::logging::LoggingService::INFO);
  tree.lock().writeUnlock();
  return tree;
}

struct Loaded {
  Loaded() {
    ::setenv("VQ_PYTHONHOME", "/usr", 1);
    zv::logger = &infoLog();
    const std::string file = "/tmp/vq_bench_adder_" + std::to_string(::getpid()) + ".py";
    std::ofstream(file) << kPlugin;
    zv::VeloqPython& python = zv::VeloqPython::instance();
    python.initialisePython();
    zv::ZavuvivivuPythonPluginType::defineAndLoadPlugin(
        "adder", file, "Adder", python.addDefaultPythonPath({VQ_BENCH_PYTHON_LIB_DIR}),
        com::tarnwell::connectivity10_11_1::map_t());
    zv::NameStore::makingBuiltins = false;
    zv::NameStore::Locker locked;
    type = dynamic_cast<zv::ZavuvivivuPythonPluginType*>(zv::ZavuvivivuPluginType::get("adder", nullptr));
    type->lazyInitialization();
    add = type->getMethod(0);
    std::remove(file.c_str());
  }
  zv::ZavuvivivuPythonPluginType* type = nullptr;
  zv::ZavuvivivuMethod* add = nullptr;
};

Loaded& loaded() {
  static Loaded plugin;
  return plugin;
}

void BM_PythonMethod_IntegerCall(benchmark::State& state) {
  Loaded& plugin = loaded();
  zv::ZavuvivivuValue args[2] = {zv::ZavuvivivuValue::fromInt(40), zv::ZavuvivivuValue::fromInt(2)};
  for (auto _ : state) {
    zv::ZavuvivivuMethod::CallResult result = plugin.add->methodImplementation(nullptr, args);
    if (result.second.i != 42) state.SkipWithError("wrong sum");
    benchmark::DoNotOptimize(result.second.i);
  }
}
BENCHMARK(BM_PythonMethod_IntegerCall);

void BM_PyCallable_IntegerCall(benchmark::State& state) {
  Loaded& plugin = loaded();
  const py::interpreter& interpreter = *plugin.type->getInterpreterLife()->interpreter;
  py::callable function;
  py::tuple args;
  py::dict kwargs;
  {
    py::ScopedThreadState entered(interpreter);
    function = py::callable(plugin.type->getPluginInstance().getAttr("add").getAttr("__func__"));
    args = zv::python_wrappers::tupleOf(plugin.type->getPluginInstance(), py::plong("L", 40LL), py::plong("L", 2LL));
    kwargs = py::dict::make();
  }
  for (auto _ : state) {
    py::ScopedThreadState entered(interpreter);
    py::object result = function(args, kwargs);
    if (py::plong(std::move(result)).value() != 42) state.SkipWithError("wrong sum");
  }
  py::ScopedThreadState entered(interpreter);
  function.reset();
  args.reset();
  kwargs.reset();
}
BENCHMARK(BM_PyCallable_IntegerCall);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  // The plug-in's interpreter ends before Python does.
  loaded().type->unload();
  return 0;
}
