// esq::RetainWindow: the window of a retain clause, which keeps the N most
// recent items of one query input (N the clause's value, the size). Every
// item it takes in gets an expiry record of its own and goes downstream
// with it; when N newer items have arrived the item is pushed out and its
// expiry expired, which tells every node downstream that holds it.
//
//   auto* window = new RetainWindow(record);   // spec::Input
//   // run: evaluate the size, apply a changed one, push out what no longer
//   // fits, take in the newest items of the lot
//
// Each run evaluates the size again, unless it is a plain computation and
// one is known. Of a lot larger than the size only its last N items are
// handled at all; pushing out comes before taking in. A changed size logs
// "Fixed-size window changed to <n> items" to the application-events log
// and pushes out the oldest items that no longer fit. A size below 1 ends
// the monitor instance ("Retain window size function less than 1, ...");
// one of 2^59 or more writes "Retain window size function too large." to
// standard error and ends the instance likewise: a size an ROZ program
// computes never ends the server.
//
// The ring of expiry slots grows with the items held (doubling, at most
// the size), so a large size costs nothing until items fill it; a slot may
// be empty (an item whose row could not be written, a recovered position
// without a row) and is skipped when pushed out.
//
// Persistence: the node's cells in its owner's row are "+start" and
// "+end", the window ordinals of the oldest and newest items held (both 0
// when empty); each item taken in since the last snapshot writes its row
// into the input's window table: the owner's cells for a child, its window
// ordinal ("+retain-order"), then the cells of the interests on it.
// Recovery puts each recovered item at its ordinal's place; a row whose
// ordinal lies outside start..end has no place, is let go and logged at
// WARN with the window table's name. A start after end (or below 1 in a
// window that holds items) is refused as a damaged row, as is a window
// whose items all have rows in a sound store (a window of one input feeding
// an aggregate projection without where, unique, within or every) holding
// an ordinal without a row. The size is evaluated again at the next run.
//
// Thread safety: as Node.
#ifndef VQENGINE_STREAMS_RETAINWINDOW_H
#define VQENGINE_STREAMS_RETAINWINDOW_H

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "streams/network/ItemState.h"
#include "streams/network/NodeKind.h"
#include "streams/network/NodeSpec.h"
#include "streams/network/NodeState.h"
#include "streams/network/StreamAction.h"
#include "streams/projections/ValueInterest.h"

namespace com::veloq::zavuvivivu::esq {

class RetainWindow : public NodeOfKind<RetainWindow, Node::kRetainWindow, ValueInterest> {
 public:
  // The largest size: 2^59 items.
  static constexpr int64_t kTooLarge = int64_t{1} << 59;

  explicit RetainWindow(const create::spec::Input& record);
  // A persisted window lets its items go (Expiry::discard: their rows are
  // removed and downstream nodes let go of them).
  ~RetainWindow() override;

  Result<void> run(MThread& instance, Network& network) override;
  // One run with a known size.
  virtual void run(MThread& instance, Network& network, int64_t size);
  // The run once the size action gave size (an integer).
  void callRun(MThread& instance, Network& network, ZavuvivivuValue size) { run(instance, network, size.i); }
  // The ring holds expiry records only: item values go on to the output
  // flow's readers within the pass.
  bool keepsItemValues() const override;

  // The recovered items of one window: (window ordinal, expiry).
  using RecoveredPositions = std::vector<std::pair<int64_t, Expiry*>>;

  // What the walks reach (NodeState.h, ItemState.h): the size action's
  // storage, every slot of the ring, the count of items held, the cells
  // "+start" and "+end", the window ordinals of the oldest and newest
  // items held, and the rows of the items taken in since the last
  // snapshot ("+retain-order", after the owner's cells for a child), each
  // recovered item put at its ordinal's place in that range.
  static constexpr auto walkedState() {
    return std::make_tuple(nodestate::walked(&RetainWindow::sizeAction_),
                           nodestate::expiries(&RetainWindow::buffer_, &RetainWindow::slots_),
                           nodestate::windowSize(&RetainWindow::count_),
                           nodestate::cells(kOrdinalCells, &RetainWindow::heldOrdinals, &RetainWindow::recoverHeld),
                           nodestate::itemRows(nodestate::kWindowRows, &RetainWindow::queryInput_, kItemColumns,
                                               &RetainWindow::writeRows, &RetainWindow::recoveredPosition),
                           nodestate::recovered(&RetainWindow::rebuild));
  }

