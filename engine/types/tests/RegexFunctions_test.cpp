#include "types/RegexFunctions.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace com::veloq::zavuvivivu {
namespace {

// The message of the std::runtime_error that run throws ("" for none).
template <typename Run>
std::string errorOf(Run run) {
  try {
    run();
  } catch (const std::runtime_error& e) {
    return e.what();
  }
  return "";
}

TEST(RegexFunctionsTest, MatchesNeedsTheWholeText) {
  struct Case {
    const char *text, *pattern;
    bool matches;
  };
  const Case cases[] = {
      {"abc", "b", false},
      {"abc", "a.c", true},
      {"abc", "ABC", false},
      {"", "x*", true},
      {"\xC3\xA9t\xC3\xA9", "...", true},
      {"a\nb", "a.b", false},
      {"total_count", "[a-z_]+", true},
  };
  for (const Case& c : cases) EXPECT_EQ(c.matches, RegexFunctions::matches(c.text, c.pattern)) << c.pattern;
}

TEST(RegexFunctionsTest, SearchFindsEveryMatchInOrder) {
  using Found = std::vector<std::string>;
  EXPECT_EQ((Found{"1", "22", "333"}), RegexFunctions::search("a1b22c333", "[0-9]+"));
  EXPECT_EQ(Found{}, RegexFunctions::search("abc", "[0-9]+"));
  EXPECT_EQ((Found{"\xC3\xA9", "\xC3\xA9"}), RegexFunctions::search("\xC3\xA9t\xC3\xA9", "\\u00e9"));
  // Empty matches count, one per position.
  EXPECT_EQ((Found{"", "", ""}), RegexFunctions::search("ab", "x*"));
}

TEST(RegexFunctionsTest, ReplaceChangesTheFirstMatchOrEveryMatchAfterTheMarker) {
  struct Case {
    const char *text, *pattern, *replacement, *result;
  };
  const Case cases[] = {
      {"banana", "a", "x", "bxnana"},
      {"banana", "(!g)a", "x", "bxnxnx"},
      {"banana", "(!g)(!g)a(!g)", "x", "bxnxnx"},
      {"alpha beta", "(\\w+) (\\w+)", "$2 $1", "beta alpha"},
      {"a1", "(?<digit>[0-9])", "<${digit}>", "a<1>"},
      {"cost", "o", "\\$", "c$st"},
      {"banana", "z", "x", "banana"},
      // Only a leading marker asks for every match: elsewhere it is a group
      // matching "!g".
      {"a!ga!g", "a(!g)", "x", "xa!g"},
      // The marker alone leaves the empty pattern, which matches everywhere.
      {"ab", "(!g)", "-", "-a-b-"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.result, RegexFunctions::replace(c.text, c.pattern, c.replacement)) << c.pattern;
  }
}

TEST(RegexFunctionsTest, FailuresCarryTheIcuErrorName) {
  EXPECT_EQ("U_REGEX_MISMATCHED_PAREN", errorOf([] { RegexFunctions::matches("abc", "(a"); }));
  EXPECT_EQ("U_REGEX_MISMATCHED_PAREN", errorOf([] { RegexFunctions::search("abc", "a)"); }));
  EXPECT_EQ("U_REGEX_RULE_SYNTAX", errorOf([] { RegexFunctions::replace("abc", "*", "x"); }));
  EXPECT_EQ("U_REGEX_INVALID_CAPTURE_GROUP_NAME", errorOf([] { RegexFunctions::replace("abc", "b", "${none}"); }));
  EXPECT_EQ("U_INDEX_OUTOFBOUNDS_ERROR", errorOf([] { RegexFunctions::replace("abc", "b", "$7"); }));
}

TEST(RegexFunctionsTest, TextsThatAreNotUtf8AreRefused) {
  const char* message = "Failed to allocate memory in CUTF8 library";
  EXPECT_EQ(message, errorOf([] { RegexFunctions::matches("a\xFF", "a."); }));
  EXPECT_EQ(message, errorOf([] { RegexFunctions::search("abc", "\xC3"); }));
  EXPECT_EQ(message, errorOf([] { RegexFunctions::replace("abc", "b", "\xFE"); }));
}

// A pattern that backtracks exponentially ends at the time limit instead of
// stalling its caller.
TEST(RegexFunctionsTest, CatastrophicBacktrackingStopsAtTheLimit) {
  const std::string text = std::string(40, 'a') + "!";
  EXPECT_EQ("U_REGEX_TIME_OUT", errorOf([&] { RegexFunctions::matches(text.c_str(), "(a+)+$"); }));
  EXPECT_EQ("U_REGEX_TIME_OUT", errorOf([&] { RegexFunctions::search(text.c_str(), "(a|aa)+$"); }));
}

// Deep backtracking on a long text is bounded by the stack limit.
TEST(RegexFunctionsTest, DeepBacktrackingStopsAtTheStackLimit) {
  const std::string text(4 * 1024 * 1024, 'a');
  EXPECT_EQ("U_REGEX_STACK_OVERFLOW", errorOf([&] { RegexFunctions::matches(text.c_str(), "(a|b)*"); }));
}

// Calls share nothing but the constant marker: threads may run them at
// once.
TEST(RegexFunctionsTest, ThreadsReplaceAtOnce) {
  std::vector<std::string> results(4);
  std::vector<std::thread> threads;
  for (size_t t = 0; t < results.size(); ++t) {
    threads.emplace_back([&results, t] {
      for (int i = 0; i < 50; ++i) results[t] = RegexFunctions::replace("banana", "(!g)a", "x");
    });
  }
  for (std::thread& thread : threads) thread.join();
  for (const std::string& r : results) EXPECT_EQ("bxnxnx", r);
}

}  // namespace
}  // namespace com::veloq::zavuvivivu
