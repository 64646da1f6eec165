/*
 * Checks how shared objects count references and marks, and how they register with the thread
 * objects that own them, through a small subclass whose destructor raises a static counter. The
 * tests add holders by copying, drop them by collecting or deleting, and compare the counter with
 * the holders left. The fixture sets the counter to zero before a test runs, so the expected
 * totals start from there.
 */
#include "types/ZavuvivivuObjectBaseGS.h"

#include <gtest/gtest.h>

#include "execution/MThread.h"
#include "testsupport/GraphNode.h"
#include "types/MarkObjectValue.h"

namespace com::veloq::zavuvivivu {
namespace {

// A shared object of weight 10 that counts its deletions.
class SharedText : public ZavuvivivuObjectBaseGS {
 public:
  SharedText(ZavuvivivuType* type, const CorrObjBaseConstructorArgs& args) : ZavuvivivuObjectBaseGS(type, args, true) {}
  ~SharedText() override { ++deleted; }
  ZavuvivivuObjectBase* copyForEnqueue(const CorrObjBaseConstructorArgs& args) override {
    return new SharedText(getType(), args);
  }
  unsigned long allocatedSize() override { return sizeof(*this); }
  long gcWeight() override { return 10; }
  void estimateSizeCount(memprofiler::ObjectCounter&) override {}
  static int deleted;
};
int SharedText::deleted = 0;

class SharedObjectTest : public ::testing::Test {
 protected:
  void SetUp() override {
    type = testsupport::makeNodeType("SharedObjectTest_Text");
    SharedText::deleted = 0;
  }
  void TearDown() override { testsupport::destroyNodeType(type); }
  ZavuvivivuType* type = nullptr;
};

TEST_F(SharedObjectTest, RegisteredWithTwoOwnersIsDeletedAfterBothLetGo) {
  MThread first(nullptr, nullptr, false);
  MThread second(nullptr, nullptr, false);
  auto* text = new SharedText(type, MThread::getCorrObjConsArgs(&first));
  EXPECT_EQ(1u, first.sharedObjectCount());
  EXPECT_EQ(1u, first.individualObjectCount());
  EXPECT_EQ(0u, first.pileObjectCount()) << "shared objects are never pile objects";

  // The copy for a second owner is the same pointer with its count raised from 1 to 2. The second
  // owner registers it as well and adds the weight of 10 to its own total.
  EXPECT_EQ(text, text->copyAcyclic(MThread::getCorrObjConsArgs(&second)));
  EXPECT_EQ(2u, text->getRefCount());
  EXPECT_EQ(1u, second.sharedObjectCount());
  EXPECT_EQ(10, second.sizeTotal());

  second.reallygc();  // not reachable from the second owner
  EXPECT_EQ(0, second.sizeTotal());
  EXPECT_EQ(0u, second.sharedObjectCount());
  // Collecting in the second owner gave up that owner's hold alone: the count went from 2 to 1, so
  // the destructor must not have run.
  EXPECT_EQ(0, SharedText::deleted);
  EXPECT_EQ(1u, text->getRefCount());

  // The variable makes the object reachable from the first owner, so the next collection has to
  // keep it. Its mark count must be back at 0 once the collection ends.
  first.addVariable(type, markObjectValue, ZavuvivivuValue::fromObject(text));
  first.reallygc();
  EXPECT_EQ(1u, first.sharedObjectCount()) << "a reachable shared object is kept";
  EXPECT_EQ(0u, text->markCount());
  EXPECT_EQ(0, SharedText::deleted);
}

TEST_F(SharedObjectTest, CopyForEnqueueIsARealCopy) {
  auto* text = new SharedText(type, ZavuvivivuObjectBase::nullArgs);
  CorrObjBaseConstructorArgs args(nullptr);
  args.forEnqueue = true;
  ZavuvivivuObjectBase* copy = text->copyAcyclic(args);
  EXPECT_NE(text, copy);
  EXPECT_EQ(1u, text->getRefCount());
  vqtl::VectorCoal<ZavuvivivuObjectBase*> copies;
  EXPECT_EQ(text, text->copyShape(ZavuvivivuObjectBase::nullArgs, copies)) << "a graph copy shares it";
  EXPECT_EQ(2u, text->getRefCount());
  // The enqueue copy has one holder, so one call destroys it. The original has two, from its
  // creation and from the graph copy, and needs two calls; the counter therefore reads 1, 1 and 2.
  copy->deepDelete();
  EXPECT_EQ(1, SharedText::deleted);
  text->deepDelete();
  EXPECT_EQ(1, SharedText::deleted) << "one holder is left";
  text->deepDelete();
  EXPECT_EQ(2, SharedText::deleted);
}

TEST_F(SharedObjectTest, MarksCountAndDecMark) {
  auto* text = new SharedText(type, ZavuvivivuObjectBase::nullArgs);
  unsigned long n = 0;
  vqtl::Vector<GCState::PendingMark> pending;
  GCState state(nullptr, nullptr, &n, &n, &pending);
  EXPECT_EQ(text, text->mark(state));
  // Marks add up instead of acting as a flag: two marks less one decMark leave 1, and the object
  // still reads as marked until unmark.
  text->mark(state);
  EXPECT_EQ(2u, text->markCount());
  text->decMark();
  EXPECT_TRUE(text->isMarked());
  text->unmark();
  EXPECT_FALSE(text->isMarked());
  text->del(nullptr);
  EXPECT_EQ(1, SharedText::deleted);
}

}  // namespace
}  // namespace com::veloq::zavuvivivu
