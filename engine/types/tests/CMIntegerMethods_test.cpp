/*
 * Checks the integer type's methods by calling their method objects directly, first the pure ones
 * against tables of int64 edge cases, then getUnique and incrementCounter, whose state is static
 * and shared by the whole process. Tests of the counters therefore call reset() at the start and
 * at the end, so that no count leaks into another test. The persistence tests run increments
 * through doPersist() and a snapshot of a temporary store, and imitate a restart with reset()
 * followed by recoverAll().
 */
#include "types/CMIntegerMethods.h"

#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdio>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "execution/Context.h"
#include "logging/AbstractLoggingService.h"
#include "runtime/EngineLogger.h"
#include "execution/MThread.h"
#include "platform/Decimal64.h"
#include "testsupport/BuiltinTypeStandIns.h"
#include "testsupport/TemporaryPersistence.h"
#include "testsupport/ValueTextHelpers.h"
#include "types/ZavuvivivuIntegerType.h"
#include "types/ZavuvivivuMember.h"
#include "types/ZavuvivivuStringStatic.h"
#include "types/ZavuvivivuType.h"

namespace com::veloq::zavuvivivu {
namespace {

using testsupport::thrownBy;

constexpr int64_t kMin = INT64_MIN;
constexpr int64_t kMax = INT64_MAX;

ZavuvivivuValue I(int64_t v) { return ZavuvivivuValue::fromInt(v); }

// Keeps the WARN lines logged while it is the engine's logger.
class WarnRecorder : public logging::AbstractLoggingService {
 public:
  // saved_ takes the old logger before the body replaces it, and the destructor puts it back.
  // Recorders must therefore be destroyed in the reverse order of their creation, or a dead one
  // would be reinstalled.
  WarnRecorder() : AbstractLoggingService(WARN), saved_(logger) { logger = this; }
  ~WarnRecorder() override { logger = saved_; }

  bool logItemArgs(const char*, int level, const char* fmt, va_list args, const char*) override {
    // vsnprintf cuts a line at 511 characters; the warning compared in full below is shorter than
    // that.
    char text[512];
    vsnprintf(text, sizeof text, fmt, args);
    // The append takes no lock, so a recorder suits tests in which a single thread logs.
    if (level == WARN) warnings.push_back(text);
    return true;
  }
  // This and the multiline variant both end in logItemArgs, so a warning is kept whichever of the
  // three entry points it comes through.
  bool logItemArgsLocked(const char* category, int level, const char* fmt, va_list args, const char* name) override {
    return logItemArgs(category, level, fmt, args, name);
  }
  bool logMultilineItemArgs(int level, const char* fmt, va_list args) override {
    return logItemArgs(nullptr, level, fmt, args, nullptr);
  }
  void setThreshold(LogLevel level) override { storeThreshold(level); }
  std::string getFilename() override { return ""; }
  int getFD() override { return 0; }
  bool setFilename(const logging::LogfileName&, bool) override { return false; }
  bool reopen() override { return false; }

  std::vector<std::string> warnings;

 private:
  logging::LoggingService* saved_;
};

class CMIntegerMethodsTest : public ::testing::Test {
 protected:
  // Reads the result as an integer. Tests of methods that return a string, a float or a bool call
  // methodImplementation themselves to reach the other members of the value.
  int64_t call(ZavuvivivuMethod& method, std::vector<ZavuvivivuValue> args, MThread* instance = nullptr) {
    auto result = method.methodImplementation(instance, args.data());
    EXPECT_EQ(nullptr, result.first);
    return result.second.i;
  }

