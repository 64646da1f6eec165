/*
 * Tests actions as owned by a fake type: their names and parameters, the byte code they are given,
 * and the global places that refer to them. The fixture's action() builds one and normally hands
 * it to owner, which deletes it; a test that keeps an action back deletes it itself. setCode feeds
 * the lookup by source line, so tests that use it call initLookup first and releaseLookup at the
 * end. The last test derives nested actions, whose parameters begin with the outer action's
 * members.
 */
#include "types/ZavuvivivuAction.h"

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "execution/BreakpointRegistry.h"
#include "execution/Profiler.h"
#include "execution/ZavuvivivuSynch.h"
#include "testsupport/FakeCallables.h"
#include "testsupport/FakeNamedObjects.h"
#include "types/CodeSource.h"
#include "types/EPLAnnotation.h"
#include "execution/GCState.h"
#include "types/NameStore.h"
#include "types/ZavuvivivuActionNested.h"
#include "types/ZavuvivivuDynamicCallableType.h"
#include "types/ZavuvivivuMember.h"

namespace com::veloq::zavuvivivu {
namespace {

using testsupport::FakeType;
using testsupport::rootType;

vqtl::List<BytecodeOpInfo> codeOf(const std::vector<uint8_t>& bytes, uint32_t firstLine) {
  vqtl::List<BytecodeOpInfo> list;
  for (size_t i = 0; i < bytes.size(); ++i) list.addToEnd(BytecodeOpInfo::at(bytes[i], firstLine + i / 2));
  return list;
}

class ZavuvivivuActionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    NameStore::makingBuiltins = false;
    integer = rootType("integer");
    string = rootType("string");
    NameStore::Locker locked;
    owner = new FakeType("actionTest.M", NameStore::root);
    // The file name and hash given here are the two keys under which the lookup test finds the
    // owner's actions.
    owner->setSource(new CodeSource(CodeSource::VUZEZEZOVUVER, "actionTest.mon", "hash-of-actionTest"));
  }
  void TearDown() override {
    NameStore::Locker locked;
    // Takes the actions added to the owner with it, so tests do not delete those.
    delete owner;
  }

  // An action of owner, added to it unless add is false.
  ZavuvivivuAction* action(const char* name, std::vector<std::pair<ZavuvivivuType*, const char*>> params,
                           bool isStatic = true, bool unique = false, bool add = true) {
    // Types and names travel as parallel vectors, so both must be filled in the same order.
    vqtl::Vector<ZavuvivivuType*> types;
    vqtl::Vector<std::string> names;
    for (auto& p : params) {
      types.add(p.first);
      names.add(p.second);
    }
    NameStore::Locker locked;
    auto* a = new ZavuvivivuAction(owner, name, nullptr, types, names, isStatic, unique);
    if (add) owner->addAction(a);
    return a;
  }

  ZavuvivivuType* integer = nullptr;
  ZavuvivivuType* string = nullptr;
  FakeType* owner = nullptr;
};

TEST_F(ZavuvivivuActionTest, UniqueNamesCountTheOwnersActions) {
  for (const char* n : {"a", "b", "c", "d"}) action(n, {});
  ZavuvivivuAction* x = action("x", {}, true, true);
  // Four actions are there already, so the unique name is x followed by 4. Without the unique flag
  // a name is taken as given, as y shows.
  EXPECT_EQ("x4", x->getName());
  EXPECT_EQ("y", action("y", {}, true, false)->getName());
}

