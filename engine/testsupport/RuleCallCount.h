// testsupport::RuleCallCount: parses ROZ text from `code` as ParseHarness
// does while counting the parser's rule calls, speculative ones (syntactic
// predicates) included, with the parser's memo of speculative results on or
// off. Grammar tests use it to show that nesting costs linear work and that
// the memo changes neither trees nor problems.
//
// Every call of a rule from another pushes the caller's follow set on the
// recogniser's follow stack, so the count is taken by wrapping that push.
//
// Thread safety: each call is independent; call from the test's thread.
#ifndef VQENGINE_TESTSUPPORT_RULECALLCOUNT_H
#define VQENGINE_TESTSUPPORT_RULECALLCOUNT_H

#include <functional>
#include <string>
#include <vector>

namespace com::veloq::zavuvivivu::testsupport {

struct CountedParse {
  long ruleCalls = 0;                 // rule calls of the whole parse
  std::string tree;                   // ParseHarness::lispTree of the result
  std::vector<std::string> problems;  // printed problems, in recording order
};

// memoised false switches the memo off, to compare with it on.
CountedParse countRuleCalls(const std::string& text, bool memoised);

// countRuleCalls(text(depth), true) for each depth, in order: the counts of
// one construct nested ever deeper, for tests that check the growth is
// linear.
std::vector<CountedParse> countRuleCallsAtDepths(const std::function<std::string(int)>& text,
                                                 const std::vector<int>& depths);

}  // namespace com::veloq::zavuvivivu::testsupport

#endif
