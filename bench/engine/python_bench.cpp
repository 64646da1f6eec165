// Calls into the embedded Python interpreter and conversions of its values.
//
// - A Python function of two arguments called through py::callable against
//   a direct PyObject_Call with the same tuple and dict.
// - PythonConverter::convertPyToData_t of a dict of 10 int fields against a
//   hand-written PyDict_Next loop that builds the same map_t.
// - zavuvivivu_internal.log at a level the log does not let through against
//   an empty function of a module made by hand with PyModule_Create, both
//   called as Python calls a module function, with the same arguments.
// - zavuvivivu_internal.sendTo of an event text to a channel with one
//   subscriber that takes events as a context does, called from Python on a
//   plug-in's own thread, against vq_send_data of the same text from a C++
//   plug-in's own thread (the tests' hand-written library, opened by path).
//   The subscriber never runs what it gets: every kDrainEvery sends it
//   releases what it holds, inside the timing, on both sides.
//
// - PythonConverter of a map of 1,000 string -> float entries into a
//   Python dict against building the same dict from the same keys and values
//   with PyDict_SetItem.
//
// All run in the main interpreter of Debian's libpython3.11, holding its
// lock for the whole run (sendTo gives it up while it parses and delivers).
#include "pyhost/PythonObject.h"  // first: it includes Python.h

#include <benchmark/benchmark.h>

#include <dlfcn.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "connectivity/data_t.h"
#include "connectivity/get.h"
#include "connectivity/map_t.h"
#include "connectivity/vq_plugin.h"
#include "execution/ChannelConfiguration.h"
#include "core/ZavuvivivuImplementation.h"
#include "events/ZavuvivivuEventType.h"
#include "execution/Executor.h"
#include "plugins/ZavuvivivuEPLPluginBinding.h"
#include "plugins/ZavuvivivuPluginType.h"
#include "testsupport/FakeQueue.h"
#include "types/NameStore.h"
#include "types/ZavuvivivuMember.h"
#include "types/ZavuvivivuType.h"
#include "vqcommon/vq_library.h"
#include "vqcommon/vq_memory.h"
#include "logging/MultiReaderSingleWriter.h"
#include "logging/TreeLoggingService.h"
#include "plugins/PythonConverter.h"
#include "plugins/ZavuvivivuModule.h"
#include "runtime/EngineLogger.h"
#include "plugins/ZavuvivivuPythonPluginType.h"
#include "plugins/tests/PythonPluginEnvironment.h"
#include "pyhost/tests/EmbeddedPython.h"

namespace {

using com::tarnwell::connectivity10_11_1::data_t;
using com::tarnwell::connectivity10_11_1::map_t;
using com::veloq::zavuvivivu::PythonConverter;
namespace zv = com::veloq::zavuvivivu;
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
  zv::plugintest::ClassesType owned = zv::plugintest::classesType("bench", ZavuvivivuPythonPluginType::Classes{});
  ZavuvivivuPythonPluginType& type = *owned;
  for (auto _ : state) {
    data_t converted = PythonConverter::convertPyToData_t(type, fields, nullptr);
    benchmark::DoNotOptimize(&converted);
  }
}
BENCHMARK(BM_PythonConverter_Dict10);

constexpr int kThousand = 1000;

std::vector<std::pair<std::string, double>> thousandEntries() {
  std::vector<std::pair<std::string, double>> entries;
  for (int i = 0; i < kThousand; ++i) entries.emplace_back("k" + std::to_string(i), i * 0.5);
  return entries;
}

void BM_PythonConverter_ToPythonDict1000(benchmark::State& state) {
  locked();
  data_t map{map_t()};
  map_t& entries = com::tarnwell::connectivity10_11_1::get<map_t&>(map);
  for (const auto& [key, value] : thousandEntries()) {
    entries.maybe_insert(std::pair<data_t, data_t>(data_t(key), data_t(value)));
  }
  zv::plugintest::ClassesType type = zv::plugintest::classesType("bench", ZavuvivivuPythonPluginType::Classes{});
  for (auto _ : state) {
    py::object dict = map.apply_visitor(PythonConverter(*type, nullptr));
    benchmark::DoNotOptimize(dict.get());
  }
}
BENCHMARK(BM_PythonConverter_ToPythonDict1000);

void BM_PyDictSetItem_Dict1000(benchmark::State& state) {
  locked();
  const std::vector<std::pair<std::string, double>> entries = thousandEntries();
  using SetItem = int (*)(PyObject*, PyObject*, PyObject*);
  auto setItem = reinterpret_cast<SetItem>(::dlsym(py::testing::pythonLibrary(), "PyDict_SetItem"));
  for (auto _ : state) {
    PyObject* dict = py::fns::PyDict_New();
    for (const auto& [key, value] : entries) {
      PyObject* k = py::fns::PyUnicode_FromString(key.c_str());
      PyObject* v = py::fns::Py_BuildValue("d", value);
      setItem(dict, k, v);
      Py_DECREF(k);
      Py_DECREF(v);
    }
    benchmark::DoNotOptimize(dict);
    Py_DECREF(dict);
  }
}
BENCHMARK(BM_PyDictSetItem_Dict1000);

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

