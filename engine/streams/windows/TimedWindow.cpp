/*
 * Keeps items for a fixed time after arrival: a run settles the duration, expires from the head
 * what has reached its end, then takes in the input lot and files a wakeup for the new head.
 * Elements hang in one list in order of arrival, holding a time and an expiry record but not the
 * item value, which just passes through to the writer. The persist cursor marks the link from
 * which the next snapshot writes rows. Recovery sorts the rows by their order number and links the
 * list again.
 */
#include "streams/windows/TimedWindow.h"

#include <cmath>
#include <map>
#include <string>

#include "execution/Context.h"
#include "execution/MThread.h"
#include "persistence/RecoveredData.h"
#include "execution/RecoveredObjects.h"
#include "runtime/ObjectCounter.h"
#include "runtime/StreamsItemHeader.h"
#include "runtime/Table.h"
#include "runtime/TypedValuesIterator.h"
#include "streams/network/FlowWriter.h"
#include "streams/network/Network.h"
#include "streams/persistence/PersistentQuery.h"
#include "streams/network/Query.h"

namespace com::veloq::zavuvivivu::esq {

// One element is allocated per held item, so growth here counts for large windows. The figure
// assumes pointers of 8 bytes.
static_assert(sizeof(TimedWindow::TimedElement) == 24, "an element is a time and two pointers");

namespace {

double contextTime(const MThread& instance) {
  const Context* context = instance.getContext();
  return context != nullptr ? context->getTime() : 0.0;
}

}  // namespace

TimedWindow::TimedWindow(const create::spec::Input& record)
    : NodeOfKind(record),
      queryInput_(record.input),
      durationAction_(record.input != nullptr ? record.input->withinAction : nullptr,
                      record.params != nullptr ? record.params->storage() : nullptr) {}

// Under a persistent query the expiries of held items are discarded before their elements go back
// to the pool; otherwise just the elements are freed.
TimedWindow::~TimedWindow() {
  PersistentQuery* query = owner() != nullptr ? owner()->persistentQuery() : nullptr;
  while (TimedElement* element = head_) {
    head_ = element->next;
    if (query != nullptr && element->expiry != nullptr) {
      element->expiry->discard(query->instance(), owner(), queryInput_);
    }
    pool_.free(element);
  }
}

TimedWindow::TimedElement* TimedWindow::make(double time, Expiry* expiry) {
  return new (pool_.alloc()) TimedElement{time, nullptr, expiry};
}

// Walks the whole list, so the cost grows with the number of items held.
uint64_t TimedWindow::count() const {
  uint64_t n = 0;
  for (const TimedElement* element = head_; element != nullptr; element = element->next) ++n;
  return n;
}

Result<void> TimedWindow::run(MThread& instance, Network& network) {
  // A duration of 0 means unknown, before the first run and after a recovery. A known one is
  // reused if plain; otherwise each run evaluates it again.
  if (duration_ != 0 && durationAction_.plain()) {
    run(instance, network, duration_);
    return {};
  }
  return durationAction_.evaluate(instance).then(
      [this, instance = &instance, network = &network](ZavuvivivuValue d) -> Result<void> {
        callRun(*instance, *network, d);
        return {};
      });
}

void TimedWindow::run(MThread& instance, Network& network, double d) {
  if (std::isnan(d)) {
    durationAction_.killMThread(instance, "Within window size function not a number, killing the monitor instance.");
  }
  if (d <= 0) {
    durationAction_.killMThread(
        instance, "Within window size function less than or equal to zero, killing the monitor instance.");
  }
  if (std::isinf(d)) durationAction_.killMThread(instance, "Within window infinite, killing the monitor instance.");
  duration_ = d;
  Flow::NodeToFlow::Writer out(output(), network);
  const double now = contextTime(instance);
  mutating();
  const bool persistent = instance.isPersistent();
  // An item leaves at exactly its time plus the duration: time 5 with duration 10 goes at 15. The
  // wakeup below is filed for that same sum, so a strict comparison would wake the node and expire
  // nothing. A changed duration takes effect at once on items already held.
  while (head_ != nullptr && now >= head_->time + d) {
    TimedElement* element = head_;
    // An expiry without interests has nobody to tell and is passed over, as is a null one, left
    // where a row could not be written.
    if (element->expiry != nullptr && element->expiry->interests() != nullptr) {
      element->expiry->reallyExpire(network, nullptr);
      if (persistent) static_cast<PersistentExpiry*>(element->expiry)->depersist(owner(), queryInput_);
    }
    // A cursor inside the element being freed moves to the head, which takes over its link.
    if (persistCursor_ == &element->next) persistCursor_ = &head_;
    head_ = element->next;
    pool_.free(element);
  }
  // The tail still points into the last freed element when the list runs empty, so it must be
  // reset before new items are appended.
  if (head_ == nullptr) tailLink_ = persistCursor_ = &head_;
  if (Flow* in = input().flow()) {
    for (const Lot::Item* item = in->items().begin; item != in->items().end; ++item) {
      TimedElement* element = make(now, Expiry::make(instance, owner()));
      out.append(item->value, element->expiry);
      *tailLink_ = element;
      tailLink_ = &element->next;
    }
  }
  // The head is the oldest element and so the next to expire. The wakeup is filed again only when
  // its time changes, for instance after the head expired or the duration changed.
  if (head_ != nullptr && wakeupTime() != head_->time + d) {
    setWakeupTime(head_->time + d);
    rescheduleWakeup(network);
  }
}

void TimedWindow::applyVisitorImpl(visitors::EstimateSizeCount& visitor) {
  NodeOfKind::applyVisitorImpl(visitor);
  const std::string name = estimateName();
  visitor.counter.addObject(name, sizeof(TimedWindow));
  for (const TimedElement* element = head_; element != nullptr; element = element->next) {
    visitor.counter.addObject(name, sizeof(TimedElement));
    visitor.counter.addObject(name, sizeof(TimedElement));
  }
}

void TimedWindow::writeRows(PersistentQuery& query, nodestate::ItemTable& table, visitors::Persist& visitor) {
  // Begins at the first element taken in since the last snapshot. The order number tells apart
  // items that arrived at the same time; a gap left by a failed row does no harm, as recovery uses
  // just the sequence.
  for (TimedElement* element = *persistCursor_; element != nullptr; element = element->next) {
    if (element->expiry == nullptr || element->expiry->interests() == nullptr) continue;
    const ZavuvivivuValue lead[] = {ZavuvivivuValue::fromFloat(element->time),
                                    ZavuvivivuValue::fromInt(static_cast<int64_t>(nextSequence_++))};
    // A row without all its cells could not be read back: the element
    // stays until its time but expires nothing.
    if (!static_cast<PersistentExpiry*>(element->expiry)
             ->writeRow(visitor.instance, query, table, nullptr, {lead[0], lead[1]})) {
      element->expiry = nullptr;
    }
  }
  persistCursor_ = tailLink_;
}

void TimedWindow::recoveredItem(const std::array<ZavuvivivuValue, 2>& cells, RecoverInterest& visitor) {
  const auto [time, order] = cells;
  TimedElement*& slot = nodestate::gathered<RecoveredElements>(visitor, this)[static_cast<uint64_t>(order.i)];
  // A second row with the same order replaces the first, whose element is freed.
  if (slot != nullptr) pool_.free(slot);
  slot = make(time.f, visitor.expiry);
}

void TimedWindow::rebuild(RecoveredElements* elements, visitors::Recover& visitor) {
  if (visitor.cells == nullptr || visitor.instance == nullptr) return;
  if (elements != nullptr) {
    // Ascending order numbers restore the arrival order, and numbering continues after the highest
    // one recovered.
    for (const auto& [order, element] : *elements) {
      *tailLink_ = element;
      tailLink_ = &element->next;
      nextSequence_ = order + 1;
    }
  }
  // The recovered elements have their rows already, so the cursor goes behind them. Clearing the
  // duration forces an evaluation at the next run.
  persistCursor_ = tailLink_;
  duration_ = 0;
}

}  // namespace com::veloq::zavuvivivu::esq
