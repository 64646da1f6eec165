// Where a compiled stream query is written and which enclosing locals its
// code reads.
#include "streams/StreamQueryDefinition.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "compiler/CodeSource.h"
#include "testsupport/FakeCallables.h"
#include "testsupport/FakeNamedObjects.h"
#include "types/NameStore.h"
#include "types/ZavuvivivuAction.h"
#include "types/ZavuvivivuActionNested.h"
#include "types/ZavuvivivuMember.h"

namespace com::veloq::zavuvivivu::esq {
namespace {

using testsupport::FakeType;
using testsupport::rootType;

// An owner with a source and an outer action of five slots (two
// parameters, three locals) whose nested actions stand for the clauses.
class StreamQueryDefinitionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    NameStore::makingBuiltins = false;
    integer = rootType("integer");
    NameStore::Locker locked;
    owner = new FakeType("queryDefTest.M", NameStore::root);
    owner->setSource(new CodeSource(CodeSource::VUZEZEZOVUVER, "/src/queryDefTest.mon", "hash-of-queryDefTest"));
    vqtl::Vector<ZavuvivivuType*> types;
    vqtl::Vector<std::string> names;
    types.add(integer);
    types.add(integer);
    names.add("a");
    names.add("b");
    outer = new ZavuvivivuAction(owner, "outer", nullptr, types, names, true, false);
    owner->addAction(outer);
    for (const char* local : {"l1", "l2", "l3"}) outer->addMember(new ZavuvivivuMember(local, integer));
  }
  void TearDown() override {
    NameStore::Locker locked;
    delete owner;
  }

  // A clause action over outer's slots and one item parameter, reading the
  // enclosing slots used (null: all of them), starting at line.
  ZavuvivivuActionNested* clause(const char* name, std::vector<unsigned> used, uint32_t line = 0xFFFFFFFFu) {
    NameStore::Locker locked;
    auto* nested = new ZavuvivivuActionNested(outer, name, integer, ZavuvivivuAction::Param(integer, "item"), true);
    owner->addAction(nested);
    nested->firstLine = line;
    nested->usedLocals = vqtl::BitSet(nested->paramCount);
    for (unsigned slot : used) nested->usedLocals->set(slot, true);
    // What the clause reads of its own parameter never counts as a local.
    nested->usedLocals->set(nested->paramCount - 1, true);
    return nested;
  }
  StreamQueryDefinition attached() {
    StreamQueryDefinition definition;
    definition.inputs.add(StreamQueryDefinition::Input());
    definition.fixupParent(owner, 0);
    return definition;
  }

  ZavuvivivuType* integer = nullptr;
  FakeType* owner = nullptr;
  ZavuvivivuAction* outer = nullptr;
};

TEST_F(StreamQueryDefinitionTest, TheLocationIsTheOwnersFileAndTheMainActionsLine) {
  StreamQueryDefinition definition = attached();
  definition.selectAction = clause("select", {}, 12);
  EXPECT_EQ("/src/queryDefTest.mon", definition.getLocation().file);
  EXPECT_EQ(12u, definition.getLocation().line);

  // An aggregate projection has no select action of its own.
  definition.projectionKind = StreamQueryDefinition::Aggregate;
  definition.selectAction = nullptr;
  definition.aggrProj.emplace().selectAction = clause("aggrSelect", {}, 30);
  EXPECT_EQ(definition.aggrProj->selectAction, definition.mainAction());
  EXPECT_EQ(30u, definition.getLocation().line);

  definition.aggrProj->selectAction->firstLine = 0xFFFFFFFFu;
  EXPECT_EQ(0u, definition.getLocation().line) << "an unknown line reads 0";
}

TEST_F(StreamQueryDefinitionTest, WithoutOwnerOrMainActionTheLocationIsEmpty) {
  StreamQueryDefinition definition;
  EXPECT_EQ("", definition.getLocation().file);
  EXPECT_EQ(0u, definition.getLocation().line);
  EXPECT_EQ(0u, definition.nLocals());
  definition.init();
  EXPECT_EQ(0u, definition.usedLocals());
}

TEST_F(StreamQueryDefinitionTest, InitGathersTheEnclosingLocalsEveryClauseReads) {
  StreamQueryDefinition definition = attached();
  definition.selectAction = clause("select", {0});
  definition.whereAction = clause("where", {3});
  definition.inputs[0].retainAction = clause("retain", {0, 4});
  definition.init();
  EXPECT_EQ(5u, definition.nLocals());
  ASSERT_EQ(5u, definition.capturedLocals.size()) << "sized to the enclosing slots";
  EXPECT_EQ(3u, definition.usedLocals());
  std::vector<bool> bits;
  for (unsigned i = 0; i < definition.capturedLocals.size(); ++i) bits.push_back(definition.capturedLocals.get(i));
  EXPECT_EQ((std::vector<bool>{true, false, false, true, true}), bits);

  StreamQueryDefinition::Input side;
  side.partitionKeyAction = clause("otherSide", {1});
  definition.inputs.add(side);
  definition.init();
  EXPECT_EQ(4u, definition.usedLocals()) << "every input's clauses count";
}

}  // namespace
}  // namespace com::veloq::zavuvivivu::esq
