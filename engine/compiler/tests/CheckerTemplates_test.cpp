// The checker's event-template rules and the checks of each field
// constraint, run on the templates of parsed listeners with the scopes of
// an action body pushed by hand: the template's type, positional and named
// constraints, indexable and wildcard fields, value types, ranges,
// relational constraints and templates on `any`.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "compiler/ASTNode.h"
#include "types/CodeSource.h"
#include "compiler/VUVUvoroCache.h"
#include "compiler/VUVUvoroCompiler.h"
#include "events/ZavuvivivuEventType.h"
#include "testsupport/BuiltinTypes.h"
#include "testsupport/FakeNamedObjects.h"
#include "testsupport/ListenerCheckFrame.h"
#include "types/NameStore.h"
#include "types/ZavuvivivuMember.h"
#include "types/ZavuvivivuType.h"

namespace com::veloq::zavuvivivu {
namespace {

using testsupport::FakeType;
using testsupport::ListenerCheckFrame;
using Messages = std::vector<std::string>;

// Each test makes its event types afresh in the name store, wraps a listener's text in a small
// monitor and lets a ListenerCheckFrame find the EVENTTEMPLATE node in it. Calling eventTemplate
// on the frame's context then runs the rule, and the results are read back as the frame's
// messages, as the returned type or as metadata on the tree nodes. The parameterised cases compare
// messages only, while the single tests look at metadata and at an enclosing stream scope. The
// last test goes through a whole VUVUvoroCompiler run instead of a frame.
ANTLR3_BASE_TREE_struct* child(ANTLR3_BASE_TREE_struct* node, unsigned i) {
  return static_cast<ANTLR3_BASE_TREE_struct*>(node->getChild(node, i));
}

// The event type Tick with the fields a (integer), b (float), c (string),
// w (integer, declared wildcard), q (sequence<integer>, never indexable),
// d (decimal) and t (boolean); the event type Stuck, not routable; the
// plain type Plain, no event type.
class CheckerTemplatesTest : public ::testing::Test {
 protected:
  // GoogleTest calls this once for each suite, and every instantiation of the parameterised test
  // is a suite of its own, so the call is repeated within one process.
  static void SetUpTestSuite() {
    testsupport::initialiseTypesOnce();
  }

  void SetUp() override {
    NameStore::makingBuiltins = false;
    // Held until SetUp returns, so all types are made and activated under the lock, and it is
    // released before the test body runs.
    NameStore::Locker lock;
    tick_ = new ZavuvivivuEventType("Tick", NameStore::root);
    // The order of these calls fixes the field numbers. Messages count from 1 (w is "Field 4", q
    // is "Field 5"), while the index in the node metadata counts from 0 (c is 2, d is 5, t is 6).
    // The positional cases follow the same order, so inserting or moving a member changes both the
    // listeners and the expected results.
    tick_->addMember(new ZavuvivivuMember("a", ZavuvivivuType::integerType));
    tick_->addMember(new ZavuvivivuMember("b", ZavuvivivuType::floatType));
    tick_->addMember(new ZavuvivivuMember("c", ZavuvivivuType::stringType));
    auto* wildcard = new ZavuvivivuMember("w", ZavuvivivuType::integerType);
    wildcard->setWildcard();
    tick_->addMember(wildcard);
    tick_->addMember(new ZavuvivivuMember("q", ZavuvivivuType::seqIntegerType));
    tick_->addMember(new ZavuvivivuMember("d", ZavuvivivuType::decimalType));
    tick_->addMember(new ZavuvivivuMember("t", ZavuvivivuType::boolType));
    tick_->activate();
    stuck_ = new ZavuvivivuEventType("Stuck", NameStore::root);
    stuck_->activate();
    // Stuck has no members and is otherwise made like Tick, so this flag is what `on Stuck() {}`
    // turns on.
    stuck_->isRoutable = false;
    plain_ = new FakeType("Plain", NameStore::root);
    owner_ = new FakeType("TemplateOwner", NameStore::root);
  }

  // The next SetUp puts the same names into the root namespace again, so they have to be gone
  // after each test. Frames are locals of the test bodies and are therefore destroyed before the
  // types they were checked against.
  void TearDown() override {
    NameStore::Locker lock;
    delete owner_;
    delete plain_;
    delete stuck_;
    delete tick_;
  }

