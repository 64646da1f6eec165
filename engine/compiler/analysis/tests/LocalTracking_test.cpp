// The local-tracking walker over checked trees: which slots each nested
// action (listener action, stream-listener action, query clause) reads.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "testsupport/AnalysedUnit.h"
#include "testsupport/BuiltinTypes.h"
#include "testsupport/TamperedCheck.h"
#include "types/NameStore.h"
#include "types/ZavuvivivuAction.h"

namespace com::veloq::zavuvivivu {
namespace {

using testsupport::AnalysedNode;
using testsupport::AnalysedUnit;
using testsupport::bitsOf;
using Slots = std::vector<unsigned>;

constexpr char kEvents[] =
    "event E {\n  integer i;\n  sequence<integer> s;\n}\n"
    "event Tick {\n  integer a;\n  float b;\n  string c;\n}\n";

// onload's slots: a 0, b 1, then what the body declares.
std::string inOnload(const std::string& body) {
  return std::string(kEvents) + "monitor M {\n  action onload() {\n    integer a := 1;\n    integer b := 2;\n    " + body +
         "\n  }\n}\n";
}

class LocalTrackingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testsupport::initialiseTypesOnce();
    NameStore::makingBuiltins = false;
  }

  // A fresh unit over text; fails the test on an error.
  AnalysedUnit& compile(const std::string& text) {
    unit_ = std::make_unique<AnalysedUnit>();
    EXPECT_EQ(std::vector<std::string>{}, unit_->compile(text)) << text;
    return *unit_;
  }

  // The nested action of the nth node of type.
  ZavuvivivuAction* nested(uint32_t type, unsigned nth = 0) {
    std::vector<AnalysedNode> nodes = unit_->nodesOf(type);
    if (nth >= nodes.size() || nodes[nth].action == nullptr) {
      ADD_FAILURE() << "no nested action " << nth << " of node type " << type;
      return nullptr;
    }
    return nodes[nth].action;
  }

  // The slots the nested action of the nth node of type reads, as stored.
  Slots used(uint32_t type, unsigned nth = 0) {
    ZavuvivivuAction* action = nested(type, nth);
    if (action == nullptr) return {};
    if (!action->usedLocals) {
      ADD_FAILURE() << "nothing stored for node type " << type;
      return {};
    }
    EXPECT_EQ(action->members.count(), action->usedLocals->size()) << "one bit per slot";
    return bitsOf(*action->usedLocals);
  }

  std::unique_ptr<AnalysedUnit> unit_;
};

TEST_F(LocalTrackingTest, AListenerMarksTheLocalsItsActionReads) {
  struct Case {
    const char* body;
    Slots used;
  } cases[] = {
      {"on all E() { print \"none\"; }", {}},
      {"on all E() { print a.toString(); }", {0}},
      {"on all E(i = a) { print \"the template only\"; }", {}},
      {"on all E() { a := 3; }", {}},
      {"on all E() { print (a + b).toString(); }", {0, 1}},
      {"on all E() as e { print e.i.toString(); }", {2}},
      {"on all E() { integer c := 5; print c.toString(); }", {2}},
      {"sequence<integer> q := [1];\n    on all E() { q[a] := b; }", {0, 1, 2}},
      {"E held := E(1, [2]);\n    on all E() { held.i := 4; }", {2}},
      {"on all E() { if a > 0 { print b.toString(); } }", {0, 1}},
      {"optional<integer> o := 5;\n    on all E() { ifpresent o as p { print (p + a).toString(); } }", {0, 2, 3}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body);
    compile(inOnload(c.body));
    EXPECT_EQ(c.used, used(AnalysedUnit::kOn));
  }
}

TEST_F(LocalTrackingTest, AReadInANestedListenerMarksEveryEnclosingListenerWithThatSlot) {
  compile(inOnload("on all E() {\n      integer c := 3;\n      on all Tick() { print (a + c).toString(); }\n    }"));
  // The outer listener's own local c (slot 2) is read by the inner one.
  EXPECT_EQ((Slots{0, 2}), used(AnalysedUnit::kOn, 0));
  EXPECT_EQ((Slots{0, 2}), used(AnalysedUnit::kOn, 1));

  // A local of the inner listener is beyond the outer one's slots.
  compile(inOnload("on all E() {\n      on all Tick() { integer d := 1; print d.toString(); }\n    }"));
  EXPECT_EQ(Slots{}, used(AnalysedUnit::kOn, 0));
  EXPECT_EQ(Slots{2}, used(AnalysedUnit::kOn, 1));
}

