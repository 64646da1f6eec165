/*
 * Checks that configuration options can be set once: a first value is stored, an equal value is
 * accepted again, and a different one throws already_set_exception without changing what is
 * stored. The first tests exercise the option wrapper alone with several value types. The later
 * ones exercise the whole configuration record, whose setters add range checks and whose shutdown
 * timeout takes its default from an environment variable. Because that variable belongs to the
 * process, tests that depend on it hold a scope object that restores it, and they create this
 * object before the record.
 */
#include "core/ZavuvivivuConfig.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>
#include <stdlib.h>

#include <cmath>
#include <limits>
#include <optional>
#include <stdexcept>

#include "testsupport/LogLineRecorder.h"

namespace com::veloq::zavuvivivu {
namespace {

using com::tarnwell::connectivity10_11_1::data_t;
using com::tarnwell::connectivity10_11_1::list_t;
using testsupport::LogLineRecorder;

// Used both to change the environment and to build the expected "Ignoring" text, so the two can't
// drift apart.
const char* const kShutdownVariable = "VQ_DEFAULT_ZAVUVIVIVU_SHUTDOWN_TIMEOUT_SECS";

// Sets (or with null, unsets) the default-timeout variable for one scope.
class ShutdownVariable {
 public:
  // The old value is copied into a string before anything is changed, since the pointer from
  // getenv may stop being valid once setenv or unsetenv runs.
  explicit ShutdownVariable(const char* value) {
    if (const char* old = getenv(kShutdownVariable)) saved_ = old;
    if (value == nullptr) {
      unsetenv(kShutdownVariable);
    } else {
      // The final 1 asks for overwriting; with 0, a value already in the environment would win
      // over the test's.
      setenv(kShutdownVariable, value, 1);
    }
  }
  // Puts the earlier state back even when a failed ASSERT or FAIL leaves the test early, so one
  // test's value can't leak into the next.
  ~ShutdownVariable() {
    if (saved_) {
      setenv(kShutdownVariable, saved_->c_str(), 1);
    } else {
      unsetenv(kShutdownVariable);
    }
  }

