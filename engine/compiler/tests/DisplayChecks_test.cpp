// The checker's display rules, run on the displays of an action body
// parsed from a whole unit, with the scopes of a monitor action and of the
// assignment around the display pushed by hand: the type a display takes,
// the first problem, and the peer type and result left on the node.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "compiler/ASTNode.h"
#include "testsupport/BuiltinTypes.h"
#include "testsupport/CheckerFrame.h"
#include "testsupport/UnitCompilation.h"
#include "types/Monitor.h"
#include "types/NameStore.h"
#include "types/ZavuvivivuAction.h"
#include "types/ZavuvivivuDictionaryType.h"
#include "types/ZavuvivivuOptionalType.h"
#include "types/ZavuvivivuSequenceType.h"
#include "types/ZavuvivivuType.h"
#include "vqtl/BitSet.h"

namespace com::veloq::zavuvivivu {
namespace {

using testsupport::CheckerFrame;

ZavuvivivuType* I() { return ZavuvivivuType::integerType; }
ZavuvivivuType* S() { return ZavuvivivuType::stringType; }

enum class Display { sequence, dictionary, any };

// Where the display stands: the assignment's target type (null: no
// assignment open) and how many expression frames are open around it,
// its own included, with the assignment begun inside an expression or not.
struct Place {
  ZavuvivivuType* target;
  unsigned expressions;
  bool inExpression;
};

struct Outcome {
  ZavuvivivuType* type = nullptr;
  std::vector<std::string> messages;
  ASTNode* annotation = nullptr;
};

class DisplayChecksTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    testsupport::initialiseTypesOnce();
  }

  void SetUp() override {
    NameStore::makingBuiltins = false;
    NameStore::Locker lock;
    monitor_ = new Monitor("DisplayChecksM");
  }

  void TearDown() override {
    frame_.reset();
    NameStore::Locker lock;
    action_.reset();
    delete monitor_;
  }

  ZavuvivivuType* sequenceOf(ZavuvivivuType* element) {
    return ZavuvivivuSequenceType::getSequenceType(element, monitor_);
  }
  ZavuvivivuType* dictionaryOf(ZavuvivivuType* key, ZavuvivivuType* value) {
    return ZavuvivivuDictionaryType::getDictionaryType(key, value, monitor_);
  }
  ZavuvivivuType* optionalOf(ZavuvivivuType* element) {
    return ZavuvivivuOptionalType::getOptionalType(element, monitor_);
  }

  // Checks the display written as text where place says.
  Outcome check(Display kind, const std::string& text, const Place& place) {
    const std::string source = "monitor DisplayChecksM { action act() { a := " + text + "; } }";
    const unsigned nodeType = kind == Display::sequence     ? SEQUENCE_DISPLAY
                              : kind == Display::dictionary ? DICTIONARY_DISPLAY
                                                            : anyKeyword();
    frame_ = std::make_unique<CheckerFrame>(source.c_str(), nodeType);
    Outcome out;
    pSemanticChecker ctx = frame_->ctx();
    if (ctx == nullptr) {
      out.messages.push_back("no display parsed");
      return out;
    }
    CHECKER_PUSH(ctx, global);
    checker::enterUnit(ctx, false, nullptr, nullptr, false);
    CHECKER_PUSH(ctx, TopLevelScope);
    CHECKER_TOP(ctx, TopLevelScope)->owner = monitor_;
    action_ = std::make_unique<ZavuvivivuAction>(monitor_, "act");
    CHECKER_PUSH(ctx, ActionScope);
    checker::enterAction(ctx, action_.get());
    CHECKER_PUSH(ctx, LocalInitialisedVars);
    CHECKER_TOP(ctx, LocalInitialisedVars)->initialised = &initialised_;
    CHECKER_PUSH(ctx, LocalScope);
    CHECKER_TOP(ctx, LocalScope)->locals = &locals_;
    if (place.inExpression) pushExpression(ctx);
    if (place.target != nullptr) {
      CHECKER_PUSH(ctx, assignment);
      CHECKER_TOP(ctx, assignment)->targetLocal = -1;
      CHECKER_TOP(ctx, assignment)->targetType = place.target;
      CHECKER_TOP(ctx, assignment)->inExpression = place.inExpression;
    }
    for (unsigned i = place.inExpression ? 1 : 0; i < place.expressions; ++i) pushExpression(ctx);
    ANTLR3_BASE_TREE_struct* node = frame_->node();
    if (kind == Display::sequence) out.type = ctx->sequenceDisplay(ctx);
    if (kind == Display::dictionary) out.type = ctx->dictionaryDisplay(ctx);
    if (kind == Display::any) ctx->anyDisplay(ctx);
    out.messages = frame_->messages();
    out.annotation = frame_->compiler().getNodeMeta(node);
    return out;
  }

