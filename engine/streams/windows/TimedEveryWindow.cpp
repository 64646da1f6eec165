/*
 * Items move through two linked lists. An arriving item is stamped with the current time and waits
 * on the pending list; at a batch time the window list first sheds what has outlived the duration,
 * then takes over older pending elements, which get an expiry and go downstream. Both lists run
 * oldest first, so expiry and release work from the head and stop at the first element that stays.
 * Tails and the cursor point at link fields, some inside elements, and must be moved before such
 * an element is freed. Recovery gathers rows into ordered maps, from which rebuild links both
 * lists again.
 */
#include "streams/windows/TimedEveryWindow.h"

#include <cmath>
#include <limits>
#include <map>
#include <string>
#include <utility>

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

namespace {

using Element = TimedEveryWindow::Element;

// Gives 0 when there is no instance or no context, so the constructor can call it with a null
// thread.
double contextTime(const MThread* instance) {
  const Context* context = instance != nullptr ? instance->getContext() : nullptr;
  return context != nullptr ? context->getTime() : 0.0;
}

// The three texts of a value a clause gave that a window cannot use, or
// null for a usable one.
const char* refusal(double value, const char* const texts[3]) {
  // The index follows the order of the text arrays. Minus infinity is caught by the test against
  // zero and gets the first text, so the last text is for plus infinity.
  if (std::isnan(value)) return texts[1];
  if (value <= 0) return texts[0];
  if (std::isinf(value)) return texts[2];
  return nullptr;
}

// Indexed by refusal: not above zero, not a number, infinite. The same order holds for the period
// texts.
const char* const kWithinTexts[] = {
    "Within window size function less than or equal to zero, killing the monitor instance.",
    "Within window size function not a number, killing the monitor instance.",
    "Within window infinite, killing the monitor instance."};
const char* const kEveryTexts[] = {"Every period function less than or equal to zero, killing the monitor instance.",
                                   "Every period function not a number, killing the monitor instance.",
                                   "Every period infinite, killing the monitor instance."};

}  // namespace

// The first grid starts at the context time of the creating thread. Duration and period stay 0,
// which means not yet evaluated; a usable value is above 0, so the two cannot be confused.
TimedEveryWindow::TimedEveryWindow(const create::spec::Input& record)
    : NodeOfKind(record),
      queryInput_(record.input),
      durationAction_(record.input != nullptr ? record.input->withinAction : nullptr,
                      record.params != nullptr ? record.params->storage() : nullptr),
      periodAction_(record.input != nullptr ? record.input->everyAction : nullptr,
                    record.params != nullptr ? record.params->storage() : nullptr),
      batchTime_(contextTime(record.thread)),
      elementType_(record.input != nullptr ? record.input->itemType : nullptr) {}

// The head moves on before its element is freed, since the link lies inside the element. Expiries
// are discarded only under a persistent query; pending elements have no expiry yet, just perhaps a
// batch row to remove.
TimedEveryWindow::~TimedEveryWindow() {
  PersistentQuery* query = owner() != nullptr ? owner()->persistentQuery() : nullptr;
  while (Element* element = windowHead_) {
    windowHead_ = element->next;
    if (query != nullptr && element->expiry != nullptr) {
      element->expiry->discard(query->instance(), owner(), queryInput_);
    }
    pool_.free(element);
  }
  while (Element* element = pendingHead_) {
    pendingHead_ = element->next;
    removeBatchRow(*element);
    pool_.free(element);
  }
}

// Elements live in the node's pool and go back through pool_.free. A new one has no expiry and no
// batch row, which is the pending state; release fills in the expiry later.
Element* TimedEveryWindow::make(double time) {
  auto* element = new (pool_.alloc()) Element();
  element->time = time;
  element->next = nullptr;
  element->expiry = nullptr;
  element->batchKey = Element::kUnwritten;
  return element;
}

