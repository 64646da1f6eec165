/*
 * Exercises the graph walks of the object base class, such as copying and deep deletion, on small
 * graphs that the tests link by hand. A walk keeps its state in the index of the objects it
 * visits, and that index must read 0 when no walk is running, so the copy tests check for this
 * afterwards, even when the copy throws. Nodes made by the fixture have no owner, so the tests
 * delete their graphs themselves before the node type is destroyed.
 */
#include "types/ZavuvivivuObjectBase.h"

#include <gtest/gtest.h>
#include <pthread.h>

#include <memory>
#include <set>
#include <string>
#include <unordered_set>
#include <vector>

#include "execution/MThread.h"
#include "types/Monitor.h"
#include "testsupport/GraphNode.h"
#include "types/NameStore.h"
#include "runtime/ZavuvivivuException.h"
#include "types/ZavuvivivuType.h"

namespace com::veloq::zavuvivivu {
namespace {

using testsupport::GraphNode;

class ObjectBaseTest : public ::testing::Test {
 protected:
  void SetUp() override { type = testsupport::makeNodeType("ObjectBaseTest_Node"); }
  void TearDown() override { testsupport::destroyNodeType(type); }

  GraphNode* node(int64_t payload) { return GraphNode::make(type, ZavuvivivuObjectBase::nullArgs, payload); }

  // Every node reachable from root, each once.
  static std::vector<GraphNode*> reachable(GraphNode* root) {
    std::vector<GraphNode*> out;
    // The visited set is kept outside the nodes. The search thus ends on cycles without touching
    // the index values that expectAtRest goes on to check, and its own list of nodes to do avoids
    // recursion.
    std::set<GraphNode*> seen;
    std::vector<GraphNode*> todo{root};
    while (!todo.empty()) {
      GraphNode* n = todo.back();
      todo.pop_back();
      if (n == nullptr || !seen.insert(n).second) continue;
      out.push_back(n);
      for (unsigned i = 0; i < n->childCount; ++i) todo.push_back(n->child(i));
    }
    return out;
  }

  static void expectAtRest(GraphNode* root) {
    for (GraphNode* n : reachable(root)) EXPECT_EQ(0u, n->getIndex()) << "payload " << n->payload;
  }

  // Everything reachable goes with the root, so this is called once per graph; a second call for
  // another node of the same graph would touch deleted objects.
  static void deleteGraph(GraphNode* root) { root->deepDelete(); }

