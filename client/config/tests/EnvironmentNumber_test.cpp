#include "config/EnvironmentNumber.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "../../threads/tests/ProcessLogCapture.h"

namespace com::veloq {
namespace {

size_t linesWith(const testing::CapturingLogger& log, const std::string& text) {
  size_t found = 0;
  for (const std::string& line : log.lines()) found += line.find(text) != std::string::npos ? 1 : 0;
  return found;
}

// A variable's value is taken when it is one positive integer of the range
// from end to end, blanks around it allowed; anything else is said in the
// one line, once however often it is read, and not taken. A positive
// integer past the range is told the bound.
TEST(EnvironmentNumber, AValueIsTakenWholeOrSaidOnceAndIgnored) {
  testing::CapturingLogger& log = testing::processLogCapture();
  const char* const name = "VQ_ENVIRONMENT_NUMBER_TEST";
  const char* const notPositive = "not a positive integer";
  const char* const pastBound = "past its bound of 999999";
  const struct {
    const char* text;
    std::optional<unsigned long long> taken;
    const char* why;
  } cases[] = {
      {"2000", 2000, ""},
      {" 2000 ", 2000, ""},
      {"+7", 7, ""},
      {"999999", 999999, ""},
      {"1000000", std::nullopt, pastBound},
      {"4294967296", std::nullopt, pastBound},
      {"9223372036854775807", std::nullopt, pastBound},
      {"99999999999999999999", std::nullopt, pastBound},
      {"abc", std::nullopt, notPositive},
      {"0", std::nullopt, notPositive},
      {"-5", std::nullopt, notPositive},
      {"2000x", std::nullopt, notPositive},
      {"10x", std::nullopt, notPositive},
      {"2.5", std::nullopt, notPositive},
      {"", std::nullopt, notPositive},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    log.clear();
    setenv(name, c.text, 1);
    EXPECT_EQ(positiveFromEnvironment(name, 999999, 42), c.taken);
    EXPECT_EQ(positiveFromEnvironment(name, 999999, 42), c.taken);
    const std::string said = std::string("WARN Ignoring ") + name + "=" + c.text + ": " + c.why + "; using 42";
    EXPECT_EQ(linesWith(log, said), c.taken ? 0u : 1u) << (log.lines().empty() ? "" : log.lines()[0]);
    EXPECT_EQ(log.lines().size(), c.taken ? 0u : 1u);
  }
  unsetenv(name);
  log.clear();
  EXPECT_EQ(positiveFromEnvironment(name, 999999, 42), std::nullopt);
  EXPECT_TRUE(log.lines().empty());

  // C notation on request; a writer of the caller's own.
  setenv(name, "0x10", 1);
  EXPECT_EQ(positiveFromEnvironment(name, 999999, 42, 0), 16u);
  EXPECT_EQ(positiveFromEnvironment(name, 999999, 42), std::nullopt);
  setenv(name, "many", 1);
  std::string written;
  EXPECT_EQ(positiveFromEnvironment(name, 999999, 42, 10, [&written](const std::string& line) { written = line; }),
            std::nullopt);
  EXPECT_EQ(written, std::string("Ignoring ") + name + "=many: not a positive integer; using 42");
  unsetenv(name);
}

// A bound of 2^64-1 takes every value up to it, which a signed reading
// would cut at 2^63-1.
TEST(EnvironmentNumber, AnUnsignedBoundTakesValuesUpToItsTop) {
  testing::CapturingLogger& log = testing::processLogCapture();
  const char* const name = "VQ_ENVIRONMENT_NUMBER_TOP_TEST";
  const struct {
    const char* text;
    std::optional<unsigned long long> taken;
  } cases[] = {
      {"9223372036854775807", 9223372036854775807ULL},
      {"9223372036854775808", 9223372036854775808ULL},
      {"18446744073709551615", 18446744073709551615ULL},
      {"18446744073709551616", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    log.clear();
    setenv(name, c.text, 1);
    EXPECT_EQ(positiveFromEnvironment(name, UINT64_MAX, 42), c.taken);
    EXPECT_EQ(linesWith(log, std::string("Ignoring ") + name + "=" + c.text +
                                 ": past its bound of 18446744073709551615; using 42"),
              c.taken ? 0u : 1u);
  }
  unsetenv(name);
}

// The siblings read the one rule over their own ranges: a whole integer,
// or a finite decimal number that may take a fraction or an exponent; a
// refused text is said once with what is wrong with it.
TEST(EnvironmentNumber, IntegersAndRealsOfARangeAreTakenWholeOrSaidOnce) {
  testing::CapturingLogger& log = testing::processLogCapture();
  const char* const name = "VQ_ENVIRONMENT_RANGE_TEST";
  const struct {
    const char* text;
    std::optional<long long> integer;
    std::optional<double> real;
  } cases[] = {
      {"0", 0, 0.0},          {"-1", -1, -1.0},       {"+5", 5, 5.0},
      {" 5 ", 5, 5.0},        {"5x", {}, {}},         {"0x10", {}, {}},
      {"010", 10, 10.0},      {"1e3", {}, 1000.0},    {"5.5", {}, 5.5},
      {"2147483648", {}, {}}, {"", {}, {}},           {"-2", {}, {}},
      {"1000", 1000, 1000.0}, {"1001", {}, {}},       {"inf", {}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    setenv(name, c.text, 1);
    log.clear();
    EXPECT_EQ(integerFromEnvironment(name, -1, 1000, "off"), c.integer);
    EXPECT_EQ(integerFromEnvironment(name, -1, 1000, "off"), c.integer);
    EXPECT_EQ(linesWith(log, std::string("Ignoring ") + name + "=" + c.text + ": "), c.integer ? 0u : 1u);
    EXPECT_EQ(realFromEnvironment(name, -1, 1000, "off"), c.real);
  }
  setenv(name, "2000", 1);
  std::string written;
  realFromEnvironment(name, -1, 1000, "10 s", [&written](const std::string& line) { written = line; });
  EXPECT_EQ(written, std::string("Ignoring ") + name + "=2000: it is past its bound of 1000; using 10 s");
  unsetenv(name);
}

}  // namespace
}  // namespace com::veloq
