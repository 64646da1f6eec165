// The checker's name checks of declared names and its re-typing of tree
// nodes, called as its rules call them over scopes pushed by hand.
#include <gtest/gtest.h>

#include <antlr3.h>

#include <memory>
#include <string>
#include <vector>

#include "types/CodeSource.h"
#include "events/ZavuvivivuEventType.h"
#include "types/Monitor.h"
#include "testsupport/CheckerFrame.h"
#include "testsupport/FakeNamedObjects.h"
#include "types/NameStore.h"
#include "types/ZavuvivivuMember.h"
#include "types/ZavuvivivuType.h"

namespace com::veloq::zavuvivivu {
namespace {

using testsupport::CheckerFrame;
using testsupport::FakeType;
using Messages = std::vector<std::string>;

// A checker over a tree whose first node is a name (the text), with a
// unit's global frame in package parent.
class CheckerNamesTest : public ::testing::Test {
 protected:
  // Runs under the name store's lock, which is released before a test calls `enter`. The monitor
  // is given its full dotted name and no parent, so the namespaces come first; the first test then
  // finds it as `E` inside `inner_`.
  void SetUp() override {
    NameStore::Locker lock;
    package_ = new NameSpace("na", NameStore::root);
    inner_ = new NameSpace("b", package_);
    // The file name given here is what ends the clash message for the monitor: `in "m.mon"`.
    source_ = CodeSource::Ref(new CodeSource(CodeSource::VUZEZEZOVUVER, "m.mon", "monitor E {}"), "test");
    unnamed_ = CodeSource::Ref(new CodeSource(CodeSource::VUZEZEZOVUVER, "", "event NaTop {}"), "test");
    monitor_ = new Monitor("na.b.E", source_.get());
    event_ = new ZavuvivivuEventType("NaTop", NameStore::root, false, true, unnamed_);
    plain_ = new FakeType("Plain", package_);
  }

  // The frame goes before the lock is taken and while the objects its scopes may point at still
  // exist. `inner_` and `plain_` get no delete of their own: both were created under `package_`,
  // which goes last.
  void TearDown() override {
    frame_.reset();
    NameStore::Locker lock;
    delete monitor_;
    delete event_;
    delete package_;
  }

  // Each call replaces the frame, so a test starts with one tree and no messages. The global scope
  // must be pushed before `enterUnit` sets it up; tests may overwrite its fields afterwards.
  pSemanticChecker enter(const char* name) {
    frame_ = std::make_unique<CheckerFrame>(name);
    pSemanticChecker ctx = frame_->ctx();
    CHECKER_PUSH(ctx, global);
    checker::enterUnit(ctx, false, nullptr, nullptr, false);
    return ctx;
  }

  ANTLR3_BASE_TREE_struct* node() { return frame_->node(); }
  // Messages collect in the frame in the order reported, so a later expectation lists the earlier
  // ones too.
  Messages messages() { return frame_->messages(); }