  testsupport::BuiltinTypeStandIns types;
  ZavuvivivuType* receiver[1] = {ZavuvivivuType::integerType};
};

TEST_F(CMIntegerMethodsTest, RegistersTheConstantsThenTheMethodsInOrder) {
  auto* integer = static_cast<ZavuvivivuIntegerType*>(ZavuvivivuType::integerType);
  // The method numbers below are absolute, so the type must have none registered yet.
  ASSERT_EQ(0u, integer->numMethods());
  integer->initialiseMethods();
  // Each method is a constant too, after the two named values.
  ASSERT_EQ(2u + 14u, integer->numConstants());
  EXPECT_STREQ("MAX", integer->getConstantMember(0)->name);
  EXPECT_STREQ("MIN", integer->getConstantMember(1)->name);
  EXPECT_EQ(kMax, integer->getConstant(0, nullptr).i);
  EXPECT_EQ(kMin, integer->getConstant(1, nullptr).i);

  struct Row {
    const char* name;
    bool isStatic;
    bool sideEffects;
  };
  // A row's position is the method's index, which the literal indexes at the end rely on: 2 is
  // toFloat, 5 is pow and 6 is ::init::. Unlike for float, ::init:: is static here, and only
  // toString and hash report no side effects.
  const Row rows[] = {{"toString", false, false}, {"hash", false, false},         {"toFloat", false, true},
                      {"rand", false, true},      {"abs", false, true},           {"pow", false, true},
                      {"::init::", true, true},   {"parse", true, true},          {"canParse", true, true},
                      {"getUnique", true, true},  {"incrementCounter", true, true}, {"min", true, true},
                      {"max", true, true},        {"toDecimal", false, true}};
  ASSERT_EQ(std::size(rows), integer->numMethods());
  for (unsigned i = 0; i < std::size(rows); ++i) {
    ZavuvivivuMethod* m = integer->getMethod(i);
    EXPECT_EQ(rows[i].name, m->getName()) << i;
    EXPECT_EQ(rows[i].isStatic, m->isStatic) << rows[i].name;
    EXPECT_EQ(rows[i].sideEffects, m->hasSideEffects) << rows[i].name;
    EXPECT_EQ(integer, m->getOwner()) << rows[i].name;
  }
  EXPECT_EQ(0u, integer->getMethod(6)->getParamCount());
  EXPECT_EQ(2u, integer->getMethod(5)->getParamCount());
  EXPECT_TRUE(integer->getMethod(2)->canGenerateLLVMIR());
  EXPECT_FALSE(integer->getMethod(0)->canGenerateLLVMIR());
}

TEST_F(CMIntegerMethodsTest, AbsMinAndMaxWrapAtTheEdges) {
  CMIntegerAbs abs(receiver);
  CMIntegerMin min;
  CMIntegerMax max;
  // -INT64_MIN does not fit in int64_t, so abs wraps back to the same value. Callers cannot assume
  // that the result is non-negative.
  EXPECT_EQ(kMin, call(abs, {I(kMin)}));
  EXPECT_EQ(5, call(abs, {I(-5)}));
  EXPECT_EQ(kMax, call(abs, {I(-kMax)}));
  EXPECT_EQ(-3, call(min, {I(3), I(-3)}));
  EXPECT_EQ(3, call(max, {I(3), I(3)}));
  EXPECT_EQ(kMax, call(max, {I(kMin), I(kMax)}));
  EXPECT_EQ(kMin, call(min, {I(kMax), I(kMin)}));
}

TEST_F(CMIntegerMethodsTest, HashIsTheTypeMixAndNeverZero) {
  CMIntegerHash hash(receiver);
  // The method must return the type's own mix unchanged, merely reinterpreted as signed.
  uint64_t mix0 = ZavuvivivuType::integerType->hashImpl(I(0));
  EXPECT_EQ(static_cast<int64_t>(mix0), call(hash, {I(0)}));
  // Float's hash gives -1 for zero; integer 0 has no such special value.
  EXPECT_NE(-1, call(hash, {I(0)}));
  EXPECT_EQ(call(hash, {I(42)}), call(hash, {I(42)}));
  for (int64_t v : {kMin, kMax, int64_t{-1}, int64_t{1}, int64_t{123456789}}) EXPECT_NE(0, call(hash, {I(v)})) << v;
}

TEST_F(CMIntegerMethodsTest, PowSquaresAndWraps) {
  CMIntegerPow pow;
  struct Case {
    int64_t base, exponent, result;
  };
  // Results wrap modulo 2^64: 2^63 has the bits of INT64_MIN, 2^64 leaves 0, and 3^40 lies between
  // the two, so its expected value is written unsigned and cast. Exponents such as kMax are
  // feasible only by repeated squaring, which needs at most 63 rounds where one multiplication per
  // step would not finish. kMax is odd, hence -1 in the last row.
  const Case cases[] = {{2, 10, 1024},  {0, 0, 1},          {5, 0, 1},
                        {2, 63, kMin},  {2, 64, 0},         {-1, 7, -1},
                        {-1, 8, 1},     {3, 40, static_cast<int64_t>(12157665459056928801ULL)},
                        {2, 1000000000000LL, 0}, {1, kMax, 1}, {-1, kMax, -1}};
  for (const Case& c : cases) EXPECT_EQ(c.result, call(pow, {I(c.base), I(c.exponent)})) << c.base << "^" << c.exponent;
  // A negative power would be a fraction, so it is refused instead of being rounded to 0.
  auto thrown = thrownBy([&] { call(pow, {I(3), I(-1)}); });
  EXPECT_EQ("Trying to take negative power of integer in pow method", thrown.message);
  EXPECT_EQ("ArithmeticException", thrown.type);
}

TEST_F(CMIntegerMethodsTest, ParseAcceptsExactlyOneIntegerAndCanParseAgrees) {
  CMIntegerParse parse;
  CMIntegerCanParse canParse;
  struct Case {
    const char* text;
    bool parses;
    int64_t value;
  };
  // Spaces and tabs are allowed on both sides, but a newline is not. A sign may precede a 0x
  // prefix, while a sign or prefix without digits fails. Magnitudes up to 2^64 - 1 are accepted
  // and wrap, so 2^63 gives INT64_MIN and 2^64 - 1 gives -1.
  const Case cases[] = {{"42", true, 42},
                        {" -0x10 ", true, -16},
                        {"0b11", true, 3},
                        {"\t+7\t", true, 7},
                        {"007", true, 7},
                        {"9223372036854775808", true, kMin},
                        {"18446744073709551615", true, -1},
                        {"12abc", false, 0},
                        {"1.5", false, 0},
                        {"", false, 0},
                        {" ", false, 0},
                        {"-", false, 0},
                        {"0x", false, 0},
                        {"12\n", false, 0},
                        {"1 2", false, 0}};
  for (const Case& c : cases) {
    ZavuvivivuValue text = types.text(c.text);
    EXPECT_EQ(c.parses, canParse.methodImplementation(nullptr, &text).second.asBool()) << c.text;
    if (c.parses) {
      EXPECT_EQ(c.value, call(parse, {text})) << c.text;
    } else {
      // parse must throw on exactly the texts that canParse rejected above, quoting the input as
      // it was given.
      auto thrown = thrownBy([&] { call(parse, {text}); });
      EXPECT_EQ(std::string("Unable to parse \"") + c.text + "\" as integer", thrown.message);
      EXPECT_EQ("ParseException", thrown.type);
    }
  }
}

TEST_F(CMIntegerMethodsTest, ToStringToFloatToDecimalAndConstructor) {
  CMIntegerToString toString(receiver);
  // INT64_MIN is included because its magnitude has no positive int64_t, so a conversion that
  // simply negates first would go wrong.
  for (int64_t v : {int64_t{0}, int64_t{-1}, kMax, kMin}) {
    ZavuvivivuValue arg = I(v);
    EXPECT_EQ(std::to_string(v), types.keep(toString.methodImplementation(nullptr, &arg).second));
  }
  ZavuvivivuValue zero = I(0);
  // Compares pointers: zero returns the shared static string and not a new one.
  EXPECT_EQ(ZavuvivivuStringStatic::zero, toString.methodImplementation(nullptr, &zero).second.o);
  CMIntegerToFloat toFloat(receiver);
  // 2^53 + 1 is the first positive integer a double cannot hold. It lies halfway between 2^53 and
  // 2^53 + 2 and rounds to the even one, 2^53.
  ZavuvivivuValue big = I((int64_t{1} << 53) + 1);
  EXPECT_EQ(9007199254740992.0, toFloat.methodImplementation(nullptr, &big).second.f);

  CMIntegerToDecimal toDecimal(receiver);
  struct Case {
    int64_t value;
    const char* text;
  };
  // decimal64 keeps 16 digits, so these 17-digit values lose their last one. A final 5 is a tie
  // and goes to the even digit: ...4565 becomes ...4560, but ...4575 becomes ...4580.
  const Case cases[] = {{5, "5"}, {-5, "-5"}, {12345678901234567, "12345678901234570"},
                        {12345678901234565, "12345678901234560"}, {12345678901234575, "12345678901234580"}};
  for (const Case& c : cases) {
    char text[decimal64::kMaxTextSize];
    // The decimal travels as raw bits in the same 64-bit value, so the integer that call() returns
    // is only cast back, not converted.
    decimal64::fromBits(static_cast<uint64_t>(call(toDecimal, {I(c.value)}))).toString(text);
    EXPECT_STREQ(c.text, text) << c.value;
  }
  CMIntegerConstructor init(receiver);
  EXPECT_EQ(77, call(init, {I(77)}));
}

TEST_F(CMIntegerMethodsTest, RandStaysBetweenZeroAndTheReceiverAndFollowsTheContextGenerator) {
  CMIntegerRand rand(receiver);
  Context context("integerRand");
  MThread instance(nullptr, &context, false);
  EXPECT_EQ(0, call(rand, {I(0)}, &instance));
  // The receiver is excluded, so 1 can give nothing but 0, 10 gives 0 to 9 and -10 gives -9 to 0.
  // kMin is the hard case, since its magnitude of 2^63 does not fit in int64_t.
  for (int i = 0; i < 200; ++i) {
    EXPECT_EQ(0, call(rand, {I(1)}, &instance));
    int64_t up = call(rand, {I(10)}, &instance);
    EXPECT_TRUE(up >= 0 && up <= 9) << up;
    int64_t down = call(rand, {I(-10)}, &instance);
    EXPECT_TRUE(down >= -9 && down <= 0) << down;
    int64_t wide = call(rand, {I(kMin)}, &instance);
    EXPECT_TRUE(wide > kMin && wide <= 0) << wide;
  }
  // Seeding twice with the same number must replay the same five draws, which fails if rand takes
  // its numbers from anywhere but this context's generator.
  context.getRandom().setSeed(99);
  std::vector<int64_t> first;
  for (int i = 0; i < 5; ++i) first.push_back(call(rand, {I(1000)}, &instance));
  context.getRandom().setSeed(99);
  for (int i = 0; i < 5; ++i) EXPECT_EQ(first[i], call(rand, {I(1000)}, &instance));
}

TEST_F(CMIntegerMethodsTest, GetUniqueHandsOutDistinctNumbersAcrossThreads) {
  CMIntegerGetUnique getUnique;
  // The sequence is static, so it is set to a known start. get() reads the next number without
  // using it up: after 0 and 1 were handed out it shows 2.
  CMIntegerGetUnique::set(0);
  EXPECT_EQ(0, call(getUnique, {}));
  EXPECT_EQ(1, call(getUnique, {}));
  EXPECT_EQ(2u, CMIntegerGetUnique::get());

  constexpr int kThreads = 4;
  constexpr int kCalls = 1000;
  // The outer vector gets its full size before any thread starts, and each thread appends only to
  // its own element, so the recording needs no lock.
  std::vector<std::vector<int64_t>> seen(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < kCalls; ++i) seen[t].push_back(getUnique.methodImplementation(nullptr, nullptr).second.i);
    });
  }
  for (auto& thread : threads) thread.join();
  std::set<int64_t> all;
  for (auto& numbers : seen) {
    // Within one thread the numbers must rise strictly. They may have gaps, since other threads
    // take numbers in between.
    for (size_t i = 1; i < numbers.size(); ++i) EXPECT_LT(numbers[i - 1], numbers[i]);
    all.insert(numbers.begin(), numbers.end());
  }
  // A number handed to two threads would collapse in the set and make it smaller than 4000. The
  // final get() of 4002 shows that none was skipped either.
  EXPECT_EQ(size_t{kThreads * kCalls}, all.size());
  EXPECT_EQ(uint64_t{2 + kThreads * kCalls}, CMIntegerGetUnique::get());
}

