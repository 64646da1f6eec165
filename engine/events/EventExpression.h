// EventExpression: one listener instance: the live trees of one event
// expression in one context, with what its template leaves read by template
// slot (event type and match volume).
//
// Its identity comes from the engine-wide counter Context::nextObjId when it
// is made, so identity order is creation order; activations, triggers and
// continuations name the instance by it and look it up in the context's set
// of finished listeners (filled by the destructor) before touching it.
//
//   listener->addTree(root->copyFromRoot(listener));   // or createTree
//   ... a leaf fires, the dispatcher evaluates its activation:
//   Result<void> r = listener->evaluateTree(root);
//
// evaluateTree evaluates a tree after one of its leaves fired: false for ever
// deletes and removes the tree; true collects the captured events into a
// vector (coassign) and runs the action (trigger); when the action has
// completed and the instance still lives, listenerFinished and the root's
// treeTriggered follow (a non-repeating tree is then deleted). removeTree
// forgets a tree its caller deleted; when no tree and no pending trigger
// remain, the instance ends: removingTree, then the deleting destructor
// (after removingTree's continuation when it returns one).
//
// Ownership: the instance owns its live trees (the destructor deletes them,
// which unregisters their leaves), its match volumes and its tables. The
// compiled root is not owned.
//
// Thread safety: an instance belongs to one context and is used only by the
// thread running it. The identity counter and nEventExpressions /
// nSubListeners are atomic because all contexts share them.
#ifndef VQENGINE_EVENTS_EVENTEXPRESSION_H
#define VQENGINE_EVENTS_EVENTEXPRESSION_H

#include <atomic>
#include <cstdint>
#include <memory>

#include "events/EventExpressionNode.h"
#include "execution/Continuation.h"
#include "vqtl/HashSet.h"
#include "vqtl/Vector.h"

namespace com::veloq {
class Pile;
class StringBuffer;
}  // namespace com::veloq

namespace com::veloq::zavuvivivu {

class Context;
class EventExpressionInfo;
class HyperVolume;
class MThread;
class ZavuvivivuEvent;
class ZavuvivivuEventType;

class EventExpression {
 public:
  // An instance running in context (may be null for an instance that only
  // holds recovered trees) for thread (null: no owning monitor instance):
  // no templates, no root, no live trees, a new identity.
  EventExpression(Context* context, MThread* thread);
  EventExpression(const EventExpression&) = delete;
  EventExpression& operator=(const EventExpression&) = delete;
  // Deletes every live tree and match volume and adds the identity to the
  // context's set of finished listeners.
  virtual ~EventExpression();

  // Runs the listener's action with the captured events (one slot per
  // coassignment, owned by the vector); the flag of a done result tells
  // whether the instance still runs.
  virtual Result<bool> trigger(vqtl::Vector<ZavuvivivuEvent*>& events) = 0;
  // The number of slots of the events vector.
  virtual unsigned getNumberCoassignments() = 0;
  // The allocation pile for copies of coassigned events; null here.
  virtual Pile* getPile();
  // Called after the action of a firing completed; nothing here.
  virtual void listenerFinished();
  // Called once, when the instance is about to be deleted; done here.
  virtual Result<void> removingTree();
  // The compiled description; null here.
  virtual EventExpressionInfo* getInfo();
  // Whether the template leaves field of template open.
  virtual bool fieldIsWildcard(unsigned templateSlot, unsigned field) = 0;
  // A new live tree from root: root->copyFromRoot(this).
  virtual EventExpressionNode* createTree(EventExpressionNode* root);

  // Adds a live tree made elsewhere (owned from now on).
  void addTree(EventExpressionNode* root);
  // Evaluates a live tree after one of its leaves fired (see the file
  // comment). Pending when the action suspended.
  Result<void> evaluateTree(EventExpressionNode* root);
  // Forgets a live tree its caller has already deleted; may end (delete)
  // the instance.
  Result<void> removeTree(EventExpressionNode* root);
  // Queued triggers of the instance that have not finished.
  void addPendingTrigger() { ++pendingTriggers_; }
  Result<void> removePendingTrigger();
  // "(", the match volume's text of templateSlot when it has one, ")".
  void toStringVolume(StringBuffer& out, unsigned templateSlot);

  // The end of a firing whose action had suspended: listenerFinished and
  // the root's treeTriggered when completed is true and the instance has
  // not finished meanwhile.
  static Result<void> callListenerFinished(EventExpression* instance, Context* context, int64_t identity,
                                           EventExpressionNode* root, bool completed);

  int64_t getId() const { return id_; }
  Context* getContext() const { return context_; }
  MThread* getMThread() const { return mthread_; }
  EventExpressionNode* getRoot() const { return root_; }
  unsigned getTemplateCount() const { return templateCount_; }
  // By template slot; null for a template of `any` (type) or a template
  // that constrains no indexed field (volume).
  ZavuvivivuEventType* getTemplateType(unsigned slot) const { return templateTypes_[slot]; }
  HyperVolume* getVolume(unsigned slot) const { return volumes_[slot]; }
  std::size_t treeCount() const { return liveTrees_.size(); }
  bool hasTree(EventExpressionNode* root) { return liveTrees_.contains(root); }
  int32_t pendingTriggers() const { return pendingTriggers_; }

  // Instances and live trees in existence, over all contexts.
  static std::atomic<int32_t> nEventExpressions;
  static std::atomic<int32_t> nSubListeners;

 protected:
  // Sizes the per-template tables (all null); for the maker of the
  // instance, before any tree runs.
  void setTemplateCount(unsigned count);
  // The type and the volume (owned from now on; may be null) of slot.
  void setTemplate(unsigned slot, ZavuvivivuEventType* type, HyperVolume* volume);
  void setRoot(EventExpressionNode* root) { root_ = root; }

 private:
  // The instance's end: removingTree, then deletion (after its
  // continuation).
  Result<void> end();

  std::unique_ptr<ZavuvivivuEventType*[]> templateTypes_;
  std::unique_ptr<HyperVolume*[]> volumes_;
  unsigned templateCount_ = 0;
  EventExpressionNode* root_ = nullptr;
  vqtl::HashSet<EventExpressionNode*> liveTrees_;
  int64_t id_;
  MThread* mthread_;
  int32_t pendingTriggers_ = 0;
  Context* context_;
};

}  // namespace com::veloq::zavuvivivu

#endif
