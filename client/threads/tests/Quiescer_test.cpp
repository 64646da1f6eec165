#include "threads/Quiescer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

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
  bool refused = false;
  for (int i = 0; i < 1000 && !refused; ++i) {
    try {
      Quiescer::AutoOperation probe(q);
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    } catch (const Quiescer::AutoOperation::Exception&) {
      refused = true;
    }
  }
  EXPECT_TRUE(refused);
  first.reset();
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_FALSE(returned);
  second.reset();
  closer.join();
  EXPECT_TRUE(returned);
  EXPECT_TRUE(q.closed());
}

}  // namespace
}  // namespace com::veloq