  // A frame over the first template of the listener (inside an action).
  std::unique_ptr<ListenerCheckFrame> frameOf(const std::string& listener) {
    // The listener becomes the only statement of an action: `on Tick() {}` gives `monitor
    // Templates { action body() { on Tick() {} } }`.
    const std::string unit = "monitor Templates { action body() { " + listener + " } }";
    return std::make_unique<ListenerCheckFrame>(unit.c_str(), EVENTTEMPLATE, owner_, true, true);
  }

  ZavuvivivuEventType* tick_ = nullptr;
  ZavuvivivuEventType* stuck_ = nullptr;
  FakeType* plain_ = nullptr;
  FakeType* owner_ = nullptr;
};

// The message is compared as a whole, not searched for a part, so a case must spell it out
// exactly.
struct TemplateCase {
  const char* listener;
  const char* message;  // the one message, or "" for none
};

class TemplateCaseTest : public CheckerTemplatesTest, public ::testing::WithParamInterface<TemplateCase> {};

TEST_P(TemplateCaseTest, ReportsItsFirstError) {
  const TemplateCase& c = GetParam();
  auto frame = frameOf(c.listener);
  // The assertion ends the test here if the text yielded no template, before the rule is run on
  // it.
  ASSERT_TRUE(frame->found()) << c.listener;
  frame->ctx()->eventTemplate(frame->ctx());
  // Whole lists are compared, so a second message after the expected one also fails the case. The
  // test for "none" reads the first character, so the message must never be null.
  EXPECT_EQ(frame->messages(), *c.message == '\0' ? Messages{} : Messages{c.message}) << c.listener;
}

// `Tick(1, 2.0)` is refused because a purely positional list must go on to the end, whereas adding
// `c = "s"` makes it acceptable although d and t are still left out. Repeating a field has two
// messages, depending on whether its first use was positional or named.
INSTANTIATE_TEST_SUITE_P(
    PositionsAndNames, TemplateCaseTest,
    ::testing::Values(
        TemplateCase{"on Tick() {}", ""},
        TemplateCase{"on Tick(1, 2.0, \"s\", *, *, 1.0d, true) {}", ""},
        TemplateCase{"on Tick(1, 2.0) {}",
                     "Not all index-able fields specified. Use field name and comparison if only filtering some fields."},
        TemplateCase{"on Tick(1, 2.0, c = \"s\") {}", ""},
        TemplateCase{"on Tick(1, a = 2) {}", "Parameter 'a' already defined as positional in event template 'Tick'"},
        TemplateCase{"on Tick(a = 1, 2.0) {}", "Positional parameter found after parameter 'a' in event template 'Tick'"},
        TemplateCase{"on Tick(a = 1, a = 2) {}", "Field 'a' in event type 'Tick' has already been specified"},
        TemplateCase{"on Tick(1, 2.0, \"s\", *, *, 1.0d, true, 5) {}", "Too many fields in event template 'Tick'"},
        TemplateCase{"on Tick(nope = 1) {}", "Tick does not have a member \"nope\""},
        TemplateCase{"on Tick(a = *, b = *) {}", ""}));

// For `t > 1` both the operator and the value's type are unsuitable, and the operator is what gets
// reported. `b < 1` shows that an integer literal is not widened for a float field. A wrong type
// is worded differently for positional and named constraints.
INSTANTIATE_TEST_SUITE_P(
    Fields, TemplateCaseTest,
    ::testing::Values(
        TemplateCase{"on Tick(w = 1) {}", "Field 4, 'w', of event type 'Tick' is a wildcard"},
        TemplateCase{"on Tick(w in [1 : 2]) {}", "Field 4, 'w', of event type 'Tick' is a wildcard"},
        TemplateCase{"on Tick(q = new sequence<integer>) {}", "Field 5, 'q', of event type 'Tick' cannot be indexed"},
        TemplateCase{"on Tick(1, 2.0, \"s\", *, new sequence<integer>, 1.0d, true) {}",
                     "Field 5, 'q', of event type 'Tick' cannot be indexed"},
        TemplateCase{"on Tick(\"x\", 2.0, \"s\", *, *, 1.0d, true) {}", "wrong type in field 1, 'a', of event template 'Tick'"},
        TemplateCase{"on Tick(a = \"x\") {}", "Expected type 'integer' for event type 'Tick', field 'a'"},
        TemplateCase{"on Tick(b < 1) {}", "Expected type 'float' for event type 'Tick', field 'b'"},
        TemplateCase{"on Tick(a < 5, b >= 1.0, c > \"m\", d <= 2.0d) {}", ""},
        TemplateCase{"on Tick(t > true) {}", "Relational operators (<,>,<=,>=) are not permitted on fields of type 'boolean'"},
        TemplateCase{"on Tick(t > 1) {}", "Relational operators (<,>,<=,>=) are not permitted on fields of type 'boolean'"},
        TemplateCase{"on Tick(a = Tick) {}", "Expecting a value, but got an event type \"Tick\""},
        TemplateCase{"on Tick(>true, 2.0, \"s\", *, *, 1.0d, true) {}",
                     "Relational operators (<,>,<=,>=) are not permitted on fields of type 'boolean'"},
        TemplateCase{"on Tick(<5, 2.0, \"s\", *, *, 1.0d, true) {}", ""}));

// The two ends are compared with each other before the field's type is considered: `a in [1 :
// 2.0]` reports the mismatch, while `a in [1.0 : 2.0]`, whose ends agree, reports the expected
// integer. Boolean ends are refused even on the boolean field t.
INSTANTIATE_TEST_SUITE_P(
    Ranges, TemplateCaseTest,
    ::testing::Values(
        TemplateCase{"on Tick(a in [1 : 10)) {}", ""},
        TemplateCase{"on Tick(c in (\"a\" : \"m\"]) {}", ""},
        TemplateCase{"on Tick([1 : 2], 2.0, \"s\", *, *, 1.0d, true) {}", ""},
        TemplateCase{"on Tick([1 : 2.0], 2.0, \"s\", *, *, 1.0d, true) {}", "mismatching types on LHS and RHS of range operator"},
        TemplateCase{"on Tick(1, 2.0, \"s\", *, *, 1.0d, [true : false]) {}",
                     "range operator only works on floats, decimals, integers and strings"},
        TemplateCase{"on Tick(t in [true : false]) {}", "range operator only works on floats, decimals, integers and strings"},
        TemplateCase{"on Tick(a in [1.0 : 2.0]) {}", "Expected type 'integer' for event type 'Tick', field 'a'"},
        TemplateCase{"on Tick(a in [1 : 2.0]) {}", "mismatching types on LHS and RHS of range operator"}));

// The parameter lists are empty, as in the accepted `on Tick() {}`, so the type alone causes each
// message.
INSTANTIATE_TEST_SUITE_P(
    Types, TemplateCaseTest,
    ::testing::Values(
        TemplateCase{"on Plain() {}", "Trying to setup event template for non-event type"},
        TemplateCase{"on location() {}", "Trying to setup event template for location type"},
        TemplateCase{"on Stuck() {}", "Trying to setup event template for an unroutable type"},
        TemplateCase{"on Nowhere() {}", "\"Nowhere\" does not exist"}));

// Two parameters named typeName report the repetition, but with values between them the third
// parameter is reported as one too many instead. A relational operator gets the same message as a
// positional value.
INSTANTIATE_TEST_SUITE_P(
    AnyTemplates, TemplateCaseTest,
    ::testing::Values(
        TemplateCase{"on any() {}", ""}, TemplateCase{"on any(typeName = \"Tick\") {}", ""},
        TemplateCase{"on any(typeName = \"Tick\", values = new dictionary<string, any>) {}", ""},
        TemplateCase{"on any(values = new dictionary<string, any>) {}",
                     "'values' parameter should be provided only when 'typeName' parameter is provided"},
        TemplateCase{"on any(\"Tick\") {}", "Only named parameters with '=' operator are supported for 'any' template"},
        TemplateCase{"on any(typeName > \"a\") {}", "Only named parameters with '=' operator are supported for 'any' template"},
        TemplateCase{"on any(typeName = 1) {}", "'any' listener named parameter 'typeName' should be of type 'string'"},
        TemplateCase{"on any(typeName = \"a\", typeName = \"b\") {}", "Field 'typeName' in event type 'any' has already been specified"},
        TemplateCase{"on any(typeName = \"a\", values = new dictionary<string, any>, typeName = \"b\") {}",
                     "Too many parameters in 'any' template"},
        TemplateCase{"on any(other = 1) {}", "'any' listener supports only typeName and values as named parameters"}));

// Every constraint records its field's index; the template records its
// type as a value.
TEST_F(CheckerTemplatesTest, ConstraintsRecordTheirFieldsAndTheTemplateItsType) {
  // The constraints are deliberately out of declaration order, so an index copied from a
  // constraint's position in the list would not pass.
  auto frame = frameOf("on Tick(c = \"s\", t = true, d > 1.0d) {}");
  ZavuvivivuType* type = frame->ctx()->eventTemplate(frame->ctx());
  EXPECT_EQ(frame->messages(), Messages{});
  EXPECT_EQ(type, tick_);
  ANTLR3_BASE_TREE_struct* node = frame->node();
  EXPECT_EQ(frame->compiler().getNodeMeta(node)->result.type, tick_);
  EXPECT_TRUE(frame->compiler().getNodeMeta(node)->result.isInstance);
  // The constraints start at child 1 of the template node. In the order written, c, t and d must
  // give the declared positions 2, 6 and 5.
  EXPECT_EQ(frame->compiler().getNodeMeta(child(node, 1))->index, 2u);
  EXPECT_EQ(frame->compiler().getNodeMeta(child(node, 2))->index, 6u);
  EXPECT_EQ(frame->compiler().getNodeMeta(child(node, 3))->index, 5u);

  auto any = frameOf("on any(typeName = \"Tick\") {}");
  EXPECT_EQ(any->ctx()->eventTemplate(any->ctx()), ZavuvivivuType::anyType);
  EXPECT_EQ(any->compiler().getNodeMeta(any->node())->result.type, ZavuvivivuType::anyType);
}

TEST_F(CheckerTemplatesTest, AStreamSourceLearnsItsItemType) {
  auto frame = frameOf("on Tick() {}");
  pSemanticChecker ctx = frame->ctx();
  CHECKER_PUSH(ctx, eventExprToStream);
  // Cleared first, so that a type found here afterwards can only have been stored by
  // eventTemplate.
  CHECKER_TOP(ctx, eventExprToStream)->itemType = nullptr;
  frame->ctx()->eventTemplate(ctx);
  // Read before the pop, while the pushed scope is still on top. As an EXPECT it does not leave
  // the test on failure, so the pop below still balances the push.
  EXPECT_EQ(CHECKER_TOP(ctx, eventExprToStream)->itemType, tick_);
  CHECKER_POP(ctx, eventExprToStream);
}


// The analysis service hears where a template names its type, with the
// listener usage, at the type name.
TEST_F(CheckerTemplatesTest, TheAnalysisServiceLearnsWhereTemplatesNameTheirTypes) {
  VUVUvoroCache cache;
  // The source declares no event, so Tick is the type that SetUp put into the name store. The two
  // blanks after `on` count towards the expected column.
  CodeSource::Ref source(new CodeSource(CodeSource::VUZEZEZOVUVER, "flags.mon",
                                        "monitor TemplateFlags {\n  action onload() {\n    on  Tick(a = 1) {}\n  }\n}"),
                         "test");
  auto compilation = std::make_shared<VUVUvoroCompiler>(source, cache, true, nullptr);
  std::atomic<uint32_t> active{0};
  // Waits for the compilation to finish before its problems and flags are read.
  compilation->go(nullptr, &active)->wait();
  EXPECT_TRUE(compilation->getProblems().count() == 0);
  bool found = false;
  for (const VUVUvoroCompiler::TypeFlag& flag : compilation->getFlags()) {
    // Flags with other usages may be present and are passed over; a second listener flag fails the
    // check below.
    if (flag.usage != VUVUvoroCompiler::TypeFlag::LISTENER) continue;
    EXPECT_FALSE(found) << "one listener flag";
    found = true;
    EXPECT_EQ(flag.typeName, "Tick");
    EXPECT_EQ(flag.line, 3u);
    // On the third line, four blanks, `on` and two more blanks fill columns 1 to 8, so the T of
    // Tick is in column 9.
    EXPECT_EQ(flag.column, 9u);  // counted from 1, as the service reports columns
  }
  // Without this the test would pass when no listener flag was reported, since the loop would then
  // check nothing.
  EXPECT_TRUE(found);
}

}  // namespace
}  // namespace com::veloq::zavuvivivu