// --- sending an event text to a channel ---


constexpr int kDrainEvery = 64;
constexpr const char* kSendChannel = "pythonSendBench";
constexpr const char* kSendText = "PythonSendBenchEvent(42,\"IBM-trade\",1.5)";

class BenchPluginType : public zv::ZavuvivivuPluginType {
 public:
  BenchPluginType() : ZavuvivivuPluginType("benchpy", true) {}
};

// The event type, a subscriber on kSendChannel taking events as a context
// does (executor kinds 5) and the C++ plug-in bound, once for the run
// (never destroyed: the channel caches keep references to the subscriber).
struct SendSetup {
  SendSetup() {
    zv::NameStore::makingBuiltins = false;
    if (!zv::ZavuvivivuType::typesInitialised()) zv::ZavuvivivuType::initialiseTypes();
    void* library = nullptr;
    vq_free(vq_loadLibraryUTF8(&library, VQ_BENCH_CPP_PLUGIN));
    void* reset = nullptr;  // the library's settings: version 4, its methods
    vq_free(vq_findLibrarySymbol(&reset, library, "testcppplugin_reset"));
    reinterpret_cast<void (*)()>(reset)();
    zv::NameStore::Locker locked;
    auto* type = new zv::ZavuvivivuEventType("PythonSendBenchEvent", zv::NameStore::root);
    type->addMember(new zv::ZavuvivivuMember("n", zv::ZavuvivivuType::integerType));
    type->addMember(new zv::ZavuvivivuMember("s", zv::ZavuvivivuType::stringType));
    type->addMember(new zv::ZavuvivivuMember("f", zv::ZavuvivivuType::floatType));
    type->activate();
    binding = std::make_unique<zv::ZavuvivivuEPLPluginBinding>(new BenchPluginType(), library, "benchpy");
    subscriber.setDesiredExecutor(5);
    zv::ZavuvivivuImplementation::initialized = true;
  }
  std::unique_ptr<zv::ZavuvivivuEPLPluginBinding> binding;
  zv::testsupport::FakeQueue subscriber{"subscriber", 61001, 0};
  zv::ChannelConfiguration::Subscription subscription{kSendChannel, &subscriber,
                                                       zv::ChannelConfiguration::INPUT_AND_SEND};
};

SendSetup& sendSetup() {
  static SendSetup* setup = new SendSetup();
  return *setup;
}

// Releases what reached the subscriber without running it; how many.
int drain() {
  int taken = 0;
  for (; zv::Executor* executor = sendSetup().subscriber.take(); ++taken) executor->decrExecRefCount();
  return taken;
}

void BM_ZavuvivivuModule_SendToChannel(benchmark::State& state) {
  locked();
  sendSetup();
  py::object module = py::object::own(zv::ZavuvivivuModule::createModule());
  // The calling plug-in, as its interpreter's builtins name it.
  zv::plugintest::ClassesType owned = zv::plugintest::classesType("bench", ZavuvivivuPythonPluginType::Classes{});
  ZavuvivivuPythonPluginType& type = *owned;
  py::object builtins = py::object::borrow(py::fns::PyEval_GetBuiltins());
  py::string key = py::string::fromText("__veloq_plugin_type");
  py::fns::PyObject_SetItem(builtins.get(), key.get(),
                            py::plong("L", static_cast<int64_t>(reinterpret_cast<uintptr_t>(&type))).get());
  py::callable sendTo(module.getAttr("sendTo"));
  py::tuple args(py::object::own(py::fns::Py_BuildValue("(sss)", kSendChannel, "", kSendText)));
  int sent = 0;
  int received = 0;
  bool ok = true;
  for (auto _ : state) {
    PyObject* result = py::fns::PyObject_Call(sendTo.get(), args.get(), nullptr);
    ok &= result != nullptr;
    Py_XDECREF(result);
    if (++sent % kDrainEvery == 0) received += drain();
  }
  received += drain();
  py::fns::PyErr_Clear();
  py::fns::PyObject_DelItem(builtins.get(), key.get());
  if (!ok || received != sent) state.SkipWithError("a send failed");
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ZavuvivivuModule_SendToChannel);

void BM_CppPluginHost_SendDataText(benchmark::State& state) {
  SendSetup& setup = sendSetup();
  void* host = setup.binding.get();
  int sent = 0;
  int received = 0;
  bool ok = true;
  for (auto _ : state) {
    ok &= vq_send_data(host, "", data_t(kSendText).release(), kSendChannel);
    if (++sent % kDrainEvery == 0) received += drain();
  }
  received += drain();
  if (!ok || received != sent) state.SkipWithError("a send failed");
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_CppPluginHost_SendDataText);

}  // namespace

BENCHMARK_MAIN();