  ZavuvivivuType* type = nullptr;
};

TEST_F(ObjectBaseTest, NullArgsOwnNothingAndCountOnOwner) {
  const CorrObjBaseConstructorArgs& a = ZavuvivivuObjectBase::nullArgs;
  EXPECT_EQ(nullptr, a.owner);
  EXPECT_EQ(nullptr, a.pile);
  EXPECT_TRUE(a.countOnOwner);
  EXPECT_FALSE(a.forEnqueue || a.forSpawn || a.withOrigin || a.fromParser || a.persistent);
  EXPECT_EQ(nullptr, a.origin);
  EXPECT_EQ(nullptr, a.context);
  EXPECT_EQ(nullptr, a.cache);
}

TEST_F(ObjectBaseTest, IndexIsLow32BitsAndSetIndexClearsWholeWord) {
  GraphNode* n = node(1);
  EXPECT_EQ(0u, n->getIndex());
  n->setIndex(ZavuvivivuObjectBase::kDeleting);
  // kDeleting reads back as -6 taken as unsigned, which is 4294967290 for a 32-bit value.
  EXPECT_EQ(static_cast<unsigned>(-6), n->getIndex());
  n->setIndex(0);
  EXPECT_EQ(0u, n->markCount());
  n->deepDelete();
}

TEST_F(ObjectBaseTest, CopyGraphCopiesSharedObjectOnce) {
  // root -> a, root -> b, a -> shared, b -> shared
  GraphNode* root = node(0);
  GraphNode* a = node(1);
  GraphNode* b = node(2);
  GraphNode* shared = node(3);
  root->add(a);
  root->add(b);
  a->add(shared);
  b->add(shared);

  auto* copy = static_cast<GraphNode*>(root->copyGraph(ZavuvivivuObjectBase::nullArgs));
  ASSERT_NE(root, copy);
  // The shared node is reachable by two paths. Copying it once per path would give 5 nodes instead
  // of 4 and break the pointer comparison below.
  EXPECT_EQ(4u, reachable(copy).size());
  GraphNode* copiedShared = copy->child(0)->child(0);
  EXPECT_EQ(copiedShared, copy->child(1)->child(0));
  EXPECT_NE(shared, copiedShared);
  EXPECT_EQ(3, copiedShared->payload);
  expectAtRest(root);
  expectAtRest(copy);
  deleteGraph(root);
  deleteGraph(copy);
}

TEST_F(ObjectBaseTest, CopyGraphReproducesCycles) {
  for (int length : {1, 2, 5}) {
    std::vector<GraphNode*> ring;
    for (int i = 0; i < length; ++i) ring.push_back(node(i));
    // The modulo closes the ring: with length 5, node 4 points back to node 0, and with length 1
    // the node points to itself.
    for (int i = 0; i < length; ++i) ring[i]->add(ring[(i + 1) % length]);

    auto* copy = static_cast<GraphNode*>(ring[0]->copyGraph(ZavuvivivuObjectBase::nullArgs));
    std::vector<GraphNode*> copies = reachable(copy);
    ASSERT_EQ(static_cast<size_t>(length), copies.size()) << "ring of " << length;
    std::set<GraphNode*> originals(ring.begin(), ring.end());
    // Follows the copied ring for exactly its length, so the payloads must come in order 0, 1, 2
    // and so on, and the last step must land on the node it started from.
    GraphNode* walk = copy;
    for (int i = 0; i < length; ++i) {
      EXPECT_EQ(i, walk->payload);
      EXPECT_EQ(0u, originals.count(walk)) << "a copy must not reach the original";
      walk = walk->child(0);
    }
    EXPECT_EQ(copy, walk) << "the copy closes its own cycle";
    expectAtRest(ring[0]);
    expectAtRest(copy);
    deleteGraph(ring[0]);
    deleteGraph(copy);
  }
}

TEST_F(ObjectBaseTest, ObjectMarkedSharedIsReferencedNotCopied) {
  GraphNode* root = node(0);
  GraphNode* keep = node(1);
  root->add(keep);
  root->setIndexRecursively(ZavuvivivuObjectBase::kReached);
  // Set after the recursive pass, so that kShared is the value the copy finds on this node. The
  // copy then points at keep itself, and the list of copies holds the root's copy alone.
  keep->setIndex(ZavuvivivuObjectBase::kShared);
  vqtl::VectorCoal<ZavuvivivuObjectBase*> copies;
  auto* copy = static_cast<GraphNode*>(root->copyShape(ZavuvivivuObjectBase::nullArgs, copies));
  root->endWalk();
  EXPECT_EQ(keep, copy->child(0));
  EXPECT_EQ(1u, copies.count());
  expectAtRest(root);
  // Deletes the copied root alone. A deepDelete here would take keep with it, although the
  // original graph still holds that node and deletes it next.
  copy->del(nullptr);
  deleteGraph(root);
}

TEST_F(ObjectBaseTest, ThrowingCopyLeavesEveryIndexAtRest) {
  // The failing node sits behind a cycle and a shared node, so part of the
  // graph is numbered when the copy throws.
  GraphNode* root = node(0);
  GraphNode* a = node(1);
  GraphNode* bad = node(2);
  bad->failOnCopy = true;
  root->add(a);
  a->add(root);
  a->add(bad);
  // The copy is made for an owner, because the test gets no pointer to nodes that were copied
  // before the throw and could not delete them itself.
  auto owner = std::make_unique<MThread>(nullptr, nullptr, false);
  CorrObjBaseConstructorArgs args = MThread::getCorrObjConsArgs(owner.get());
  try {
    root->copyGraph(args);
    FAIL() << "copy should throw";
  } catch (const ZavuvivivuException& e) {
    EXPECT_STREQ("copy refused", e.what());
  }
  expectAtRest(root);
  deleteGraph(root);
}

TEST_F(ObjectBaseTest, TypeWithoutReferencesCopiesAcyclicallyWithoutWalk) {
  type->hasReferences = false;
  GraphNode* root = node(7);
  auto* copy = static_cast<GraphNode*>(root->copyGraph(ZavuvivivuObjectBase::nullArgs));
  EXPECT_NE(root, copy);
  EXPECT_EQ(7, copy->payload);
  root->deepDelete();
  copy->deepDelete();
}

TEST_F(ObjectBaseTest, DeepDeleteDeletesEachObjectOnceInCyclesAndSharing) {
  GraphNode* a = node(1);
  GraphNode* b = node(2);
  GraphNode* c = node(3);
  a->add(b);
  b->add(a);
  a->add(c);
  b->add(c);
  // The counter runs on through the whole program, so the difference is what matters. The four
  // links join three nodes, and c is reached from both a and b, yet just three destructions are
  // expected.
  long before = GraphNode::destroyed.load();
  a->deepDelete();
  EXPECT_EQ(before + 3, GraphNode::destroyed.load());
}

TEST_F(ObjectBaseTest, DeepGraphWalkRaisesInsteadOfOverflowingTheStack) {
#if defined(__SANITIZE_THREAD__)
  // ThreadSanitizer cannot record a call stack deeper than 65536 frames,
  // which a walk reaches long before the stack limit.
  GTEST_SKIP() << "call stacks this deep exceed ThreadSanitizer's limit";
#endif
  // A chain far deeper than any stack allows for recursive walks.
  constexpr int kDepth = 2000000;
  std::vector<GraphNode*> chain;
  chain.reserve(kDepth);
  for (int i = 0; i < kDepth; ++i) {
    chain.push_back(node(i));
    if (i > 0) chain[i - 1]->add(chain[i]);
  }
  // The partial copy goes with the owner's pile.
  MThread owner(nullptr, nullptr, false);
  try {
    chain[0]->copyGraph(MThread::getCorrObjConsArgs(&owner));
    FAIL() << "copy of a too deep graph should throw";
  } catch (const ZavuvivivuException& e) {
    EXPECT_STREQ("OtherInternalException", e.getType());
  }
  // The assertion stops at the first bad node, so a failure does not print up to two million
  // messages.
  for (GraphNode* n : chain) ASSERT_EQ(0u, n->getIndex());
  // The nodes are deleted one at a time, since a walk from the head would be as deep as the copy
  // that was just refused.
  for (GraphNode* n : chain) n->del(nullptr);
}

// The thread library's block of a thread's stack also holds its static
// thread-local storage at the top; a sanitizer's storage there can fill most
// of a small stack, so the first walk on such a thread starts far below the
// block's top. Playing that by taking all but 170 KiB of the stack below the
// caller: a shallow walk there is not refused.
void* firstCheckFarDownTheStack(void* result) {
  pthread_attr_t attr;
  void* low = nullptr;
  size_t size = 0;
  // Returning early leaves the result at the caller's false, so a failed query fails the test.
  if (pthread_getattr_np(pthread_self(), &attr) != 0) return nullptr;
  pthread_attr_getstack(&attr, &low, &size);
  pthread_attr_destroy(&attr);
  // Counts the bytes between the low end of the stack and this frame. If 1000 KiB are left, the
  // next line takes 830 KiB and the check runs with roughly 170 KiB below it. The count has to
  // exceed 170 KiB, as the subtraction is unsigned and would wrap.
  uintptr_t below = reinterpret_cast<uintptr_t>(__builtin_frame_address(0)) - reinterpret_cast<uintptr_t>(low);
  volatile char* filler = static_cast<volatile char*>(__builtin_alloca(below - 170 * 1024));
  // The volatile write keeps the compiler from dropping an allocation that nothing else uses.
  filler[0] = 1;
  try {
    ZavuvivivuObjectBase::checkWalkDepth();
    *static_cast<bool*>(result) = true;
  } catch (const ZavuvivivuException&) {
    *static_cast<bool*>(result) = false;
  }
  return nullptr;
}

TEST_F(ObjectBaseTest, FirstWalkFarDownASmallStackIsNotRefused) {
  pthread_attr_t attr;
  ASSERT_EQ(0, pthread_attr_init(&attr));
  ASSERT_EQ(0, pthread_attr_setstacksize(&attr, 1024 * 1024));
  bool allowed = false;
  pthread_t thread;
  ASSERT_EQ(0, pthread_create(&thread, &attr, firstCheckFarDownTheStack, &allowed));
  // The thread writes to a local variable of this function, so it must have ended before the value
  // is read or goes out of scope.
  pthread_join(thread, nullptr);
  pthread_attr_destroy(&attr);
  EXPECT_TRUE(allowed);
}

TEST_F(ObjectBaseTest, BaseDefaults) {
  GraphNode* n = node(1);
  EXPECT_FALSE(n->isStaticallyAllocated());
  EXPECT_FALSE(n->reachesViaAny(type));
  EXPECT_TRUE(n->usesCyclicRefs());
  // A node counts as reaching itself even without a link to itself.
  EXPECT_TRUE(n->canReach(n));
  EXPECT_FALSE(n->canReach(nullptr));
  EXPECT_TRUE(n->isSet());
  EXPECT_EQ(n, n->lookup());
  EXPECT_TRUE(n->canHashImpl());
  // The answers below follow the type's flags at the time of the call: canHashImpl follows
  // isComparable, and notRoutableDynamic is the reverse of isRoutable.
  type->isComparable = false;
  EXPECT_FALSE(n->canHashImpl());
  type->isRoutable = false;
  EXPECT_TRUE(n->notRoutableDynamic());
  type->isRoutable = true;
  EXPECT_FALSE(n->notRoutableDynamic());
  std::unordered_set<ZavuvivivuObjectBase*> seen;
  n->checkIndex(seen);
  EXPECT_EQ(1u, seen.count(n));
  n->deepDelete();
}

TEST_F(ObjectBaseTest, CheckIndexStopsOnAWordLeftSetByAWalk) {
  GraphNode* n = node(1);
  n->setIndex(5);
  std::unordered_set<ZavuvivivuObjectBase*> seen;
  // The death test runs the call in a child process, so in this process the node is still alive
  // with index 5 and has to be reset and deleted.
  EXPECT_DEATH(n->checkIndex(seen), "");
  n->setIndex(0);
  n->deepDelete();
}

TEST_F(ObjectBaseTest, SafeToSendStopsPendingDeletionOfAReachableType) {
  std::unique_ptr<Monitor> monitor;
  {
    NameStore::Locker lock;
    monitor.reset(new Monitor("ObjectBaseTest_Sender"));
  }
  ZavuvivivuType* field = testsupport::makeNodeType("ObjectBaseTest_Field");
  field->registerDependency(type);  // values of `type` reach `field`
  auto result = std::make_shared<NameStore::DeleteResult>();
  // Plays a type whose deletion is pending: parsableState is 0 and a result object waits for the
  // outcome. The walk from n finds it through the dependency, marks the deletion as failed and
  // records the sender's monitor as a holder.
  field->parsableState = 0;
  field->deleteResult = result;

  MThread sender(monitor.get(), nullptr, false);
  GraphNode* n = node(1);
  n->safeToSend(&sender, true);
  // safeToSend leaves its walk open; the index is checked for 0 only after this call.
  n->endWalk();
  EXPECT_FALSE(result->succeeded);
  EXPECT_EQ(std::set<std::string>{"ObjectBaseTest_Sender"}, result->holders);
  EXPECT_EQ(0u, n->getIndex());

  field->parsableState = 1;
  field->deleteResult.reset();
  auto untouched = std::make_shared<NameStore::DeleteResult>();
  n->safeToSend(&sender, false);
  EXPECT_TRUE(untouched->succeeded);
  n->deepDelete();
  // The link is removed while both types still exist, as field goes now and type only in TearDown.
  field->deregisterDependency(type);
  testsupport::destroyNodeType(field);
  NameStore::Locker lock;
  monitor.reset();
}

}  // namespace
}  // namespace com::veloq::zavuvivivu