TEST_F(CMIntegerMethodsTest, IncrementCounterCountsPerKey) {
  CMIntegerIncrementCounter::reset();
  CMIntegerIncrementCounter increment;
  ZavuvivivuValue a = types.text("a");
  ZavuvivivuValue b = types.text("b");
  EXPECT_EQ(1, call(increment, {a}));
  EXPECT_EQ(2, call(increment, {a}));
  EXPECT_EQ(1, call(increment, {b}));
  // The 10,001st distinct key warns, once; every new key starts at 1.
  WarnRecorder recorder;
  // "a" and "b" are already two keys, so k0 to k9997 bring the total to exactly 10,000, which must
  // not warn yet. k9998 is the first key beyond the limit.
  for (int i = 0; i < 9998; ++i) EXPECT_EQ(1, CMIntegerIncrementCounter::increment(("k" + std::to_string(i)).c_str()));
  EXPECT_TRUE(recorder.warnings.empty());
  EXPECT_EQ(1, CMIntegerIncrementCounter::increment("k9998"));
  ASSERT_EQ(1u, recorder.warnings.size());
  EXPECT_EQ(
      "integer.incrementCounter() has been used with more than 10,000 unique keys, please review the Veloq "
      "documentation for correct usage.",
      recorder.warnings[0]);
  // Adds 101 more keys past the limit, to show that the warning is not repeated.
  for (int i = 9999; i < 10100; ++i) CMIntegerIncrementCounter::increment(("k" + std::to_string(i)).c_str());
  // Crossing the limit neither drops nor restarts older keys: "a" goes on from 2.
  EXPECT_EQ(3, call(increment, {a}));
  EXPECT_EQ(1u, recorder.warnings.size());
  CMIntegerIncrementCounter::reset();
}