  NameSpace* package_ = nullptr;
  NameSpace* inner_ = nullptr;
  CodeSource::Ref source_;
  CodeSource::Ref unnamed_;
  Monitor* monitor_ = nullptr;
  ZavuvivivuEventType* event_ = nullptr;
  FakeType* plain_ = nullptr;
  std::unique_ptr<CheckerFrame> frame_;
};

TEST_F(CheckerNamesTest, AClashNamesTheKindThePlaceAndTheDefiningFile) {
  pSemanticChecker ctx = enter("E");
  // With a null parent, `checkName` looks in the namespace of the global scope, hence "na.b" in
  // the message.
  CHECKER_TOP(ctx, global)->nameSpace = inner_;
  checker::checkName(ctx, node(), true, nullptr, nullptr);
  EXPECT_EQ((Messages{"A monitor or query called \"E\" already exists in namespace \"na.b\" in \"m.mon\""}), messages());
}

TEST_F(CheckerNamesTest, AClashAtTheTopLevelWithoutAFileHasNoSuffix) {
  pSemanticChecker ctx = enter("NaTop");
  checker::checkName(ctx, node(), false, nullptr, nullptr);
  EXPECT_EQ((Messages{"An event called \"NaTop\" already exists in the top level namespace"}), messages());
}

TEST_F(CheckerNamesTest, OtherObjectsAndOtherParents) {
  pSemanticChecker ctx = enter("Plain");
  checker::checkName(ctx, node(), false, nullptr, package_);
  // Reporting an error silences later ones until suppression is lifted; without this call the next
  // clash would leave no message.
  checker::suppressErrors(ctx, false);
  auto* nested = new FakeType("Plain", monitor_);
  checker::checkName(ctx, node(), false, nullptr, monitor_);
  checker::suppressErrors(ctx, false);
  auto* member = new FakeType("Plain", plain_);
  checker::checkName(ctx, node(), false, nullptr, plain_);
  // The place is worded by the kind of parent: a monitor by its short name, `E`, and a parent that
  // is neither namespace nor monitor by its full name alone, `na.Plain`.
  EXPECT_EQ((Messages{"An object called \"Plain\" already exists in namespace \"na\"",
                      "An object called \"Plain\" already exists in monitor \"E\"",
                      "An object called \"Plain\" already exists in \"na.Plain\""}),
            messages());
  // Both objects hang under fixture objects, so they are deleted here, before `TearDown` deletes
  // their parents.
  NameStore::Locker lock;
  delete member;
  delete nested;
}

TEST_F(CheckerNamesTest, AVisibleEventOfTheNameIsHandedBack) {
  pSemanticChecker ctx = enter("NaTop");
  ZavuvivivuEventType* existing = nullptr;
  // Passing somewhere to put the event turns the clash into a result: the same name with a null
  // pointer gives an error in the top-level test above.
  checker::checkName(ctx, node(), true, &existing, nullptr);
  EXPECT_EQ(event_, existing);
  EXPECT_TRUE(messages().empty());
}

TEST_F(CheckerNamesTest, AnEventInsideAMonitorIsNotVisibleAndClashes) {
  pSemanticChecker ctx = enter("E");
  ZavuvivivuEventType* hidden = nullptr;
  {
    NameStore::Locker lock;
    hidden = new ZavuvivivuEventType("E", monitor_);
  }
  ZavuvivivuEventType* existing = nullptr;
  // The monitor and its event are both called `E`; the search in `monitor_` finds the event, but
  // it is reported instead of handed back.
  checker::checkName(ctx, node(), true, &existing, monitor_);
  EXPECT_EQ(nullptr, existing);
  EXPECT_EQ((Messages{"An event called \"E\" already exists in monitor \"E\""}), messages());
  NameStore::Locker lock;
  delete hidden;
}

TEST_F(CheckerNamesTest, ANameMadeVisibleByUsingClashesOutsideMonitors) {
  pSemanticChecker ctx = enter("Seen");
  NameSpaceView view;
  // `plain_` is entered under a name that is not its own, so a clash on `Seen` can come only from
  // the view.
  view.add("Seen", plain_);
  CHECKER_TOP(ctx, global)->nameSpaceView = &view;
  checker::checkName(ctx, node(), false, nullptr, nullptr);
  EXPECT_TRUE(messages().empty()) << "the using check was not asked for";
  checker::checkName(ctx, node(), true, nullptr, monitor_);
  EXPECT_TRUE(messages().empty()) << "inside a monitor";
  checker::checkName(ctx, node(), true, nullptr, nullptr);
  EXPECT_EQ((Messages{"Seen has already been defined by a \"using\" statement"}), messages());
}

TEST_F(CheckerNamesTest, AMemberNameIsClaimedOnce) {
  pSemanticChecker ctx = enter("f");
  CHECKER_PUSH(ctx, TopLevelScope);
  // `memberNameClaim` checks the name against the members of this scope's owner.
  CHECKER_TOP(ctx, TopLevelScope)->owner = plain_;
  EXPECT_TRUE(checker::memberNameClaim(ctx, node()));
  plain_->addMember(new ZavuvivivuMember("f", ZavuvivivuType::integerType));
  EXPECT_FALSE(checker::memberNameClaim(ctx, node()));
  EXPECT_EQ((Messages{"\"f\" already exists"}), messages());
}

TEST_F(CheckerNamesTest, RetypingChangesTypeAndTextOfTheNodeOrTheSubtree) {
  pSemanticChecker ctx = enter("dictionary<integer, sequence<string>>");
  ANTLR3_BASE_TREE_struct* root = node();
  auto* key = static_cast<ANTLR3_BASE_TREE_struct*>(root->getChild(root, 0));
  auto* value = static_cast<ANTLR3_BASE_TREE_struct*>(root->getChild(root, 1));
  checker::setTokenType(ctx, key, 78, "GROUPKEY");
  EXPECT_EQ(78u, key->getType(key));
  EXPECT_EQ("GROUPKEY", checker::nodeText(key));
  EXPECT_EQ(155u, root->getType(root)) << "the parent keeps its type";
  // Only the subtree under `value` changes: the sequence and its string element become 79, while
  // the sibling `key` stays 78.
  checker::setTokenTypeRecursive(ctx, value, 79, "DUMMY");
  auto* element = static_cast<ANTLR3_BASE_TREE_struct*>(value->getChild(value, 0));
  EXPECT_EQ(79u, value->getType(value));
  EXPECT_EQ(79u, element->getType(element));
  EXPECT_EQ("DUMMY", checker::nodeText(element));
  EXPECT_EQ(78u, key->getType(key));
}

}  // namespace
}  // namespace com::veloq::zavuvivivu
