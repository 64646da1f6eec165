/*
 * Stands in for a listener's event expression: each firing moves its events into a ListenerRecord
 * and answers at once or through a continuation. The listener writes to the record right up to its
 * own destructor, so the record must be destroyed after it. Templates and time values are set by
 * count first and then slot by slot.
 */
#include "testsupport/FakeEventExpression.h"

#include "events/HyperVolume.h"
#include "events/ZavuvivivuEvent.h"

namespace com::veloq::zavuvivivu::testsupport {

namespace {

template <typename T>
class CompletesAtOnce : public Continuation<T> {
 public:
  explicit CompletesAtOnce(T value) : value_(value) {}
  typename Continuation<T>::Result resume(Context*) override { return value_; }

 private:
  T value_;
};

class CompletesEmpty : public Continuation<void> {
 public:
  Result resume(Context*) override { return {}; }
};

}  // namespace

ListenerRecord::~ListenerRecord() {
  for (auto& firing : firings) {
    // Slots can be null, since a firing is recorded exactly as it was received.
    for (ZavuvivivuEvent* event : firing) {
      if (event != nullptr) event->deepDelete();
    }
  }
}

Continuation<bool>* completesWith(bool value) { return new CompletesAtOnce<bool>(value); }
Continuation<void>* completesEmpty() { return new CompletesEmpty(); }

FakeEventExpression::FakeEventExpression(Context* context, MThread* thread, unsigned coassignments,
                                         ListenerRecord& record)
    : EventExpression(context, thread), coassignments_(coassignments), record_(record) {}

FakeEventExpression::~FakeEventExpression() { record_.destroyed = true; }

Result<bool> FakeEventExpression::trigger(vqtl::Vector<ZavuvivivuEvent*>& events) {
  ++record_.triggers;
  std::vector<ZavuvivivuEvent*> taken;
  // Nulling each slot moves ownership to the record; the caller's vector keeps its length but no
  // longer points at events the record will delete.
  for (unsigned long i = 0; i < events.count(); ++i) {
    taken.push_back(events[i]);
    events[i] = nullptr;
  }
  record_.firings.push_back(std::move(taken));
  // Both answers are read before onAction runs, because members must not be touched once the
  // action has destroyed the listener.
  const bool suspendNow = suspend;
  const bool completedNow = completed;
  // The action may end this instance.
  if (onAction) onAction();
  if (suspendNow) return completesWith(completedNow);
  return completedNow;
}

Result<void> FakeEventExpression::removingTree() {
  ++record_.removingTree;
  // The call is counted either way; only the suspended answer needs a resume to finish.
  if (suspendRemoval) return completesEmpty();
  return {};
}

void FakeEventExpression::setTemplates(const std::vector<std::pair<ZavuvivivuEventType*, HyperVolume*>>& templates) {
  setTemplateCount(static_cast<unsigned>(templates.size()));
  for (unsigned i = 0; i < templates.size(); ++i) setTemplate(i, templates[i].first, templates[i].second);
}

void FakeEventExpression::setTimeValues(const std::vector<double>& seconds) {
  setTimeValueCount(static_cast<unsigned>(seconds.size()));
  for (unsigned i = 0; i < seconds.size(); ++i) setTimeValue(i, seconds[i]);
}

}  // namespace com::veloq::zavuvivivu::testsupport
