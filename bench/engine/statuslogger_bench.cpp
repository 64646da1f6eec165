// One status tick of the status thread against snprintf of the same 22
// fields from a plain struct. BM_Ours_StatusTick runs on the real engine
// holding 10,000 monitor instances in 16 contexts (an ROZ program spawns
// them): the engine gathers its status record (reading the process's virtual
// and resident size from /proc), the tick formats the line and hands it to a
// logging tree whose logger formats it into memory (no file write).
// BM_Ours_StatusTick_FilledRecord is the same tick over a record the
// test-support engine answers as it is, without the engine's gathering.
#include <benchmark/benchmark.h>

#include <cstdarg>
#include <cstdint>
#include <cstdio>

#include "logging/AbstractLoggingService.h"
#include "logging/MultiReaderSingleWriter.h"
#include "logging/TreeLoggingService.h"
#include "server/ZavuvivivuStatusLogger.h"
#include "core/ZavuvivivuImplementation.h"
#include "testsupport/RozRunner.h"
#include "testsupport/StatusEngine.h"
#include "vqcommon/vq_memory.h"

namespace {

using namespace com::veloq;
using namespace com::veloq::zavuvivivu;

// Formats each line into a buffer and drops it.
class FormattingSink : public logging::AbstractLoggingService {
 public:
  FormattingSink() : AbstractLoggingService(logging::LoggingService::INFO) {}
  bool logItemArgs(const char*, int, const char* fmt, va_list args, const char*) override {
    vsnprintf(buffer, sizeof buffer, fmt, args);
    benchmark::DoNotOptimize(buffer);
    return true;
  }
  bool logItemArgsLocked(const char* c, int l, const char* f, va_list a, const char* n) override {
    return logItemArgs(c, l, f, a, n);
  }
  bool logMultilineItemArgs(int l, const char* f, va_list a) override { return logItemArgs(nullptr, l, f, a, nullptr); }
  void setThreshold(LogLevel level) override { storeThreshold(level); }
  std::string getFilename() override { return "memory"; }
  int getFD() override { return -1; }
  bool setFilename(const logging::LogfileName&, bool) override { return false; }
  bool reopen() override { return false; }
  char buffer[1024];
};

ZavuvivivuStatus tenThousandInstances() {
  ZavuvivivuStatus s;
  s.numProcesses = 10000;
  s.numContexts = 16;
  s.numListeners = 10000;
  s.numMonitors = 1;
  s.numReceived = 123456789;
  s.numFastTracked = 123456000;
  s.mostBackedUpInputContext = "context 7";
  s.mostBackedUpICQueueSize = 12;
  s.mostBackedUpICLatency = 0.125;
  s.slowestReceiver = "receiver 3";
  s.slowestReceiverQueueSize = 40;
  s.swapPagesRead = 0;
  s.swapPagesWrite = 0;
  s.runQueueSize = 3;
  return s;
}

// A logging tree whose every line is formatted into memory and dropped.
class MemoryTree {
 public:
  MemoryTree() {
    tree.lock().writeLock(0);
    tree.setNodeLoggerLocked(new FormattingSink, true);
    tree.lock().writeUnlock();
    tree.setThreshold(logging::LoggingService::INFO);
  }
  logging::TreeLoggingService tree;
};

// 10,000 instances, each waiting on an event, spread over 16 contexts.
const char kTenThousandInstances[] =
    "event E { integer n; }\n"
    "monitor M { action onload() { sequence<context> cs := new sequence<context>; integer i := 0; "
    "while i < 16 { cs.append(context(\"status\" + i.toString())); i := i + 1; } "
    "i := 0; while i < 10000 { spawn child() to cs[i % 16]; i := i + 1; } }\n"
    "action child() { on all E() as e { } } }";

void BM_Ours_StatusTick(benchmark::State& state) {
  testsupport::RozRunner roz;
  testsupport::RozRunner::Outcome out = roz.run(kTenThousandInstances);
  if (!out.errors.empty()) {
    state.SkipWithError(out.errors.front().c_str());
    return;
  }
  ZavuvivivuStatus status = ZavuvivivuImplementation::getImpl()->getStatus();
  state.counters["instances"] = status.numProcesses;
  state.counters["contexts"] = static_cast<double>(status.numContexts);
  MemoryTree memory;
  testsupport::RecordingEnvironment environment;
  IntrusivePtr<ZavuvivivuStatusLogger> logger(
      new ZavuvivivuStatusLogger(5, &memory.tree, ZavuvivivuImplementation::getImpl(), &environment));
  for (auto _ : state) logger->writeStatus();
}
BENCHMARK(BM_Ours_StatusTick);

void BM_Ours_StatusTick_FilledRecord(benchmark::State& state) {
  MemoryTree memory;
  testsupport::StatusEngine engine;
  testsupport::RecordingEnvironment environment;
  environment.eventsSent = 987654321;
  environment.consumers = 5;
  engine.setStatus(tenThousandInstances());
  IntrusivePtr<ZavuvivivuStatusLogger> logger(new ZavuvivivuStatusLogger(5, &memory.tree, &engine, &environment));
  for (auto _ : state) logger->writeStatus();
}
BENCHMARK(BM_Ours_StatusTick_FilledRecord);

// Where a tick's time goes: the two /proc reads of the engine's gathering alone.
void BM_Ours_StatusTick_ProcessFiguresOnly(benchmark::State& state) {
  for (auto _ : state) {
    benchmark::DoNotOptimize(vq_vmSize());
    benchmark::DoNotOptimize(vq_residentSetSize());
  }
}
BENCHMARK(BM_Ours_StatusTick_ProcessFiguresOnly);

struct PlainStatus {
  unsigned sm;
  unsigned long nctx;
  unsigned ls, rq, iq, oq, icq;
  const char* lcn;
  unsigned lcq;
  double lct;
  unsigned long rx, tx, rt;
  unsigned nc, vm, pm, runq;
  double si, so;
  const char* srn;
  unsigned srq;
  unsigned long jvm;
};

void BM_Baseline_StatusTick(benchmark::State& state) {
  PlainStatus p{10000, 16, 10000, 0, 0, 0, 0, "context 7", 12, 0.125, 123456789, 987654321, 123456000, 5,
                2000000, 300000, 3, 0, 0, "receiver 3", 40, 0};
  char buffer[1024];
  for (auto _ : state) {
    benchmark::DoNotOptimize(&p);
    snprintf(buffer, sizeof buffer,
             "Zavuvivivu Status: sm=%u nctx=%lu ls=%u rq=%u iq=%u oq=%u icq=%u lcn=\"%s\" lcq=%u lct=%.1f "
             "rx=%lu tx=%lu rt=%lu nc=%u vm=%u pm=%u runq=%u si=%.1f so=%.1f srn=\"%s\" srq=%u jvm=%lu",
             p.sm, p.nctx, p.ls, p.rq, p.iq, p.oq, p.icq, p.lcn, p.lcq, p.lct, p.rx, p.tx, p.rt, p.nc, p.vm, p.pm,
             p.runq, p.si, p.so, p.srn, p.srq, p.jvm);
    benchmark::DoNotOptimize(buffer);
  }
}
BENCHMARK(BM_Baseline_StatusTick);

}  // namespace

BENCHMARK_MAIN();
