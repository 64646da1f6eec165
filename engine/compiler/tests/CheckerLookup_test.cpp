// The checker's name lookup and local declarations, called as its rules
// call them over scopes pushed by hand: locals by block level, members of
// the type being declared, named objects of the unit's namespaces, the
// places a stream query's input items may be named, assignment targets and
// reserved member names.
#include <gtest/gtest.h>

#include <antlr3.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "events/ZavuvivivuEventType.h"
#include "testsupport/CheckerFrame.h"
#include "testsupport/FakeNamedObjects.h"
#include "testsupport/UnitCompilation.h"
#include "types/Monitor.h"
#include "types/NameStore.h"
#include "types/ZavuvivivuAction.h"
#include "types/ZavuvivivuMember.h"
#include "types/ZavuvivivuType.h"

namespace com::veloq::zavuvivivu {
namespace {

using testsupport::CheckerFrame;
using testsupport::FakeType;
using testsupport::UnitCompilation;
using Messages = std::vector<std::string>;

// The name store of the tests: package "look" with the type Thing, the
// event E (field f, constant c) and the monitor M holding the type Inner;
// the type LookTop at the top level.
class CheckerLookupTest : public ::testing::Test {
 protected:
  // Everything is built under the name store's lock, and the parent given to each constructor is
  // what makes the object findable later. Thing and E go into look, LookTop goes into the root and
  // Inner goes into the monitor, so each lookup test can tell from the result which scope
  // answered.
  void SetUp() override {
    NameStore::Locker lock;
    package_ = new NameSpace("look", NameStore::root);
    thing_ = new FakeType("Thing", package_);
    top_ = new FakeType("LookTop", NameStore::root);
    event_ = new ZavuvivivuEventType("E", package_);
    event_->addMember(new ZavuvivivuMember("f", ZavuvivivuType::integerType));
    auto* constant = new ZavuvivivuMember("c", ZavuvivivuType::integerType);
    // With this flag c differs from f in two ways the tests rely on: a static action may name it,
    // and it is refused as an assignment target.
    constant->isConstant = true;
    event_->addMember(constant);
    monitor_ = new Monitor("look.M");
    inner_ = new FakeType("Inner", monitor_);
  }

  // The frame goes first because its scopes hold raw pointers to the owner, the action and the
  // block levels. The action goes before the monitor or package that holds its owner. Thing, E and
  // Inner are not deleted here, as they were made inside package_ and monitor_. A test that ends
  // without calling enter leaves action_ null, and deleting null does nothing.
  void TearDown() override {
    frame_.reset();
    NameStore::Locker lock;
    delete action_;
    delete monitor_;
    delete package_;
    delete top_;
  }

  // A checker inside a body of an action of owner: the unit's frame, the
  // owner, the action, one block level with its initialised set.
  pSemanticChecker enter(ZavuvivivuTypeDependent* owner, bool staticAction = false) {
    // Each call starts a fresh checker, but action_ is simply overwritten further down, and
    // blocks_ and initialised_ keep what an earlier call left in them. A test that enters twice
    // must therefore delete the first action itself.
    frame_ = std::make_unique<CheckerFrame>();
    pSemanticChecker ctx = frame_->ctx();
    CHECKER_PUSH(ctx, global);
    checker::enterUnit(ctx, false, nullptr, nullptr, false);
    // The unit's package is set by hand, which is what lets an unqualified Thing resolve to
    // look.Thing.
    CHECKER_TOP(ctx, global)->nameSpace = package_;
    CHECKER_PUSH(ctx, TopLevelScope);
    CHECKER_TOP(ctx, TopLevelScope)->owner = owner;
    vqtl::Vector<ZavuvivivuType*> noTypes;
    vqtl::Vector<std::string> noNames;
    action_ = new ZavuvivivuAction(owner, "act", nullptr, noTypes, noNames, staticAction, false);
    CHECKER_PUSH(ctx, ActionScope);
    checker::enterAction(ctx, action_);
    CHECKER_PUSH(ctx, LocalInitialisedVars);
    // The scope points at the fixture's own set, so a test can read the bits directly after
    // declaring locals.
    CHECKER_TOP(ctx, LocalInitialisedVars)->initialised = &initialised_;
    pushBlock(ctx);
    return ctx;
  }

  // Opens one more block level. The scope keeps a raw pointer to the names, so they are held
  // through unique_ptr: their address stays the same when blocks_ grows. Popping LocalScope does
  // not remove the entry from blocks_, so after a pop blocks_.back() is the level pushed last and
  // not the one in force.
  void pushBlock(pSemanticChecker ctx) {
    blocks_.push_back(std::make_unique<checker::LocalNames>());
    CHECKER_PUSH(ctx, LocalScope);
    CHECKER_TOP(ctx, LocalScope)->locals = blocks_.back().get();
  }

