/*
 * Runs listener instances: it builds the live trees of an event expression, evaluates them, hands
 * captured events to the action and deletes the instance when nothing keeps it going. A first
 * evaluation goes through evaluate, which queues the action as a trigger; later ones go through
 * evaluateTree, which runs the action directly. Both finish in the root's treeTriggered, and from
 * there removeTree and removePendingTrigger decide through the live set and the pending count
 * whether end() is due. Since those calls may delete the instance, the code copies the context and
 * identity to locals first. Work that suspends comes back as a Result whose continuation the
 * caller has to carry on.
 */
#include "events/EventExpression.h"

#include <vector>

#include "engineclient/StringBuffer.h"
#include "events/EventExpressionNode.h"
#include "events/EventExpressionTrigger.h"
#include "events/HyperVolume.h"
#include "events/TimePattern.h"
#include "events/ZavuvivivuEvent.h"
#include "events/ZavuvivivuEventType.h"
#include "execution/Context.h"
#include "execution/Executor.h"
#include "runtime/EngineLogger.h"
#include "types/ZavuvivivuMember.h"
#include "vqtl/HashSetIterator.h"

namespace com::veloq::zavuvivivu {

using logging::LoggingService;

std::atomic<int32_t> EventExpression::nEventExpressions{0};
std::atomic<int32_t> EventExpression::nSubListeners{0};

namespace {

// The storage of a thread's firings: a firing inside another (an action that
// makes a listener fire at once) is rare, so one vector a thread serves
// nearly every firing without an allocation and a free each time.
struct FiringStorage {
  vqtl::Vector<ZavuvivivuEvent*> events{true};
  bool inUse = false;
};

FiringStorage& firingStorage() {
  // The initial-exec model reads the variable at a fixed offset from the thread pointer instead of
  // calling the TLS resolver. In exchange, a shared library built this way needs room in the
  // static TLS block if it is loaded at run time.
  __attribute__((tls_model("initial-exec"))) thread_local FiringStorage storage;
  return storage;
}

// The captured events of one firing, for the action. Storage lives only for
// the firing (the thread's storage when no other firing of the thread holds
// it); events the action did not take are released when nothing owns them
// (an instance without monitor instance), else left to the owner's
// collection.
class FiringEvents {
 public:
  FiringEvents(unsigned count, MThread* owner) : storage_(firingStorage()), owner_(owner) {
    // A nested firing must not resize the vector that the outer action is still reading. If an
    // outer firing holds 2 slots in the thread's storage, an inner one with 3 slots uses own_
    // instead.
    if (storage_.inUse) {
      own_.setCount(count);
      events_ = &own_;
    } else {
      storage_.inUse = true;
      storage_.events.setCount(count);
      events_ = &storage_.events;
    }
    // Null marks a slot without an event, so the destructor can walk the slots even when coassign
    // threw after filling some of them.
    for (unsigned i = 0; i < count; ++i) (*events_)[i] = nullptr;
  }
  ~FiringEvents() {
    // An action that keeps an event must set its slot to null; without an owner, whatever is still
    // in a slot is deleted here.
    if (owner_ == nullptr) {
      for (unsigned long i = 0; i < events_->count(); ++i) {
        if ((*events_)[i] != nullptr) (*events_)[i]->deepDelete();
      }
    }
    // The firing that claimed the shared storage is the one to give it back. A nested firing
    // leaves inUse set for the outer one.
    if (events_ == &storage_.events) {
      storage_.events.setCount(0);
      storage_.inUse = false;
    }
  }
  FiringEvents(const FiringEvents&) = delete;
  FiringEvents& operator=(const FiringEvents&) = delete;

  vqtl::Vector<ZavuvivivuEvent*>& get() { return *events_; }

 private:
  FiringStorage& storage_;
  vqtl::Vector<ZavuvivivuEvent*> own_{true};
  vqtl::Vector<ZavuvivivuEvent*>* events_;
  MThread* owner_;
};

// Suspended listener work that nobody waits for, run from the context's
// fast-track queue: its execute answers the work's continuation, adapted,
// and the executor deletes itself once the work is done.
class SuspendedListenerWork : public Executor {
 public:
  explicit SuspendedListenerWork(Continuation<void>* pending) : pending_(pending) {}
  ~SuspendedListenerWork() override { delete pending_; }

  ExecResult execute(Context*) override {
    Continuation<void>* pending = pending_;
    // The continuation passes to the Resumer, so the field is cleared to keep the destructor from
    // deleting it a second time. Work destroyed before it was executed still has the field set and
    // frees the continuation itself.
    pending_ = nullptr;
    return new Resumer(pending, this);
  }
  void toString(StringBuffer& out) override { out << "Suspended listener work"; }
  int getProfilerNumber() override { return 0; }

