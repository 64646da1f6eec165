// Work sent into one context from outside ROZ, against the hand-written
// queue a programmer would write instead: a std::mutex, a
// std::condition_variable and a std::deque served by one consumer thread,
// bounded like the context's input queue.
//
// Throughput (BM_Context_Executors / BM_Baseline_Executors): P producer
// threads each send their share of kItems jobs; the consumer runs each (a
// count). The jobs are made once and reused, so that both sides measure the
// queue rather than the allocator's cross-thread frees. Our side sends with
// Context::inject, which waits for room as the engine's inputs do; the
// engine's scheduler runs the context on its workers. Argument: producers.
// Items per second is jobs per second.
//
// Dispatch latency (BM_Context_DispatchLatency / BM_Baseline_DispatchLatency):
// one job at a time into an idle consumer, from the producer's stamp to
// the moment the job runs; the producer waits for each before it sends the
// next. Counters p50_us and p99_us are the hop's percentiles.
// BM_Context_ActionLatency takes the hop on to an interpreted action:
// the job starts a trivial action (RETURNVOID) through the interpreter's
// action runner, as a listener firing does, and the stamp is read when the
// action has returned, so the figure bounds the time to its first
// instruction from above.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

#include "../BaselineQueue.h"
#include "execution/Context.h"
#include "execution/Executor.h"
#include "interpreter/Interpreter.h"
#include "testsupport/InterpreterHarness.h"
#include "threads/Semaphore.h"

namespace com::veloq::zavuvivivu {
namespace {

constexpr long kItems = 200000;  // jobs per iteration, over all producers
constexpr unsigned long kCapacity = Context::kDefaultInputQueueSize;

using Clock = std::chrono::steady_clock;

// What the consumer counts: it posts done when the last job of an
// iteration has run. The consumer alone touches ran; the queue's lock and
// the semaphore order it against the producer's reset.
struct Sink {
  long ran = 0;
  long expected = 0;
  com::veloq::Semaphore done{0};
  void arrived() {
    if (++ran == expected) done.post();
  }
  void expect(long n) {
    ran = 0;
    expected = n;
  }
};

// One hop of the latency benchmarks: stamped by the producer, recorded and
// released by the consumer.
struct Stamp {
  Clock::time_point sent;
  std::vector<int64_t> samples;
  com::veloq::Semaphore done{0};
  void arrived() {
    samples.push_back(std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - sent).count());
    done.post();
  }
};

// Each iteration: producers threads each call send(producer, i) for i
// below share; then the sink waits for the consumer to have run them all.
template <typename Send>
void measureThroughput(benchmark::State& state, Sink& sink, int producers, long share, Send send) {
  for (auto _ : state) {
    sink.expect(share * producers);
    std::vector<std::thread> threads;
    threads.reserve(producers);
    for (int p = 0; p < producers; ++p) {
      threads.emplace_back([&, p] {
        for (long i = 0; i < share; ++i) send(p, i);
      });
    }
    for (std::thread& t : threads) t.join();
    sink.done.wait();
  }
  state.SetItemsProcessed(state.iterations() * share * producers);
}

// Each iteration stamps and sends one job, then waits until it has run;
// the hops' percentiles become the counters p50_us and p99_us.
template <typename Send>
void measureHops(benchmark::State& state, Stamp& stamp, Send send) {
  stamp.samples.reserve(1 << 20);
  for (auto _ : state) {
    stamp.sent = Clock::now();
    send();
    stamp.done.wait();
  }
  std::vector<int64_t>& samples = stamp.samples;
  if (samples.empty()) return;
  std::sort(samples.begin(), samples.end());
  auto at = [&](double q) { return static_cast<double>(samples[static_cast<size_t>(q * (samples.size() - 1))]) / 1e3; };
  state.counters["p50_us"] = at(0.50);
  state.counters["p99_us"] = at(0.99);
}

// --- our side: reused jobs, whose holder's release keeps them ---

// Tells its target (a Sink or a Stamp) that it ran.
template <typename Target>
class ArrivalJob : public NotPersistentExecutor {
 public:
  explicit ArrivalJob(Target* target) : target_(target) {}
  void decrExecRefCount() override {}
  ExecResult execute(Context*) override {
    target_->arrived();
    return ExecResult();
  }
  void toString(StringBuffer& out) override { out << "ArrivalJob"; }

