// RegexFunctions: regular expressions over UTF-8 texts for the ROZ string
// methods matches, search and replace, and for any engine code that checks
// a name against a pattern (the metrics handler's statistic names).
//
// The pattern syntax, the matching rules and the replacement syntax ("$1",
// "${name}", "\" quoting the next character) are ICU's; no matcher flags
// are set (case-sensitive, no multi-line or comment mode). Every call
// converts its texts to UTF-16 and compiles the pattern afresh: nothing is
// cached.
//
//   RegexFunctions::matches("abc", "a.c");                   // true
//   RegexFunctions::search("a1b22", "[0-9]+");               // {"1", "22"}
//   RegexFunctions::replace("banana", "(!g)a", "x");         // "bxnxnx"
//
// A pattern that begins with "(!g)" makes replace change every match, after
// every "(!g)" in it has been removed; otherwise only the first match is
// replaced.
//
// Patterns come from event text, so every match runs with a time limit of
// kTimeLimitSteps steps of the match engine (about a second) and a
// backtrack stack of at most kStackLimitBytes: catastrophic backtracking
// ends with "U_REGEX_TIME_OUT" or "U_REGEX_STACK_OVERFLOW" instead of
// stalling the worker.
//
// Errors: std::runtime_error with "Failed to allocate memory in CUTF8
// library" when a text cannot be converted to or from UTF-16, or with the
// ICU error name ("U_REGEX_MISMATCHED_PAREN", "U_REGEX_TIME_OUT", ...) when
// ICU rejects the pattern or fails while matching or replacing. Everything a
// call allocates is released on every path.
//
// Thread safety: every function may be called from any thread; calls share
// nothing but a constant.
#ifndef VQENGINE_TYPES_REGEXFUNCTIONS_H
#define VQENGINE_TYPES_REGEXFUNCTIONS_H

#include <cstdint>
#include <string>
#include <vector>

namespace com::veloq::zavuvivivu {

class RegexFunctions {
 public:
  // ICU counts match-engine steps; 5000 are about a second on current
  // processors.
  static constexpr int32_t kTimeLimitSteps = 5000;
  static constexpr int32_t kStackLimitBytes = 8 * 1024 * 1024;

  RegexFunctions() = delete;

  // Whether the whole of text matches pattern.
  static bool matches(const char* text, const char* pattern);
  // The text of each match, left to right, not overlapping (empty matches
  // included).
  static std::vector<std::string> search(const char* text, const char* pattern);
  // text with the first match (every match for a "(!g)" pattern) replaced.
  static std::string replace(const char* text, const char* pattern, const char* replacement);
};

}  // namespace com::veloq::zavuvivivu

#endif
