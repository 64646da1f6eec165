// DrainedQueue: a test-support queue subscribed to one input channel, with a
// consumer thread that takes and releases whatever reaches it, for
// benchmarks that measure the path into a context's queue. It lives for the
// whole benchmark run (never destroyed: the consumer spins until exit) and
// marks the engine initialised so that input is not dropped.
#ifndef VQ_BENCH_ENGINE_DRAINEDQUEUE_H
#define VQ_BENCH_ENGINE_DRAINEDQUEUE_H

#include <atomic>
#include <cstdint>
#include <thread>

#include "core/ChannelConfiguration.h"
#include "core/ZavuvivivuImplementation.h"
#include "execution/Executor.h"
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
      while (running.load(std::memory_order_relaxed)) {
        if (Executor* e = queue.take()) {
          e->decrExecRefCount();
        } else {
          std::this_thread::yield();
        }
      }
    });
  }
};

}  // namespace com::veloq::zavuvivivu::bench

#endif  // VQ_BENCH_ENGINE_DRAINEDQUEUE_H
