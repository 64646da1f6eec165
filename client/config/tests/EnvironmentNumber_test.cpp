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
// one line, once however often it is read, and not taken.
TEST(EnvironmentNumber, AValueIsTakenWholeOrSaidOnceAndIgnored) {
  testing::CapturingLogger& log = testing::processLogCapture();
  const char* const name = "VQ_ENVIRONMENT_NUMBER_TEST";
  const struct {
    const char* text;
    std::optional<unsigned long long> taken;
  } cases[] = {
      {"2000", 2000},
      {" 2000 ", 2000},
      {"+7", 7},
      {"1000000", std::nullopt},  // past most
      {"abc", std::nullopt},
      {"0", std::nullopt},
      {"-5", std::nullopt},
      {"2000x", std::nullopt},
      {"10x", std::nullopt},
      {"2.5", std::nullopt},
      {"99999999999999999999", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    log.clear();
    setenv(name, c.text, 1);
    EXPECT_EQ(positiveFromEnvironment(name, 999999, 42), c.taken);
    EXPECT_EQ(positiveFromEnvironment(name, 999999, 42), c.taken);
    const std::string said = std::string("WARN Ignoring ") + name + "=" + c.text + ": not a positive integer; using 42";
    EXPECT_EQ(linesWith(log, said), c.taken ? 0u : 1u);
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

}  // namespace
}  // namespace com::veloq