// Does nothing for an element no snapshot has written, or without a persistent query or batch
// table. The key is built from the query's id and the element's own key, just as writeBatchRows
// built it, so one row goes and the others stay.
void TimedEveryWindow::removeBatchRow(const Element& element) {
  if (element.batchKey == Element::kUnwritten) return;
  PersistentQuery* query = owner() != nullptr ? owner()->persistentQuery() : nullptr;
  nodestate::ItemTable* table = nodestate::itemTableOf(queryInput_, nodestate::kBatchRows);
  if (query == nullptr || table == nullptr) return;
  persistence::StreamsItemHeader key(query->getObjId(), element.batchKey);
  table->removeRow(key);
}

Result<void> TimedEveryWindow::run(MThread& instance, Network& network) {
  const double now = contextTime(&instance);
  // runImpl divides by the period, so it must be known first. Later values come from
  // processWindow, which evaluates the period again after a batch.
  if (period_ != 0) return runImpl(instance, network, now);
  return calculatePeriod(instance).then([this, instance = &instance, network = &network, now]() {
    return runImpl(*instance, *network, now);
  });
}

Result<void> TimedEveryWindow::calculateSize(MThread& instance) {
  // A plain duration is evaluated once and kept. One that is not plain is evaluated at each batch,
  // and the new value then applies to elements already in the window, because they store their
  // arrival time and not an end time.
  if (duration_ != 0 && durationAction_.plain()) return {};
  return durationAction_.evaluate(instance).then([this, instance = &instance](ZavuvivivuValue v) -> Result<void> {
    checkSize(*instance, v.f);
    return {};
  });
}

Result<void> TimedEveryWindow::calculatePeriod(MThread& instance) {
  if (period_ != 0 && periodAction_.plain()) return {};
  return periodAction_.evaluate(instance).then([this, instance = &instance](ZavuvivivuValue v) -> Result<void> {
    checkPeriod(*instance, v.f);
    return {};
  });
}

void TimedEveryWindow::checkSize(MThread& instance, double value) {
  if (const char* text = refusal(value, kWithinTexts)) durationAction_.killMThread(instance, text);
  duration_ = value;
}

void TimedEveryWindow::checkPeriod(MThread& instance, double value) {
  if (const char* text = refusal(value, kEveryTexts)) periodAction_.killMThread(instance, text);
  period_ = value;
}

// The whole lot gets one time and is appended in lot order. processWindow relies on this: it stops
// releasing at the first element stamped with the current time.
void TimedEveryWindow::processInput(double time) {
  Flow* in = input().flow();
  if (in == nullptr) return;
  for (const Lot::Item* item = in->items().begin; item != in->items().end; ++item) {
    Element* element = make(time);
    element->value = item->value;
    *pendingTail_ = element;
    pendingTail_ = &element->next;
  }
}

Result<void> TimedEveryWindow::runImpl(MThread& instance, Network& network, double now) {
  mutating();
  const double sinceBatch = (now - batchTime_) / period_;
  // With no timer armed, a run may still land on a batch time. With the last batch at 10 and a
  // period of 5, a run at 20 gives 2 and is a batch, while one at 22 gives 2.4 and is not. The
  // test against now keeps a second run at time 10 from counting as another batch, since 0 is
  // whole too.
  const bool onTheGrid = !timerArmed_ && batchTime_ != now && sinceBatch == std::floor(sinceBatch);
  // A wakeup time of minus infinity also makes this run a batch, whether or not the timer is
  // armed.
  if (wakeupTime() == -std::numeric_limits<double>::infinity() || onTheGrid) {
    return calculateSize(instance).then([this, instance = &instance, network = &network, now]() {
      return processWindow(*instance, *network, now);
    });
  }
  Flow* in = input().flow();
  if (in == nullptr || in->items().empty()) return {};
  // Between batches items just pend. The timer is armed by the first of them and left alone after
  // that, since the next batch time does not depend on how many wait.
  processInput(now);
  if (!timerArmed_) resetTimer(instance, network);
  return {};
}

