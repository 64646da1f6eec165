// esq::ImmediateWindow: the head of a query input without a window clause.
// An item is in the window from the run that takes it in until the node's
// next run: each item gets an expiry record of its own, goes downstream
// with it, and is expired when the node next runs, which it asks for at the
// network's next activation. So the items of one activation leave the
// window at the next, whether or not new items arrive then.
//
//   spec::Input record{...};                 // the input's definition in record.input
//   auto* window = new ImmediateWindow(record);
//   // run: expire the last run's items, take in and pass on the new ones
//
// In a persistent monitor instance an expired item's row is removed, and a
// persist writes one row per held item of the interests downstream nodes
// hang on it (an item whose row would lack cells is not written and is no
// longer held). The node writes no cells of its own. Recovered items are
// held again and expired at the network's next activation.
//
// The slot array is reallocated only when the number of items differs from
// the last run's.
//
// Thread safety: as Node.
#ifndef VQENGINE_STREAMS_IMMEDIATEWINDOW_H
#define VQENGINE_STREAMS_IMMEDIATEWINDOW_H

#include <array>
#include <cstdint>
#include <tuple>
#include <vector>

#include "streams/network/ItemState.h"
#include "streams/network/NodeKind.h"
#include "streams/network/NodeSpec.h"
#include "streams/network/NodeState.h"

namespace com::veloq::zavuvivivu::esq {

class ImmediateWindow : public NodeOfKind<ImmediateWindow, Node::kImmediateWindow> {
 public:
  explicit ImmediateWindow(const create::spec::Input& record);
  // A persisted window lets its items go (Expiry::discard: their rows are
  // removed and downstream nodes let go of them).
  ~ImmediateWindow() override;

  Result<void> run(MThread& instance, Network& network) override;
  // Replaces the slots by n empty ones.
  void resizeBuffer(uint64_t n, MThread& instance);

  // The recovered items gathered for one node in one recovery.
  using RecoveredExpiries = std::vector<Expiry*>;

  // What the walks reach (NodeState.h, ItemState.h): the items' records
  // and their count, and the rows of the held items (of no cells of the
  // node's), held again once recovered.
  static constexpr auto walkedState() {
    return std::make_tuple(nodestate::expiries(&ImmediateWindow::expiries_, &ImmediateWindow::count_),
                           nodestate::windowSize(&ImmediateWindow::count_),
                           nodestate::itemRows(nodestate::kWindowRows, &ImmediateWindow::queryInput_,
                                               &ImmediateWindow::writeRows, &ImmediateWindow::recoveredItem)
                               .alsoOutsideARow(),
                           nodestate::recovered(&ImmediateWindow::rebuild));
  }

  // The usual walks; the memory estimate adds the records, the slots and
  // the node.
  using NodeOfKind::applyVisitorImpl;
  void applyVisitorImpl(visitors::EstimateSizeCount& visitor);

  const StreamQueryDefinition::Input* queryInput() const { return queryInput_; }
  uint64_t count() const { return count_; }
  // Slot i (below count), null when emptied.
  Expiry* expiry(uint64_t i) const { return expiries_[i]; }
  bool persisted() const { return persisted_; }

 private:
  void freeSlots();
  // The rows of the items held, once per run.
  void writeRows(PersistentQuery& query, nodestate::ItemTable& table, visitors::Persist& visitor);
  // A recovered item, gathered in row order.
  void recoveredItem(const std::array<ZavuvivivuValue, 0>& cells, RecoverInterest& visitor);
  // Holds the recovered items again, expired at the network's next
  // activation.
  void rebuild(RecoveredExpiries* items, visitors::Recover& visitor);

  const StreamQueryDefinition::Input* queryInput_;
  Expiry** expiries_ = nullptr;
  uint64_t count_ = 0;
  bool persisted_ = false;
};

}  // namespace com::veloq::zavuvivivu::esq

#endif
