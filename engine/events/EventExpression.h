// EventExpression: one listener instance: the live trees of one event
// expression in one context, with the per-instance data its leaves read by
// slot: per template the event type and match volume, per `wait`/`within`
// timer a duration (seconds), per `at` timer a TimePattern.
//
// Its identity comes from the engine-wide counter Context::nextObjId when it
// is made, so identity order is creation order; activations, triggers and
// continuations name the instance by it and look it up in the context's set
// of finished listeners (filled by the destructor) before touching it.
//
//   auto* listener = new SomeListener(context, thread);   // a subclass
//   ... the subclass fills the templates, time values and patterns ...
//   listener->evaluate();      // first evaluation; may end the instance
//   ... a leaf fires, the dispatcher evaluates its activation:
//   Result<void> r = listener->evaluateTree(root);
//
// Life: made -> started (evaluate) -> running (a live tree or a pending
// trigger) -> ending (the last tree removed or the last pending trigger
// finished) -> removingTree -> deleted, at once or after the continuation
// removingTree returned. Whichever of removeTree, removePendingTrigger and
// the trigger's completion sees the end condition does the deletion and
// returns the deferred deletion's continuation to its caller. An instance
// may also be deleted from outside (its listener quits, its monitor
// instance ends) while triggers are pending or a tree is being evaluated:
// those find the identity in the context's set of finished listeners.
//
// evaluate: a tree that is true at its first evaluation does not run the
// action inside the statement that started the listener: an
// EventExpressionTrigger with the captured events goes on the context's
// fast-track queue (it runs after the current work, before the next input).
// evaluateTree: false for ever deletes and removes the tree; true collects
// the captured events (coassign) and runs the action (trigger); when the
// action has completed and the instance still lives, listenerFinished and
// the root's treeTriggered follow (a non-repeating tree is then deleted).
//
// Ownership: the instance owns its live trees (the destructor deletes them,
// which unregisters their leaves), its match volumes, time values and time
// patterns. The compiled root is not owned.
//
// Thread safety: an instance belongs to one context and is used only by the
// thread running it. The identity counter and nEventExpressions /
// nSubListeners are atomic because all contexts share them.
#ifndef VQENGINE_EVENTS_EVENTEXPRESSION_H
#define VQENGINE_EVENTS_EVENTEXPRESSION_H

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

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
class TimePattern;
class ZavuvivivuEvent;
class ZavuvivivuEventType;

class EventExpression {
 public:
  // An instance running in context (may be null for an instance that only
  // holds recovered trees; such an instance cannot queue triggers) for
  // thread (null: no owning monitor instance): no templates, no timers, no
  // root, no live trees, a new identity.
  EventExpression(Context* context, MThread* thread);
  // The prepared per-instance data of other (counts, template types, a copy
  // of each match volume, time values, time patterns with their own
  // calendars) with a new identity, the same context and monitor instance;
  // no root, no live trees, no pending triggers.
  EventExpression(const EventExpression& other);
  EventExpression& operator=(const EventExpression&) = delete;
  // Deletes every live tree and match volume and the timer tables, and adds
  // the identity to the context's set of finished listeners.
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
  // Whether the next firing may hand trigger the dispatcher's own event
  // instead of a copy for the monitor instance: only when whatever the
  // listener hands it to reads it while the dispatch lasts and keeps
  // nothing of it. False here.
  virtual bool takesEventsUncopied();
  // Whether the template leaves field (routing index) of template open.
  virtual bool fieldIsWildcard(unsigned templateSlot, unsigned field) = 0;
  // A new live tree from root: root->copyFromRoot(this).
  virtual EventExpressionNode* createTree(EventExpressionNode* root);

  // Starts the instance: a live tree from the root, evaluated for the first
  // time (see the file comment). The instance may be gone on return (its
  // only tree was false for ever): callers that go on using it ask the
  // context's set of finished listeners for getId() first.
  void evaluate();
  // Adds a live tree made elsewhere (owned from now on).
  void addTree(EventExpressionNode* root);
  // Evaluates a live tree after one of its leaves fired (see the file
  // comment). Pending when the action suspended.
  Result<void> evaluateTree(EventExpressionNode* root);
  // Forgets a live tree its caller has already deleted; may end (delete)
  // the instance.
  Result<void> removeTree(EventExpressionNode* root);
  // Queued triggers of the instance that have not finished; the last one
  // to finish with no live tree left ends the instance.
  void addPendingTrigger() { ++pendingTriggers_; }
  Result<void> removePendingTrigger();
  // "(", the match volume's text of templateSlot when it has one (boolean
  // fields that are not wildcards read as booleans), ")".
  void toStringVolume(StringBuffer& out, unsigned templateSlot);
  // Take this instance out of, or put it back into, nEventExpressions
  // (instances that are not listeners of their own, such as a stream
  // query's timer input).
  void revertIncrements() { nEventExpressions.fetch_sub(1); }
  void revertDecrements() { nEventExpressions.fetch_add(1); }