TEST_F(LocalTrackingTest, AListenerInAnEventActionAlwaysReadsItsReceiver) {
  compile(std::string(kEvents) +
          "event W {\n  integer n;\n  action watch() {\n    integer k := 2;\n"
          "    on all E() { print \"x\"; }\n    on all Tick() { print k.toString(); }\n  }\n}\n");
  ZavuvivivuAction* first = nested(AnalysedUnit::kOn, 0);
  ASSERT_NE(nullptr, first);
  EXPECT_FALSE(first->isStatic);
  EXPECT_EQ(Slots{0}, used(AnalysedUnit::kOn, 0));
  EXPECT_EQ((Slots{0, 1}), used(AnalysedUnit::kOn, 1));
}

TEST_F(LocalTrackingTest, AListenerNamingAnActionRecordsNothing) {
  compile(std::string(kEvents) + "monitor M {\n  action onload() {\n    on all E() tick;\n  }\n  action tick() {}\n}\n");
  std::vector<AnalysedNode> listeners = unit_->nodesOf(52);  // OLD_STYLE_ON
  ASSERT_EQ(1u, listeners.size());
  EXPECT_EQ(nullptr, listeners[0].action);
}

TEST_F(LocalTrackingTest, EveryQueryClauseAndWindowPartIsANestedActionOfItsOwn) {
  compile(inOnload(
      "float w := 5.0;\n    stream<Tick> s := all Tick();\n"
      "    stream<float> r := from t in s partition by a within w every 1.0 retain b with unique t.c\n"
      "      where t.a > a select t.b + b.toFloat();"));
  // w is slot 2 (then s, r); t, the clauses' own parameter, is slot 5.
  EXPECT_EQ(Slots{0}, used(AnalysedUnit::kPartitionBy));
  EXPECT_EQ(Slots{2}, used(AnalysedUnit::kWithin));
  EXPECT_EQ(Slots{}, used(AnalysedUnit::kEvery));
  EXPECT_EQ(Slots{1}, used(AnalysedUnit::kRetain));
  EXPECT_EQ(Slots{5}, used(AnalysedUnit::kWithUnique));
  EXPECT_EQ((Slots{0, 5}), used(AnalysedUnit::kWhere));
  EXPECT_EQ((Slots{1, 5}), used(AnalysedUnit::kSelect));
}

TEST_F(LocalTrackingTest, AStreamListenerReadsItsItemAndWhatItsActionReads) {
  compile(inOnload("float f := 0.0;\n    listener l := from t in all Tick() select t.b as g { f := g + b.toFloat(); }"));
  // f is slot 2, the item g is declared after it.
  std::vector<AnalysedNode> actions = unit_->nodesOf(AnalysedUnit::kListenerAction);
  ASSERT_EQ(1u, actions.size());
  ASSERT_NE(nullptr, actions[0].action);
  ASSERT_TRUE(actions[0].action->usedLocals);
  const Slots read = bitsOf(*actions[0].action->usedLocals);
  EXPECT_TRUE(std::find(read.begin(), read.end(), 1u) != read.end());
  EXPECT_TRUE(std::find(read.begin(), read.end(), 2u) == read.end()) << "f is only assigned";
  EXPECT_EQ(Slots{4}, used(AnalysedUnit::kSelect)) << "t, the projection's own parameter, after f and l";
}

// A recognition error inside a listener's action (a tree the walker does
// not expect) leaves it without a stored set: it then reads every slot.
TEST_F(LocalTrackingTest, AnErrorInsideANestedActionStoresNothing) {
  testsupport::TamperedCheck tamper([](ANTLR3_BASE_TREE_struct* root) {
    ANTLR3_BASE_TREE_struct* print = testsupport::TamperedCheck::find(root, 165);  // 'print'
    ASSERT_NE(nullptr, print);
    testsupport::TamperedCheck::retype(print, 20);  // ACTION_PARAMS: no statement starts so
  });
  compile(inOnload("on all E() { print a.toString(); }"));
  ZavuvivivuAction* broken = nested(AnalysedUnit::kOn, 0);
  ASSERT_NE(nullptr, broken);
  EXPECT_FALSE(broken->usedLocals);
  EXPECT_EQ(broken->members.count(), bitsOf(broken->getUsedLocals()).size());
}

}  // namespace
}  // namespace com::veloq::zavuvivivu
