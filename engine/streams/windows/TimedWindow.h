// esq::TimedWindow: the window of a within clause (without every). It keeps
// each item for the window's duration D, the clause's value in seconds on
// the clock of the instance's context: every item it takes in gets an
// expiry of its own and goes downstream with it, and leaves once it is D
// or more seconds old (an item taken in at 100 with D 10 is still held at
// 109.999 and leaves at 110). The node asks its network to wake it when
// its oldest item falls due, so items leave on time without new input.
//
//   auto* window = new TimedWindow(record);   // spec::Input
//   // run: evaluate D, expire what is due at now, take in the lot at now,
//   // wake-up at the oldest item's time + D
//
// The duration is evaluated at every run unless it is a plain computation
// and one is known. One that is not above 0, not a number or infinite ends
// the monitor instance ("Within window size function less than or equal to
// zero, ...", "... not a number, ...", "Within window infinite, ...").
//
// Persistence: the node's cell in its owner's row is "+timeout", the due
// time of its oldest item (0 when empty); each item taken in since the
// last snapshot writes its row into the input's window table: "+time" and
// "+item-order" (the order of the rows), then the cells of the interests
// on it. Recovery files the stored due time again and links the recovered
// items in row order; the next run evaluates the duration.
//
// Items are 24-byte elements from a pool of the node's own, in a list
// oldest first.
//
// Thread safety: as Node.
#ifndef VQENGINE_STREAMS_TIMEDWINDOW_H
#define VQENGINE_STREAMS_TIMEDWINDOW_H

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

class TimedWindow : public NodeOfKind<TimedWindow, Node::kTimedWindow> {
 public:
  // One item held: when it came, the next newer one, its expiry (null once
  // its row could not be written: it then expires nothing).
  struct TimedElement {
    double time;
    TimedElement* next;
    Expiry* expiry;
  };

  explicit TimedWindow(const create::spec::Input& record);
  // A persisted window lets its items go (Expiry::discard).
  ~TimedWindow() override;

  Result<void> run(MThread& instance, Network& network) override;
  // One run with a known duration.
  void run(MThread& instance, Network& network, double duration);
  // The run once the duration action gave duration (a float).
  void callRun(MThread& instance, Network& network, ZavuvivivuValue duration) { run(instance, network, duration.f); }

  // The recovered elements of one window by their row order.
  using RecoveredElements = std::map<uint64_t, TimedElement*>;

  // What the walks reach (NodeState.h, ItemState.h): the duration action's
  // storage, the held items' records and their count, the cell
  // "+timeout", when the oldest item leaves, and the rows of the items
  // taken in since the last snapshot, "+time" and "+item-order", relinked
  // in row order once recovered.
  static constexpr auto walkedState() {
    return std::make_tuple(nodestate::walked(&TimedWindow::durationAction_), nodestate::window(&TimedWindow::head_),
                           nodestate::windowLength(&TimedWindow::head_),
                           nodestate::wakeup("+timeout", &TimedWindow::timeout),
                           nodestate::itemRows(nodestate::kWindowRows, &TimedWindow::queryInput_, kItemColumns,
                                               &TimedWindow::writeRows, &TimedWindow::recoveredItem),
                           nodestate::recovered(&TimedWindow::rebuild));
  }

  // The usual walks; the memory estimate adds the node and its elements.
  using NodeOfKind::applyVisitorImpl;
  void applyVisitorImpl(visitors::EstimateSizeCount& visitor);

  // The last valid duration (0 before the first run and after recovery).
  double duration() const { return duration_; }
  const TimedElement* head() const { return head_; }
  uint64_t count() const;

 private:
  static constexpr nodestate::ItemColumn kItemColumns[] = {{"+time", nodestate::Column::kFloat},
                                                           {"+item-order", nodestate::Column::kInteger}};

  TimedElement* make(double time, Expiry* expiry);
  // The rows of the items taken in since the last snapshot.
  void writeRows(PersistentQuery& query, nodestate::ItemTable& table, visitors::Persist& visitor);
  // A recovered item: its element, filed by row order.
  void recoveredItem(const std::array<ZavuvivivuValue, 2>& cells, RecoverInterest& visitor);
  // Links the recovered elements in row order; the next run evaluates the
  // duration again.
  void rebuild(RecoveredElements* elements, visitors::Recover& visitor);
  // When the oldest item held leaves (0: none held).
  double timeout() const { return head_ != nullptr ? head_->time + duration_ : 0.0; }

  const StreamQueryDefinition::Input* queryInput_;
  StreamAction durationAction_;
  TimedElement* head_ = nullptr;
  TimedElement** tailLink_ = &head_;
  TimedElement** persistCursor_ = &head_;
  ObjectPool pool_{sizeof(TimedElement), "TimedElement"};
  double duration_ = 0;
  uint64_t nextSequence_ = 0;
};

}  // namespace com::veloq::zavuvivivu::esq

#endif
