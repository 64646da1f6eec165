// The read side of MultiReaderSingleWriter against std::shared_mutex and
// pthread_rwlock_t: eight threads take and release a read share of one lock
// with no writer about, as the logging tree does on every log call.
#include <benchmark/benchmark.h>
#include <pthread.h>

#include <shared_mutex>

#include "logging/MultiReaderSingleWriter.h"

namespace {

constexpr int kThreads = 8;

com::veloq::MultiReaderSingleWriter g_rwLock("rwlock_bench");
std::shared_mutex g_sharedMutex;
pthread_rwlock_t g_pthreadRwlock = PTHREAD_RWLOCK_INITIALIZER;

void BM_MultiReaderSingleWriter_Read(benchmark::State& state) {
  for (auto _ : state) {
    g_rwLock.readLock(true, false);
    g_rwLock.readUnlock();
  }
}
BENCHMARK(BM_MultiReaderSingleWriter_Read)->Threads(kThreads)->UseRealTime();

void BM_SharedMutex_Read(benchmark::State& state) {
  for (auto _ : state) {
    g_sharedMutex.lock_shared();
    g_sharedMutex.unlock_shared();
  }
}
BENCHMARK(BM_SharedMutex_Read)->Threads(kThreads)->UseRealTime();

void BM_PthreadRwlock_Read(benchmark::State& state) {
  for (auto _ : state) {
    pthread_rwlock_rdlock(&g_pthreadRwlock);
    pthread_rwlock_unlock(&g_pthreadRwlock);
  }
}
BENCHMARK(BM_PthreadRwlock_Read)->Threads(kThreads)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
