// What a declared event type costs, against its baseline in the same run:
// - EventTypes_Server20000/<allocator>: the resident memory a server keeps
//   for 20,000 declarations of `event E<i> { string s; integer i; float f; }`
//   injected in one file, as feedtool injects them. Each iteration starts
//   the real zavuvivivu program on a free port with the allocator named
//   (VQ_ALLOCATOR: scalable, the default, or platform), reads its VmRSS once
//   it runs, injects the file through the engine client and reads VmRSS
//   again once it has stayed the same for two seconds after the server
//   answered (the server's workers give back what they keep a second
//   after their last job), as a user reading it later sees it;
//   bytes_per_type is the growth
//   divided by 20,000: the injection's texts, parse, check and compile, the
//   name-store entries, the code source kept for persistence and what the
//   allocator keeps of it all, pages left partly used included. The
//   figure a user sees.
// - EventTypes_ServerMonitors2000/<allocator>: the same for 2,000 pairs of
//   such a type and a monitor listening for it (`monitor M<i> { action
//   onload() { on all E<i>() as e { print e.s; } } }`); bytes_per_pair less
//   the type's bytes_per_type is what a monitor costs.
// - EventTypes_Declare1000: injecting 1,000 such declarations in a package
//   of their own on a started engine in this process; bytes_per_type is
//   the heap the types keep once the injection has returned (what the C
//   library counts in use, so neither its pages left partly used nor the
//   memory the compilation freed but the process kept), divided by 1,000:
//   the types' own share of the server's figure.
// - EventTypes_SourceText1000: the baseline, the same declarations' ROZ text
//   made and kept: bytes_per_type is the text's size per declaration, what
//   a type would cost were it no larger than its source.
// - EventTypes_MemberLookup600: finding each field of a declared type of
//   600 (wildcard) fields by name (getMember), whose lookups were given back what
//   their growth made room for beyond twice their entries. Against the
//   same names in a lookup of the same kind that kept all its growth,
//   EventTypes_MemberLookup600Grown, and in one given back its growth as
//   the type's were, EventTypes_MemberLookup600Fitted: the pair that
//   compares the two capacities by the same code. Items are lookups.
// Each iteration times one injection (or one text); starting and stopping
// a server, and deleting the package afterwards and waiting for the
// deletion to finish, are not timed. The figures to quote are the ratios
// of the bytes_per_type counters to the text's; items per second give the
// time per declared type. This process's heap is read from the C library,
// so the program runs itself again on the platform's allocator
// (VQ_ALLOCATOR=platform) when another one was chosen; the servers it
// starts are given their allocator explicitly.
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "core/ZavuvivivuImplementation.h"
#include "execution/Context.h"
#include "engineclient/EngineException.h"
#include "testsupport/ChildProcess.h"
#include "testsupport/EngineLifecycle.h"
#include "testsupport/FunctionExecutor.h"
#include "types/NameStore.h"
#include "types/ZavuvivivuTypeDependent.h"
#include "vqengineclient/EngineClient.h"
#include "vqtl/HashMap.h"

namespace {

namespace vqz = com::veloq::zavuvivivu;

constexpr int kTypes = 1000;
constexpr int kServerTypes = 20000;
constexpr int kServerPairs = 2000;
const char* const kAllocators[] = {"scalable", "platform"};
constexpr int kWideFields = 600;

vqz::ZavuvivivuImplementation& engine() {
  static vqz::testsupport::EngineLifecycle* life = [] {
    auto* l = new vqz::testsupport::EngineLifecycle(com::veloq::logging::LoggingService::WARN);
    l->initialize();
    l->start();
    return l;
  }();
  (void)life;
  return *vqz::ZavuvivivuImplementation::getImpl();
}

// The heap in use, in bytes.
size_t heapInUse() { return mallinfo2().uordblks; }

std::string typeDeclaration(int i) { return "event E" + std::to_string(i) + " { string s; integer i; float f; }\n"; }

std::string declarations(const std::string& package, int count = kTypes) {
  std::string text = "package " + package + ";\n";
  for (int i = 0; i < count; ++i) text += typeDeclaration(i);
  return text;
}

// count types, each with a monitor that listens for it.
std::string typesAndMonitors(int count) {
  std::string text;
  for (int i = 0; i < count; ++i) {
    const std::string n = std::to_string(i);
    text += typeDeclaration(i) + "monitor M" + n + " { action onload() { on all E" + n +
            "() as e { print e.s; } } }\n";
  }
  return text;
}

// The resident size of process pid, in bytes (0 when it cannot be read).
size_t residentBytes(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("VmRSS:", 0) == 0) return static_cast<size_t>(std::atol(line.c_str() + 6)) * 1024;
  }
  return 0;
}

