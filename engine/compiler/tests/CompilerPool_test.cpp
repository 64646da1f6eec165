// The compiler pool: phases run on its big-stack workers, waited jobs one at
// a time, and nothing a phase throws escapes the worker.
#include <gtest/gtest.h>

#include <pthread.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <new>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "compiler/BigStackJob.h"
#include "compiler/Compiler.h"
#include "platform/IntrusivePtr.h"
#include "testsupport/BigStackPhase.h"
#include "threads/Semaphore.h"
#include "runtime/ZavuvivivuException.h"

namespace com::veloq::zavuvivivu {
namespace {

using testsupport::FunctionJob;
using testsupport::runWaited;

size_t stackSizeHere() {
  pthread_attr_t attr;
  size_t size = 0;
  pthread_getattr_np(pthread_self(), &attr);
  pthread_attr_getstacksize(&attr, &size);
  pthread_attr_destroy(&attr);
  return size;
}

TEST(CompilerPoolTest, AWaitedJobRunsOnABigStackWorkerThatKnowsItsJob) {
  bool ran = false;
  size_t stack = 0;
  Compiler::BigStackJob* seen = nullptr;
  std::thread::id worker;
  runWaited(nullptr, [&] {
    ran = true;
    stack = stackSizeHere();
    seen = Compiler::BigStackJob::compilerJob.get();
    worker = std::this_thread::get_id();
  });
  EXPECT_TRUE(ran) << "run(true) returns once the job has run";
  EXPECT_GE(stack, Compiler::kBigStackBytes);
  EXPECT_NE(nullptr, seen);
  EXPECT_NE(std::this_thread::get_id(), worker);
  EXPECT_EQ(nullptr, Compiler::BigStackJob::compilerJob.get()) << "empty outside the pool";
}

TEST(CompilerPoolTest, WhateverAPhaseThrowsBecomesAnErrorOfItsCompilation) {
  struct Case {
    const char* name;
    std::function<void()> phase;
    const char* problem;
  };
  const std::vector<Case> cases = {
      {"runtime error", [] { throw std::runtime_error("checker gave up"); }, "checker gave up"},
      {"engine exception", [] { throw ZavuvivivuException("bad `type`", "CompilerException"); }, "bad type"},
      {"no text", [] { throw std::runtime_error(""); }, "Internal compiler error"},
      {"not an exception class", [] { throw 42; }, "Internal compiler error"},
      {"out of memory", [] { throw std::bad_alloc(); }, "std::bad_alloc"},
  };
  for (const Case& c : cases) {
    Compiler compilation("", nullptr);
    runWaited(&compilation, c.phase);  // returns: the waiter is released
    ASSERT_EQ(1u, compilation.getProblems().count()) << c.name;
    const Compiler::Problem& p = compilation.getProblems()[0];
    EXPECT_TRUE(p.error) << c.name;
    EXPECT_FALSE(p.syntax) << c.name;
    EXPECT_EQ(-1, p.line) << c.name;
    EXPECT_EQ(-1, p.column) << c.name;
    EXPECT_EQ(c.problem, p.message) << c.name;
  }
  // The worker goes on, with its job cleared.
  Compiler::BigStackJob* seen = nullptr;
  runWaited(nullptr, [&] { seen = Compiler::BigStackJob::compilerJob.get(); });
  EXPECT_NE(nullptr, seen);
}

TEST(CompilerPoolTest, WaitedJobsOfManyThreadsRunOneAtATime) {
  Compiler::setPoolSize(4);  // idle workers enough to run them side by side
  std::atomic<int> running{0};
  std::atomic<int> most{0};
  std::vector<std::thread> callers;
  for (int t = 0; t < 4; ++t) {
    callers.emplace_back([&] {
      for (int i = 0; i < 20; ++i) {
        runWaited(nullptr, [&] {
          const int now = ++running;
          int seen = most.load();
          while (now > seen && !most.compare_exchange_weak(seen, now)) {
          }
          std::this_thread::yield();
          --running;
        });
      }
    });
  }
  for (std::thread& t : callers) t.join();
  EXPECT_EQ(1, most.load());
  EXPECT_EQ(4u, Compiler::bigStackWidth);
  Compiler::setPoolSize(1);
}

// Each injection compiles in a few waited phases back to back. They used to
// return while the worker was still on its way back to the pool, so the
// next phase found no idle worker and started another big-stack thread
// nearly every time.
TEST(CompilerPoolTest, WaitedJobsBackToBackRunOnOneWorker) {
  runWaited(nullptr, [] {});  // the pool has its worker, and it is idle
  std::set<std::thread::id> workers;
  for (int i = 0; i < 2000; ++i) runWaited(nullptr, [&] { workers.insert(std::this_thread::get_id()); });
  EXPECT_EQ(1u, workers.size());
}

TEST(CompilerPoolTest, UnwaitedJobsRunSideBySide) {
  Compiler::setPoolSize(2);
  std::atomic<int> arrived{0};
  std::atomic<bool> bothIn{false};
  com::veloq::Semaphore done(0);
  auto phase = [&] {
    ++arrived;
    // Each waits (bounded) for the other: only side by side do both see 2.
    for (int i = 0; i < 5000 && arrived.load() < 2; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    if (arrived.load() == 2) bothIn = true;
    done.post();
  };
  for (int i = 0; i < 2; ++i) {
    com::veloq::IntrusivePtr<FunctionJob> job(new FunctionJob(nullptr, phase), "test");
    job->run(false);
  }
  done.wait();
  done.wait();
  EXPECT_TRUE(bothIn.load());
  Compiler::setPoolSize(1);
}

// Last: the pool is gone for the rest of the process.
TEST(CompilerPoolTest, AfterReleaseEveryJobIsRefused) {
  Compiler::release();
  bool ran = false;
  try {
    runWaited(nullptr, [&] { ran = true; });
    ADD_FAILURE() << "no exception";
  } catch (const ZavuvivivuException& e) {
    EXPECT_STREQ("Zavuvivivu is shutting down", e.what());
    EXPECT_STREQ("OtherInternalException", e.getType());
  }
  EXPECT_FALSE(ran);
  Compiler::setPoolSize(3);
  EXPECT_THROW(runWaited(nullptr, [] {}), ZavuvivivuException) << "a new size makes no pool after release";
}

}  // namespace
}  // namespace com::veloq::zavuvivivu
