// The connectivity plug-in SDK's per-message costs against the work they
// stand for, in the same run:
// - Logger::log at a disabled level against a bare integer comparison, and
//   at an enabled level against trw_log_at with a format already prefixed
//   (the host writes to /dev/null in both);
// - StatusItem::increment and an unchanged setStatus against a std::atomic,
//   snprintf and a string comparison under a std::mutex. The host behind
//   the items takes each published text and does nothing with it, so that
//   what is measured is the SDK's own work.
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdio>
#include <mutex>
#include <string>

#include "StandInConnectivityHost.h"
#include "connectivity/sdk/Logger.h"
#include "connectivity/sdk/StatusReporter.h"
#include "connectivity/trw_log.h"
#include "logging/LogfileName.h"
#include "logging/ProcessLogger.h"
#include "logging/TreeLoggingService.h"

namespace {

namespace cx = com::tarnwell::connectivity10_11_1;
namespace logging = com::veloq::logging;
using com::veloq::zavuvivivu::UserStatusItem;
using com::veloq::zavuvivivu::testsupport::StandInConnectivityManager;
using com::veloq::zavuvivivu::testsupport::StandInEnvironment;

constexpr const char* kCategory = "connectivity.bench.c";

// The process logger for the run: INFO, written to /dev/null.
struct NullLog {
  NullLog() {
    tree.setFilename(logging::LogfileName("/dev/null", true), false);
    tree.setThreshold(logging::LoggingService::INFO);
    com::veloq::transport::logger = &tree;
  }
  logging::TreeLoggingService tree;
};
NullLog& nullLog() {
  static NullLog log;
  return log;
}

void BM_Logger_Disabled(benchmark::State& state) {
  nullLog();
  cx::Logger logger(kCategory);
  for (auto _ : state) {
    logger.log<TRW_LOG_DEBUG>("value %s", "x");
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_Logger_Disabled);

void BM_IntCompare_Disabled(benchmark::State& state) {
  nullLog();
  volatile trw_log_level_t level = trw_get_log_level(kCategory);
  for (auto _ : state) {
    if (level >= TRW_LOG_DEBUG) trw_log_at(kCategory, TRW_LOG_DEBUG, "<%s> value %s", kCategory, "x");
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_IntCompare_Disabled);

void BM_Logger_Enabled(benchmark::State& state) {
  nullLog();
  cx::Logger logger(kCategory);
  for (auto _ : state) logger.log<TRW_LOG_INFO>("value %s", "x");
}
BENCHMARK(BM_Logger_Enabled);

void BM_TrwLogAt_Enabled(benchmark::State& state) {
  nullLog();
  for (auto _ : state) trw_log_at(kCategory, TRW_LOG_INFO, "<%s> value %s", kCategory, "x");
}
BENCHMARK(BM_TrwLogAt_Enabled);

// A host whose items take a text and do nothing else.
class SilentItem : public UserStatusItem {
 public:
  SilentItem() : UserStatusItem("bench", "0", true) {}
  void setStatus(const char*) override {}
};
class SilentEnvironment : public StandInEnvironment {
 public:
  UserStatusItem* createUserStatusItem(const char*, const char*) override { return new SilentItem; }
  void deleteUserStatusItem(UserStatusItem* item) override { delete item; }
};

struct ItemScope {
  SilentEnvironment environment;
  StandInConnectivityManager host{&environment};
  cx::StatusReporter reporter{&host};
  std::unique_ptr<cx::StatusReporter::StatusItem> item = reporter.createStatusItem("bench", 0);
};

void BM_StatusItem_Increment(benchmark::State& state) {
  ItemScope s;
  for (auto _ : state) s.item->increment();
}
BENCHMARK(BM_StatusItem_Increment);

void BM_StatusItem_SetUnchanged(benchmark::State& state) {
  ItemScope s;
  for (auto _ : state) s.item->setStatus(int64_t{0});
}
BENCHMARK(BM_StatusItem_SetUnchanged);

// The baseline: the count, its text and the comparison with the last one.
struct Baseline {
  void update(long amount) {
    std::lock_guard<std::mutex> lock(mutex);
    long now = value.fetch_add(amount, std::memory_order_relaxed) + amount;
    char text[25];
    int length = std::snprintf(text, sizeof text, "%ld", now);
    if (last.compare(0, std::string::npos, text, static_cast<size_t>(length)) != 0) last.assign(text, length);
    benchmark::DoNotOptimize(last);
  }
  std::mutex mutex;
  std::atomic<long> value{0};
  std::string last = "0";
};

void BM_AtomicSnprintfCompare_Increment(benchmark::State& state) {
  Baseline b;
  for (auto _ : state) b.update(1);
}
BENCHMARK(BM_AtomicSnprintfCompare_Increment);

void BM_AtomicSnprintfCompare_SetUnchanged(benchmark::State& state) {
  Baseline b;
  for (auto _ : state) b.update(0);
}
BENCHMARK(BM_AtomicSnprintfCompare_SetUnchanged);

}  // namespace

BENCHMARK_MAIN();