TEST_F(ZavuvivivuActionTest, ParametersAreLocalMembers) {
  ZavuvivivuAction* a = action("f", {{owner, "self"}, {integer, "a"}, {string, "b"}}, false);
  ASSERT_EQ(3u, a->members.count());
  EXPECT_EQ(3u, a->paramCount);
  // In this non-static action the leading self parameter is constant, while the ordinary
  // parameters can be assigned.
  EXPECT_TRUE(a->members[0]->isConstant);
  EXPECT_FALSE(a->members[1]->isConstant);
  for (unsigned i = 0; i < 3; ++i) {
    EXPECT_TRUE(a->members[i]->isLocal);
    EXPECT_EQ(static_cast<int32_t>(i), a->members[i]->index);
  }
  // Locals share the index range with the parameters: after three parameters the first local gets
  // index 3, which addMember returns.
  EXPECT_EQ(3u, a->addMember(new ZavuvivivuMember("local", integer)));
  EXPECT_EQ(3, a->members[3]->index);
  vqtl::BitSet initialised = a->paramsInitialised();
  // Covers only the three parameters, since a local has no value on entry; the set of used locals
  // has room for all four members.
  EXPECT_EQ(3u, initialised.size());
  EXPECT_TRUE(initialised.get(0) && initialised.get(1) && initialised.get(2));
  EXPECT_EQ(4u, a->getUsedLocals().size());
  a->clearMembers();
  EXPECT_EQ(0u, a->members.count());
  EXPECT_TRUE(a->hasSideEffects);
  EXPECT_EQ(1, a->entryOpcode);
}

TEST_F(ZavuvivivuActionTest, ParameterScopeKeepsTheLastOfOneName) {
  ZavuvivivuAction* a = action("f", {{integer, "a"}, {integer, "b"}, {string, "a"}});
  vqtl::HashMap<unsigned, std::string> scope;
  a->paramsScope(scope);
  EXPECT_EQ(2u, scope.size());
  // The name a stands at positions 0 and 2, and the later one wins, so the map has two entries for
  // three parameters.
  EXPECT_EQ(2u, scope.find("a").value());
  EXPECT_EQ(1u, scope.find("b").value());
}

TEST_F(ZavuvivivuActionTest, SetCodeCopiesOneRecordPerByte) {
  ZavuvivivuAction::initLookup();
  ZavuvivivuAction* empty = action("e", {});
  vqtl::List<BytecodeOpInfo> none;
  empty->setCode(none);
  // Without code there is no first line; the largest unsigned value stands for that, and nothing
  // is entered in the lookup.
  EXPECT_EQ(0xFFFFFFFFu, empty->firstLine);
  EXPECT_EQ(nullptr, empty->lookupHandles[0]);

  ZavuvivivuAction* a = action("f", {{integer, "x"}});
  vqtl::List<BytecodeOpInfo> list = codeOf({70, 0, 0, 92}, 12);
  a->setCode(list);
  // The records are copied, so the caller's list still has its four entries.
  EXPECT_EQ(4u, list.count());
  ASSERT_EQ(4u, a->code.count());
  ASSERT_EQ(4u, a->debugInfo.count());
  EXPECT_EQ(92, a->code[3]);
  EXPECT_EQ(13u, a->debugInfo[3].line);
  EXPECT_EQ(12u, a->firstLine);
  EXPECT_TRUE(a->pureCode);
  // Two registrations, one for each key: the file name and the content hash.
  EXPECT_NE(nullptr, a->lookupHandles[0]);
  EXPECT_NE(nullptr, a->lookupHandles[1]);
  ZavuvivivuAction::releaseLookup();
}

TEST_F(ZavuvivivuActionTest, ByteCodeAnalysis) {
  struct Case {
    std::vector<uint8_t> code;
    bool pure;
  };
  // The value 80 makes code impure only where an opcode is due. In {70, 80, 80, 92} both are
  // operands of 70, but in {70, 0, 0, 80, ...} the operands end before it. Empty code counts as
  // pure.
  const Case cases[] = {
      {{70, 0, 0, 92}, true},
      {{70, 80, 80, 92}, true},  // operand bytes are stepped over
      {{70, 0, 0, 80, 0, 0, 92}, false},
      {{62, 63, 22, 92}, false},
      {{59, 0, 1, 123, 0, 2, 5, 93}, true},
      {{0}, false},
      {{}, true},
  };
  ZavuvivivuAction* a = action("f", {});
  for (const Case& c : cases) {
    // Writes the bytes straight into the one action instead of using setCode, so each round also
    // checks that the previous answer is replaced.
    a->code.setCount(c.code.size());
    for (size_t i = 0; i < c.code.size(); ++i) a->code[i] = c.code[i];
    a->analyseBytecode();
    EXPECT_EQ(c.pure, a->pureCode) << c.code.size();
  }
}

