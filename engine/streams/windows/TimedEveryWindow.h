// esq::TimedEveryWindow: the window of a within clause with an every
// clause: a window of duration D (the within value) whose contents change
// only at batch times, one every P seconds (the every value, the period)
// on a grid from the last batch. Items that arrive between batch times
// wait in a pending list, written nowhere; at each batch time the window
// expires what is older than D and releases the pending items into the
// window, each with an expiry of its own, written downstream together.
// Items already older than D at their batch are dropped unseen; items that
// arrive at the batch time itself wait for the next one.
//
//   auto* window = new TimedEveryWindow(record);   // spec::Input
//   // run: between batches, items pend and the next batch time is filed;
//   // at a batch time, expire (now > time + D), release (time + D >= now)
//
// D and P are evaluated when first needed and again at each batch unless
// plain. Values not above 0, not a number or infinite end the monitor
// instance with the within or every texts; so does a period too small
// for the clock, whose next batch time would not come after now ("Every
// period function too small, killing the monitor instance."): the node
// would otherwise fire at once again and again.
//
// Persistence: the node's cells are "+last" (the last batch time),
// "+period" and "+next" (the filed batch time, 0 when none); released
// items write window rows ("+time", "+item-order", the interests' cells),
// pending items batch rows ("+value", "+time"), each pending item keeping
// the key of its own row so that exactly its row goes when it leaves.
//
// Thread safety: as Node.
#ifndef VQENGINE_STREAMS_TIMEDEVERYWINDOW_H
#define VQENGINE_STREAMS_TIMEDEVERYWINDOW_H

#include <array>
#include <cstdint>
#include <map>
#include <tuple>

#include "platform/ObjectPool.h"
#include "streams/network/ItemState.h"
#include "streams/network/NodeKind.h"
#include "streams/network/NodeSpec.h"
#include "streams/network/NodeState.h"
#include "streams/network/StreamAction.h"

namespace com::veloq::zavuvivivu::esq {

class TimedEveryWindow : public NodeOfKind<TimedEveryWindow, Node::kTimedEveryWindow> {
 public:
  // One item, pending (its value) and then, the same element, released
  // into the window (its expiry, null once its row could not be written);
  // a pending item's batch row key, kUnwritten until a snapshot wrote it.
  struct Element {
    static constexpr uint64_t kUnwritten = ~uint64_t{0};
    double time;
    Element* next;
    ZavuvivivuValue value;
    Expiry* expiry;
    uint64_t batchKey;
  };
  // The names of an element by the list it is on.
  using PendingTimedElement = Element;
  using TimedElement = Element;

  explicit TimedEveryWindow(const create::spec::Input& record);
  ~TimedEveryWindow() override;

  Result<void> run(MThread& instance, Network& network) override;

  // What one recovery gathers for the node: the released items by row
  // order, the pending ones by batch row key.
  struct RecoveredLists {
    std::map<uint64_t, Element*> window;
    std::map<uint64_t, Element*> pending;
  };

  // What the walks reach (NodeState.h, ItemState.h): both actions'
  // storage, the released items' records, the pending values, the
  // released count, the cells "+last" (the batch time), "+period" and
  // "+next" (the armed timer's time), the window rows of the released
  // items ("+time", "+item-order") and the batch rows of the pending ones
  // ("+value", "+time"), both lists relinked once recovered.
  static constexpr auto walkedState() {
    return std::make_tuple(nodestate::walked(&TimedEveryWindow::durationAction_),
                           nodestate::walked(&TimedEveryWindow::periodAction_),
                           nodestate::window(&TimedEveryWindow::windowHead_),
                           nodestate::values(&TimedEveryWindow::pendingHead_, &TimedEveryWindow::elementType_),
                           nodestate::windowLength(&TimedEveryWindow::windowHead_),
                           nodestate::cell("+last", &TimedEveryWindow::batchTime_),
                           nodestate::cell("+period", &TimedEveryWindow::period_),
                           nodestate::wakeup("+next", &TimedEveryWindow::armedTime),
                           nodestate::itemRows(nodestate::kWindowRows, &TimedEveryWindow::queryInput_, kWindowColumns,
                                               &TimedEveryWindow::writeWindowRows,
                                               &TimedEveryWindow::recoveredReleased),
                           nodestate::itemRows(nodestate::kBatchRows, &TimedEveryWindow::queryInput_, kBatchColumns,
                                               &TimedEveryWindow::writeBatchRows, &TimedEveryWindow::recoveredPending),
                           nodestate::recovered(&TimedEveryWindow::rebuild));
  }

