// Routing an event against enqueueing it to the same context: the two ways
// ROZ code hands an event back to its own context. A route copies the event
// onto the context's fast track, which the context serves as soon as the
// routing unit of work ends; an enqueue-to copies it into the context's
// input queue (with its lock and flow control), where it waits its turn
// among the batches.
//
// BM_Route_SmallEvent / BM_EnqueueTo_SmallEvent: one interpreted action
// sends kEvents events of a one-integer event type in a byte-code loop
// (ROUTE, or ENQUEUETO to the running context's own context value), and
// the context processes each: it runs the event, whose type no listener
// watches, so that the figure is the hand-over and not a listener's work.
// An iteration runs the action as a job on the context and then waits until
// everything it queued has been processed; both sides take the same two
// hops to the worker, spread over kEvents events. Items per second is
// events sent and processed per second.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "events/ZavuvivivuEvent.h"
#include "events/ZavuvivivuEventType.h"
#include "execution/Context.h"
#include "execution/MThread.h"
#include "testsupport/EventListening.h"
#include "testsupport/FunctionExecutor.h"
#include "testsupport/InterpreterHarness.h"
#include "testsupport/LogLineRecorder.h"
#include "types/ZavuvivivuContext.h"
#include "types/ZavuvivivuContextType.h"
#include "types/ZavuvivivuType.h"

namespace com::veloq::zavuvivivu {
namespace {

constexpr int64_t kEvents = 10000;

// Locals: 0 the event, 1 the count left, 2 the target context value.
constexpr const char* kRouteLoop =
    "loop: LLOAD 1; ICONST0; IGT; IFNOT done;"
    "LLOAD 0; ROUTE;"
    "LLOAD 1; ICONST1; ISUB; LSTORE 1; GOTO loop;"
    "done: RETURNVOID";
constexpr const char* kEnqueueToLoop =
    "loop: LLOAD 1; ICONST0; IGT; IFNOT done;"
    "LLOAD 0; LLOAD 2; ENQUEUETO 0;"
    "LLOAD 1; ICONST1; ISUB; LSTORE 1; GOTO loop;"
    "done: RETURNVOID";

ZavuvivivuEventType* benchType() {
  static ZavuvivivuEventType* type = testsupport::makeEventType("RouteBenchE", {{"k", ZavuvivivuType::integerType}});
  return type;
}

// Sends kEvents events with the loop, each processed by the context.
void sendAndProcess(benchmark::State& state, const char* loop) {
  // A logger at INFO, as a running engine has: the DEBUG-only lines of
  // sending and processing are neither formatted nor written.
  testsupport::LogLineRecorder log(logging::LoggingService::INFO);
  testsupport::InterpreterHarness harness;
  ZavuvivivuAction* action = harness.action(loop, 3, 0, 8);
  ZavuvivivuEvent* event = ZavuvivivuEvent::factory(benchType(), ZavuvivivuObjectBase::nullArgs);
  event->slot(0) = ZavuvivivuValue::fromInt(7);
  ZavuvivivuValue self = ZavuvivivuValue::fromObject(
      ZavuvivivuContextType::create(harness.context->getId(), harness.context->getName(), false,
                                    MThread::getCorrObjConsArgs(harness.instance.get())));
  const std::vector<ZavuvivivuValue> args = {ZavuvivivuValue::fromObject(event), ZavuvivivuValue::fromInt(kEvents),
                                             self};
  for (auto _ : state) {
    testsupport::runOn(*harness.context, [&](Context*) { harness.run(action, args); });
    // What the run queued to its own context comes after its job.
    testsupport::runOn(*harness.context, [](Context*) {});
  }
  state.SetItemsProcessed(state.iterations() * kEvents);
  event->decrExecRefCount();
}

void BM_Route_SmallEvent(benchmark::State& state) { sendAndProcess(state, kRouteLoop); }
void BM_EnqueueTo_SmallEvent(benchmark::State& state) { sendAndProcess(state, kEnqueueToLoop); }

BENCHMARK(BM_Route_SmallEvent)->UseRealTime();
BENCHMARK(BM_EnqueueTo_SmallEvent)->UseRealTime();

}  // namespace
}  // namespace com::veloq::zavuvivivu

BENCHMARK_MAIN();
