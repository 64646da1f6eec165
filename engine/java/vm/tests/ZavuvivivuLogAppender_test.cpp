// The engine half of the Java log appender, as far as it works without a
// virtual machine: the texts of Java records never make lines of their own.
// Records through a running virtual machine are ZIvoJVM_test's.
#include <gtest/gtest.h>

#include <string>

#include "java/vm/ZavuvivivuLogAppender.h"

namespace com::veloq::logging {
namespace {

TEST(ZavuvivivuLogAppenderTest, ControlCharactersButTabAreWrittenEscaped) {
  const struct {
    std::string text;
    const char* written;
  } cases[] = {
      {"plain text", "plain text"},
      {"a\tb", "a\tb"},
      {"line\nforged", "line\\nforged"},
      {"cr\rlf\n", "cr\\rlf\\n"},
      {std::string("nul\0x", 5), "nul\\x00x"},
      {"bell\x07" "esc\x1b" "del\x7f", "bell\\x07esc\\x1Bdel\\x7F"},
      {"caf\xc3\xa9", "caf\xc3\xa9"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(ZavuvivivuLogAppender::escapeControlCharacters(c.text), c.written) << c.written;
}

}  // namespace
}  // namespace com::veloq::logging