// A server of its own on a free port, with the allocator named, idle once
// made; stopped with SIGINT when it goes.
class IdleServer {
 public:
  explicit IdleServer(const std::string& allocator) : port_(vqz::testsupport::freePort()) {
    process_ = std::make_unique<vqz::testsupport::ChildProcess>(
        VQ_ZAVUVIVIVU_PATH, std::vector<std::string>{"-p", std::to_string(port_)},
        std::vector<std::string>{"VQ_ALLOCATOR=" + allocator});
    if (!process_->waitForLine(", running", 120000)) throw std::runtime_error("the server did not start");
    // The client library starts once per process, for every run.
    static const bool started = (com::veloq::engine::engineInit("eventtypes"),
                                 std::atexit([] { com::veloq::engine::engineShutdown(); }), true);
    (void)started;
    connection_ = com::veloq::engine::connectToEngine("127.0.0.1", port_, false, "eventtypes injector");
  }
  ~IdleServer() {
    com::veloq::engine::disconnectFromEngine(connection_);
    process_->signal(SIGINT);
    process_->waitForExit(60000);
  }
  IdleServer(const IdleServer&) = delete;
  IdleServer& operator=(const IdleServer&) = delete;

  // The resident size once it has stayed the same for two seconds, or
  // after twenty: what a user reading it a while after the injection sees.
  // The workers that ran the injection give back what they keep a second
  // after their last job, and what the main context still runs of it
  // settles by then; a shorter wait counts what is given back soon after.
  size_t settledResident() const {
    size_t last = residentBytes(process_->pid());
    int same = 0;
    for (int i = 0; i < 200 && same < 20; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      const size_t now = residentBytes(process_->pid());
      same = now == last ? same + 1 : 0;
      last = now;
    }
    return last;
  }

  // Injects text as feedtool does; an error is thrown as the client's.
  void inject(const std::string& text) {
    com::veloq::engine::VuzezezOvuver* script = com::veloq::engine::createVuzezezOvuver(text.c_str());
    try {
      com::veloq::engine::deleteWarnings(connection_->injectVuzezezOvuverWithWarningsFilename(*script, "types.mon"));
    } catch (...) {
      com::veloq::engine::deleteVuzezezOvuver(script);
      throw;
    }
    com::veloq::engine::deleteVuzezezOvuver(script);
  }

 private:
  unsigned short port_;
  std::unique_ptr<vqz::testsupport::ChildProcess> process_;
  com::veloq::engine::EngineManagement* connection_ = nullptr;
};

// Each iteration: a fresh server, text injected into it, the resident
// growth counted per declared unit (counter name).
void serverGrowth(benchmark::State& state, const std::string& text, int units, const char* counter) {
  const std::string allocator = kAllocators[state.range(0)];
  state.SetLabel(allocator);
  size_t grown = 0;
  for (auto _ : state) {
    state.PauseTiming();
    size_t before = 0;
    std::unique_ptr<IdleServer> server;
    try {
      server = std::make_unique<IdleServer>(allocator);
      before = server->settledResident();
      state.ResumeTiming();
      server->inject(text);
    } catch (const std::exception& e) {
      state.SkipWithError(e.what());
      break;
    }
    state.PauseTiming();
    const size_t after = server->settledResident();
    grown += after > before ? after - before : 0;
    server.reset();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * units);
  state.counters[counter] =
      static_cast<double>(grown) / static_cast<double>(state.iterations() * static_cast<size_t>(units));
}

void BM_EventTypes_Server20000(benchmark::State& state) {
  serverGrowth(state, declarations("bench.types", kServerTypes), kServerTypes, "bytes_per_type");
}
BENCHMARK(BM_EventTypes_Server20000)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

void BM_EventTypes_ServerMonitors2000(benchmark::State& state) {
  serverGrowth(state, typesAndMonitors(kServerPairs), kServerPairs, "bytes_per_pair");
}
BENCHMARK(BM_EventTypes_ServerMonitors2000)
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3)
    ->UseRealTime();

// Removes the package's types and waits until every context has let go of
// them, so that the next iteration starts from the same heap.
void deletePackage(const std::string& package) {
  engine().deleteName(package.c_str());
  vqz::NameStore::AsyncDeleter::flushUntilAsyncDeletersCompleted();
  vqz::testsupport::runOn(*vqz::Context::getMainContext(), [](vqz::Context*) {});
  vqz::testsupport::waitUntilIdle(*vqz::Context::getMainContext());
  malloc_trim(0);
}

