// The cost of log calls: a disabled call against a bare level comparison,
// enabled lines written to a file against snprintf plus write(2) of the same
// line, and lines written to standard error when it is a pipe that is read.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <thread>

#include "logging/CustomLogger.h"
#include "logging/DefaultLoggingService.h"
#include "logging/LogfileName.h"
#include "logging/TreeLoggingService.h"
#include "threads/Thread.h"

namespace {

using com::veloq::Thread;
using com::veloq::logging::CustomLogger;
using com::veloq::logging::DefaultLoggingService;
using com::veloq::logging::LogfileName;
using com::veloq::logging::LoggingService;
using com::veloq::logging::TreeLoggingService;

std::string benchFile(const char* name) { return std::string("/tmp/vq_logging_bench_") + name + ".log"; }

void BM_LevelCompare_Disabled(benchmark::State& state) {
  int threshold = LoggingService::WARN;
  for (auto _ : state) {
    benchmark::DoNotOptimize(threshold);
    bool enabled = threshold >= LoggingService::DEBUG;
    benchmark::DoNotOptimize(enabled);
  }
}
BENCHMARK(BM_LevelCompare_Disabled);

void BM_DefaultLoggingService_Disabled(benchmark::State& state) {
  // Standard error: a disabled call never writes.
  DefaultLoggingService service(LogfileName(), "main", LoggingService::WARN, false, false);
  LoggingService* logger = &service;
  benchmark::DoNotOptimize(logger);
  for (auto _ : state) {
    bool written = logger->logDebug("value %d", 42);
    benchmark::DoNotOptimize(written);
  }
}
BENCHMARK(BM_DefaultLoggingService_Disabled);

void BM_CustomLogger_Disabled(benchmark::State& state) {
  TreeLoggingService tree;
  CustomLogger logger("veloq.bench", &tree, "");
  for (auto _ : state) {
    bool written = logger.callLogger(LoggingService::DEBUG, "value %d", 42);
    benchmark::DoNotOptimize(written);
  }
}
BENCHMARK(BM_CustomLogger_Disabled);

constexpr const char* kMessageFormat = "Order %d accepted for %s at %.2f";

// One service shared by every thread of a run.
DefaultLoggingService* g_service = nullptr;

// Logs a line on every thread of the run into the service the first thread
// made, then lets it go.
template <class Make>
void logLinesInto(benchmark::State& state, Make make) {
  if (state.thread_index() == 0) g_service = make();
  int i = 0;
  for (auto _ : state) g_service->logInfo(kMessageFormat, ++i, "ACME", 101.25);
  state.SetItemsProcessed(state.iterations());
  if (state.thread_index() == 0) {
    delete g_service;
    g_service = nullptr;
  }
}

void BM_DefaultLoggingService_FileLine(benchmark::State& state) {
  logLinesInto(state, [] {
    return new DefaultLoggingService(LogfileName(benchFile("service"), true), "main", LoggingService::INFO, true,
                                     false);
  });
  if (state.thread_index() == 0) unlink(benchFile("service").c_str());
}
BENCHMARK(BM_DefaultLoggingService_FileLine)->Threads(1)->Threads(8)->UseRealTime();

// Standard error pointed, for the rest of the process, at a pipe that a
// thread of its own reads, as `zavuvivivu 2>&1 | tee run.log` does.
void pointStandardErrorAtAReadPipe() {
  static const bool pointed = [] {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) return false;
    dup2(fds[1], 2);
    close(fds[1]);
    std::thread([reader = fds[0]] {
      char chunk[65536];
      while (read(reader, chunk, sizeof chunk) > 0) {
      }
    }).detach();
    return true;
  }();
  benchmark::DoNotOptimize(pointed);
}

void BM_DefaultLoggingService_ReadPipeLine(benchmark::State& state) {
  logLinesInto(state, [] {
    pointStandardErrorAtAReadPipe();
    return new DefaultLoggingService(LogfileName(), "main", LoggingService::INFO, false, false);
  });
}
BENCHMARK(BM_DefaultLoggingService_ReadPipeLine)->Threads(1)->Threads(8)->UseRealTime();

int g_fd = -1;

// The same line built with snprintf (fixed date text, same header fields)
// and written with one write(2), without any lock.
void BM_SnprintfWrite_FileLine(benchmark::State& state) {
  if (state.thread_index() == 0) g_fd = open(benchFile("baseline").c_str(), O_WRONLY | O_CREAT | O_APPEND | O_TRUNC, 0644);
  unsigned long thread = Thread::getThreadID();
  char line[1024];
  int i = 0;
  for (auto _ : state) {
    int header = snprintf(line, sizeof line, "2024-01-01 12:00:00.%03d %-5s [%lu] - ", i % 1000, "INFO", thread);
    int length = header + snprintf(line + header, sizeof line - header, kMessageFormat, ++i, "ACME", 101.25);
    line[length++] = '\n';
    benchmark::DoNotOptimize(write(g_fd, line, static_cast<size_t>(length)));
  }
  state.SetItemsProcessed(state.iterations());
  if (state.thread_index() == 0) {
    close(g_fd);
    g_fd = -1;
    unlink(benchFile("baseline").c_str());
  }
}
BENCHMARK(BM_SnprintfWrite_FileLine)->Threads(1)->Threads(8)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