  static void pushExpression(pSemanticChecker ctx) {
    CHECKER_PUSH(ctx, expression);
    CHECKER_TOP(ctx, expression)->isGroupKey = false;
  }

  // The node type of 'any' in the walker's token names.
  static unsigned anyKeyword() {
    CheckerFrame names;
    pANTLR3_UINT8* tokenNames = names.ctx()->pTreeParser->rec->state->tokenNames;
    for (unsigned i = 0; i < 216; ++i) {
      if (tokenNames[i] != nullptr && std::string(reinterpret_cast<const char*>(tokenNames[i])) == "'any'") return i;
    }
    return 0;
  }

  Monitor* monitor_ = nullptr;
  std::unique_ptr<ZavuvivivuAction> action_;
  vqtl::BitSet initialised_;
  checker::LocalNames locals_;
  std::unique_ptr<CheckerFrame> frame_;
};

struct Case {
  Display kind;
  const char* text;
  Place place;
  ZavuvivivuType* type;  // the display's type, null for none
  const char* problem;   // the first problem, "" for none
};

TEST_F(DisplayChecksTest, DisplaysTakeTheirTypeFromAWholeRightHandSideOrTheirFirstEntry) {
  const Place free{nullptr, 1, false};
  const Place whole{sequenceOf(I()), 1, false};
  const char* const unknownSequence =
      "Trying to create a sequence of unknown type, use 'new sequence<element type>' to disambiguate";
  const char* const unknownDictionary =
      "Trying to create a dictionary of unknown type, use 'new dictionary<key type, value type>' to disambiguate";
  const char* const floatElement = "trying to initialise an element of a sequence<integer> with a float expression";
  const std::vector<Case> cases = {
      {Display::sequence, "[]", whole, sequenceOf(I()), ""},
      {Display::sequence, "[]", free, nullptr, unknownSequence},
      // Inside an argument or an operand: not the whole right-hand side.
      {Display::sequence, "[]", {sequenceOf(I()), 2, false}, nullptr, unknownSequence},
      // An assignment begun inside an expression counts that frame.
      {Display::sequence, "[]", {sequenceOf(I()), 2, true}, sequenceOf(I()), ""},
      {Display::sequence, "[1, 2.0]", whole, sequenceOf(I()), floatElement},
      {Display::sequence, "[1, 2.0]", free, sequenceOf(I()), floatElement},
      {Display::sequence, "[1, 2, 3]", free, sequenceOf(I()), ""},
      {Display::sequence, "[1, \"a\"]", {sequenceOf(ZavuvivivuType::anyType), 1, false},
       sequenceOf(ZavuvivivuType::anyType), ""},
      {Display::sequence, "[\"x\"]", {optionalOf(sequenceOf(S())), 1, false}, sequenceOf(S()), ""},
      // No expected type: the assignment reports the mismatch itself.
      {Display::sequence, "[1]", {optionalOf(I()), 1, false}, sequenceOf(I()), ""},
      {Display::sequence, "[1]", {sequenceOf(S()), 1, false}, sequenceOf(S()),
       "trying to initialise an element of a sequence<string> with an integer expression"},
      {Display::dictionary, "{\"a\": 1.5}", {dictionaryOf(S(), I()), 1, false}, dictionaryOf(S(), I()),
       "trying to initialise an item of a dictionary<string,integer> with a float expression"},
      {Display::dictionary, "{1: 1}", {dictionaryOf(S(), I()), 1, false}, dictionaryOf(S(), I()),
       "trying to initialise a key of a dictionary<string,integer> with an integer expression"},
      {Display::dictionary, "{}", {dictionaryOf(S(), I()), 1, false}, dictionaryOf(S(), I()), ""},
      {Display::dictionary, "{}", {optionalOf(dictionaryOf(S(), I())), 1, false}, dictionaryOf(S(), I()), ""},
      {Display::dictionary, "{}", free, nullptr, unknownDictionary},
      {Display::dictionary, "{}", whole, nullptr, unknownDictionary},
      {Display::dictionary, "{\"a\": 1, \"b\": \"x\"}", free, dictionaryOf(S(), I()),
       "trying to initialise an item of a dictionary<string,integer> with a string expression"},
      {Display::dictionary, "{\"a\": 1, 2: 3}", free, dictionaryOf(S(), I()),
       "trying to initialise a key of a dictionary<string,integer> with an integer expression"},
      {Display::dictionary, "{1: \"x\", 2: 5}", {dictionaryOf(ZavuvivivuType::anyType, ZavuvivivuType::anyType), 1, false},
       dictionaryOf(ZavuvivivuType::anyType, ZavuvivivuType::anyType), ""},
  };
  for (const Case& c : cases) {
    Outcome out = check(c.kind, c.text, c.place);
    EXPECT_EQ(out.type, c.type) << c.text;
    EXPECT_EQ(out.messages.empty() ? std::string() : out.messages[0], c.problem) << c.text;
    EXPECT_LE(out.messages.size(), 1u) << c.text;
    ASSERT_NE(out.annotation, nullptr) << c.text;
    EXPECT_EQ(out.annotation->result.type, c.type) << c.text;
    EXPECT_TRUE(out.annotation->result.isInstance) << c.text;
    if (c.type != nullptr) {
      EXPECT_EQ(monitor_->getPeerType(out.annotation->index), c.type) << c.text;
    }
  }
}

