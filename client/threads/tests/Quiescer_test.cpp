#include "threads/Quiescer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

#include "RandomPause.h"

namespace com::veloq {
namespace {

TEST(QuiescerTest, OperationsRunWhileOpen) {
  Quiescer q("test");
  {
    Quiescer::AutoOperation a(q);
    Quiescer::AutoOperation b(q);
  }
  q.quiesce();
  EXPECT_TRUE(q.closed());
}

TEST(QuiescerTest, ClosedQuiescerRefusesOperations) {
  Quiescer q("test");
  q.quiesce();
  q.quiesce();  // a second call does nothing
  try {
    Quiescer::AutoOperation op(q);
    FAIL() << "operation admitted";
  } catch (const Quiescer::AutoOperation::Exception& e) {
    EXPECT_STREQ(e.what(), "Connection closed, cannot continue");
  }
}

TEST(QuiescerTest, RefusingQuiescerAdmitsNothingNewAndStillCloses) {
  Quiescer q("test");
  auto running = std::make_unique<Quiescer::AutoOperation>(q);
  q.refuse();
  EXPECT_THROW(Quiescer::AutoOperation op(q), Quiescer::AutoOperation::Exception);
  EXPECT_FALSE(q.closed());
  std::thread closer([&] { q.quiesce(); });
  running.reset();
  closer.join();
  EXPECT_TRUE(q.closed());
}

// Returns once q refuses new operations, that is once a quiesce() has begun.
void waitUntilRefusing(Quiescer& q) {
  for (;;) {
    try {
      Quiescer::AutoOperation probe(q);
    } catch (const Quiescer::AutoOperation::Exception&) {
      return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

TEST(QuiescerTest, QuiesceWaitsForBothRunningOperations) {
  Quiescer q("test");
  auto first = std::make_unique<Quiescer::AutoOperation>(q);
  auto second = std::make_unique<Quiescer::AutoOperation>(q);
  std::atomic<bool> returned{false};
  std::thread closer([&] {
    q.quiesce();
    returned = true;
  });
  // While closing, new operations are refused already.
  waitUntilRefusing(q);
  first.reset();
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_FALSE(returned);
  second.reset();
  closer.join();
  EXPECT_TRUE(returned);
  EXPECT_TRUE(q.closed());
}

// A quiesce() that arrives while another is still waiting keeps the same
// promise: its caller may close what the operations use once it returns.
TEST(QuiescerTest, SecondQuiesceAlsoWaitsForRunningOperations) {
  Quiescer q("test");
  auto running = std::make_unique<Quiescer::AutoOperation>(q);
  std::atomic<bool> ended{false};
  std::thread first([&] { q.quiesce(); });
  waitUntilRefusing(q);
  std::thread second([&] {
    q.quiesce();
    EXPECT_TRUE(ended.load()) << "returned while an operation was still running";
    EXPECT_TRUE(q.closed());
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  ended = true;
  running.reset();
  first.join();
  second.join();
}

// Operations register and leave on several threads while quiesce() comes at
// a random moment: it returns only once every admitted operation has ended,
// and from then on every registration is refused.
TEST(QuiescerTest, QuiesceRacingRegistrationsWaitsForEveryAdmittedOperation) {
  constexpr int kRounds = 200;
  constexpr int kThreads = 4;
  for (int round = 0; round < kRounds; ++round) {
    Quiescer q("stress");
    std::atomic<int> inside{0};
    std::atomic<bool> quiesced{false};
    std::vector<std::thread> workers;
    for (int t = 0; t < kThreads; ++t) {
      workers.emplace_back([&, t] {
        testing::RandomPause pause(static_cast<unsigned>(round * kThreads + t + 1));
        for (;;) {
          try {
            Quiescer::AutoOperation operation(q);
            EXPECT_FALSE(quiesced.load()) << "admitted after quiesce() returned";
            ++inside;
            pause(100);
            --inside;
          } catch (const Quiescer::AutoOperation::Exception& e) {
            EXPECT_STREQ(e.what(), "Connection closed, cannot continue");
            return;
          }
          pause(20);
        }
      });
    }
    testing::RandomPause pause(static_cast<unsigned>(5000 + round));
    pause(2000);
    q.quiesce();
    quiesced = true;
    EXPECT_EQ(inside.load(), 0) << "round " << round;
    EXPECT_TRUE(q.closed());
    for (std::thread& worker : workers) worker.join();
    EXPECT_THROW(Quiescer::AutoOperation operation(q), Quiescer::AutoOperation::Exception);
  }
}

}  // namespace
}  // namespace com::veloq
