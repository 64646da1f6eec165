// DrainedQueue: a test-support queue subscribed to one input channel, with a
// consumer thread that takes and releases whatever reaches it, a batch at a
// time as a context does, for benchmarks that measure the path into a
// context's queue. It lives for the whole benchmark run (never destroyed:
// the consumer polls until exit) and marks the engine initialised so that
// input is not dropped.
#ifndef VQ_BENCH_ENGINE_DRAINEDQUEUE_H
#define VQ_BENCH_ENGINE_DRAINEDQUEUE_H

#include <atomic>
#include <chrono>
#include <cstdint>
#include <thread>
#include <vector>

#include "execution/ChannelConfiguration.h"
#include "core/ZavuvivivuImplementation.h"
#include "execution/Context.h"
#include "execution/Executor.h"
#include "threads/AutoMutex.h"
#include "testsupport/FakeQueue.h"

namespace com::veloq::zavuvivivu::bench {

struct DrainedQueue {
  testsupport::FakeQueue queue;
  ChannelConfiguration::Subscription subscription;
  std::atomic<bool> running{true};
  std::thread consumer;

  DrainedQueue(const char* name, uint64_t id, const char* channel)
      : queue(name, id, 20000), subscription(channel, &queue, ChannelConfiguration::INPUT) {
    ZavuvivivuImplementation::initialized = true;
    consumer = std::thread([this] {
      // Takes up to a context's batch at a time, as a context's run does.
      std::vector<Executor*> taken(Context::kBatchSize);
      unsigned idle = 0;
      while (running.load(std::memory_order_relaxed)) {
        unsigned long n = 0;
        {
          com::veloq::AutoMutex held(&queue.getQueue());
          if (queue.getQueue().size() != 0) {
            n = taken.size();
            queue.getQueue().removeBatchLocked(held, taken.data(), n);
          }
        }
        if (n == 0) {
          // Idle: backs off so that the idle consumers of other queues leave
          // the cores to the senders being measured.
          if (++idle < 64) {
            std::this_thread::yield();
          } else {
            std::this_thread::sleep_for(std::chrono::microseconds(50));
          }
        } else {
          idle = 0;
        }
        for (unsigned long i = 0; i < n; ++i) taken[i]->decrExecRefCount();
      }
    });
  }
};

}  // namespace com::veloq::zavuvivivu::bench

#endif  // VQ_BENCH_ENGINE_DRAINEDQUEUE_H
