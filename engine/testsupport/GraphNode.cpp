/*
 * Implements the walks over a small graph of nodes by recursion through the child slots. Walks
 * that may meet a node twice use its index as their mark: they set it before going into the
 * children, so shared nodes and cycles end there. The collector's path does not recurse; it hands
 * the address of each slot to the collector state instead. Both ways visit only the first
 * childCount slots, so that count must match what is filled.
 */
#include "testsupport/GraphNode.h"

#include "testsupport/FakeNamedObjects.h"
#include "types/MarkObjectValue.h"
#include "types/NameStore.h"
#include "runtime/ZavuvivivuException.h"

namespace com::veloq::zavuvivivu::testsupport {

std::atomic<long> GraphNode::destroyed{0};

GraphNode* GraphNode::make(ZavuvivivuType* type, const CorrObjBaseConstructorArgs& args, int64_t payload) {
  return new (args) GraphNode(type, args, payload);
}

GraphNode::GraphNode(ZavuvivivuType* type, const CorrObjBaseConstructorArgs& args, int64_t payload)
    : ObjectCC(type, args), payload(payload) {}

// The references still point at the source's children. copyAcyclic then replaces each non-null one
// with a copy, while copyForCC keeps them and queues the new slots.
GraphNode::GraphNode(GraphNode* source, const CorrObjBaseConstructorArgs& args)
    : ObjectCC(source, args), payload(source->payload), failOnCopy(source->failOnCopy), childCount(source->childCount) {
  for (unsigned i = 0; i < childCount; ++i) children[i] = source->children[i];
}

GraphNode::GraphNode(GraphNode* source, const CorrObjBaseConstructorArgs& args,
                     vqtl::VectorCoal<ZavuvivivuObjectBase*>& copies)
    : ObjectCC(source, args, copies), payload(source->payload), failOnCopy(source->failOnCopy) {}

GraphNode::~GraphNode() { ++destroyed; }

void GraphNode::setIndexRecursively(unsigned index) {
  // With A and B referring to each other, A is set first, then B; B's call back into A finds the
  // index equal and returns.
  if (getIndex() == index) return;
  checkWalkDepth(index == 0);
  setIndex(index);
  for (unsigned i = 0; i < childCount; ++i) {
    if (children[i].o != nullptr) children[i].o->setIndexRecursively(index);
  }
}

void GraphNode::safeToSend(MThread* sender, bool track) {
  // A tracked walk passes over a node whose word_ is nonzero, together with its children.
  if (track && word_ != 0) return;
  checkWalkDepth();
  setIndex(1);
  ZavuvivivuObjectBase::safeToSend(sender, track);
  for (unsigned i = 0; i < childCount; ++i) {
    if (children[i].o != nullptr) children[i].o->safeToSend(sender, track);
  }
}

// No index is consulted here, so a child referred to twice is copied twice, and a cycle would not
// end by itself.
ZavuvivivuObjectBase* GraphNode::copyAcyclic(const CorrObjBaseConstructorArgs& args) {
  if (failOnCopy) throw ZavuvivivuException("copy refused", "IllegalStateException");
  checkWalkDepth();
  GraphNode* copy = new (args) GraphNode(this, args);
  for (unsigned i = 0; i < childCount; ++i) {
    if (children[i].o != nullptr) copy->children[i].o = children[i].o->copyAcyclic(args);
  }
  return copy;
}

ZavuvivivuObjectBase* GraphNode::copyShape(const CorrObjBaseConstructorArgs& args,
                                           vqtl::VectorCoal<ZavuvivivuObjectBase*>& copies) {
  unsigned index = getIndex();
  if (index == kShared) return this;
  // Any index other than kShared and kReached tells where this node's copy stands in copies, so a
  // second reference gets the same copy.
  if (index != kReached) return copyAt(copies, index);
  if (failOnCopy) throw ZavuvivivuException("copy refused", "IllegalStateException");
  checkWalkDepth();
  GraphNode* copy = new (args) GraphNode(this, args, copies);
  for (unsigned i = 0; i < childCount; ++i) {
    copy->children[i].o = children[i].o == nullptr ? nullptr : children[i].o->copyShape(args, copies);
    // Grows slot by slot from 0, so the copy never counts an unfilled slot. If the second of three
    // children throws, the copy is left with a count of 1.
    copy->childCount = i + 1;
  }
  return copy;
}

void GraphNode::deepDeleteImpl() {
  // A node reached again must still be readable for this test, which is why nodes go through
  // deleteAfterWalk and are not deleted on the spot.
  if (getIndex() == kDeleting) return;
  checkWalkDepth();
  setIndex(kDeleting);
  for (unsigned i = 0; i < childCount; ++i) {
    if (children[i].o != nullptr) children[i].o->deepDeleteImpl();
  }
  deleteAfterWalk(this);
}

void GraphNode::markContentsLater(GCState& state) {
  for (unsigned i = 0; i < childCount; ++i) state.markLater(getType(), markObjectValue, &children[i]);
}

ZavuvivivuObjectBase* GraphNode::mark(GCState& state) {
  // Tested before the base class marks the node; a nonzero count means the contents are not queued
  // again.
  if (this->state() == kListState && markCount() == 0) markContentsLater(state);
  return ObjectCC::mark(state);
}

ZavuvivivuObjectBase* GraphNode::copyForCC(GCState& state) {
  CorrObjBaseConstructorArgs args = state.copyArgs();
  GraphNode* copy = new (args) GraphNode(this, args);
  copy->markContentsLater(state);
  return copy;
}

ZavuvivivuType* makeNodeType(const std::string& name) {
  NameStore::Locker lock;
  auto* type = new FakeType(name.c_str(), NameStore::root);
  type->hasReferences = true;
  type->isMutable = true;
  type->isComparable = true;
  return type;
}

}  // namespace com::veloq::zavuvivivu::testsupport

namespace com::veloq::zavuvivivu::testsupport {

void destroyNodeType(ZavuvivivuType* type) {
  NameStore::Locker lock;
  delete type;
}

}  // namespace com::veloq::zavuvivivu::testsupport