void BM_EventTypes_Declare1000(benchmark::State& state) {
  engine();
  size_t kept = 0;
  unsigned round = 0;
  for (auto _ : state) {
    state.PauseTiming();
    const std::string package = "bench.types" + std::to_string(++round);
    const std::string text = declarations(package);
    malloc_trim(0);
    const size_t before = heapInUse();
    state.ResumeTiming();
    vqz::ZavuvivivuInterface::TextList warnings, errors;
    engine().injectMonitor(text.c_str(), warnings, errors, "types.mon");
    state.PauseTiming();
    if (!errors.empty()) {
      state.SkipWithError(errors.front().c_str());
      break;
    }
    const size_t after = heapInUse();
    kept += after > before ? after - before : 0;
    deletePackage(package);
    state.ResumeTiming();
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kTypes);
  state.counters["bytes_per_type"] =
      static_cast<double>(kept) / static_cast<double>(state.iterations() * static_cast<size_t>(kTypes));
}
BENCHMARK(BM_EventTypes_Declare1000)->Unit(benchmark::kMillisecond)->Iterations(10)->UseRealTime();

void BM_EventTypes_SourceText1000(benchmark::State& state) {
  size_t kept = 0;
  unsigned round = 0;
  for (auto _ : state) {
    const std::string text = declarations("bench.types" + std::to_string(++round));
    benchmark::DoNotOptimize(text.data());
    kept += text.size();
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kTypes);
  state.counters["bytes_per_type"] =
      static_cast<double>(kept) / static_cast<double>(state.iterations() * static_cast<size_t>(kTypes));
}
BENCHMARK(BM_EventTypes_SourceText1000)->Unit(benchmark::kMillisecond)->Iterations(10)->UseRealTime();

std::vector<std::string> wideFieldNames() {
  std::vector<std::string> names;
  for (int i = 0; i < kWideFields; ++i) names.push_back("f" + std::to_string(i));
  return names;
}

void BM_EventTypes_MemberLookup600(benchmark::State& state) {
  engine();
  const std::vector<std::string> names = wideFieldNames();
  std::string text = "package bench.wide;\nevent Wide {";
  for (const std::string& name : names) text += " wildcard integer " + name + ";";
  text += " }\n";
  vqz::ZavuvivivuInterface::TextList warnings, errors;
  engine().injectMonitor(text.c_str(), warnings, errors, "wide.mon");
  if (!errors.empty()) {
    state.SkipWithError(errors.front().c_str());
    return;
  }
  auto* type = dynamic_cast<vqz::ZavuvivivuTypeDependent*>(vqz::NameStore::lookup("bench.wide.Wide", true));
  if (type == nullptr) {
    state.SkipWithError("bench.wide.Wide was not declared");
    return;
  }
  for (auto _ : state) {
    for (const std::string& name : names) benchmark::DoNotOptimize(type->getMember(name.c_str()));
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kWideFields);
  deletePackage("bench.wide");
}
BENCHMARK(BM_EventTypes_MemberLookup600);

// The names in a lookup of the member lookup's kind (a pointer value under
// a borrowed text key), given back its growth beyond twice its entries
// (fitted) or not.
void lookupNames(benchmark::State& state, bool fitted) {
  const std::vector<std::string> names = wideFieldNames();
  vqtl::HashMap<const std::string*, const char*> lookup;
  for (const std::string& name : names) lookup.add(&name, name.c_str());
  if (fitted) lookup.shrinkToFit();
  for (auto _ : state) {
    for (const std::string& name : names) {
      auto entry = lookup.find(name.c_str());
      benchmark::DoNotOptimize(entry ? entry.value() : nullptr);
    }
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kWideFields);
}

void BM_EventTypes_MemberLookup600Grown(benchmark::State& state) { lookupNames(state, false); }
BENCHMARK(BM_EventTypes_MemberLookup600Grown);

void BM_EventTypes_MemberLookup600Fitted(benchmark::State& state) { lookupNames(state, true); }
BENCHMARK(BM_EventTypes_MemberLookup600Fitted);

}  // namespace

int main(int argc, char** argv) {
  const char* allocator = std::getenv("VQ_ALLOCATOR");
  if (allocator == nullptr || std::strcmp(allocator, "platform") != 0) {
    setenv("VQ_ALLOCATOR", "platform", 1);
    execv("/proc/self/exe", argv);
    return 1;
  }
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
