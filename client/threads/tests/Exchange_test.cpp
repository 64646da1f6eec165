#include "threads/Exchange.h"

#include <gtest/gtest.h>

#include <atomic>
#include <climits>
#include <string>
#include <thread>

#include "platform/Exception.h"
#include "platform/Platform.h"

namespace com::veloq {
namespace {

struct Result {
  int value;
};

class TestFailure : public Exception {
 public:
  using Exception::Exception;
};

// Counts destructions to check that the exchange frees what it owns.
struct CountedResult {
  static std::atomic<int> destroyed;
  ~CountedResult() { ++destroyed; }
};
std::atomic<int> CountedResult::destroyed{0};

using IntExchange = Exchange<Result, TestFailure>;

TEST(ExchangeTest, IdsComeFromOneCounterInOrder) {
  uint64_t first = ExchangeUtil::getId();
  IntExchange* exchange = new IntExchange(nullptr);
  ExchangeRequest<Result, TestFailure> request(exchange);
  EXPECT_EQ(exchange->id(), first + 1);
  EXPECT_EQ(ExchangeUtil::getId(), first + 2);
}

// Without limit (0), and with time-outs too long to add to the current time,
// which must wait rather than wrap round to a deadline in the past.
TEST(ExchangeTest, WaitReturnsResultProducedByAnotherThread) {
  for (unsigned long timeoutMs : {0UL, ULONG_MAX, ULONG_MAX - 1000, ULONG_MAX - Platform::sysTime() + 1}) {
    ExchangeRequest<Result, TestFailure> waiter(new IntExchange("answer"));
    ExchangeRequest<Result, TestFailure> producer(waiter.exchange());
    std::thread t([&producer] {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      producer.exchange()->setResult(new Result{42});
    });
    Result* result = nullptr;
    EXPECT_NO_THROW(result = waiter.waitOnResult(timeoutMs)) << timeoutMs;
    t.join();
    ASSERT_NE(result, nullptr) << timeoutMs;
    EXPECT_EQ(result->value, 42) << timeoutMs;
  }
}

TEST(ExchangeTest, StoredExceptionIsThrownByCopy) {
  ExchangeRequest<Result, TestFailure> request(new IntExchange(nullptr));
  request.exchange()->setException(new TestFailure("could not"));
  try {
    request.waitOnResult(1000);
    FAIL() << "no exception";
  } catch (const TestFailure& e) {
    EXPECT_STREQ(e.what(), "could not");
  }
}

TEST(ExchangeTest, TimeoutNamesTheDescription) {
  ExchangeRequest<Result, TestFailure> request(new IntExchange("name lookup"));
  try {
    request.waitOnResult(50);
    FAIL() << "no time-out";
  } catch (const RequestTimeoutException& e) {
    EXPECT_STREQ(e.what(), "Timeout after 50ms while waiting for response for name lookup");
    EXPECT_EQ(e.timeoutMs(), 50u);
  }
}

TEST(ExchangeTest, TimeoutWithoutDescription) {
  ExchangeRequest<Result, TestFailure> request(new IntExchange(nullptr));
  try {
    request.waitOnResult(10);
    FAIL() << "no time-out";
  } catch (const RequestTimeoutException& e) {
    EXPECT_STREQ(e.what(), "Timeout after 10ms");
  }
}

TEST(ExchangeTest, LateResultIsFreedWithTheExchange) {
  CountedResult::destroyed = 0;
  auto* exchange = new Exchange<CountedResult, TestFailure>("late");
  ExchangeRequest<CountedResult, TestFailure> producer(exchange);
  {
    ExchangeRequest<CountedResult, TestFailure> waiter(exchange);
    EXPECT_THROW(waiter.waitOnResult(5), RequestTimeoutException);
  }
  exchange->setResult(new CountedResult);
  // A second outcome is dropped rather than replacing the first.
  exchange->setResult(new CountedResult);
  EXPECT_EQ(CountedResult::destroyed, 1);
  producer = ExchangeRequest<CountedResult, TestFailure>(new Exchange<CountedResult, TestFailure>(nullptr));
  EXPECT_EQ(CountedResult::destroyed, 2);
}

}  // namespace
}  // namespace com::veloq