 private:
  // Empty optional means the variable did not exist. A variable that existed with empty text is
  // held as an empty string, and so is set again rather than removed.
  std::optional<std::string> saved_;
};

list_t listOf(std::initializer_list<const char*> texts) {
  list_t list;
  for (const char* text : texts) list.emplace_back(text);
  return list;
}

TEST(SetOnceOptionTest, FirstValueWinsAndTheSameValueIsAccepted) {
  // The constructor argument is a default: it can be read through get() but doesn't count as set,
  // so the assignment of 1 below is a first value and not a conflict with 15903.
  SetOnceOption<int> port{15903};
  EXPECT_FALSE(port.isSet());
  EXPECT_EQ(port.get(), 15903);
  port = 1;
  port = 1;
  EXPECT_TRUE(port.isSet());
  EXPECT_THROW(port = 2, already_set_exception);
  EXPECT_EQ(port.get(), 1);
  EXPECT_STREQ(already_set_exception().what(), "Option already set");
}

TEST(SetOnceOptionTest, EachTypeRefusesADifferentValue) {
  SetOnceOption<bool> b;
  b = true;
  EXPECT_THROW(b = false, already_set_exception);
  SetOnceOption<uint32_t> u;
  u = 4294967295u;
  EXPECT_NO_THROW(u = 4294967295u);
  EXPECT_THROW(u = 0u, already_set_exception);
  SetOnceOption<long> l;
  l = -7;
  EXPECT_THROW(l = 7, already_set_exception);
  SetOnceOption<std::string> s;
  s = std::string("abc");
  EXPECT_NO_THROW(s = std::string("abc"));
  // Two ways to differ from "abc": "abcd" has the same start but is longer, and "abd" has the same
  // length but another last character.
  EXPECT_THROW(s = std::string("abcd"), already_set_exception);
  EXPECT_THROW(s = std::string("abd"), already_set_exception);
  EXPECT_EQ(s.get(), "abc");
  SetOnceOption<double> d;
  d = 1.5;
  EXPECT_NO_THROW(d = 1.5);
  EXPECT_THROW(d = 2.5, already_set_exception);
}

TEST(SetOnceOptionTest, NaNNeverMatchesEvenNaN) {
  SetOnceOption<double> d;
  // The first assignment has nothing to be compared with, so NaN is stored. The repeat is refused
  // because NaN compares unequal to itself, which makes NaN the one double that can't be set
  // twice.
  d = std::nan("");
  EXPECT_THROW(d = std::nan(""), already_set_exception);
  SetOnceOption<double> e;
  e = 1.0;
  EXPECT_THROW(e = std::nan(""), already_set_exception);
}

TEST(SetOnceOptionTest, ListsCompareByElementsAndNullIsEmpty) {
  SetOnceOption<list_t> lists;
  EXPECT_TRUE(lists.get().empty());
  // Setting an empty list still uses up the first set. The later assignment is therefore a real
  // comparison, and passes because both lists have no elements.
  lists = list_t();
  EXPECT_TRUE(lists.isSet());
  list_t emptyButAllocated = listOf({"x"});
  emptyButAllocated = list_t();
  EXPECT_NO_THROW(lists = std::move(emptyButAllocated));

  SetOnceOption<list_t> two;
  two = listOf({"a", "b"});
  EXPECT_NO_THROW(two = listOf({"a", "b"}));
  EXPECT_THROW(two = listOf({"a", "c"}), already_set_exception);
  EXPECT_THROW(two = listOf({"a"}), already_set_exception);
  list_t kinds;
  kinds.emplace_back("a");
  // Same length and same first element as the stored list, so the refusal must come from comparing
  // text "b" with the integer 2.
  kinds.emplace_back(2L);
  EXPECT_THROW(two = std::move(kinds), already_set_exception);
  ASSERT_EQ(two.get().size(), 2u);
  EXPECT_EQ(kinds.size(), 2u) << "a refused move leaves the source alone";
}

TEST(SetOnceOptionTest, MovingTakesTheValueOverAndCopyingLeavesItAlone) {
  SetOnceOption<std::string> s;
  std::string text = "a long text that does not fit the small buffer";
  s = std::move(text);
  EXPECT_TRUE(text.empty());
  EXPECT_EQ(s.get(), "a long text that does not fit the small buffer");

  SetOnceOption<list_t> l;
  list_t source = listOf({"a", "b"});
  l = source;
  EXPECT_EQ(source.size(), 2u);
  SetOnceOption<list_t> m;
  // The copy above left source with its two elements, so the same list can now show the contrast:
  // moving empties it.
  m = std::move(source);
  EXPECT_EQ(source.size(), 0u);
  EXPECT_EQ(m.get().size(), 2u);
}

TEST(SetOnceOptionTest, ADefaultCanBeReplacedOnlyWhileUnset) {
  SetOnceOption<std::string> name;
  // setDefault changes what get() returns without marking the option as set, so a real value can
  // still follow. Once one has, even setDefault throws.
  name.setDefault("zavuvivivu");
  EXPECT_FALSE(name.isSet());
  EXPECT_EQ(name.get(), "zavuvivivu");
  name = std::string("mine");
  EXPECT_EQ(name.get(), "mine");
  EXPECT_THROW(name.setDefault("other"), already_set_exception);
}

TEST(ZavuvivivuConfigTest, AnUntouchedRecordReadsTheDefaults) {
  // Must come before the record, which works out its timeout default while being constructed. A
  // value from the developer's own environment would otherwise break the check for 90.
  ShutdownVariable unset(nullptr);
  ZavuvivivuConfig config;
  EXPECT_EQ(config.port.get(), 15903);
  EXPECT_EQ(config.inputQueueSize.get(), 20000);
  EXPECT_EQ(config.logQueueSizePeriod.get(), 5.0);
  EXPECT_EQ(config.logFile.get(), "stdout");
  EXPECT_FALSE(config.runtimeCompiled.get());
  EXPECT_FALSE(config.pythonSupport.isSet());
  EXPECT_TRUE(config.pidFile.get().empty());
  EXPECT_TRUE(config.inputLogFile.get().empty());
  EXPECT_TRUE(config.configLogFile.get().empty());
  EXPECT_EQ(config.shutdownTimeoutSecs.get(), 90);
  EXPECT_FALSE(config.shutdownTimeoutSecs.isSet());
  EXPECT_EQ(config.randomSeed.get(), 0u);
  EXPECT_EQ(config.maxOutstandingAck.get(), 0.0);
  EXPECT_EQ(config.maxOutstandingKb.get(), 0);
  EXPECT_FALSE(config.javaRequired);
  EXPECT_TRUE(config.initialInjections.get().empty());
  EXPECT_TRUE(config.permittedRootURIs.empty());
  EXPECT_FALSE(config.persistenceConfig.enabled.get());
}

// A value not taken as it was set is said, as the other environment
// numbers are, in the line the start logs at WARN.
TEST(ZavuvivivuConfigTest, DefaultShutdownTimeoutFromTheEnvironment) {
  struct Case {
    const char* value;
    long expected;
    const char* said;  // after "Ignoring VQ_...=<value>: ", or the whole line
  };
  const char* const notPositive = "not a positive integer; using 90";
  const char* const pastBound = "past its bound of 9223372036854775807; using 90";
  // The boundaries matter here. 2147483648 is one past a 32-bit int and must come through whole,
  // while 9223372036854775807 is the largest 64-bit long and is still accepted.
  // 18446744073709551616 is 2 to the 64th, which would wrap to 0 in 64-bit arithmetic, so its line
  // must say "past its bound" and not "not a positive integer".
  const Case cases[] = {
      {nullptr, 90, nullptr},
      {"120", 120, nullptr},
      {" 30", 30, nullptr},
      {"2147483648", 2147483648L, nullptr},
      {"9223372036854775807", 9223372036854775807L, nullptr},
      {"45s", 45, "VQ_DEFAULT_ZAVUVIVIVU_SHUTDOWN_TIMEOUT_SECS value \"45s\" is taken as 45 seconds (\"s\" is its unit)"},
      {"45s ", 45, "VQ_DEFAULT_ZAVUVIVIVU_SHUTDOWN_TIMEOUT_SECS value \"45s \" is taken as 45 seconds (\"s\" is its unit)"},
      {"1e12", 90, notPositive},
      {"1e300", 90, notPositive},
      {"5x", 90, notPositive},
      {"5.5", 90, notPositive},
      {"5ss", 90, notPositive},
      {"s", 90, notPositive},
      {"0s", 90, notPositive},
      {"abc", 90, notPositive},
      {"", 90, notPositive},
      {"0", 90, notPositive},
      {"-1", 90, notPositive},
      {"-5", 90, notPositive},
      {"9223372036854775808", 90, pastBound},
      {"18446744073709551616", 90, pastBound},
      {"99999999999999999999999", 90, pastBound},
  };
  for (const Case& c : cases) {
    // The null of the unset case can't be shown as text, so a label stands in for it.
    SCOPED_TRACE(c.value ? c.value : "(unset)");
    ShutdownVariable variable(c.value);
    EXPECT_EQ(ZavuvivivuConfig::getDefaultShutdownTimeoutSecsVal(), c.expected);
    ZavuvivivuConfig config;
    EXPECT_EQ(config.shutdownTimeoutSecs.get(), c.expected);
    EXPECT_FALSE(config.shutdownTimeoutSecs.isSet());
    // Picks the expected line: none when said is null, said itself when a value was taken with a
    // remark, otherwise the "Ignoring" form. For "5x" that gives the variable's name, "=5x: " and
    // "not a positive integer; using 90". An accepted case with a remark and an expected value of
    // 90 would land in the wrong branch.
    if (c.said == nullptr) {
      EXPECT_TRUE(config.takenOtherwise.empty());
    } else if (c.expected != 90) {
      EXPECT_EQ(config.takenOtherwise, std::vector<std::string>{c.said});
    } else {
      EXPECT_EQ(config.takenOtherwise,
                std::vector<std::string>{std::string("Ignoring ") + kShutdownVariable + "=" + c.value + ": " + c.said});
    }
  }
}

TEST(ZavuvivivuConfigTest, ShutdownTimeoutMustBePositive) {
  ShutdownVariable unset(nullptr);
  ZavuvivivuConfig config;
  for (long bad : {0L, -1L}) {
    try {
      config.setShutdownTimeoutSecs(bad);
      // Reached only if the setter did not throw; FAIL then ends the test.
      FAIL() << bad;
    } catch (const std::invalid_argument& e) {
      EXPECT_STREQ(e.what(), "shutdownTimeoutSecs value should must be positive");
    }
  }
  // A rejected number doesn't use up the single set: the default is still readable, and 10 is
  // accepted next as the first value.
  EXPECT_EQ(config.shutdownTimeoutSecs.get(), 90);
  EXPECT_FALSE(config.shutdownTimeoutSecs.isSet());
  config.setShutdownTimeoutSecs(10);
  EXPECT_THROW(config.setShutdownTimeoutSecs(11), already_set_exception);
  EXPECT_EQ(config.shutdownTimeoutSecs.get(), 10);
}

TEST(ZavuvivivuConfigTest, InputQueueSizeRange) {
  struct Case {
    long size;
    const char* message;
  };
  for (const Case& c :
       {Case{0, "inputQueueSize must be in the range 1 to 2147483647 (value set was 0)"},
        Case{2147483648L, "inputQueueSize must be in the range 1 to 2147483647 (value set was 2147483648)"},
        Case{-3, "inputQueueSize must be in the range 1 to 2147483647 (value set was -3)"}}) {
    // A new record for each case, so a size wrongly accepted in one can't turn the next into an
    // already-set conflict.
    ZavuvivivuConfig config;
    try {
      config.setInputQueueSize(c.size);
      FAIL() << c.size;
    } catch (const std::runtime_error& e) {
      EXPECT_STREQ(e.what(), c.message);
    }
    EXPECT_EQ(config.inputQueueSize.get(), 20000);
  }
  ZavuvivivuConfig config;
  // The upper limit itself is allowed; the loop above showed that one more is refused.
  config.setInputQueueSize(2147483647L);
  EXPECT_EQ(config.inputQueueSize.get(), 2147483647L);
  ZavuvivivuConfig twice;
  twice.setInputQueueSize(500);
  EXPECT_NO_THROW(twice.setInputQueueSize(500));
  EXPECT_THROW(twice.setInputQueueSize(600), already_set_exception);
}

TEST(ZavuvivivuConfigTest, TrySetLogsAConflictAndKeepsTheFirstValue) {
  LogLineRecorder log(logging::LoggingService::DEBUG);
  ZavuvivivuConfig config;
  config.setTimerFrequency(10);
  // trySet calls the given setter with the trailing arguments. Repeating 10 raises no conflict, so
  // nothing is logged, whereas 20 below becomes one INFO line instead of an exception.
  config.trySet(&ZavuvivivuConfig::setTimerFrequency, &log, "timerFrequency", 10.0);
  EXPECT_TRUE(log.lines().empty());
  config.trySet(&ZavuvivivuConfig::setTimerFrequency, &log, "timerFrequency", 20.0);
  EXPECT_EQ(config.timerFrequency.get(), 10.0);
  EXPECT_EQ(log.linesAt(logging::LoggingService::INFO),
            std::vector<std::string>{"Option timerFrequency: overridden on the command line"});

  config.setExternallyClocked();
  // The same helper also takes a setter without arguments.
  config.trySet(&ZavuvivivuConfig::setExternallyClocked, &log, "externalClock");
  EXPECT_TRUE(config.externallyClocked.get());
  EXPECT_EQ(log.lines().size(), 1u) << "setting true again is no conflict";

  // Only the already-set conflict is turned into a log line; a range error still reaches the
  // caller.
  EXPECT_THROW(config.trySet(&ZavuvivivuConfig::setInputQueueSize, &log, "inputQueueSize", 0L), std::runtime_error);
  EXPECT_NO_THROW(config.trySet(&ZavuvivivuConfig::setLogQueueSizePeriod, nullptr, "statusLogIntervalSecs", 1.0));
}

TEST(ZavuvivivuConfigTest, JavaSupportAlsoWritesJavaRequired) {
  ZavuvivivuConfig config;
  config.setJavaSupport(false);
  EXPECT_FALSE(config.javaRequired);
  // javaRequired is a plain field without the set-once rule, so it can be changed directly and
  // then differ from javaSupport, which keeps its first value of false.
  config.javaRequired = true;
  EXPECT_THROW(config.setJavaSupport(true), already_set_exception);
  EXPECT_TRUE(config.javaRequired) << "a refused set leaves javaRequired alone";
  EXPECT_FALSE(config.javaSupport.get());
}

}  // namespace
}  // namespace com::veloq::zavuvivivu
