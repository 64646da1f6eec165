/*
 * Hands results, exceptions and time-outs from one request to another through a shared exchange,
 * and checks what the waiting side gets and when results are freed. Each ExchangeRequest holds a
 * share of a heap-allocated Exchange; one side calls setResult or postException, the other
 * waitOnResult. The exchange owns the outcome it accepts and is freed with its last request.
 * Destructions go into one static counter, so a test that reads it sets it to zero first.
 */
#include "threads/Exchange.h"

#include <gtest/gtest.h>

#include <atomic>
#include <climits>
#include <string>
#include <thread>
#include <vector>

#include "platform/Exception.h"
#include "platform/Platform.h"
#include "RandomPause.h"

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
  // Atomic because either side of a pair may free the exchange, and several pairs run at once.
  static std::atomic<int> destroyed;
  ~CountedResult() { ++destroyed; }
};
std::atomic<int> CountedResult::destroyed{0};

using IntExchange = Exchange<Result, TestFailure>;

TEST(ExchangeTest, IdsComeFromOneCounterInOrder) {
  uint64_t first = ExchangeUtil::getId();
  // Constructing an exchange draws one id: if first is 7, this one has 8 and the next getId()
  // gives 9.
  IntExchange* exchange = new IntExchange(nullptr);
  ExchangeRequest<Result, TestFailure> request(exchange);
  EXPECT_EQ(exchange->id(), first + 1);
  EXPECT_EQ(ExchangeUtil::getId(), first + 2);
}

// Without limit (0), and with time-outs too long to add to the current time,
// which must wait rather than wrap round to a deadline in the past.
TEST(ExchangeTest, WaitReturnsResultProducedByAnotherThread) {
  // Unsigned addition wraps: ULONG_MAX plus the current time is that time less 1, and ULONG_MAX -
  // 1000 gives it less 1001, both in the past. The last value brings the sum to 0 or, as the clock
  // moves on, just above it.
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
  request.exchange()->postException(new TestFailure("could not"));
  try {
    request.waitOnResult(1000);
    // FAIL() returns from the test instead of throwing, so the handler below cannot take it for
    // the expected exception.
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
  // Replacing producer's exchange drops the last share of the old one, which frees the first
  // result: the dropped second result and this one make 2.
  producer = ExchangeRequest<CountedResult, TestFailure>(new Exchange<CountedResult, TestFailure>(nullptr));
  EXPECT_EQ(CountedResult::destroyed, 2);
}

// The waiter's time-out races the producer's outcome, and each side drops its
// request as soon as it is done, so either may free the exchange. The waiter
// gets the result, the exception or the time-out, and every result is freed
// exactly once.
TEST(ExchangeTest, TimeOutRacingTheOutcomeGivesOneAnswerAndFreesEverything) {
  using CountedExchange = Exchange<CountedResult, TestFailure>;
  using CountedRequest = ExchangeRequest<CountedResult, TestFailure>;
  constexpr int kRounds = 100;
  constexpr int kPairs = 8;
  CountedResult::destroyed = 0;
  std::atomic<int> produced{0};
  for (int round = 0; round < kRounds; ++round) {
    std::vector<std::thread> producers;
    std::vector<std::thread> waiters;
    std::vector<int> answers(kPairs, -1);
    for (int i = 0; i < kPairs; ++i) {
      auto* exchange = new CountedExchange("race");
      // Both shares are taken before either thread starts; otherwise a quick thread could drop the
      // only share and free the exchange before the other had its own.
      CountedRequest producerSide(exchange);
      CountedRequest waiterSide(exchange);
      // Differs for every pair: 1 for the first, 99 * 8 + 7 + 1 = 800 for the last.
      const unsigned seed = static_cast<unsigned>(round * kPairs + i + 1);
      producers.emplace_back([request = std::move(producerSide), seed, &produced]() mutable {
        CountedRequest mine = std::move(request);
        testing::RandomPause pause(seed);
        pause(2000);
        if (pause.below(4) == 0) {
          mine.exchange()->postException(new TestFailure("failed"));
        } else {
          ++produced;
          mine.exchange()->setResult(new CountedResult);
        }
      });
      // The vector already has its full size, so the reference stays valid, and each waiter writes
      // only its own element.
      waiters.emplace_back([request = std::move(waiterSide), &answer = answers[i]]() mutable {
        CountedRequest mine = std::move(request);
        try {
          answer = mine.waitOnResult(1) != nullptr ? 0 : -2;
        } catch (const TestFailure&) {
          answer = 1;
        } catch (const RequestTimeoutException&) {
          answer = 2;
        }
      });
    }
    for (std::thread& t : producers) t.join();
    for (std::thread& t : waiters) t.join();
    for (int answer : answers) ASSERT_GE(answer, 0) << "no answer, or a null result";
  }
  // All shares are gone after the joins. A leaked result would make destroyed the smaller number,
  // a double free the larger.
  EXPECT_EQ(CountedResult::destroyed.load(), produced.load());
}

}  // namespace
}  // namespace com::veloq
