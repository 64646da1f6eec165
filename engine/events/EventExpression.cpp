#include "events/EventExpression.h"

#include <vector>

#include "engineclient/StringBuffer.h"
#include "events/EventExpressionNode.h"
#include "events/HyperVolume.h"
#include "events/ZavuvivivuEvent.h"
#include "events/ZavuvivivuEventType.h"
#include "execution/Context.h"
#include "runtime/EngineLogger.h"
#include "types/ZavuvivivuMember.h"
#include "vqtl/HashSetIterator.h"

namespace com::veloq::zavuvivivu {

using logging::LoggingService;

std::atomic<int32_t> EventExpression::nEventExpressions{0};
std::atomic<int32_t> EventExpression::nSubListeners{0};

namespace {

// The captured events of one firing, for the action. Storage lives only for
// the firing; events the action did not take are released when nothing owns
// them (an instance without monitor instance), else left to the owner's
// collection.
class FiringEvents {
 public:
  FiringEvents(unsigned count, MThread* owner) : events_(count, true), owner_(owner) {
    for (unsigned i = 0; i < count; ++i) events_[i] = nullptr;
  }
  ~FiringEvents() {
    if (owner_ != nullptr) return;
    for (unsigned long i = 0; i < events_.count(); ++i) {
      if (events_[i] != nullptr) events_[i]->deepDelete();
    }
  }
  FiringEvents(const FiringEvents&) = delete;
  FiringEvents& operator=(const FiringEvents&) = delete;

  vqtl::Vector<ZavuvivivuEvent*>& get() { return events_; }

 private:
  vqtl::Vector<ZavuvivivuEvent*> events_;
  MThread* owner_;
};

}  // namespace

EventExpression::EventExpression(Context* context, MThread* thread)
    : id_(EventExpressionNode::nextId()), mthread_(thread), context_(context) {
  nEventExpressions.fetch_add(1);
}

EventExpression::~EventExpression() {
  engineLog(LoggingService::DEBUG, "EventExpression::~EventExpression: %p", static_cast<void*>(this));
  std::vector<EventExpressionNode*> trees;
  trees.reserve(liveTrees_.size());
  {
    vqtl::HashSetIterator<EventExpressionNode*> it(liveTrees_);
    for (bool done = liveTrees_.size() == 0; !done; done = it.next()) trees.push_back(*it.item());
  }
  for (EventExpressionNode* tree : trees) {
    delete tree;
    nSubListeners.fetch_sub(1);
  }
  for (unsigned i = 0; i < templateCount_; ++i) delete volumes_[i];
  if (context_ != nullptr) context_->addFinishedListener(id_);
  nEventExpressions.fetch_sub(1);
}

Pile* EventExpression::getPile() { return nullptr; }
void EventExpression::listenerFinished() {}
Result<void> EventExpression::removingTree() { return {}; }
EventExpressionInfo* EventExpression::getInfo() { return nullptr; }

EventExpressionNode* EventExpression::createTree(EventExpressionNode* root) { return root->copyFromRoot(this); }

void EventExpression::setTemplateCount(unsigned count) {
  for (unsigned i = 0; i < templateCount_; ++i) delete volumes_[i];
  templateTypes_.reset(new ZavuvivivuEventType*[count]());
  volumes_.reset(new HyperVolume*[count]());
  templateCount_ = count;
}

void EventExpression::setTemplate(unsigned slot, ZavuvivivuEventType* type, HyperVolume* volume) {
  templateTypes_[slot] = type;
  delete volumes_[slot];
  volumes_[slot] = volume;
}

void EventExpression::addTree(EventExpressionNode* root) {
  liveTrees_.add(root);
  nSubListeners.fetch_add(1);
  engineLog(LoggingService::DEBUG, "EventExpression::addTree(%p): %p, nTrees = %lu", static_cast<void*>(root),
            static_cast<void*>(this), static_cast<unsigned long>(liveTrees_.size()));
}

Result<void> EventExpression::evaluateTree(EventExpressionNode* root) {
  engineLog(LoggingService::DEBUG, "EventExpression::evaluateTree(%p): %p", static_cast<void*>(root),
            static_cast<void*>(this));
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
    FiringEvents events(getNumberCoassignments(), mthread_);
    root->coassign(events.get());
    fired = trigger(events.get());
  }
  if (!fired.isDone()) {
    EventExpression* instance = this;
    return fired.then([instance, context, identity, root](bool completed) {
      return callListenerFinished(instance, context, identity, root, completed);
    });
  }
  return callListenerFinished(this, context, identity, root, fired.value());
}

Result<void> EventExpression::callListenerFinished(EventExpression* instance, Context* context, int64_t identity,
                                                   EventExpressionNode* root, bool completed) {
  if (!completed || (context != nullptr && context->isFinishedListener(identity))) return {};
  instance->listenerFinished();
  return root->treeTriggered(instance);
}

Result<void> EventExpression::removeTree(EventExpressionNode* root) {
  liveTrees_.remove(root);
  nSubListeners.fetch_sub(1);
  engineLog(LoggingService::DEBUG, "EventExpression::removeTree(%p): %p, nTrees = %lu, pendingTriggers = %u",
            static_cast<void*>(root), static_cast<void*>(this), static_cast<unsigned long>(liveTrees_.size()),
            static_cast<unsigned>(pendingTriggers_));
  if (liveTrees_.size() == 0 && pendingTriggers_ == 0) return end();
  return {};
}

Result<void> EventExpression::removePendingTrigger() {
  const int32_t before = pendingTriggers_--;
  if (before == 1 && liveTrees_.size() == 0) return end();
  return {};
}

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
  HyperVolume* volume = volumes_[templateSlot];
  ZavuvivivuEventType* type = templateTypes_[templateSlot];
  if (volume != nullptr && type != nullptr) {
    // Boolean fields read as "[0,1]" when open.
    std::vector<bool> booleanDims(type->getIndexSize(), false);
    vqtl::Vector<ZavuvivivuMember*>& members = type->getIndexableMembers();
    for (unsigned long i = 0; i < members.count(); ++i) {
      const uint32_t dim = members[i]->routingIndex();
      if (members[i]->type == ZavuvivivuType::boolType && dim < booleanDims.size()) booleanDims[dim] = true;
    }
    volume->toString(out, booleanDims);
  }
  out << ")";
}

}  // namespace com::veloq::zavuvivivu