Result<void> TimedEveryWindow::processWindow(MThread& instance, Network& network, double now) {
  {
    // The writer lives in this inner block, so it is gone before the period is evaluated and the
    // timer set.
    Flow::NodeToFlow::Writer out(output(), network);
    processInput(now);
    const bool persistent = instance.isPersistent();
    // The comparison is strict: with a duration of 10, an element of time 5 is still held at 15
    // and expires at a batch at 20.
    while (windowHead_ != nullptr && now > windowHead_->time + duration_) {
      Element* element = windowHead_;
      if (element->expiry != nullptr && element->expiry->interests() != nullptr) {
        element->expiry->reallyExpire(network, nullptr);
        if (persistent) static_cast<PersistentExpiry*>(element->expiry)->depersist(owner(), queryInput_);
      }
      // The cursor may point at the link inside the element about to be freed. The head takes over
      // that role, as it receives the same successor on the next line.
      if (windowCursor_ == &element->next) windowCursor_ = &windowHead_;
      windowHead_ = element->next;
      pool_.free(element);
    }
    // An emptied window leaves the tail pointing into freed memory, so both pointers return to the
    // head.
    if (windowHead_ == nullptr) windowTail_ = windowCursor_ = &windowHead_;
    // Items of this very batch time are the newest: they stay pending.
    while (pendingHead_ != nullptr && pendingHead_->time != now) {
      Element* element = pendingHead_;
      pendingHead_ = element->next;
      element->next = nullptr;
      // The batch row goes whether the element is dropped or released. A released one gets a
      // window row at the next snapshot instead, so it is not recovered twice.
      removeBatchRow(*element);
      element->batchKey = Element::kUnwritten;
      // Mirrors the expiry test above, so an element is not released after its time: with a
      // duration of 10, one of time 5 is released at 15 but dropped at 20.
      if (element->time + duration_ < now) {
        pool_.free(element);
        continue;
      }
      const ZavuvivivuValue value = element->value;
      element->expiry = Expiry::make(instance, owner());
      out.append(value, element->expiry);
      *windowTail_ = element;
      windowTail_ = &element->next;
    }
    if (pendingHead_ == nullptr) pendingTail_ = &pendingHead_;
    // Set before the timer is reset, because the next batch time is counted from here, with the
    // period evaluated next.
    batchTime_ = now;
  }
  return calculatePeriod(instance).then([this, instance = &instance, network = &network]() -> Result<void> {
    resetTimer(*instance, *network);
    return {};
  });
}

void TimedEveryWindow::resetTimer(MThread& instance, Network& network) {
  const double now = contextTime(&instance);
  // With both lists empty there is nothing to expire or release, so no batch is filed. The next
  // arriving item arms the timer again.
  if (windowHead_ == nullptr && pendingHead_ == nullptr) {
    timerArmed_ = false;
    if (wakeupTime() != std::numeric_limits<double>::infinity()) {
      setWakeupTime(std::numeric_limits<double>::infinity());
      rescheduleWakeup(network);
    }
    return;
  }
  // The first grid point after now. From a batch at 10 with a period of 5, now 10 gives 15 and now
  // 22 gives 25; adding 1 to the floor keeps a time on the grid from choosing itself.
  const double next = (std::floor((now - batchTime_) / period_) + 1) * period_ + batchTime_;
  // A period below the clock's precision gives no later batch time: the
  // node would fire at once, again and again, and time would stand still.
  if (!(next > now)) periodAction_.killMThread(instance, "Every period function too small, killing the monitor instance.");
  if (wakeupTime() != next) {
    setWakeupTime(next);
    rescheduleWakeup(network);
  }
  timerArmed_ = true;
}

void TimedEveryWindow::applyVisitorImpl(visitors::EstimateSizeCount& visitor) {
  NodeOfKind::applyVisitorImpl(visitor);
  const std::string name = estimateName();
  visitor.counter.addObject(name, sizeof(TimedEveryWindow));
  for (const Element* e = windowHead_; e != nullptr; e = e->next) {
    visitor.counter.addObject(name, sizeof(Element));
    visitor.counter.addObject(name, sizeof(Element));
  }
  for (const Element* e = pendingHead_; e != nullptr; e = e->next) visitor.counter.addObject(name, sizeof(Element));
}