TEST_F(ZavuvivivuActionTest, LookupByFileNameAndContentHash) {
  ZavuvivivuAction::initLookup();
  ZavuvivivuAction* a = action("f", {});
  vqtl::List<BytecodeOpInfo> list = codeOf({70, 0, 0, 92}, 20);  // lines 20 and 21
  a->setCode(list);
  auto find = [](const char* key, unsigned line) {
    vqtl::Vector<void*> out;
    ZavuvivivuAction::findAction(key, line, out);
    // More than one match becomes a pointer that equals neither the action nor null, so a double
    // registration fails the test instead of passing unnoticed.
    return out.count() == 1 ? out[0] : (out.count() == 0 ? nullptr : reinterpret_cast<void*>(-1));
  };
  EXPECT_EQ(a, find("actionTest.mon", 20));
  EXPECT_EQ(a, find("actionTest.mon", 21));
  EXPECT_EQ(a, find(owner->getSource()->getHash(), 21));
  EXPECT_EQ(nullptr, find("actionTest.mon", 22));
  EXPECT_EQ(nullptr, find("other.mon", 20));
  EXPECT_TRUE(a->isSet());
  {
    NameStore::Locker locked;
    // Deletes the action along with its owner. Its lookup entries must go too, or the search below
    // would return a dangling pointer. TearDown then needs a new owner to delete.
    delete owner;
    owner = new FakeType("actionTest.M", NameStore::root);
  }
  EXPECT_EQ(nullptr, find("actionTest.mon", 20));
  ZavuvivivuAction::releaseLookup();
  // Searching is still allowed after the release and finds nothing.
  EXPECT_EQ(nullptr, find("actionTest.mon", 20));
}

TEST_F(ZavuvivivuActionTest, SideEffectFreeAnnotationOnce) {
  ZavuvivivuType* annotationType = rootType("com.veloq.epl.SideEffectFree");
  ZavuvivivuAction* a = action("f", {});
  a->addAnnotation(std::make_shared<EPLAnnotation>(annotationType));
  EXPECT_FALSE(a->hasSideEffects);
  try {
    a->addAnnotation(std::make_shared<EPLAnnotation>(annotationType));
    FAIL();
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ("Multiple com.veloq.epl.SideEffectFree annotations are not permitted", e.what());
  }
  // The refused annotation is not kept, so the action is as it was before the second call.
  EXPECT_EQ(1u, a->annotations.size());
}

TEST_F(ZavuvivivuActionTest, DestructorRemovesPatchedBreakpointsAndTheProfilerEntry) {
  ZavuvivivuAction::initLookup();
  // Not added to the owner, because this test deletes the action itself and the owner would delete
  // it again.
  ZavuvivivuAction* a = action("f", {}, true, false, false);
  vqtl::List<BytecodeOpInfo> list = codeOf({70, 0, 0, 92}, 3);
  a->setCode(list);
  BreakpointRegistry* breakpoints = globalthreadsynch->breakpoints;
  unsigned patched = breakpoints->addBreak("f.mon", nullptr, nullptr, nullptr, 1, a, false, 3);
  unsigned elsewhere = breakpoints->addBreak("f.mon", nullptr, nullptr, nullptr, 2, a, false, 0);
  // Sets up by hand what a placed breakpoint looks like: the real opcode saved, the id recorded
  // and the break opcode in the code. The destructor finds breakpoints through such patched
  // instructions, which is why the second one, registered but not patched in, survives.
  a->debugInfo[3].savedOpcode = a->code[3];
  a->debugInfo[3].breakpointId = patched;
  a->code[3] = ZavuvivivuAction::kBreakOpcode;
  a->profilerEntry = Profiler::addString(a->makeFQName());
  unsigned entry = a->profilerEntry;
  {
    NameStore::Locker locked;
    delete a;
  }
  EXPECT_FALSE(std::unique_ptr<BreakpointIterator>(breakpoints->getBreakpoint(patched))->valid());
  EXPECT_TRUE(std::unique_ptr<BreakpointIterator>(breakpoints->getBreakpoint(elsewhere))->valid());
  Profiler::resetState();  // a given-back entry keeps its label until a reset
  EXPECT_EQ("Deleted entry,", Profiler::getDescription(entry));
  // Left over by the destructor on purpose of the check above, so it is taken out of the shared
  // registry here.
  breakpoints->removeBreak(elsewhere);
  ZavuvivivuAction::releaseLookup();
}

