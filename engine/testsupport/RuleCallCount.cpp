/*
 * Swaps function pointers on the recogniser of one freshly built Compiler, parses, and collects
 * the tree, the count and the problems. The replacement follow push counts and then forwards, so
 * the parse itself goes on unchanged. The swaps must come before parseCode, and the count is read
 * after it.
 */
#include "testsupport/RuleCallCount.h"

#include "types/CodeSource.h"
#include "testsupport/ParseHarness.h"
// Last: the generated headers define every token type as a macro.
#include "compiler/CompilerParse.h"

namespace com::veloq::zavuvivivu::testsupport {

namespace {

// The parse runs on its own thread (ParseHarness::onCompilerStack), so the
// count and the wrapped push are per thread.
thread_local long calls = 0;
thread_local ANTLR3_BOOLEAN (*runtimePush)(pANTLR3_STACK, void*, void(ANTLR3_CDECL*)(void*)) = nullptr;

ANTLR3_BOOLEAN countingPush(pANTLR3_STACK stack, void* element, void(ANTLR3_CDECL* release)(void*)) {
  ++calls;
  return runtimePush(stack, element, release);
}

// Answers that the rule has not been parsed here yet, so with the memo off each speculative
// attempt parses its rule again.
ANTLR3_BOOLEAN neverParsed(pANTLR3_BASE_RECOGNIZER, ANTLR3_MARKER) { return ANTLR3_FALSE; }
void forget(pANTLR3_BASE_RECOGNIZER, ANTLR3_MARKER, ANTLR3_MARKER) {}

}  // namespace

CountedParse countRuleCalls(const std::string& text, bool memoised) {
  CountedParse out;
  ParseHarness::onCompilerStack([&] {
    CodeSource::Ref source(new CodeSource(CodeSource::VUZEZEZOVUVER, "RuleCallCount.roz", text));
    Compiler compiler(text.c_str(), nullptr);
    pANTLR3_BASE_RECOGNIZER recogniser = compiler.getParse()->parser->pParser->rec;
    calls = 0;
    // The real push is saved before it is replaced; in the other order countingPush would forward
    // to itself without end.
    runtimePush = recogniser->state->following->push;
    recogniser->state->following->push = &countingPush;
    if (!memoised) {
      recogniser->alreadyParsedRule = &neverParsed;
      recogniser->memoize = &forget;
    }
    out.tree = ParseHarness::lispTree(compiler.parseCode(source.get()));
    out.ruleCalls = calls;
    for (unsigned long i = 0; i < compiler.getProblems().count(); ++i) {
      out.problems.push_back(compiler.getProblems()[i].prettyPrint());
    }
  });
  return out;
}

std::vector<CountedParse> countRuleCallsAtDepths(const std::function<std::string(int)>& text,
                                                 const std::vector<int>& depths) {
  std::vector<CountedParse> out;
  out.reserve(depths.size());
  // Each depth starts its count from zero, so for depths {2, 4} out[0] belongs to text(2) and
  // out[1] to text(4).
  for (int depth : depths) out.push_back(countRuleCalls(text(depth), true));
  return out;
}

}  // namespace com::veloq::zavuvivivu::testsupport