void TimedEveryWindow::writeWindowRows(PersistentQuery& query, nodestate::ItemTable& table,
                                       visitors::Persist& visitor) {
  // Starts at the first element released since the last snapshot. Elements without interests get
  // no row, and as the cursor ends at the tail they are not looked at again.
  for (Element* element = *windowCursor_; element != nullptr; element = element->next) {
    if (element->expiry == nullptr || element->expiry->interests() == nullptr) continue;
    const ZavuvivivuValue time = ZavuvivivuValue::fromFloat(element->time);
    const ZavuvivivuValue order = ZavuvivivuValue::fromInt(static_cast<int64_t>(nextSequence_++));
    // A row without all its cells could not be read back: the element
    // stays until its time but expires nothing.
    if (!static_cast<PersistentExpiry*>(element->expiry)
             ->writeRow(visitor.instance, query, table, nullptr, {time, order})) {
      element->expiry = nullptr;
    }
  }
  windowCursor_ = windowTail_;
}

void TimedEveryWindow::writeBatchRows(PersistentQuery& query, nodestate::ItemTable& table,
                                      visitors::Persist& /*visitor*/) {
  const persistence::Schema& schema = table.getSchema();
  // The whole pending list is scanned and the key tells what is already written, so a second
  // snapshot adds rows just for new items. The cells follow the order of kBatchColumns: value,
  // then time.
  for (Element* element = pendingHead_; element != nullptr; element = element->next) {
    if (element->batchKey != Element::kUnwritten) continue;
    persistence::TypedValuesImpl<8, 1> row(schema.userTypes());
    row.checkSize(schema.userColumnCount());
    persistence::TypedValuesIterator cells{0, &row};
    cells.put(element->value);
    cells.put(ZavuvivivuValue::fromFloat(element->time));
    element->batchKey = nextBatchOrdinal_++;
    persistence::StreamsItemHeader key(query.getObjId(), element->batchKey);
    table.updateRow(key, std::move(row));
  }
}

void TimedEveryWindow::recoveredReleased(const std::array<ZavuvivivuValue, 2>& cells, RecoverInterest& visitor) {
  const auto [time, order] = cells;
  Element*& slot = nodestate::gathered<RecoveredLists>(visitor, this).window[static_cast<uint64_t>(order.i)];
  // Should two rows carry the same order, the later one replaces the earlier, whose element goes
  // back to the pool.
  if (slot != nullptr) pool_.free(slot);
  slot = make(time.f);
  slot->expiry = visitor.expiry;
}

void TimedEveryWindow::recoveredPending(const std::array<ZavuvivivuValue, 2>& cells, RecoverInterest& visitor) {
  const auto [value, time] = cells;
  Element*& slot = nodestate::gathered<RecoveredLists>(visitor, this).pending[visitor.itemId];
  if (slot != nullptr) pool_.free(slot);
  slot = make(time.f);
  slot->value = value;
  // Keeping the recovered key lets removeBatchRow find the row when the element leaves the pending
  // list, and keeps writeBatchRows from writing it again.
  slot->batchKey = visitor.itemId;
}

void TimedEveryWindow::rebuild(RecoveredLists* lists, visitors::Recover& visitor) {
  if (visitor.cells == nullptr || visitor.instance == nullptr) return;
  if (lists != nullptr) {
    // The map yields ascending orders, which restores the release order. Numbering goes on after
    // the highest: orders 3, 4 and 7 give 8 next, so new rows do not overwrite old ones.
    for (const auto& [order, element] : lists->window) {
      *windowTail_ = element;
      windowTail_ = &element->next;
      nextSequence_ = order + 1;
    }
    for (const auto& [key, element] : lists->pending) {
      *pendingTail_ = element;
      pendingTail_ = &element->next;
      nextBatchOrdinal_ = key + 1;
    }
  }
  // Recovered elements already have their rows, so the next snapshot starts behind them. A
  // duration of 0 makes the next batch evaluate it again, even a plain one.
  windowCursor_ = windowTail_;
  timerArmed_ = false;
  duration_ = 0;
}

}  // namespace com::veloq::zavuvivivu::esq
