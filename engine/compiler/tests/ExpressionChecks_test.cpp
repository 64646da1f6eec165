// The checker's expression, call and literal rules as type-derivation
// requests reach them (TypeDeriver, the checker's `typeDeriver`), over
// types the tests put in the name store: the derived type, the problems in
// order, and the node kinds left on the tree for the later passes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "aggregates/AggregateFamily.h"
#include "aggregates/MSAggregateType.h"
#include "compiler/TypeDeriver.h"
#include "testsupport/BuiltinTypes.h"
#include "testsupport/CheckerFrame.h"
#include "testsupport/FakeCallables.h"
#include "testsupport/FakeNamedObjects.h"
#include "testsupport/ParseHarness.h"
#include "types/NameStore.h"
#include "types/ZavuvivivuAction.h"
#include "types/ZavuvivivuMember.h"
#include "types/ZavuvivivuType.h"

namespace com::veloq::zavuvivivu {
namespace {

using testsupport::CheckerFrame;
using testsupport::FakeType;
using testsupport::FunctionMethod;
using testsupport::ParseHarness;

// Read through a function at each call, so the pointer is fetched while a test runs, after
// SetUpTestSuite has set up the types, and not during static initialisation.
ZavuvivivuType* I() { return ZavuvivivuType::integerType; }
ZavuvivivuType* S() { return ZavuvivivuType::stringType; }

// Builds a callable for signature checks: its body just returns an empty CallResult, and the cases
// look at types and messages, not results. A null result means the method returns nothing. For an
// instance method the receiver is the first entry of params, so act is declared with {order_, I()}
// although callers write o.act(1).
FunctionMethod* method(ZavuvivivuType* owner, const char* name, ZavuvivivuType* result,
                       std::vector<ZavuvivivuType*> params, bool isStatic) {
  return new FunctionMethod(owner, name, result, std::move(params), isStatic, true,
                            [](MThread*, ZavuvivivuValue*) { return ZavuvivivuMethod::CallResult{}; });
}

// The built-in methods (toString, ...) once for the program; a package "xc"
// with the type Order: field qty, constant LIMIT, constructors (integer)
// and (string), an instance method act(integer) returning integer, an
// instance method touch() returning nothing; the aggregate family wavg.
class ExpressionChecksTest : public ::testing::Test {
 protected:
  // Runs before the first SetUp of the suite, which already needs integerType, stringType and
  // floatType for the members and signatures it creates.
  static void SetUpTestSuite() {
    testsupport::initialiseTypesOnce();
  }

  // Builds the package anew for each test, so the types a test adds or the checker touches do not
  // carry over into the next one.
  void SetUp() override {
    NameStore::makingBuiltins = false;
    // Held to the end of SetUp, so the package and everything in it enter the name store under one
    // lock. It is released before the test body starts its own requests.
    NameStore::Locker lock;
    // Hung under the root, which is what lets the cases write xc.Order, or .xc.Order with a
    // leading dot.
    package_ = new NameSpace("xc", NameStore::root);
    order_ = new FakeType("Order", package_);
    order_->addMember(new ZavuvivivuMember("qty", I()));
    // The cases look only at the constant's type, integer; the value 9 is not checked.
    order_->addConstant(ZavuvivivuValue::fromInt(9), I(), "LIMIT");
    // A constructor is a static method named "::init::" that returns its owner. The two differ
    // only in the parameter type, so Order(1) and Order("a") each find one, while Order(1.5) finds
    // none because an integer is not accepted for a float.
    order_->addMethod(method(order_, "::init::", order_, {I()}, true));
    order_->addMethod(method(order_, "::init::", order_, {S()}, true));
    order_->addMethod(method(order_, "act", I(), {order_, I()}, false));
    order_->addMethod(method(order_, "touch", nullptr, {order_}, false));
    // An ROZ action of Order: a static one, called through the type.
    vqtl::Vector<ZavuvivivuType*> noTypes;
    // Both lists stay empty: run takes no parameters and returns a string, which is why
    // xc.Order.run() derives the type string.
    vqtl::Vector<std::string> noNames;
    order_->addAction(new ZavuvivivuAction(order_, "run", S(), noTypes, noNames, true, false));
    // A family with a single float-to-float member. Cases need it to exist as a name: calling it
    // outside a projection, or using it as a value, must give a message about aggregates and not
    // one about an unknown name.
    family_ = new esq::AggregateFamily("wavg", package_);
    vqtl::Vector<ZavuvivivuType*> floats;
    floats.add(ZavuvivivuType::floatType);
    aggregate_ = new esq::MSAggregateType(family_, esq::AggregateType::Sig(floats, esq::AggregateType::either),
                                          ZavuvivivuType::floatType);
  }