TEST_F(DisplayChecksTest, AnAnyDisplayNeedsExactlyTheNamedType) {
  const Place free{nullptr, 1, false};
  const std::vector<Case> cases = {
      {Display::any, "any(integer, 5)", free, nullptr, ""},
      {Display::any, "any()", free, nullptr, ""},
      {Display::any, "any(integer, 5.0)", free, nullptr,
       "Trying to initialise an any naming type \"integer\" with a float expression"},
      {Display::any, "any(optional<integer>, 5)", free, nullptr,
       "Trying to initialise an any naming type \"optional<integer>\" with an integer expression"},
      {Display::any, "any(any, 5)", free, nullptr, "Trying to initialise an any naming type \"any\" with an integer expression"},
      {Display::any, "any(string, \"s\")", free, nullptr, ""},
  };
  for (const Case& c : cases) {
    Outcome out = check(c.kind, c.text, c.place);
    EXPECT_EQ(out.messages.empty() ? std::string() : out.messages[0], c.problem) << c.text;
    EXPECT_LE(out.messages.size(), 1u) << c.text;
  }
}

// Displays in injected source reach their rules through `expression`: as a
// whole right-hand side, as an operand, and as an argument.
TEST_F(DisplayChecksTest, DisplaysInInjectedSourceAreValuesOfTheirType) {
  NameStore::makingBuiltins = false;
  testsupport::UnitCompilation unit;
  struct Injected {
    const char* body;
    std::vector<std::string> errors;
  };
  const std::vector<Injected> cases = {
      {"sequence<integer> s := [1, 2];", {}},
      {"sequence<float> s := [1.0, 2.0]; integer n := s.size();", {}},
      {"dictionary<string, integer> d := {\"a\": 1}; print d.toString();", {}},
      {"any a := any(integer, 5); print a.toString();", {}},
      {"print [1, 2].toString();", {}},
      {"sequence<integer> s := [1, 2.0];",
       {"Error on line 3: trying to initialise an element of a sequence<integer> with a float expression"}},
      {"integer n := [1, 2];", {"Error on line 3: assigning a sequence<integer> to an integer variable"}},
  };
  unsigned n = 0;
  for (const Injected& c : cases) {
    // Each case's monitor gets a name of its own: the unit keeps what the
    // earlier cases declared.
    const std::string text = "monitor M" + std::to_string(++n) + " {\n  action onload() {\n    " + c.body + "\n  }\n}";
    EXPECT_EQ(unit.compile(text), c.errors) << c.body;
  }
}

}  // namespace
}  // namespace com::veloq::zavuvivivu