 private:
  Target* target_;
};

// Runs a trivial action on its instance, then reads the stamp.
class ActionJob : public NotPersistentExecutor {
 public:
  ActionJob(Stamp* stamp, MThread* instance, ZavuvivivuAction* action)
      : stamp_(stamp), instance_(instance), action_(action) {}
  void decrExecRefCount() override {}
  ExecResult execute(Context* context) override {
    Continuation<ZavuvivivuValue, void>::Result r = Interpreter::runAction(*instance_, action_, nullptr, false);
    if (!r.isDone()) {
      std::unique_ptr<Continuation<ZavuvivivuValue, void>> pending(r.continuation());
      while (!pending->resume(context).isDone()) {
      }
    }
    stamp_->arrived();
    return ExecResult();
  }
  void toString(StringBuffer& out) override { out << "ActionJob"; }

 private:
  Stamp* stamp_;
  MThread* instance_;
  ZavuvivivuAction* action_;
};

void BM_Context_Executors(benchmark::State& state) {
  const int producers = static_cast<int>(state.range(0));
  const long share = kItems / producers;
  Context context("bench", kCapacity);
  Sink sink;
  std::vector<std::unique_ptr<ArrivalJob<Sink>>> jobs;
  for (long i = 0; i < share * producers; ++i) jobs.push_back(std::make_unique<ArrivalJob<Sink>>(&sink));
  measureThroughput(state, sink, producers, share,
                    [&](int p, long i) { context.inject(jobs[p * share + i].get(), false); });
}

void BM_Context_DispatchLatency(benchmark::State& state) {
  Context context("bench", kCapacity);
  Stamp stamp;
  ArrivalJob<Stamp> job(&stamp);
  measureHops(state, stamp, [&] { context.inject(&job, false); });
}

void BM_Context_ActionLatency(benchmark::State& state) {
  testsupport::InterpreterHarness harness;
  Stamp stamp;
  ActionJob job(&stamp, harness.instance.get(), harness.action("RETURNVOID", 0, 0, 4));
  measureHops(state, stamp, [&] { harness.context->inject(&job, false); });
}

// --- the baseline ---

struct BaselineJob {
  virtual ~BaselineJob() = default;
  virtual void run() = 0;
};

template <typename Target>
struct BaselineArrival : BaselineJob {
  explicit BaselineArrival(Target* target) : target(target) {}
  void run() override { target->arrived(); }
  Target* target;
};

// One consumer thread that runs each job of its queue and stops at a null
// one.
class BaselineConsumer {
 public:
  BaselineConsumer() : consumer_([this] { serve(); }) {}
  ~BaselineConsumer() {
    queue.push(nullptr);
    consumer_.join();
  }
  vqbench::BaselineQueue<BaselineJob*> queue{kCapacity};

 private:
  void serve() {
    while (BaselineJob* job = queue.pop()) job->run();
  }
  std::thread consumer_;
};

void BM_Baseline_Executors(benchmark::State& state) {
  const int producers = static_cast<int>(state.range(0));
  const long share = kItems / producers;
  BaselineConsumer consumer;
  Sink sink;
  std::vector<BaselineArrival<Sink>> jobs(share * producers, BaselineArrival<Sink>(&sink));
  measureThroughput(state, sink, producers, share, [&](int p, long i) { consumer.queue.push(&jobs[p * share + i]); });
}

void BM_Baseline_DispatchLatency(benchmark::State& state) {
  BaselineConsumer consumer;
  Stamp stamp;
  BaselineArrival<Stamp> job(&stamp);
  measureHops(state, stamp, [&] { consumer.queue.push(&job); });
}

BENCHMARK(BM_Context_Executors)->Arg(1)->Arg(4)->UseRealTime();
BENCHMARK(BM_Baseline_Executors)->Arg(1)->Arg(4)->UseRealTime();
BENCHMARK(BM_Context_DispatchLatency)->UseRealTime();
BENCHMARK(BM_Context_ActionLatency)->UseRealTime();
BENCHMARK(BM_Baseline_DispatchLatency)->UseRealTime();

}  // namespace
}  // namespace com::veloq::zavuvivivu

BENCHMARK_MAIN();