TEST_F(CMIntegerMethodsTest, IncrementFromManyThreadsGivesEachValueOnce) {
  CMIntegerIncrementCounter::reset();
  constexpr int kThreads = 4;
  constexpr int kCalls = 500;
  std::vector<std::vector<int64_t>> seen(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < kCalls; ++i) seen[t].push_back(CMIntegerIncrementCounter::increment("shared"));
    });
  }
  for (auto& thread : threads) thread.join();
  std::set<int64_t> all;
  for (auto& values : seen) all.insert(values.begin(), values.end());
  // 2000 distinct values with a lowest of 1 and a highest of 2000 can only be 1 to 2000 without
  // gaps, so no increment was lost or given out twice.
  EXPECT_EQ(size_t{kThreads * kCalls}, all.size());
  EXPECT_EQ(1, *all.begin());
  EXPECT_EQ(kThreads * kCalls, *all.rbegin());
  CMIntegerIncrementCounter::reset();
}

TEST_F(CMIntegerMethodsTest, CountersSurviveASnapshotAndARestart) {
  CMIntegerIncrementCounter::reset();
  testsupport::TemporaryPersistence store;
  // Recovery comes before the first increment even though the store is still empty, the same order
  // the restart below follows.
  CMIntegerIncrementCounter::recoverAll();
  EXPECT_EQ(1, CMIntegerIncrementCounter::increment("a"));
  EXPECT_EQ(2, CMIntegerIncrementCounter::increment("a"));
  EXPECT_EQ(1, CMIntegerIncrementCounter::increment("b"));
  // doPersist() passes on the changed counters and the snapshot then writes them. "a" was raised
  // twice but yields a single row, hence two rows in all.
  CMIntegerIncrementCounter::doPersist();
  store.snapshotAndCommit();
  EXPECT_EQ(2u, store.rows("+integer.incrementCounter").size());
  // Nothing changed since: the next snapshot writes nothing.
  CMIntegerIncrementCounter::doPersist();
  EXPECT_EQ(0u, store.snapshotAndCommit());

  // A new process: empty counters, then recovery from the store.
  CMIntegerIncrementCounter::reset();
  CMIntegerIncrementCounter::recoverAll();
  // reset() emptied the counters in memory, so a 3 and a 2 here can only come from the stored
  // rows. "c" was not stored and starts at 1.
  EXPECT_EQ(3, CMIntegerIncrementCounter::increment("a"));
  EXPECT_EQ(2, CMIntegerIncrementCounter::increment("b"));
  EXPECT_EQ(1, CMIntegerIncrementCounter::increment("c"));
  CMIntegerIncrementCounter::doPersist();
  store.snapshotAndCommit();
  auto rows = store.rows("+integer.incrementCounter");
  // The new counts of "a" and "b" must replace their old rows; if they were added beside them
  // there would be five rows.
  ASSERT_EQ(3u, rows.size());
  std::set<std::pair<std::string, int64_t>> stored;
  // The key is in column 0 and its count in column 1. Collecting the pairs in a set makes the
  // comparison independent of the order of the rows.
  for (auto& row : rows) stored.insert({row[0].s, row[1].i});
  EXPECT_EQ((std::set<std::pair<std::string, int64_t>>{{"a", 3}, {"b", 2}, {"c", 1}}), stored);
  CMIntegerIncrementCounter::reset();
}

TEST_F(CMIntegerMethodsTest, WithoutPersistenceNothingIsMarked) {
  CMIntegerIncrementCounter::reset();
  // The test means something only if no earlier one left persistence enabled. The null check comes
  // first because the singleton may not exist.
  ASSERT_TRUE(persistence::PersistInterface::singleton == nullptr ||
              !persistence::PersistInterface::singleton->isEnabled());
  EXPECT_EQ(1, CMIntegerIncrementCounter::increment("quiet"));
  // A store enabled later finds no changed key to write.
  testsupport::TemporaryPersistence store;
  CMIntegerIncrementCounter::recoverAll();
  CMIntegerIncrementCounter::doPersist();
  // "quiet" was counted while persistence was off, so it was not marked as changed and this
  // snapshot writes no row for it.
  EXPECT_EQ(0u, store.snapshotAndCommit());
  CMIntegerIncrementCounter::reset();
}

}  // namespace
}  // namespace com::veloq::zavuvivivu