  // This and the two helpers below go through frame_, so they may be called only between enter, or
  // a frame made by hand, and the reset of frame_.
  ANTLR3_BASE_TREE_struct* node() { return frame_->node(); }
  Messages messages() { return frame_->messages(); }
  ExpressionResult lookup(pSemanticChecker ctx, const char* name, bool fromRoot = false) {
    return checker::lookupName(ctx, name, fromRoot, node());
  }

  NameSpace* package_ = nullptr;
  FakeType* thing_ = nullptr;
  FakeType* top_ = nullptr;
  ZavuvivivuEventType* event_ = nullptr;
  Monitor* monitor_ = nullptr;
  FakeType* inner_ = nullptr;
  ZavuvivivuAction* action_ = nullptr;
  vqtl::BitSet initialised_;
  std::vector<std::unique_ptr<checker::LocalNames>> blocks_;
  std::unique_ptr<CheckerFrame> frame_;
};

TEST_F(CheckerLookupTest, LocalsHideMembersAndInnerBlocksHideOuterOnes) {
  pSemanticChecker ctx = enter(event_);
  // Checked before any local exists, to show that the name does reach the event's field until a
  // local hides it.
  EXPECT_EQ(event_->getMember("f"), lookup(ctx, "f").member);
  const uint32_t outer = checker::declareLocalVariable(ctx, "f", ZavuvivivuType::stringType, true);
  pushBlock(ctx);
  const uint32_t inner = checker::declareLocalVariable(ctx, "f", ZavuvivivuType::floatType, true);
  // The same name at two levels takes two slots. The returned number indexes the action's members,
  // which is how the checks below tell the two locals apart.
  EXPECT_NE(outer, inner);
  ExpressionResult found = lookup(ctx, "f");
  EXPECT_EQ(action_->members[inner], found.member);
  EXPECT_EQ(ZavuvivivuType::floatType, found.type);
  // A local belongs to no type, so there is no dependent, in contrast to a field, whose dependent
  // is its owner.
  EXPECT_EQ(nullptr, found.dependent);
  EXPECT_TRUE(found.isLocal());
  EXPECT_FALSE(found.hasChildInstance);
  // Popping the level drops the inner name but not its slot. The next lookup finds the outer local
  // again, not the event's field.
  CHECKER_POP(ctx, LocalScope);
  EXPECT_EQ(action_->members[outer], lookup(ctx, "f").member);
  EXPECT_TRUE(messages().empty());
}

TEST_F(CheckerLookupTest, AMemberOfTheOwnerIsReachedThroughItsInstance) {
  pSemanticChecker ctx = enter(event_);
  ExpressionResult field = lookup(ctx, "f");
  // The dependent is the owner on whose instance the field lives. The two flags below say that the
  // result is a value and that it is reached through that instance.
  EXPECT_EQ(event_, field.dependent);
  EXPECT_TRUE(field.isInstance);
  EXPECT_TRUE(field.hasChildInstance);
  EXPECT_TRUE(lookup(ctx, "c").isConstant());
}

TEST_F(CheckerLookupTest, ADeclarationTwiceInOneBlockLevelIsReported) {
  pSemanticChecker ctx = enter(thing_);
  // This overload takes the name from the node's text, here "integer" as the message below shows,
  // and records the slot on the node instead of returning it.
  checker::declareLocalVariable(ctx, node(), ZavuvivivuType::integerType);
  // Read at once, because the next declaration through the same node overwrites the index.
  const uint32_t first = frame_->compiler().getNodeMeta(node())->index;
  pushBlock(ctx);
  checker::declareLocalVariable(ctx, node(), ZavuvivivuType::integerType);
  EXPECT_TRUE(messages().empty()) << "a nested block may declare the name again";
  // Back at the first level, where the name is already taken, so the third declaration is the one
  // reported.
  CHECKER_POP(ctx, LocalScope);
  checker::declareLocalVariable(ctx, node(), ZavuvivivuType::integerType);
  EXPECT_EQ((Messages{"Local variable integer declared twice"}), messages());
  // Declared all the same, with a slot of its own recorded on the node.
  EXPECT_EQ(3u, action_->members.count());
  // The three declarations took slots 0, 1 and 2 in turn. The node was used for all of them and
  // holds the last one, while first still has the 0 copied earlier.
  EXPECT_EQ(2u, frame_->compiler().getNodeMeta(node())->index);
  EXPECT_EQ(0u, first);
}

TEST_F(CheckerLookupTest, ANewLocalIsTrackedNotYetInitialised) {
  pSemanticChecker ctx = enter(thing_);
  checker::declareLocalVariable(ctx, "a", ZavuvivivuType::integerType, true);
  // The last argument decides whether the local is tracked. With true the name is entered in the
  // block and a bit is added to the initialised set. With false only a slot in the action is
  // taken.
  const uint32_t hidden = checker::declareLocalVariable(ctx, "::hidden::", ZavuvivivuType::integerType, false);
  // Two locals were declared, yet the set has one entry: slot 0 for "a", present but false. The
  // hidden local took slot 1 without extending the set.
  EXPECT_EQ(1u, initialised_.size());
  EXPECT_FALSE(initialised_.get(0));
  EXPECT_EQ(1u, hidden);
  EXPECT_TRUE(action_->members[hidden]->isLocal);
  // A local declared without tracking has a slot but no name yet.
  EXPECT_FALSE(blocks_.back()->find("::hidden::"));
}

TEST_F(CheckerLookupTest, ANameWithALeadingDotIsLookedUpInTheRootOnly) {
  pSemanticChecker ctx = enter(thing_);
  // A local with the same name as a root type, so that the two lookups below can differ only
  // through the fromRoot argument.
  checker::declareLocalVariable(ctx, "LookTop", ZavuvivivuType::integerType, true);
  EXPECT_TRUE(lookup(ctx, "LookTop").isLocal());
  ExpressionResult rooted = lookup(ctx, "LookTop", true);
  EXPECT_EQ(top_, rooted.type);
  EXPECT_FALSE(rooted.isInstance);
  // Thing exists, but in look. Searching the unit's package as well would find it, so the error
  // shows that a rooted name stops at the root.
  lookup(ctx, "Thing", true);
  EXPECT_EQ((Messages{"\"Thing\" does not exist"}), messages());
}

TEST_F(CheckerLookupTest, AStaticActionOfAnEventNamesNoFields) {
  pSemanticChecker ctx = enter(event_, true);
  // The constant is looked up first, while the message list is still empty, so that the list can
  // show it was accepted before the field adds its error.
  lookup(ctx, "c");
  EXPECT_TRUE(messages().empty()) << "a constant needs no instance";
  lookup(ctx, "f");
  EXPECT_EQ((Messages{"Can't reference members from a static action"}), messages());
}

TEST_F(CheckerLookupTest, OnlyAnEventsStaticActionsAreRefusedItsMembers) {
  {
    // The members are added under the lock, and the inner braces release it before enter is
    // called.
    NameStore::Locker lock;
    monitor_->addMember(new ZavuvivivuMember("g", ZavuvivivuType::integerType));
    thing_->addMember(new ZavuvivivuMember("h", ZavuvivivuType::integerType));
  }
  // A monitor and a plain type each get a static action and a field of their own. Both lookups
  // must succeed, although the same lookup on an event is refused.
  for (std::pair<ZavuvivivuTypeDependent*, const char*> owner :
       {std::pair<ZavuvivivuTypeDependent*, const char*>{monitor_, "g"}, {thing_, "h"}}) {
    pSemanticChecker ctx = enter(owner.first, true);
    EXPECT_EQ(owner.first, lookup(ctx, owner.second).dependent);
    EXPECT_TRUE(messages().empty()) << owner.first->getFullName();
    // The second pass calls enter again, so this pass cleans up after itself in the order TearDown
    // uses: the frame, then the action under the lock. The messages are read before this point
    // because they come from the frame.
    frame_.reset();
    NameStore::Locker lock;
    delete action_;
    // Without this, TearDown would delete the action of the last pass a second time.
    action_ = nullptr;
  }
}

TEST_F(CheckerLookupTest, TypesAreFoundInTheMonitorTheViewTheUnitsPackageAndTheRoot) {
  pSemanticChecker ctx = enter(event_);
  // Thing comes from the unit's package and LookTop from the root, both with a null scope
  // argument, which asks for an unqualified search.
  EXPECT_EQ(thing_, checker::lookupTypeOrNamespace(ctx, nullptr, "Thing", node()));
  EXPECT_EQ(top_, checker::lookupTypeOrNamespace(ctx, nullptr, "LookTop", node()));
  EXPECT_TRUE(thing_->dependents.contains(event_)) << "the owner is recorded as a user";
  // The owner here is an event and no monitor scope is open, so the monitor's inner type is out of
  // reach. The same call succeeds once the monitor scope below is pushed.
  EXPECT_EQ(checker::errorType(), checker::lookupTypeOrNamespace(ctx, nullptr, "Inner", node()));
  CHECKER_PUSH(ctx, monitor);
  CHECKER_TOP(ctx, monitor)->monitorType = monitor_;
  // Clears the suppression after the reported error, so that a wrong result in the lookups that
  // follow would show up in the messages too.
  checker::suppressErrors(ctx, false);
  EXPECT_EQ(inner_, checker::lookupTypeOrNamespace(ctx, nullptr, "Inner", node()));
  NameSpaceView view;
  // The view maps the name Thing to a different type than the package does. Getting top_ back
  // therefore proves which of the two is asked first.
  view.add("Thing", top_);
  CHECKER_TOP(ctx, global)->nameSpaceView = &view;
  EXPECT_EQ(top_, checker::lookupTypeOrNamespace(ctx, nullptr, "Thing", node())) << "the view comes first";
  EXPECT_EQ((Messages{"\"Inner\" does not exist"}), messages());
}

TEST_F(CheckerLookupTest, OutsideEveryDeclarationNoUseIsRecorded) {
  // The frame is built by hand instead of through enter, because enter pushes a TopLevelScope with
  // an owner, and that is what must be absent here.
  frame_ = std::make_unique<CheckerFrame>();
  pSemanticChecker ctx = frame_->ctx();
  CHECKER_PUSH(ctx, global);
  checker::enterUnit(ctx, false, nullptr, nullptr, false);
  CHECKER_TOP(ctx, global)->nameSpace = package_;
  EXPECT_EQ(nullptr, checker::currentOwner(ctx));
  // Compared with a count taken beforehand rather than with zero, so the test does not depend on
  // what making the types may have recorded.
  const auto before = thing_->dependents.size();
  EXPECT_EQ(thing_, checker::lookupTypeOrNamespace(ctx, nullptr, "Thing", node()));
  EXPECT_EQ(thing_, checker::useType(ctx, thing_, node(), false));
  EXPECT_EQ(before, thing_->dependents.size());
  // A frame whose owner is not set yet is no declaration either.
  CHECKER_PUSH(ctx, TopLevelScope);
  // The scope exists but names no owner. The lookup must still find the type and must not record a
  // null dependent.
  CHECKER_TOP(ctx, TopLevelScope)->owner = nullptr;
  EXPECT_EQ(thing_, checker::lookupTypeOrNamespace(ctx, nullptr, "Thing", node()));
  EXPECT_EQ(before, thing_->dependents.size());
  EXPECT_TRUE(messages().empty());
}

TEST_F(CheckerLookupTest, QualifiedLookupsNameTheirScope) {
  pSemanticChecker ctx = enter(thing_);
  // Three kinds of scope give three wordings. A namespace is named in the message, a type is
  // refused as a scope whatever name is sought in it, and the root is left out so that only the
  // missing name is given.
  EXPECT_EQ(checker::errorType(), checker::lookupTypeOrNamespace(ctx, package_, "Nothing", node()));
  checker::suppressErrors(ctx, false);
  checker::lookupTypeOrNamespace(ctx, thing_, "X", node());
  checker::suppressErrors(ctx, false);
  checker::lookupTypeOrNamespace(ctx, NameStore::root, "nothing", node());
  EXPECT_EQ((Messages{"Nothing not found within namespace look", "look.Thing is not a namespace",
                      "\"nothing\" does not exist"}),
            messages());
}

TEST_F(CheckerLookupTest, AssignmentTargetsMustBeWritableValues) {
  pSemanticChecker ctx = enter(event_);
  // Four targets are tried: a type is no value, a constant is a value but read-only, and the field
  // f and the local x are accepted. Suppression is cleared after each refusal so that the next
  // target is judged on its own, and the exact list at the end shows that the last two added
  // nothing.
  checker::lookupIdentifierAsLHS(ctx, "Thing", node());
  checker::suppressErrors(ctx, false);
  checker::lookupIdentifierAsLHS(ctx, "c", node());
  checker::suppressErrors(ctx, false);
  checker::lookupIdentifierAsLHS(ctx, "f", node());
  checker::declareLocalVariable(ctx, "x", ZavuvivivuType::integerType, true);
  checker::lookupIdentifierAsLHS(ctx, "x", node());
  EXPECT_EQ((Messages{"Illegal to assign to non-value \"Thing\"", "Illegal to assign to read-only value \"c\""}),
            messages());
}

TEST_F(CheckerLookupTest, FieldsOfAQuerysUserCodeAreReadOnly) {
  FakeType* userCode = nullptr;
  {
    NameStore::Locker lock;
    // Made inside package_, so it is deleted along with it in TearDown. The member state is not
    // marked constant, so its refusal below comes from where it is declared, unlike that of c in
    // the test above.
    userCode = new FakeType("__ElasticQueryUserCode", package_);
    userCode->addMember(new ZavuvivivuMember("state", ZavuvivivuType::integerType));
  }
  pSemanticChecker ctx = enter(userCode);
  // The scopes of a monitor and of an event declaration are pushed on top of those from enter,
  // placing the type's action inside a monitor.
  CHECKER_PUSH(ctx, monitor);
  CHECKER_TOP(ctx, monitor)->monitorType = monitor_;
  CHECKER_PUSH(ctx, eventdeclaration);
  checker::declareLocalVariable(ctx, "x", ZavuvivivuType::integerType, true);
  // A local of the same action stays writable in this setting. It is checked first, so that the
  // empty list speaks for the local alone.
  checker::lookupIdentifierAsLHS(ctx, "x", node());
  EXPECT_TRUE(messages().empty());
  checker::lookupIdentifierAsLHS(ctx, "state", node());
  EXPECT_EQ((Messages{"Illegal to assign to read-only value \"state\""}), messages());
}

TEST_F(CheckerLookupTest, ReservedMemberNamesDependOnTheOwnersKind) {
  pSemanticChecker ctx = enter(event_);
  // onload is free on an event, while onBeginRecovery is reserved there, so only the second call
  // reports.
  checker::validateMemberName(ctx, "onload", node());
  checker::validateMemberName(ctx, "onBeginRecovery", node());
  // The owner is swapped in place, so the same scopes now judge the name by a monitor's rules, and
  // onload becomes reserved.
  CHECKER_TOP(ctx, TopLevelScope)->owner = monitor_;
  checker::suppressErrors(ctx, false);
  checker::validateMemberName(ctx, "onload", node());
  checker::suppressErrors(ctx, false);
  // Differs from the reserved name only in its first letter's case and is accepted, so the
  // comparison is case-sensitive.
  checker::validateMemberName(ctx, "Onload", node());
  CHECKER_TOP(ctx, TopLevelScope)->owner = thing_;
  checker::validateMemberName(ctx, "onload", node());
  EXPECT_EQ((Messages{"An event may not have a member called \"onBeginRecovery\"",
                      "A monitor may not have a member called \"onload\""}),
            messages());
}

// ---------------------------------------------------------------- ifpresent clauses

// The block of an action body, walked as an ifpresent clause inside an
// action whose first two locals are bound.
class IfpresentClauseTest : public ::testing::Test {
 protected:
  IfpresentClauseTest() : frame_(kSource, 6) {}