  // The usual walks; the memory estimate adds the node and its elements.
  using NodeOfKind::applyVisitorImpl;
  void applyVisitorImpl(visitors::EstimateSizeCount& visitor);

  double batchTime() const { return batchTime_; }
  double period() const { return period_; }
  double duration() const { return duration_; }
  bool timerArmed() const { return timerArmed_; }
  const Element* window() const { return windowHead_; }
  const Element* pending() const { return pendingHead_; }

 private:
  static constexpr nodestate::ItemColumn kWindowColumns[] = {{"+time", nodestate::Column::kFloat},
                                                             {"+item-order", nodestate::Column::kInteger}};
  static constexpr nodestate::ItemColumn kBatchColumns[] = {{"+value", nodestate::Column::kItemValue},
                                                            {"+time", nodestate::Column::kFloat}};

  // The window rows of the items released since the last snapshot.
  void writeWindowRows(PersistentQuery& query, nodestate::ItemTable& table, visitors::Persist& visitor);
  // The batch rows of the pending items not yet written.
  void writeBatchRows(PersistentQuery& query, nodestate::ItemTable& table, visitors::Persist& visitor);
  // A recovered released item, filed by row order.
  void recoveredReleased(const std::array<ZavuvivivuValue, 2>& cells, RecoverInterest& visitor);
  // A recovered pending item, filed by its batch row key; it was never
  // written downstream, so its recovery stops here.
  void recoveredPending(const std::array<ZavuvivivuValue, 2>& cells, RecoverInterest& visitor);
  // Relinks both lists in their order; the timer is armed again and the
  // duration evaluated at the next run.
  void rebuild(RecoveredLists* lists, visitors::Recover& visitor);
  Result<void> runImpl(MThread& instance, Network& network, double now);
  Result<void> calculateSize(MThread& instance);
  Result<void> calculatePeriod(MThread& instance);
  void checkSize(MThread& instance, double value);
  void checkPeriod(MThread& instance, double value);
  Result<void> processWindow(MThread& instance, Network& network, double now);
  void resetTimer(MThread& instance, Network& network);
  // The input lot's items as pending elements of time.
  void processInput(double time);
  // Removes a pending element's batch row, when one was written.
  void removeBatchRow(const Element& element);
  Element* make(double time);
  // The armed timer's time (0: none armed).
  double armedTime() const { return timerArmed_ ? wakeupTime() : 0.0; }

  const StreamQueryDefinition::Input* queryInput_;
  StreamAction durationAction_;
  StreamAction periodAction_;
  ObjectPool pool_{sizeof(Element), "TimedEveryElement"};
  double batchTime_;
  double period_ = 0;
  double duration_ = 0;
  bool timerArmed_ = false;
  uint64_t nextBatchOrdinal_ = 0;
  TimedElement* windowHead_ = nullptr;
  TimedElement** windowTail_ = &windowHead_;
  TimedElement** windowCursor_ = &windowHead_;
  PendingTimedElement* pendingHead_ = nullptr;
  PendingTimedElement** pendingTail_ = &pendingHead_;
  ZavuvivivuType* elementType_;
  uint64_t nextSequence_ = 0;
};

}  // namespace com::veloq::zavuvivivu::esq

#endif
