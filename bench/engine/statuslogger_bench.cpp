// One status tick of the status thread against snprintf of the same 22
// fields from a plain struct. The tick runs on a status record as the engine
// reports it for 10,000 monitor instances in 16 contexts (the test-support
// engine answers the filled record: the engine's own gathering over live
// instances is not measured here), reads the process's virtual and resident
// size from /proc as every tick does, formats the line and hands it to a
// logging tree whose logger formats it into memory (no file write).
#include <benchmark/benchmark.h>

#include <cstdarg>
#include <cstdint>
#include <cstdio>

#include "logging/AbstractLoggingService.h"
#include "logging/MultiReaderSingleWriter.h"
#include "logging/TreeLoggingService.h"
#include "server/ZavuvivivuStatusLogger.h"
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

void BM_Ours_StatusTick(benchmark::State& state) {
  logging::TreeLoggingService tree;
  auto* sink = new FormattingSink;
  tree.lock().writeLock(0);
  tree.setNodeLoggerLocked(sink, true);
  tree.lock().writeUnlock();
  tree.setThreshold(logging::LoggingService::INFO);
  testsupport::StatusEngine engine;
  testsupport::StatusEnvironment environment;
  environment.eventsSent = 987654321;
  environment.consumers = 5;
  engine.setStatus(tenThousandInstances());
  IntrusivePtr<ZavuvivivuStatusLogger> logger(new ZavuvivivuStatusLogger(5, &tree, &engine, &environment));
  for (auto _ : state) logger->writeStatus();
}
BENCHMARK(BM_Ours_StatusTick);

// Where a tick's time goes: the two /proc reads alone.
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