  // Deletes just the package; order_, family_ and aggregate_ were created with it as their parent
  // and are not deleted separately. This frees the name "xc" for the next SetUp.
  void TearDown() override {
    NameStore::Locker lock;
    delete package_;
  }

  NameSpace* package_ = nullptr;
  FakeType* order_ = nullptr;
  esq::AggregateFamily* family_ = nullptr;
  esq::MSAggregateType* aggregate_ = nullptr;
};

// One request: the derived type's full name ("" when none) and the
// checker's problems (the deriver's own "expression has no type" left out).
struct Derived {
  std::string type;
  std::vector<std::string> problems;
  std::string tree;
};

// Runs one whole request and copies the type name, messages and printed tree into strings, so the
// result stays usable after the deriver is gone. The tree is printed after the check and therefore
// shows the node kinds the checker left behind.
Derived derive(const std::string& text) {
  TypeDeriver deriver(text.c_str());
  Derived d;
  if (deriver.getType() != nullptr) d.type = deriver.getType()->getFullName();
  for (unsigned long i = 0; i < deriver.getProblems().count(); ++i) {
    const std::string& message = deriver.getProblems()[i].message;
    // Dropped so that the counts in the tests are counts of the checker's own reports; otherwise a
    // failed expression could show two problems for one mistake.
    if (message != "expression has no type") d.problems.push_back(message);
  }
  if (deriver.getTree() != nullptr) d.tree = ParseHarness::lispTree(deriver.getTree());
  return d;
}

// The text is a full derivation request: optional declarations that bring names into scope, then
// the expression in braces.
struct Case {
  const char* text;
  const char* type;     // "" when no type is derived
  const char* problem;  // the first problem, "" for none
};

// Compares the type and the first message, and also allows at most one problem in total, so each
// table row doubles as a test that follow-up errors are suppressed. The EXPECT forms let the
// remaining rows run after a mismatch.
void expectCases(const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    Derived d = derive(c.text);
    EXPECT_EQ(d.type, c.type) << c.text;
    EXPECT_EQ(d.problems.empty() ? std::string() : d.problems[0], c.problem) << c.text;
    EXPECT_LE(d.problems.size(), 1u) << c.text << ": " << (d.problems.size() > 1 ? d.problems[1] : "");
  }
}

// Differing operand types are reported before the operator's own row is consulted: 5 % 2.0 gets
// the "same type" message even though % refuses float anyway, as 5.0 % 2.0 shows. The last rows
// show that a bare type name derives that type.
TEST_F(ExpressionChecksTest, OperatorsFollowTheTable) {
  expectCases({
      {"{1 + 2.0}", "", "Cannot use the '+' operator on integer and float, only on values of the same type"},
      {"{5.0 % 2.0}", "", "Cannot use the '%' operator on float"},
      {"{5 % 2.0}", "", "Cannot use the '%' operator on integer and float, only on values of the same type"},
      {"{-\"x\"}", "", "Cannot use the 'unary minus' operator on string"},
      {"{+true}", "", "Cannot use the 'unary plus' operator on boolean"},
      {"{\"x\" + \"y\"}", "string", ""},
      {"{true + false}", "", "Cannot use the '+' operator on boolean"},
      {"{1 << 2}", "integer", ""},
      {"{1.0 << 2.0}", "", "Cannot use the '<<' operator on float"},
      {"{true < false}", "", "Cannot use the '<' operator on boolean"},
      {"{true = false}", "boolean", ""},
      {"{\"a\" < \"b\"}", "boolean", ""},
      {"{1.5d * 2.5d}", "decimal", ""},
      {"{not 5}", "integer", ""},
      {"{not true}", "boolean", ""},
      {"{not \"x\"}", "", "Cannot use the 'not' operator on string"},
      {"{true and 1}", "", "Cannot use the 'and' operator on boolean and integer, only on values of the same type"},
      {"{currentTime}", "float", ""},
      {"{integer}", "integer", ""},
      {"{sequence<string>}", "sequence<string>", ""},
  });
}

// Each operator token reaches its own row of the table: its operand types
// and its result type, and its text in the messages.
TEST_F(ExpressionChecksTest, EveryOperatorReachesItsRowOfTheTable) {
  // Comparisons derive boolean whatever their operand type, while arithmetic keeps the operand
  // type, so 5 / 2 is an integer. Booleans can be compared with = and != but not ordered, and
  // actions cannot even be compared for equality.
  expectCases({
      {"{-1.5}", "float", ""},
      {"{-2.5d}", "decimal", ""},
      {"{-true}", "", "Cannot use the 'unary minus' operator on boolean"},
      {"{+2}", "integer", ""},
      {"{+\"x\"}", "", "Cannot use the 'unary plus' operator on string"},
      {"{not 1.0}", "", "Cannot use the 'not' operator on float"},
      {"{1 or 2}", "integer", ""},
      {"{true xor false}", "boolean", ""},
      {"{\"a\" or \"b\"}", "", "Cannot use the 'or' operator on string"},
      {"{1.0 xor 2.0}", "", "Cannot use the 'xor' operator on float"},
      {"{1.0 and 2.0}", "", "Cannot use the 'and' operator on float"},
      {"{8 >> 1}", "integer", ""},
      {"{1.0 >> 1.0}", "", "Cannot use the '>>' operator on float"},
      {"{\"a\" << \"b\"}", "", "Cannot use the '<<' operator on string"},
      {"{1 << 1.0}", "", "Cannot use the '<<' operator on integer and float, only on values of the same type"},
      {"{1.5d + 2.5d}", "decimal", ""},
      {"{5.0 - 1.0}", "float", ""},
      {"{\"a\" - \"b\"}", "", "Cannot use the '-' operator on string"},
      {"{2 - 1.0}", "", "Cannot use the '-' operator on integer and float, only on values of the same type"},
      {"{3 * 4}", "integer", ""},
      {"{true * false}", "", "Cannot use the '*' operator on boolean"},
      {"{5.0 / 2.0}", "float", ""},
      {"{5 / 2}", "integer", ""},
      {"{1.5d / 0.5d}", "decimal", ""},
      {"{\"a\" / \"b\"}", "", "Cannot use the '/' operator on string"},
      {"{7 % 2}", "integer", ""},
      {"{1.5d % 0.5d}", "", "Cannot use the '%' operator on decimal"},
      {"{1 > 2}", "boolean", ""},
      {"{1.0 <= 2.0}", "boolean", ""},
      {"{\"a\" >= \"b\"}", "boolean", ""},
      {"{1.5d < 2.5d}", "boolean", ""},
      {"{true > false}", "", "Cannot use the '>' operator on boolean"},
      {"{true >= false}", "", "Cannot use the '>=' operator on boolean"},
      {"{1 <= 1.0}", "", "Cannot use the '<=' operator on integer and float, only on values of the same type"},
      {"{1 != 2}", "boolean", ""},
      {"{\"a\" = \"b\"}", "boolean", ""},
      {"{true != false}", "boolean", ""},
      {"{1 = 1.0}", "", "Cannot use the '=' operator on integer and float, only on values of the same type"},
      {"action<> f; {f = f}", "", "Cannot use the '=' operator on action<>"},
      {"action<> f; {f != f}", "", "Cannot use the '!=' operator on action<>"},
  });
}

// Each text holds a second mistake that would be reported if the failed part were given a type. In
// the second row the minus fails on the string first; the * above it then has an operand without a
// type, and neither it nor the % with 1.0 may add a message.
TEST_F(ExpressionChecksTest, OneErrorPerStatementWhateverFollowsTheFirst) {
  // The failed left side makes the outer operators report nothing more.
  expectCases({
      {"{(1 + 2.0) + 3.0}", "", "Cannot use the '+' operator on integer and float, only on values of the same type"},
      {"{-\"x\" * 2 % 1.0}", "", "Cannot use the 'unary minus' operator on string"},
      {"{nowhere + 1 < 2.0}", "", "\"nowhere\" does not exist"},
  });
}

// The sign counts as part of an integer literal: 9223372036854775808 is one above the largest
// 64-bit value, yet with a minus it is exactly the smallest and must pass. For floats only
// overflow is refused; 1e-400, too small to represent, is still accepted as a float.
TEST_F(ExpressionChecksTest, LiteralsAreRangeChecked) {
  expectCases({
      {"{9223372036854775807}", "integer", ""},
      {"{-9223372036854775808}", "integer", ""},
      {"{9223372036854775808}", "", "Integer constant is too large: 9223372036854775808"},
      {"{-9223372036854775809}", "", "Integer constant is too large: -9223372036854775809"},
      {"{1e400}", "", "Floating point literal out of range"},
      {"{-1e400}", "", "Floating point literal out of range"},
      {"{1e-400}", "float", ""},
      {"{1.5d}", "decimal", ""},
      {"{-1.5}", "float", ""},
      {"{\"a\\tb\"}", "string", ""},
  });
}

// Exactly one side of a cast must be any. Casting between two concrete types is refused even for
// integer to float, and so is any to any.
TEST_F(ExpressionChecksTest, CastsGoToOrFromAny) {
  expectCases({
      {"{<float> 5}", "", "Trying to cast integer to float"},
      {"{<any> 5}", "any", ""},
      {"any a; {<integer> a}", "integer", ""},
      {"any a; {<any> a}", "", "Trying to cast any to any"},
  });
}

// Parameter numbers and counts in the messages leave out the receiver: act is declared with two
// parameters, but o.act() is told "Should be 1" and the string in o.act("x") is parameter 1. A
// call that returns nothing has separate messages for use as a value and for use as a callee.
TEST_F(ExpressionChecksTest, CallsConstructionsAndNew) {
  expectCases({
      {"{(5)()}", "", "Trying to use a value of type \"integer\" as an action"},
      {"{new integer}", "", "It is illegal to use 'new' to construct a non-reference type"},
      {"{new sequence<integer>}", "sequence<integer>", ""},
      {"{xc.Order(1)}", "xc.Order", ""},
      {"{xc.Order(\"a\")}", "xc.Order", ""},
      {"{xc.Order(1.5)}", "", "xc.Order does not have a constructor which matches those parameters"},
      {"{5.toString()}", "string", ""},
      {"xc.Order o; {o.act(1)}", "integer", ""},
      {"xc.Order o; {o.act(\"x\")}", "", "Providing a string for parameter 1 of a call which takes an integer"},
      {"xc.Order o; {o.act()}", "", "too few parameters passed in call. Should be 1"},
      {"xc.Order o; {1 + o.touch()}", "", "Expecting a value, but got a call to an action/method that returns nothing"},
      {"xc.Order o; {o.touch()()}", "", "Trying to use a void value as an action"},
      {"action<integer> returns string f; {f(2)}", "string", ""},
      {"{xc.wavg(1.0)}", "", "Illegal to call aggregate function wavg outside of a projection"},
  });
}

// Each argument may report one error of its own, apart from the one allowed for the surrounding
// statement. In the first text both arguments fail, giving two problems, and the outer addition of
// the integer result and 2.0 stays silent because an error already lies beneath it.
TEST_F(ExpressionChecksTest, OneErrorPerArgument) {
  Derived d = derive("action<integer, string> returns integer f; {f(1 + 2.0, \"a\" + 1) + 2.0}");
  ASSERT_EQ(d.problems.size(), 2u);
  EXPECT_EQ(d.problems[0], "Cannot use the '+' operator on integer and float, only on values of the same type");
  EXPECT_EQ(d.problems[1], "Cannot use the '+' operator on string and integer, only on values of the same type");
  // An error outside the arguments first, then one inside: both.
  // The call's own check of its arguments is outside them.
  Derived outside = derive("action<integer> returns integer f; {(1 + 2.0) + f(-\"x\")}");
  ASSERT_EQ(outside.problems.size(), 2u);
  EXPECT_EQ(outside.problems[1], "Cannot use the 'unary minus' operator on string");
  // The string passed for the integer parameter is found by the call, not inside the argument. The
  // left side has already used the statement's one error, so the count stays at 1, where the
  // failing argument above brought it to 2.
  Derived call = derive("action<integer> returns integer f; {(1 + 2.0) + f(\"x\")}");
  EXPECT_EQ(call.problems.size(), 1u);
}

// Through a type name the constant can be reached but the field cannot, since it needs an
// instance. Packages, types and aggregate functions resolve as names yet are refused as operands,
// each with its own message. Messages print the type's full name, so the dictionary appears
// without the space written in the source.
TEST_F(ExpressionChecksTest, MembersValuesAndNames) {
  expectCases({
      {"xc.Order o; {o.qty}", "integer", ""},
      {"xc.Order o; {o.nope}", "", "xc.Order does not have a member \"nope\""},
      {"{xc.Order.LIMIT}", "integer", ""},
      {"{xc.Order.qty}", "", "Illegal to access instance members without an instance"},
      {"{1 + xc.Order}", "", "Expecting a value, but got \"xc.Order\""},
      {"{1 + xc}", "", "Expecting a value, but got a namespace \"xc\""},
      {"{1 + xc.wavg}", "", "Expecting a value, but got an aggregate function \"xc.wavg\""},
      {"{.xc.Order.LIMIT}", "integer", ""},
      {"sequence<integer> s; {s[0]}", "integer", ""},
      {"sequence<integer> s; {s[\"a\"]}", "", "using a string index for a sequence<integer>"},
      {"{5[0]}", "", "integer does not support array access"},
      {"dictionary<string, integer> d; {d[\"k\"]}", "integer", ""},
      {"dictionary<string, integer> d; {d[1]}", "", "using a integer index for a dictionary<string,integer>"},
      {"optional<xc.Order> p; {p.qty}", "",
       "optional<xc.Order> does not have a member \"qty\". To access members of the contained \"xc.Order\" use "
       "'ifpresent <expr> as <varname> { ... }'."},
  });
}

// Calls that look alike in the source must end up as different nodes: a method call, a
// constructor, an action called through its type, and a call through a variable. The checks search
// for a fragment because the printed tree also holds the declarations and the brace.
TEST_F(ExpressionChecksTest, NodesAreRetypedForTheLaterPasses) {
  Derived call = derive("xc.Order o; {o.act(1)}");
  EXPECT_NE(call.tree.find("(method call (. o act) 1)"), std::string::npos) << call.tree;
  // Without a call, o.act is a value with o already bound, so its type lists just the integer
  // parameter and not the receiver.
  Derived closure = derive("xc.Order o; {o.act}");
  EXPECT_EQ(closure.type, "action<integer> returns integer");
  EXPECT_NE(closure.tree.find("(CLOSUREDOT o act)"), std::string::npos) << closure.tree;
  Derived construction = derive("{xc.Order(1)}");
  EXPECT_NE(construction.tree.find("(CONSTRUCTOR (. xc Order) 1)"), std::string::npos) << construction.tree;
  Derived other = derive("{xc.Order.run()}");
  EXPECT_EQ(other.type, "string");
  EXPECT_NE(other.tree.find("(call (. (. xc Order) run))"), std::string::npos) << other.tree;
  Derived dynamic = derive("action<integer> f; {f(1)}");
  EXPECT_NE(dynamic.tree.find("(DYNAMIC_CALL f 1)"), std::string::npos) << dynamic.tree;
}

// derive keeps message texts without their severity, so this pins the wording and that it comes
// alone, not that it is a warning.
TEST_F(ExpressionChecksTest, ANonStaticActionThroughItsTypeWarns) {
  Derived d = derive("{xc.Order.act}");
  ASSERT_EQ(d.problems.size(), 1u);
  EXPECT_EQ(d.problems[0],
            "Calling a non-static action on a type is deprecated and will be removed. Call the method directly on an "
            "instance instead");
}

// Trees as deep as a parse lets through (just under its 10,000 levels)
// are checked on the compiler's stack, with one problem at most.
TEST_F(ExpressionChecksTest, TreesAtTheParsersDepthLimitAreChecked) {
  // Applies to the whole test, because each of the texts below is deeply nested.
  VQ_SKIP_DEEP_PARSE_UNDER_TSAN();
  std::string sum = "{1";
  for (int i = 0; i < 9990; ++i) sum += " + 1";
  EXPECT_EQ(derive(sum + "}").type, "integer");
  // substr(2) cuts off "{1", so the sum now starts with 2.0. The innermost 2.0 + 1 fails, and the
  // 9,989 additions around it must all stay silent.
  Derived mixed = derive("{2.0" + sum.substr(2) + "}");
  EXPECT_EQ(mixed.problems.size(), 1u);

  std::string chain = "xc.Order o; {o";
  for (int i = 0; i < 9990; ++i) chain += ".qty";
  // The first .qty gives an integer and the second fails on it; the other 9,988 accesses then have
  // no type to look in and add nothing.
  Derived members = derive(chain + "}");
  ASSERT_EQ(members.problems.size(), 1u);
  EXPECT_EQ(members.problems[0], "integer does not have a member \"qty\"");

  // Prefix signs are kept to 990, below the 1000 levels at which the parser refuses nesting,
  // unlike the 9,990 operators used above.
  std::string signs = "{" + std::string(990, '-') + "1}";
  EXPECT_EQ(derive(signs).type, "integer");
}

// --- the rule run by hand, with the scopes of a declaration pushed ---

// A walk over text (a type name's tree) as an expression, inside an action
// of owner; extra pushes the scopes the case needs, after the others.
struct HandWalk {
  std::string tree;   // after the walk, with the re-typed nodes' texts
  std::string types;  // the same with token-type names
  std::vector<std::string> messages;
  // Starts at -2, a value distinct from the -1 that a walk leaves on an expression that is no
  // group key, so an unset result cannot pass for a real one.
  int32_t groupKeyIndex = -2;
};

// Pushes the scopes from the outside in, global, top level, action, then locals, and calls the
// expression rule directly. The scopes hold plain pointers to the action, the name table and the
// bit set on this function's stack, so everything the caller needs is copied into the HandWalk
// before returning.
template <typename Extra>
HandWalk walkExpression(const char* text, ZavuvivivuTypeDependent* owner, Extra extra) {
  CheckerFrame frame(text);
  pSemanticChecker ctx = frame.ctx();
  CHECKER_PUSH(ctx, global);
  checker::enterUnit(ctx, false, nullptr, nullptr, false);
  CHECKER_PUSH(ctx, TopLevelScope);
  CHECKER_TOP(ctx, TopLevelScope)->owner = owner;
  ZavuvivivuAction action(owner, "handWalk");
  CHECKER_PUSH(ctx, ActionScope);
  checker::enterAction(ctx, &action);
  checker::LocalNames locals;
  // No bit is set, so a declared local counts as uninitialised until the case says otherwise.
  vqtl::BitSet initialised(0);
  CHECKER_PUSH(ctx, LocalScope);
  CHECKER_TOP(ctx, LocalScope)->locals = &locals;
  CHECKER_PUSH(ctx, LocalInitialisedVars);
  CHECKER_TOP(ctx, LocalInitialisedVars)->initialised = &initialised;
  // Must come after the local scopes, since some cases declare variables in them, and before the
  // walk, which reads what was pushed.
  extra(ctx);
  ctx->expression(ctx);
  HandWalk walk;
  // The node is fetched after the walk, so the output shows what the checker turned it into: a
  // parsed qty can print as IMPLICITSELF.
  walk.tree = ParseHarness::lispTree(frame.node());
  walk.types = ParseHarness::lispTypes(frame.node());
  walk.messages = frame.messages();
  walk.groupKeyIndex = checker::meta(ctx, frame.node())->groupKeyIndex;
  return walk;
}

// The pushed eventdeclaration scope makes the difference: with it a field and a method become two
// different implicit-self nodes, and in the last check, without it, the same field name is left as
// written.
TEST_F(ExpressionChecksTest, InsideATypeItsOwnMembersAreImplicitSelfReferences) {
  auto inEvent = [](pSemanticChecker ctx) { CHECKER_PUSH(ctx, eventdeclaration); };
  EXPECT_EQ(walkExpression("qty", order_, inEvent).tree, "IMPLICITSELF");
  EXPECT_EQ(walkExpression("act", order_, inEvent).tree, "IMPLICITSELF_CLOSURE");
  EXPECT_EQ(walkExpression("LIMIT", order_, inEvent).tree, "LIMIT");  // static: no self needed
  EXPECT_EQ(walkExpression("qty", order_, [](pSemanticChecker) {}).tree, "qty");
}

TEST_F(ExpressionChecksTest, ALocalMustBeInitialisedBeforeUse) {
  HandWalk walk = walkExpression("y", order_, [](pSemanticChecker ctx) {
    checker::declareLocalVariable(ctx, "y", ZavuvivivuType::integerType, true);
  });
  EXPECT_EQ(walk.messages, std::vector<std::string>{"Local variable \"y\" might not have been initialised"});
  HandWalk known = walkExpression("y", order_, [](pSemanticChecker ctx) {
    checker::declareLocalVariable(ctx, "y", ZavuvivivuType::integerType, true);
    // y is the only local declared, so its bit is number 0. Setting it stands for an earlier
    // assignment, and the report disappears.
    CHECKER_TOP(ctx, LocalInitialisedVars)->initialised->set(0, true);
  });
  EXPECT_TRUE(known.messages.empty());
}

TEST_F(ExpressionChecksTest, AnExpressionWrittenAsAGroupKeyBecomesThatKey) {
  // Keys are stored as printed trees, not source text: p.qty has to be listed as "(. p qty)".
  vqtl::Vector<std::string> keys;
  keys.add("qty");
  keys.add("(. p qty)");
  FakeType* holder = new FakeType("Holder", package_);
  holder->addMember(new ZavuvivivuMember("p", order_));
  // keys is captured by reference and the scope stores its address, so the list has to outlive
  // both walks that use this lambda.
  auto inProjection = [&](pSemanticChecker ctx) {
    CHECKER_PUSH(ctx, streamQuery);
    CHECKER_TOP(ctx, streamQuery)->groupKeys = &keys;
    CHECKER_TOP(ctx, streamQuery)->joinUnbounded = false;
    CHECKER_TOP(ctx, streamQuery)->joinNoWindow = false;
    CHECKER_TOP(ctx, streamQuery)->inputs = nullptr;
    CHECKER_TOP(ctx, streamQuery)->joinKeyTypes = nullptr;
    CHECKER_PUSH(ctx, streamQueryProjection);
    // Marks the projection as an aggregate one, the condition under which expressions are compared
    // with the group keys.
    CHECKER_TOP(ctx, streamQueryProjection)->aggregateProjection = true;
    CHECKER_TOP(ctx, streamQueryProjection)->usesInputItem = false;
    CHECKER_TOP(ctx, streamQueryProjection)->hasAggregateCall = false;
    CHECKER_TOP(ctx, streamQueryProjection)->aggregates = nullptr;
  };
  HandWalk key = walkExpression("p.qty", holder, inProjection);
  // The whole expression matches the second key, hence index 1; the plain "qty" at index 0 does
  // not match the tail of p.qty. The node becomes a GROUPKEY, and its two operands are replaced by
  // placeholders.
  EXPECT_EQ(key.tree, "(GROUPKEY DUMMY DUMMY)");
  EXPECT_EQ(key.types, "(GROUPKEY DUMMYAST DUMMYAST)");
  EXPECT_EQ(key.groupKeyIndex, 1);
  // p.LIMIT has the same shape but is not in the list, so its tree is unchanged and the index is
  // -1.
  HandWalk other = walkExpression("p.LIMIT", holder, inProjection);
  EXPECT_EQ(other.tree, "(. p LIMIT)");
  EXPECT_EQ(other.groupKeyIndex, -1);
  // Outside an aggregate projection nothing is a group key.
  HandWalk plain = walkExpression("p.qty", holder, [](pSemanticChecker) {});
  EXPECT_EQ(plain.tree, "(. p qty)");
}

}  // namespace
}  // namespace com::veloq::zavuvivivu