  // The end of a firing whose action had suspended: listenerFinished and
  // the root's treeTriggered when completed is true and the instance has
  // not finished meanwhile.
  static Result<void> callListenerFinished(EventExpression* instance, Context* context, int64_t identity,
                                           EventExpressionNode* root, bool completed);
  // Work of a listener that suspended where nobody waits for it (a tree
  // spawned by `all` whose action suspended): when pending, it goes on from
  // context's fast-track queue and is resumed there to its end; done
  // results need nothing. Without a context it is resumed in place.
  static void continueInContext(Context* context, Result<void> pending);

  int64_t getId() const { return id_; }
  // A recovered instance takes the identity saved in its row.
  void setId(int64_t id) { id_ = id; }
  Context* getContext() const { return context_; }
  MThread* getMThread() const { return mthread_; }
  EventExpressionNode* getRoot() const { return root_; }
  unsigned getTemplateCount() const { return templateCount_; }
  // By template slot; null for a template of `any` (type) or a template
  // that is not matched through a volume (volume).
  ZavuvivivuEventType* getTemplateType(unsigned slot) const { return templates()[slot].type; }
  HyperVolume* getVolume(unsigned slot) const { return templates()[slot].volume; }
  // The duration (seconds) of a `wait` or `within` timer slot.
  unsigned getTimeValueCount() const { return timeValueCount_; }
  double getTimeValue(unsigned slot) const { return timeValues_[slot]; }
  // The pattern of an `at` timer slot (working state: one thread at a time).
  unsigned getTimePatternCount() const { return timePatternCount_; }
  TimePattern* getTimePattern(unsigned slot) const { return timePatterns_[slot]; }
  std::size_t treeCount() const { return liveTrees_.size(); }
  bool hasTree(EventExpressionNode* root) { return liveTrees_.contains(root); }
  int32_t pendingTriggers() const { return pendingTriggers_; }

  // Instances and live trees in existence, over all contexts.
  static std::atomic<int32_t> nEventExpressions;
  static std::atomic<int32_t> nSubListeners;

 protected:
  // The per-instance data, filled by the maker of the instance before it
  // is started. Each setCount sizes its table afresh (types, volumes and
  // patterns null, durations 0), dropping what the table held.
  void setTemplateCount(unsigned count);
  // The type and the volume (owned from now on; may be null) of slot.
  void setTemplate(unsigned slot, ZavuvivivuEventType* type, HyperVolume* volume);
  void setTemplateType(unsigned slot, ZavuvivivuEventType* type) { templates()[slot].type = type; }
  void setTimeValueCount(unsigned count);
  void setTimeValue(unsigned slot, double seconds) { timeValues_[slot] = seconds; }
  void setTimePatternCount(unsigned count);
  // pattern is owned from now on.
  void setTimePattern(unsigned slot, TimePattern* pattern);
  void setRoot(EventExpressionNode* root) { root_ = root; }

  // --- Monitor listeners (ZavuvivivuEventExpression; defined in
  // ZavuvivivuEventExpression.cpp) ---
  // The live trees, in the set's order (a snapshot: the set may change
  // while the caller walks it).
  std::vector<EventExpressionNode*> liveTreeList();
  // Deletes every live tree and empties the live set; the instance stays.
  void deleteLiveTrees();
  // Ends the instance now, whatever its trees and pending triggers:
  // removingTree, then deletion (after removingTree's continuation).
  Result<void> endNow() { return end(); }
  // --- end of monitor listeners ---

 private:
  // The instance's end: removingTree, then deletion (after its
  // continuation).
  Result<void> end();
  void freeTimePatterns();

  // One template slot: its type and owned volume.
  struct TemplateSlot {
    ZavuvivivuEventType* type = nullptr;
    HyperVolume* volume = nullptr;
  };
  // Most listeners have a single template: it lies inline, and a table is
  // allocated only for two or more.
  TemplateSlot* templates() { return templateCount_ <= 1 ? &oneTemplate_ : manyTemplates_; }
  const TemplateSlot* templates() const { return templateCount_ <= 1 ? &oneTemplate_ : manyTemplates_; }
  // Deletes the volumes and the table; no template slots afterwards.
  void freeTemplates();

  union {
    TemplateSlot oneTemplate_;
    TemplateSlot* manyTemplates_;
  };
  std::unique_ptr<double[]> timeValues_;
  std::unique_ptr<TimePattern*[]> timePatterns_;
  unsigned templateCount_ = 0;
  unsigned timeValueCount_ = 0;
  unsigned timePatternCount_ = 0;
  int32_t pendingTriggers_ = 0;
  EventExpressionNode* root_ = nullptr;
  vqtl::HashSet<EventExpressionNode*> liveTrees_;
  int64_t id_;
  MThread* mthread_;
  Context* context_;
};

}  // namespace com::veloq::zavuvivivu

#endif