  void SetUp() override {
    // A fatal failure in SetUp makes the test framework skip the test body, so the body can use
    // the context without checking it again.
    ASSERT_NE(nullptr, frame_.ctx());
    pSemanticChecker ctx = frame_.ctx();
    CHECKER_PUSH(ctx, global);
    checker::enterUnit(ctx, false, nullptr, nullptr, false);
    CHECKER_PUSH(ctx, ActionScope);
    checker::enterAction(ctx, Compiler::errorAction);
    CHECKER_PUSH(ctx, LocalInitialisedVars);
    CHECKER_TOP(ctx, LocalInitialisedVars)->initialised = &outer_;
    CHECKER_PUSH(ctx, LocalScope);
    CHECKER_TOP(ctx, LocalScope)->locals = &outerNames_;
  }

  static constexpr const char* kSource = "monitor M {\n  action a() {\n  }\n}\n";
  CheckerFrame frame_;
  vqtl::BitSet outer_;
  checker::LocalNames outerNames_;
};

TEST_F(IfpresentClauseTest, TheBoundNamesAreInitialisedInsideTheClause) {
  pSemanticChecker ctx = frame_.ctx();
  // Slots 1 and 3 are bound by the clause. Afterwards the set must reach size 4, the highest slot
  // plus one, with slots 0 and 2 still unset, so binding a name marks its own slot and none below
  // it.
  vqtl::BitSet inside(1);
  vqtl::Vector<std::pair<int, std::string>> bound;
  bound.add({1, "x"});
  bound.add({3, "y"});
  EXPECT_EQ(0u, ctx->ifpresentclause(ctx, &inside, &bound));
  EXPECT_EQ(4u, inside.size());
  EXPECT_FALSE(inside.get(0));
  EXPECT_TRUE(inside.get(1));
  EXPECT_FALSE(inside.get(2));
  EXPECT_TRUE(inside.get(3));
  // The clause's frames are gone; the names never reached the outer level.
  EXPECT_EQ(&outerNames_, CHECKER_TOP(ctx, LocalScope)->locals);
  EXPECT_FALSE(outerNames_.find("x"));
  EXPECT_EQ(&outer_, CHECKER_TOP(ctx, LocalInitialisedVars)->initialised);
  // The clause writes to the set it was given. The enclosing one is still empty, so code after the
  // clause does not see the names as initialised.
  EXPECT_EQ(0u, outer_.size());
  EXPECT_TRUE(frame_.messages().empty());
}

// ---------------------------------------------------------------- stream-query inputs

// Where in a query an input item is named, and what that gives.
struct InputUse {
  // Selects the branch in enterQuery and is compared as exact text there and in the test. Text
  // that matches none of the names used there is set up as a plain aggregate projection.
  const char* where;
  const char* name;
  const char* message;  // empty: accepted
};

// Takes the name store and the scopes from CheckerLookupTest and adds a query on top, so one test
// body can be run for each place an input may be named.
class InputUseTest : public CheckerLookupTest, public ::testing::WithParamInterface<InputUse> {
 protected:
  // A query over the inputs a and b, with the clause frames of `where`
  // pushed.
  void enterQuery(pSemanticChecker ctx, const std::string& where) {
    inputs_.add({ZavuvivivuType::integerType, "a"});
    inputs_.add({ZavuvivivuType::integerType, "b"});
    CHECKER_PUSH(ctx, streamQuery);
    // The scopes store addresses, so the inputs and the clause text are members of the fixture and
    // outlive the pushed scopes.
    CHECKER_TOP(ctx, streamQuery)->inputs = &inputs_;
    if (where == "within") {
      CHECKER_PUSH(ctx, streamQueryLotWiseExpression);
      // The text is worked into the error, which is why the expected messages end in "in the
      // clause".
      CHECKER_TOP(ctx, streamQueryLotWiseExpression)->clause = &clause_;
    } else if (where == "per item of a") {
      CHECKER_PUSH(ctx, streamQueryPerItemExpression);
      CHECKER_TOP(ctx, streamQueryPerItemExpression)->clause = &clause_;
      // Index 0 is the input a, which makes b the opposite input in this clause.
      CHECKER_TOP(ctx, streamQueryPerItemExpression)->inputIndex = 0;
      CHECKER_TOP(ctx, streamQueryPerItemExpression)->usesInput = false;
    } else {
      CHECKER_PUSH(ctx, streamQueryProjection);
      auto* projection = CHECKER_TOP(ctx, streamQueryProjection);
      // True for the group key and the aggregate call as well. Those two are accepted because of
      // the scopes pushed below, and without them they would give the aggregate projection error.
      projection->aggregateProjection = where != "projection";
      projection->usesInputItem = false;
      CHECKER_PUSH(ctx, routinecall);
      CHECKER_TOP(ctx, routinecall)->usesInput = false;
      CHECKER_TOP(ctx, routinecall)->aggregateFamily =
          where == "aggregate call" ? reinterpret_cast<AggregateFamilyView*>(&inputs_) : nullptr;
      // Two nested expressions are pushed and only the outer one can be the group key. The lookup
      // must therefore search the enclosing expressions and not just the innermost, as it would
      // for an item used deep inside a key.
      CHECKER_PUSH(ctx, expression);
      CHECKER_TOP(ctx, expression)->isGroupKey = where == "group key";
      CHECKER_PUSH(ctx, expression);
      CHECKER_TOP(ctx, expression)->isGroupKey = false;
    }
  }