  // The usual walks; the memory estimate adds the held records, the ring
  // and the node.
  using NodeOfKind::applyVisitorImpl;
  void applyVisitorImpl(visitors::EstimateSizeCount& visitor);

  // The interests a window behind a time window hangs on its items: the
  // window ordinal, persisted after the owner's cells for a child. Its own
  // walk: that cell is the item rows' "+retain-order", declared and read
  // back with them.
  void visitInterestImpl(ValueInterest* interest, visitors::Persist& visitor);
  void visitInterestImpl(ValueInterest* interest, visitors::EstimateSizeCount& visitor);
  template <class Visitor>
  void visitInterestImpl(ValueInterest* /*interest*/, Visitor& /*visitor*/) {}
  Expiry::Interest* copyAndMarkInterestImpl(ValueInterest* interest, visitors::Mark<>& mark) {
    return interest->copy(mark);
  }

  // The size applied (0 before the first run and after recovery until the
  // next), the items held, the slots allocated.
  uint64_t capacity() const { return capacity_; }
  uint64_t count() const { return count_; }
  uint64_t slots() const { return slots_; }
  uint64_t nextOrdinal() const { return nextOrdinal_; }
  // The expiry of the k-th item held, oldest first (k below count); null
  // for an empty position.
  Expiry* expiry(uint64_t k) const { return buffer_[(head_ + k) % slots_]; }

 protected:
  // Ends the instance over a size the window cannot use.
  void checkSize(MThread& instance, int64_t size);
  // The run with a valid size: pushes out what no longer fits (telling
  // the interests after skip's own, all of them when null), applies a
  // changed size and takes in the newest items of the lot.
  void apply(MThread& instance, Network& network, uint64_t size, Node* skip);
  // Pushes out the n oldest items.
  void expireFromBuffer(uint64_t n, MThread& instance, Network& network, Node* skip);
  // The ring's items, oldest first, into a new ring of n slots (n at least
  // count_).
  void reallocate(uint64_t n);
  // Takes in the n items from items on and writes them downstream.
  virtual void copyToBuffer(MThread& instance, const Lot::Item* items, uint64_t n, Flow::NodeToFlow::Writer& out);
  // A free slot at the newest position, growing the ring when full.
  Expiry*& newSlot();
  // A recovered item of window ordinal order: nothing more here.
  virtual void recoveredItem(MThread& /*instance*/, Expiry& /*expiry*/, int64_t /*order*/) {}

  static constexpr const char* kOrdinalCells[] = {"+start", "+end"};
  static constexpr nodestate::ItemColumn kItemColumns[] = {{"+retain-order", nodestate::Column::kInteger}};
  // The window ordinals of the oldest and newest items held (both 0 when
  // empty).
  std::array<int64_t, 2> heldOrdinals() const;
  // Keeps the recovered range until the items are put in it; a range no
  // window holds (start after end, below 1) is refused as damaged.
  void recoverHeld(const std::array<int64_t, 2>& range, visitors::Recover& visitor);
  // Refuses the recovered window as damaged: it holds what (no sound
  // window does).
  [[noreturn]] void refuseRecovered(const std::string& what) const;
  // The rows of the items taken in since the last snapshot.
  void writeRows(PersistentQuery& query, nodestate::ItemTable& table, visitors::Persist& visitor);
  // A recovered item and its window ordinal.
  void recoveredPosition(const std::array<ZavuvivivuValue, 1>& cells, RecoverInterest& visitor);
  // Rebuilds the ring from the recovered range and the items recovered
  // into it; an item outside the range is let go.
  void rebuild(RecoveredPositions* positions, visitors::Recover& visitor);

  const StreamQueryDefinition::Input* queryInput_;
  StreamAction sizeAction_;
  Expiry** buffer_ = nullptr;
  uint64_t slots_ = 0;
  uint64_t capacity_ = 0;
  uint64_t count_ = 0;
  uint64_t head_ = 0;
  uint64_t unpersisted_ = 0;
  uint64_t nextOrdinal_ = 1;
  // The range read back by a recovery, until rebuild.
  std::optional<std::array<int64_t, 2>> recoveredRange_;
};

}  // namespace com::veloq::zavuvivivu::esq

#endif
