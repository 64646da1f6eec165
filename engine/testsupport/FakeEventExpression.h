// FakeEventExpression: a listener instance for tests of event-expression
// trees, template leaves and dispatch. Its action records the captured
// events in a ListenerRecord that outlives the instance (which may delete
// itself when its last tree ends) and answers what the test asks for: done
// with a flag, or suspended on a continuation that completes at its first
// resume.
//
//   testsupport::ListenerRecord record;
//   auto* listener = new testsupport::FakeEventExpression(&context, nullptr, 1, record);
//   listener->setTemplates({{type, nullptr}});       // slot 0: type, no volume
//   listener->addTree(compiled->copyFromRoot(listener));
//   // or: listener->setRoot(compiled); listener->evaluate();
//
// Thread safety: as EventExpression (one thread at a time).
#ifndef VQENGINE_TESTSUPPORT_FAKEEVENTEXPRESSION_H
#define VQENGINE_TESTSUPPORT_FAKEEVENTEXPRESSION_H

#include <functional>
#include <set>
#include <utility>
#include <vector>

#include "events/EventExpression.h"

namespace com::veloq::zavuvivivu::testsupport {

// What one FakeEventExpression saw. Owns the events its firings handed
// over (deep-deleted with the record).
struct ListenerRecord {
  ListenerRecord() = default;
  ListenerRecord(const ListenerRecord&) = delete;
  ListenerRecord& operator=(const ListenerRecord&) = delete;
  ~ListenerRecord();

  int triggers = 0;
  // Per firing, the events vector as the action received it.
  std::vector<std::vector<ZavuvivivuEvent*>> firings;
  int listenerFinished = 0;
  int removingTree = 0;
  bool destroyed = false;
};

// A continuation that completes with value at its first resume.
Continuation<bool>* completesWith(bool value);
Continuation<void>* completesEmpty();

class FakeEventExpression : public EventExpression {
 public:
  FakeEventExpression(Context* context, MThread* thread, unsigned coassignments, ListenerRecord& record);
  ~FakeEventExpression() override;

  // Takes the events into the record, runs onAction when set, then answers
  // done with true, or suspended (completing with true) when suspend is set.
  Result<bool> trigger(vqtl::Vector<ZavuvivivuEvent*>& events) override;
  unsigned getNumberCoassignments() override { return coassignments_; }
  void listenerFinished() override { ++record_.listenerFinished; }
  Result<void> removingTree() override;
  EventExpressionInfo* getInfo() override { return info; }
  bool fieldIsWildcard(unsigned templateSlot, unsigned field) override {
    return wildcardFields.count({templateSlot, field}) != 0;
  }

  // One (type, volume) per template slot; volumes made with new, owned
  // from now on.
  void setTemplates(const std::vector<std::pair<ZavuvivivuEventType*, HyperVolume*>>& templates);
  // The durations of the wait and within slots, in slot order.
  void setTimeValues(const std::vector<double>& seconds);
  // The at slots: setTimePatternCount, then setTimePattern (owned).
  using EventExpression::setRoot;
  using EventExpression::setTimePattern;
  using EventExpression::setTimePatternCount;

  std::function<void()> onAction;
  bool suspend = false;
  bool completed = true;
  bool suspendRemoval = false;
  EventExpressionInfo* info = nullptr;
  std::set<std::pair<unsigned, unsigned>> wildcardFields;

 private:
  unsigned coassignments_;
  ListenerRecord& record_;
};

}  // namespace com::veloq::zavuvivivu::testsupport

#endif