  vqtl::Vector<std::pair<ZavuvivivuType*, std::string>> inputs_;
  const std::string clause_ = "the clause";
};

TEST_P(InputUseTest, IsCheckedAndMarked) {
  pSemanticChecker ctx = enter(thing_);
  // The inputs are also declared as locals, since that is how a lookup finds them. The query
  // scopes then decide whether the use is allowed and mark it, without changing what is found.
  checker::declareLocalVariable(ctx, "a", ZavuvivivuType::integerType, true);
  checker::declareLocalVariable(ctx, "b", ZavuvivivuType::integerType, true);
  enterQuery(ctx, GetParam().where);
  ExpressionResult found = lookup(ctx, GetParam().name);
  EXPECT_TRUE(found.isLocal()) << "the item is found as a local all the same";
  // An empty text in the table means that no message at all is expected, rather than one empty
  // message.
  const Messages expected = *GetParam().message == '\0' ? Messages{} : Messages{GetParam().message};
  EXPECT_EQ(expected, messages());
  // An accepted use in a plain projection leaves two marks, one on the projection and one on the
  // call around it. Both were cleared in enterQuery, so the lookup must have set them.
  if (std::string(GetParam().where) == "projection") {
    EXPECT_TRUE(CHECKER_TOP(ctx, streamQueryProjection)->usesInputItem);
    EXPECT_TRUE(CHECKER_TOP(ctx, routinecall)->usesInput);
  }
  if (std::string(GetParam().where) == "per item of a") {
    // Naming a sets the mark. Naming b is refused and must leave it false, so a refused use does
    // not count as a use of the clause's own input.
    EXPECT_EQ(std::string(GetParam().name) == "a", CHECKER_TOP(ctx, streamQueryPerItemExpression)->usesInput);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Places, InputUseTest,
    ::testing::Values(
        InputUse{"within", "a", "Illegal to use an input (a) in the clause"},
        InputUse{"per item of a", "b", "Illegal to use the opposite input (b) in the clause"},
        InputUse{"per item of a", "a", ""},
        InputUse{"aggregate projection", "b",
                 "Illegal to use an input item (b) in an aggregate projection. Aggregate projections are calculated "
                 "over a set of input items, not individual items."},
        InputUse{"group key", "a", ""},
        InputUse{"aggregate call", "a", ""},
        InputUse{"projection", "a", ""}));

TEST_F(CheckerLookupTest, OtherNamesInAQueryAreOrdinaryLookups) {
  pSemanticChecker ctx = enter(event_);
  vqtl::Vector<std::pair<ZavuvivivuType*, std::string>> inputs;
  inputs.add({ZavuvivivuType::integerType, "a"});
  const std::string clause = "within";
  CHECKER_PUSH(ctx, streamQuery);
  CHECKER_TOP(ctx, streamQuery)->inputs = &inputs;
  CHECKER_PUSH(ctx, streamQueryLotWiseExpression);
  CHECKER_TOP(ctx, streamQueryLotWiseExpression)->clause = &clause;
  // f is not among the inputs, so the clause that refuses a has no say here and the event's field
  // is returned as it would be outside a query.
  EXPECT_EQ(event_->getMember("f"), lookup(ctx, "f").member);
  EXPECT_TRUE(messages().empty());
}

// ---------------------------------------------------------------- in injected sources

// A unit and every error it gives, in order; "%P" stands for the unit's
// package.
struct Source {
  const char* text;
  Messages errors;
};

// Lets the test framework print a failing case as its source text.
std::ostream& operator<<(std::ostream& out, const Source& s) { return out << s.text; }

class LookupInSourceTest : public ::testing::TestWithParam<Source> {
 protected:
  // The flag is shared by the whole process, so it is set before each case and does not depend on
  // what ran earlier.
  void SetUp() override { NameStore::makingBuiltins = false; }

  // Puts the unit's real package name into the expected messages. For example "%P.E is not a
  // namespace" becomes the package name followed by ".E is not a namespace".
  Messages expected() const {
    Messages out;
    for (std::string m : GetParam().errors) {
      // Repeats until no "%P" is left, so a message may hold several. Each search starts again
      // from the beginning, so the loop ends only if the package name does not itself contain
      // "%P".
      for (size_t at; (at = m.find("%P")) != std::string::npos;) m.replace(at, 2, unit_.package());
      out.push_back(m);
    }
    return out;
  }

  // The framework makes a new fixture for each case, so every source is compiled in its own unit.
  UnitCompilation unit_;
};

TEST_P(LookupInSourceTest, ReportsExactly) {
  // The whole list is compared, so an extra, missing or reordered error fails the case, and an
  // empty list in the table requires the source to compile without errors.
  const Messages errors = unit_.compile(GetParam().text);
  EXPECT_EQ(expected(), errors);
}

// A name is declared twice only at one block level; an inner block may
// declare it again and its lookups find the inner local, the outer one
// again after it.
INSTANTIATE_TEST_SUITE_P(
    Locals, LookupInSourceTest,
    ::testing::Values(
        Source{"monitor M {\n  action onload() {\n    integer x;\n    integer x;\n  }\n}",
               {"Error on line 4: Local variable x declared twice"}},
        Source{"monitor M {\n  action onload() {\n    integer x := 1;\n    if true {\n      string x := \"a\";\n"
               "      x := \"b\";\n    }\n    x := 2;\n  }\n}",
               {}},
        Source{"monitor M {\n  action onload() {\n    if true { integer x; } else { integer x; }\n  }\n}", {}},
        Source{"monitor M {\n  action onload() {\n    while true {\n      integer x;\n      string x;\n"
               "      break;\n    }\n  }\n}",
               {"Error on line 5: Local variable x declared twice"}},
        Source{"monitor M {\n  action onload() {}\n  action f(integer x) {\n    integer x;\n  }\n}",
               {"Error on line 4: Local variable x declared twice"}},
        Source{"monitor M {\n  integer x;\n  action onload() {\n    string x := \"local\";\n    x := \"b\";\n  }\n}",
               {}}));

// The names a monitor, an event or an aggregate reserves, for monitor
// variables and fields; other owners' reserved names are free.
INSTANTIATE_TEST_SUITE_P(
    ReservedNames, LookupInSourceTest,
    ::testing::Values(
        Source{"monitor M {\n  integer ondie;\n  action onload() {}\n}",
               {"Error on line 2: A monitor may not have a member called \"ondie\""}},
        Source{"monitor M {\n  integer onunload;\n  action onload() {}\n}",
               {"Error on line 2: A monitor may not have a member called \"onunload\""}},
        Source{"monitor M {\n  integer onBeginRecovery;\n  action onload() {}\n}",
               {"Error on line 2: A monitor may not have a member called \"onBeginRecovery\""}},
        Source{"monitor M {\n  integer onConcludeRecovery;\n  action onload() {}\n}",
               {"Error on line 2: A monitor may not have a member called \"onConcludeRecovery\""}},
        Source{"monitor M {\n  integer onload;\n}",
               {"Error on line 1: no onload action in monitor M",
                "Error on line 2: A monitor may not have a member called \"onload\""}},
        Source{"monitor M {\n  integer init;\n  integer Ondie;\n  action onload() {}\n}", {}},
        Source{"event E {\n  integer onBeginRecovery;\n}",
               {"Error on line 2: An event may not have a member called \"onBeginRecovery\""}},
        Source{"event E {\n  integer onConcludeRecovery;\n}",
               {"Error on line 2: An event may not have a member called \"onConcludeRecovery\""}},
        Source{"event E {\n  integer onload;\n  integer onunload;\n  integer ondie;\n  integer value;\n}", {}},
        Source{"aggregate A() returns float {\n  integer init;\n  action add() {}\n"
               "  action value() returns float { return 1.0; }\n}",
               {"Error on line 2: An aggregate may not have a member called \"init\""}},
        Source{"aggregate A() returns float {\n  integer remove;\n  action add() {}\n"
               "  action value() returns float { return 1.0; }\n}",
               {"Error on line 2: An aggregate may not have a member called \"remove\""}},
        Source{"aggregate A() returns float {\n  integer onBeginRecovery;\n  action add() {}\n"
               "  action value() returns float { return 1.0; }\n}",
               {"Error on line 2: An aggregate may not have a member called \"onBeginRecovery\""}},
        Source{"aggregate A() returns float {\n  integer onConcludeRecovery;\n  action add() {}\n"
               "  action value() returns float { return 1.0; }\n}",
               {"Error on line 2: An aggregate may not have a member called \"onConcludeRecovery\""}},
        // The aggregate's own actions of those names then clash with the field.
        Source{"aggregate A() returns float {\n  integer add;\n  action add() {}\n"
               "  action value() returns float { return 1.0; }\n}",
               {"Error on line 1: An aggregate must have an \"add\" action",
                "Error on line 2: An aggregate may not have a member called \"add\"",
                "Error on line 3: \"add\" already exists"}},
        Source{"aggregate A() returns float {\n  integer ondie;\n  integer onload;\n  action add() {}\n"
               "  action value() returns float { return 1.0; }\n}",
               {}}));

// What an event's static action may name of the event: constants and
// static actions, never fields or the actions that need an instance; its
// own locals hide the fields.
INSTANTIATE_TEST_SUITE_P(
    StaticActions, LookupInSourceTest,
    ::testing::Values(
        Source{"event E {\n  integer f;\n  static action g() returns integer {\n    return f;\n  }\n}",
               {"Error on line 4: Can't reference members from a static action"}},
        Source{"event E {\n  integer f;\n  static action g() {\n    f := 1;\n  }\n}",
               {"Error on line 4: Can't reference members from a static action"}},
        Source{"event E {\n  integer f;\n  action h() {}\n  static action g() {\n    h();\n  }\n}",
               {"Error on line 5: Can't reference members from a static action"}},
        Source{"event E {\n  constant integer C := 1;\n  static action g() returns integer {\n    return C;\n  }\n}",
               {}},
        Source{"event E {\n  static action h() {}\n  static action g() {\n    h();\n  }\n}", {}},
        Source{"event E {\n  integer f;\n  static action g() {\n    integer f := 1;\n    f := 2;\n  }\n}", {}},
        Source{"event E {\n  integer f;\n  static action h() {}\n  action g() {\n    h();\n    f := 1;\n  }\n}", {}},
        Source{"monitor M {\n  integer f;\n  action h() {}\n  action onload() {\n    h();\n    f := 1;\n  }\n}",
               {}}));

// Names that resolve to nothing, or to what is no value: one error for
// the statement, the first that applies.
INSTANTIATE_TEST_SUITE_P(
    Unresolved, LookupInSourceTest,
    ::testing::Values(
        Source{"monitor M {\n  action onload() {\n    x := 1;\n  }\n}",
               {"Error on line 3: \"x\" does not exist"}},
        Source{"event E {}\nmonitor M {\n  action onload() {\n    E := E();\n  }\n}",
               {"Error on line 4: Illegal to assign to non-value \"E\""}},
        Source{"event E {}\nmonitor M {\n  action onload() {\n    E.X x;\n  }\n}",
               {"Error on line 4: %P.E is not a namespace"}},
        Source{"monitor M {\n  action onload() {\n    com.nothing.T t;\n  }\n}",
               {"Error on line 3: nothing not found within namespace com"}},
        Source{"monitor M {\n  action onload() {\n    integer x := 1;\n    integer i := .x;\n  }\n}",
               {"Error on line 4: \"x\" does not exist"}},
        // The monitor's own types come before the unit's package.
        Source{"event E {\n  integer a;\n}\nmonitor M {\n  event E {\n    string s;\n  }\n"
               "  action onload() {\n    E e := E(\"x\");\n  }\n}",
               {}}));

}  // namespace
}  // namespace com::veloq::zavuvivivu