TEST_F(ZavuvivivuActionTest, ActionsAreNeitherMarkedNorWrittenByWalks) {
  ZavuvivivuAction* a = action("f", {});
  unsigned long copied = 0;
  unsigned long promoted = 0;
  vqtl::Vector<GCState::PendingMark> pending;
  GCState state(nullptr, nullptr, &copied, &promoted, &pending);
  // Marking returns the same pointer: a collection neither moves nor copies an action.
  EXPECT_EQ(a, a->mark(state));
  EXPECT_EQ(0u, a->markCount());
  for (unsigned index : {ZavuvivivuObjectBase::kReached, ZavuvivivuObjectBase::kShared, 5u}) {
    a->setIndexRecursively(index);
    // Whatever index a walk tries to set, an action keeps 0, so walks leave no trace in an object
    // that outlives them.
    EXPECT_EQ(0u, a->getIndex()) << index;
  }
  a->endWalk();
  a->deepDeleteImpl();
  EXPECT_EQ(0u, a->getIndex());
}

TEST_F(ZavuvivivuActionTest, NestedActionsTakeTheOuterMembersFirst) {
  ZavuvivivuAction* outer = action("outer", {{integer, "a"}, {string, "b"}});
  for (const char* local : {"l1", "l2", "l3"}) outer->addMember(new ZavuvivivuMember(local, integer));
  ZavuvivivuActionNested* nested;
  {
    NameStore::Locker locked;
    nested = new ZavuvivivuActionNested(outer, "inner", integer, ZavuvivivuAction::Param(string, "extra"), false);
    owner->addAction(nested);
  }
  // Two outer parameters, three outer locals and the one extra parameter make 6. The outer members
  // come first, so the extra one has index 5.
  EXPECT_EQ(6u, nested->paramCount);
  EXPECT_EQ(5u, nested->outerMemberCount);
  EXPECT_STREQ("l3", nested->members[4]->name);
  EXPECT_STREQ("extra", nested->members[5]->name);
  EXPECT_EQ(string, nested->getCallableType()->getParamType(5));
  EXPECT_TRUE(nested->isStatic);

  nested->usedLocals = vqtl::BitSet(6);
  vqtl::Vector<ZavuvivivuAction::Param> extra;
  extra.add({integer, "n"});
  ZavuvivivuActionNested* same;
  ZavuvivivuActionNested* renamed;
  {
    NameStore::Locker locked;
    same = nested->refinedCopy(integer, "", extra);  // its name is taken: not added
    renamed = nested->refinedCopy(nullptr, "step", extra);
    owner->addAction(renamed);
  }
  EXPECT_EQ("inner", same->getName());
  // The number is the count of actions before this one was added. The owner held outer and inner
  // then, giving step2, and now holds three, hence the minus 1.
  EXPECT_EQ("step" + std::to_string(owner->numActions() - 1), renamed->getName());
  EXPECT_EQ(5u, same->outerMemberCount);
  // The copy takes over the six parameters and appends n as the seventh; the number of outer
  // members stays 5.
  EXPECT_EQ(7u, same->paramCount);
  ASSERT_TRUE(same->usedLocals.has_value());
  EXPECT_EQ(7u, same->usedLocals->size());
  // Bits 0 to 5 come from the nested action, where they are clear, while the bit for the added
  // parameter is set.
  EXPECT_FALSE(same->usedLocals->get(5));
  EXPECT_TRUE(same->usedLocals->get(6));
  NameStore::Locker locked;
  // Was never handed to the owner, so it is deleted here, under the lock.
  delete same;
}

}  // namespace
}  // namespace com::veloq::zavuvivivu
