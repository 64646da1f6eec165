// The engine status record: getStatus against reading the same sources
// directly into locals (the process's memory sizes, every counter, the
// slowest context and receiver, the swap rates and the user status), so
// that the ratio shows what assembling the record costs on top.
#include <benchmark/benchmark.h>

#include <map>
#include <string>

#include "core/ExternalReceiver.h"
#include "java/applications/ZIvo.h"
#include "core/ZavuvivivuImplementation.h"
#include "events/EventExpression.h"
#include "events/ZavuvivivuEventType.h"
#include "runtime/EngineState.h"
#include "execution/Context.h"
#include "execution/MThread.h"
#include "types/Monitor.h"
#include "execution/ReinjectQueue.h"
#include "platform/Platform.h"
#include "vqcommon/vq_memory.h"
#include "vqcommon/vq_sysinfo.h"

namespace com::veloq::zavuvivivu {
namespace {

using Engine = ZavuvivivuImplementation;

// A few user status values, as a running application keeps.
void setUserStatus() {
  // The static initialiser runs once per process, so whichever benchmark comes first sets bench0
  // to bench3 and both then see the same four values.
  static bool done = [] {
    for (int i = 0; i < 4; ++i) Engine::getImpl()->setUserStatus("bench" + std::to_string(i), std::to_string(i));
    return true;
  }();
  (void)done;
}

void BM_Ours_GetStatus(benchmark::State& state) {
  setUserStatus();
  for (auto _ : state) {
    // The record is returned by value and destroyed at the end of each iteration, so building and
    // freeing its contents both count.
    ZavuvivivuStatus s = Engine::getImpl()->getStatus();
    benchmark::DoNotOptimize(s);
  }
}
BENCHMARK(BM_Ours_GetStatus);

void BM_Baseline_GetStatus(benchmark::State& state) {
  setUserStatus();
  for (auto _ : state) {
    uint64_t sent = ExternalReceiver::numEventsSent.load();
    uint64_t consumers = ExternalReceiver::getNumConsumers();
    uint64_t uptime = Platform::sysTime() - Engine::startTime;
    double vm = vq_vmSize();
    double rss = vq_residentSetSize();
    // The sum means nothing in itself; it uses every counter so that no read can be dropped. The
    // cast makes the additions 64-bit from the first operand on.
    uint64_t counters = static_cast<uint64_t>(Monitor::activeMonitors()) + MThread::activeMThreads() +
                        ZIvo::applications.size() + EventExpression::nEventExpressions.load() +
                        EventExpression::nSubListeners.load() + ZavuvivivuEventType::nEventTypes.load() +
                        Context::fastTrackQSize() + ReinjectQueue::enqueueQSize() +
                        Context::inputQueuesSize.total() + ExternalReceiver::outputQueueTotalSize.total() +
                        ExternalReceiver::outputQueueUnacked.load() + Engine::eventsReceived.load() +
                        EngineState::numProcessed.load() + Context::eventsFastTracked() +
                        Engine::numEmits.load() + Context::getNumContexts();
    double lag = 0;
    unsigned long queueSize = 0, inputTotal = 0;
    Context::ContextRef slowest = Context::getSlowestContext(lag, queueSize, inputTotal);
    std::string slowestName = slowest ? slowest->getName() : "<none>";
    EventReceiver::ReceiverRef receiver = ExternalReceiver::getSlowestReceiver();
    std::string receiverName = receiver ? receiver->getName() : "<none>";
    // Both rates start at -1.0, a value no real rate can have, and keep it if the call writes
    // nothing.
    double swapIn = -1.0, swapOut = -1.0;
    vq_get_os_statistics(&swapIn, &swapOut);
    // A new map each iteration, so filling it with the user values is paid for every time, not
    // just on the first pass.
    std::map<std::string, std::string> user;
    Engine::userStatusHandler.getStatus(user);
    // The numbers are folded into two sums, one of integers and one of doubles, so two sinks keep
    // all those reads alive; the strings and the map need sinks of their own.
    benchmark::DoNotOptimize(sent + consumers + uptime + counters + queueSize + inputTotal);
    benchmark::DoNotOptimize(vm + rss + lag + swapIn + swapOut);
    benchmark::DoNotOptimize(slowestName);
    benchmark::DoNotOptimize(receiverName);
    benchmark::DoNotOptimize(user);
  }
}
BENCHMARK(BM_Baseline_GetStatus);

}  // namespace
}  // namespace com::veloq::zavuvivivu

BENCHMARK_MAIN();