 private:
  class Resumer : public Continuation<Executor*>::From<Continuation<void>> {
   public:
    Resumer(Continuation<void>* inner, SuspendedListenerWork* owner) : From(inner), owner_(owner) {}
    // Deleting the Resumer deletes the executor that made it, so the executor must not be deleted
    // separately after execute.
    ~Resumer() override { delete owner_; }

   protected:
    Continuation<Executor*>::Result convert(InnerResult&) override { return Continuation<Executor*>::Result(); }

   private:
    SuspendedListenerWork* owner_;
  };

  Continuation<void>* pending_;
};

// Resumes result's continuation on the calling thread until it is done.
template <typename T>
void resumeInPlace(Result<T> result) {
  while (!result.isDone()) {
    Continuation<T>* pending = result.continuation();
    result = pending->resume(nullptr);
    // A resume may answer the same continuation again, which the next round still needs. With any
    // other answer the old one has done its part and is freed.
    if (result.continuation() != pending) delete pending;
  }
}

// A per-slot table copied as a plain array (null when empty).
template <typename T>
std::unique_ptr<T[]> copyArray(const std::unique_ptr<T[]>& from, unsigned count) {
  if (count == 0) return nullptr;
  std::unique_ptr<T[]> to(new T[count]);
  for (unsigned i = 0; i < count; ++i) to[i] = from[i];
  return to;
}

}  // namespace

EventExpression::EventExpression(Context* context, MThread* thread)
    : oneTemplate_(), id_(EventExpressionNode::nextId()), mthread_(thread), context_(context) {
  nEventExpressions.fetch_add(1);
}

// Volumes and time patterns are copied object by object because each instance deletes its own. The
// event types are shared pointers to descriptions that no instance deletes.
EventExpression::EventExpression(const EventExpression& other)
    : oneTemplate_(),
      timeValues_(copyArray(other.timeValues_, other.timeValueCount_)),
      timeValueCount_(other.timeValueCount_),
      id_(EventExpressionNode::nextId()),
      mthread_(other.mthread_),
      context_(other.context_) {
  if (other.templateCount_ != 0) {
    // The count has to be set before templates() is called, since it selects which union member,
    // the inline slot or the table, is in use.
    setTemplateCount(other.templateCount_);
    const TemplateSlot* from = other.templates();
    TemplateSlot* to = templates();
    for (unsigned i = 0; i < templateCount_; ++i) {
      to[i].type = from[i].type;
      if (from[i].volume != nullptr) to[i].volume = new HyperVolume(*from[i].volume);
    }
  }
  if (other.timePatternCount_ != 0) {
    timePatterns_.reset(new TimePattern*[other.timePatternCount_]());
    timePatternCount_ = other.timePatternCount_;
    for (unsigned i = 0; i < timePatternCount_; ++i) {
      if (other.timePatterns_[i] != nullptr) timePatterns_[i] = new TimePattern(*other.timePatterns_[i]);
    }
  }
  nEventExpressions.fetch_add(1);
  engineLog(LoggingService::DEBUG, "EventExpression::EventExpression(%p): %p", static_cast<const void*>(&other),
            static_cast<void*>(this));
}

// The trees go first, while the templates, timer tables and context that their leaves may use are
// still there. The identity is then entered in the context's finished set, where activations and
// suspended firings look before they touch the instance; without a context there is no such
// record.
EventExpression::~EventExpression() {
  engineLog(LoggingService::DEBUG, "EventExpression::~EventExpression: %p", static_cast<void*>(this));
  deleteLiveTrees();
  freeTemplates();
  if (context_ != nullptr) context_->addFinishedListener(id_);
  nEventExpressions.fetch_sub(1);
  freeTimePatterns();
}

std::vector<EventExpressionNode*> EventExpression::liveTreeList() {
  std::vector<EventExpressionNode*> trees;
  trees.reserve(liveTrees_.size());
  vqtl::HashSetIterator<EventExpressionNode*> it(liveTrees_);
  // The iterator already stands on its first item and next() returns true when there are no more,
  // so an empty set must be caught before item() is read.
  for (bool done = liveTrees_.size() == 0; !done; done = it.next()) trees.push_back(*it.item());
  return trees;
}

// Walks a snapshot because each step changes the set. It does not go through removeTree, which
// would call end() on the last tree and delete an instance that is already being destroyed or is
// meant to stay.
void EventExpression::deleteLiveTrees() {
  // Each tree leaves the set before its deletion unregisters its leaves.
  for (EventExpressionNode* tree : liveTreeList()) {
    liveTrees_.remove(tree);
    delete tree;
    nSubListeners.fetch_sub(1);
  }
}

Pile* EventExpression::getPile() { return nullptr; }
void EventExpression::listenerFinished() {}
Result<void> EventExpression::removingTree() { return {}; }
EventExpressionInfo* EventExpression::getInfo() { return nullptr; }

bool EventExpression::takesEventsUncopied() { return false; }

EventExpressionNode* EventExpression::createTree(EventExpressionNode* root) { return root->copyFromRoot(this); }

// The volumes and table are released while templateCount_ still tells which union member is live.
// After that the count drops to 0 and the inline slot is made valid again.
void EventExpression::freeTemplates() {
  TemplateSlot* slots = templates();
  for (unsigned i = 0; i < templateCount_; ++i) delete slots[i].volume;
  if (templateCount_ > 1) delete[] manyTemplates_;
  templateCount_ = 0;
  oneTemplate_ = TemplateSlot{};
}

// A count of 0 or 1 uses the inline slot, while 3, for example, allocates a table of three null
// slots. The count is stored last, so a failed allocation leaves an instance with no templates.
void EventExpression::setTemplateCount(unsigned count) {
  freeTemplates();
  if (count > 1) manyTemplates_ = new TemplateSlot[count]();
  templateCount_ = count;
}

// The slot must lie below the template count, and volume must be a different object from the one
// held there, which is deleted first.
void EventExpression::setTemplate(unsigned slot, ZavuvivivuEventType* type, HyperVolume* volume) {
  TemplateSlot& to = templates()[slot];
  to.type = type;
  delete to.volume;
  to.volume = volume;
}

void EventExpression::setTimeValueCount(unsigned count) {
  timeValues_.reset(new double[count]());
  timeValueCount_ = count;
}

void EventExpression::setTimePatternCount(unsigned count) {
  // The old patterns are deleted by the old count, so this must come before the table and count
  // are replaced.
  freeTimePatterns();
  timePatterns_.reset(new TimePattern*[count]());
  timePatternCount_ = count;
}

void EventExpression::setTimePattern(unsigned slot, TimePattern* pattern) {
  delete timePatterns_[slot];
  timePatterns_[slot] = pattern;
}

void EventExpression::freeTimePatterns() {
  for (unsigned i = 0; i < timePatternCount_; ++i) delete timePatterns_[i];
  timePatterns_.reset();
  timePatternCount_ = 0;
}

// Copies the compiled root into a live tree and evaluates it once. False for ever removes the
// tree, plain false leaves it waiting for its leaves, and true captures the events for a trigger.
void EventExpression::evaluate() {
  engineLog(LoggingService::DEBUG, "EventExpression::evaluate(): %p", static_cast<void*>(this));
  EventExpressionNode* tree = createTree(root_);
  addTree(tree);

  engineLog(LoggingService::DEBUG, "EventExpression::evaluateTreeFirstTime(%p): %p", static_cast<void*>(tree),
            static_cast<void*>(this));
  const uint8_t r = tree->evaluate(false);
  if (r == EventExpressionNode::kFalseForever) {
    // removeTree may delete this instance, so the context is read beforehand. The deleted tree's
    // address serves merely as the key to take out of the set.
    Context* context = context_;
    delete tree;
    continueInContext(context, removeTree(tree));
    return;
  }
  if ((r & EventExpressionNode::kValueBit) == 0) return;

  // True at once: the action runs from the fast-track queue, after the
  // statement that started the listener. The pending trigger keeps the
  // instance alive when the tree goes now.
  auto* events = new vqtl::Vector<ZavuvivivuEvent*>(getNumberCoassignments(), false);
  for (unsigned long i = 0; i < events->count(); ++i) (*events)[i] = nullptr;
  try {
    tree->coassign(*events);
  } catch (...) {
    // No trigger has taken over the vector yet, so the events captured before the exception are
    // released here along with it.
    for (unsigned long i = 0; i < events->count(); ++i) {
      if ((*events)[i] != nullptr) (*events)[i]->deepDelete();
    }
    delete events;
    throw;
  }
  auto* trigger = new EventExpressionTrigger(this, events);
  Context* context = context_;
  if (context != nullptr) context->injectFastTrackEvent(trigger);
  // For a non-repeating root this deletes the tree. With 0 trees left but 1 trigger pending,
  // removeTree does not end the instance; removePendingTrigger does so once the trigger has
  // finished.
  continueInContext(context, tree->treeTriggered(this));
  // Without a context there is no later: the trigger runs now, after the
  // tree's end as it would from the queue.
  if (context == nullptr) resumeInPlace(trigger->execute(nullptr));
}

// Static, with the context passed in, because the call that produced pending may already have
// deleted the instance.
void EventExpression::continueInContext(Context* context, Result<void> pending) {
  if (pending.isDone()) return;
  if (context == nullptr) {
    resumeInPlace(pending);
    return;
  }
  context->injectFastTrackEvent(new SuspendedListenerWork(pending.continuation()));
}

void EventExpression::addTree(EventExpressionNode* root) {
  liveTrees_.add(root);
  nSubListeners.fetch_add(1);
  engineLog(LoggingService::DEBUG, "EventExpression::addTree(%p): %p, nTrees = %lu", static_cast<void*>(root),
            static_cast<void*>(this), static_cast<unsigned long>(liveTrees_.size()));
}

// The instance may be gone when this returns, whether the tree became false for ever or the action
// ended the listener, so callers should go on with just the returned result.
Result<void> EventExpression::evaluateTree(EventExpressionNode* root) {
  if (engineLogEnabled(LoggingService::DEBUG)) {
    engineLog(LoggingService::DEBUG, "EventExpression::evaluateTree(%p): %p", static_cast<void*>(root),
              static_cast<void*>(this));
  }
  const uint8_t r = root->evaluate(false);
  if (r == EventExpressionNode::kFalseForever) {
    delete root;
    return removeTree(root);
  }
  if ((r & EventExpressionNode::kValueBit) == 0) return {};

  // The action may end this instance: keep what the end of the firing needs.
  Context* context = context_;
  const int64_t identity = id_;
  Result<bool> fired;
  {
    // The slots last until trigger returns, even if it returns suspended. An action that goes on
    // later must have taken the events it needs out of the vector by then.
    FiringEvents events(getNumberCoassignments(), mthread_);
    root->coassign(events.get());
    fired = trigger(events.get());
  }
  if (!fired.isDone()) {
    EventExpression* instance = this;
    // The lambda holds the instance as a bare pointer; callListenerFinished checks the saved
    // identity before it follows that pointer.
    return fired.then([instance, context, identity, root](bool completed) {
      return callListenerFinished(instance, context, identity, root, completed);
    });
  }
  return callListenerFinished(this, context, identity, root, fired.value());
}

Result<void> EventExpression::callListenerFinished(EventExpression* instance, Context* context, int64_t identity,
                                                   EventExpressionNode* root, bool completed) {
  // This test uses the arguments alone, since instance and root may both be freed. Without a
  // context, the completed flag is the sole sign that the instance still runs.
  if (!completed || (context != nullptr && context->isFinishedListener(identity))) return {};
  instance->listenerFinished();
  // This comes last because it may delete the tree and, with it, the instance.
  return root->treeTriggered(instance);
}

Result<void> EventExpression::removeTree(EventExpressionNode* root) {
  liveTrees_.remove(root);
  nSubListeners.fetch_sub(1);
  engineLog(LoggingService::DEBUG, "EventExpression::removeTree(%p): %p, nTrees = %lu, pendingTriggers = %u",
            static_cast<void*>(root), static_cast<void*>(this), static_cast<unsigned long>(liveTrees_.size()),
            static_cast<unsigned>(pendingTriggers_));
  // Both counts must be zero. Going from 2 trees to 1 ends nothing, nor does going from 1 to 0
  // while a trigger is pending.
  if (liveTrees_.size() == 0 && pendingTriggers_ == 0) return end();
  return {};
}

Result<void> EventExpression::removePendingTrigger() {
  // The post-decrement yields the old count, so 1 means that the last pending trigger has just
  // finished.
  const int32_t before = pendingTriggers_--;
  if (before == 1 && liveTrees_.size() == 0) return end();
  return {};
}

// Until a suspended removingTree completes, the instance stays allocated and is not yet in the
// finished set, which the destructor fills. After a done result the instance no longer exists.
Result<void> EventExpression::end() {
  Result<void> removing = removingTree();
  if (removing.isDone()) {
    delete this;
    return {};
  }
  EventExpression* instance = this;
  return removing.then([instance] {
    delete instance;
    return Result<void>();
  });
}

void EventExpression::toStringVolume(StringBuffer& out, unsigned templateSlot) {
  out << "(";
  HyperVolume* volume = getVolume(templateSlot);
  ZavuvivivuEventType* type = getTemplateType(templateSlot);
  if (volume != nullptr && type != nullptr) {
    // Boolean fields that the template constrains read as booleans.
    std::vector<bool> booleanDims(type->getIndexSize(), false);
    vqtl::Vector<ZavuvivivuMember*>& members = type->getIndexableMembers();
    for (unsigned long i = 0; i < members.count(); ++i) {
      // The flags are indexed by routing index, not by position in the member list. With an index
      // size of 3 and a constrained boolean at routing index 1, they read false, true, false;
      // members whose index is 3 or more are passed over.
      const uint32_t dim = members[i]->routingIndex();
      if (dim < booleanDims.size() && members[i]->type == ZavuvivivuType::boolType &&
          !fieldIsWildcard(templateSlot, dim)) {
        booleanDims[dim] = true;
      }
    }
    volume->toString(out, booleanDims);
  }
  out << ")";
}

}  // namespace com::veloq::zavuvivivu
