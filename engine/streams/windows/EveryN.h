// esq::EveryN: the every clause of a retain window. It holds arriving items
// back until N of them have gathered (N the clause's value, the batch size)
// and then releases them together, as one lot without expiries, to the
// retain window behind it.
//
//   auto* batches = new EveryN(record);   // spec::Input
//   // run: held + arrived items; floor(total / N) batches go on at once,
//   // held items first; the newest total mod N stay held
//
// N is evaluated at the first run and again after each release, unless it
// is a plain computation. Below 1 it ends the monitor instance ("Every
// batch size function less than 1, ..."); 2^59 or more writes "Every batch
// size function too large" to standard error and ends the instance
// likewise ("Every batch size function too large, killing the monitor
// instance."): a size an ROZ program computes never ends the server. The
// buffer grows with the items held (doubling, at most N), so a large N
// costs nothing until items arrive.
//
// Persistence: the node's cell in its owner's row is "+batch" (N); each
// held item written since the last snapshot is a row of the input's batch
// table: the owner's cells for a child, then the value ("+value"). A
// release removes the rows of the items it lets go. Recovery rebuilds the
// held items in row order; recovered items of other rows (with an expiry)
// go on downstream.
//
// Thread safety: as Node.
#ifndef VQENGINE_STREAMS_EVERYN_H
#define VQENGINE_STREAMS_EVERYN_H

#include <array>
#include <cstdint>
#include <map>
#include <tuple>
#include <vector>

#include "streams/network/ItemState.h"
#include "streams/network/NodeKind.h"
#include "streams/network/NodeSpec.h"
#include "streams/network/NodeState.h"
#include "streams/network/StreamAction.h"

namespace com::veloq::zavuvivivu::esq {

class EveryN : public NodeOfKind<EveryN, Node::kEveryN> {
 public:
  static constexpr int64_t kTooLarge = int64_t{1} << 59;

  explicit EveryN(const create::spec::Input& record);
  // Removes the rows of the held items.
  ~EveryN() override;

  Result<void> run(MThread& instance, Network& network) override;

  // The held items recovered for one node, by their row ordinals.
  using RecoveredItems = std::map<uint64_t, ZavuvivivuValue>;

  // What the walks reach (NodeState.h, ItemState.h): the size action's
  // storage, the values held, the cell "+batch", the size applied, and
  // the batch rows of the items held ("+value"), rebuilt in row order
  // once recovered.
  static constexpr auto walkedState() {
    return std::make_tuple(nodestate::walked(&EveryN::sizeAction_),
                           nodestate::values(&EveryN::values_, &EveryN::itemType),
                           nodestate::cell("+batch", &EveryN::batchSize_),
                           nodestate::itemRows(nodestate::kBatchRows, &EveryN::queryInput_, kItemColumns,
                                               &EveryN::writeRows, &EveryN::recoveredItem),
                           nodestate::recovered(&EveryN::rebuild));
  }

  int64_t batchSize() const { return batchSize_; }
  // The values held, oldest first; the slots allocated for them.
  const std::vector<ZavuvivivuValue>& held() const { return values_; }
  uint64_t slots() const { return values_.capacity(); }

 private:
  static constexpr nodestate::ItemColumn kItemColumns[] = {{"+value", nodestate::Column::kItemValue}};

  // The rows of the items held back since the last snapshot: the owner's
  // cells for a child, then the value.
  void writeRows(PersistentQuery& query, nodestate::ItemTable& table, visitors::Persist& visitor);
  // A recovered held item, by its row ordinal.
  void recoveredItem(const std::array<ZavuvivivuValue, 1>& cells, RecoverInterest& visitor);
  // Holds the recovered items again in row order.
  void rebuild(RecoveredItems* items, visitors::Recover& visitor);
  // The type of the values held (null without an input).
  ZavuvivivuType* itemType() const { return queryInput_ != nullptr ? queryInput_->itemType : nullptr; }
  // Checks and keeps a newly evaluated size.
  void saveSize(MThread& instance, int64_t size);
  // The run after the size is known: moves the lot through the buffer,
  // then evaluates the size again after a release (unless plain).
  Result<void> checkInput(MThread& instance, Network& network, bool sizeJustComputed);
  void processInput(MThread& instance, Network& network);
  // Appends one held item, growing the buffer by doubling up to N.
  void hold(ZavuvivivuValue value, uint64_t ordinal);
  // Removes the rows of the items written so far.
  void depersist();
  // Whether the held items carry their ordinals: a partitioned input of a
  // persistent query.
  bool keepsOrdinals() const;

  const StreamQueryDefinition::Input* queryInput_;
  StreamAction sizeAction_;
  int64_t batchSize_ = 0;
  std::vector<ZavuvivivuValue> values_;
  std::vector<uint64_t> ordinals_;
  uint64_t nextOrdinal_ = 0;
  uint64_t persistedCount_ = 0;
};

}  // namespace com::veloq::zavuvivivu::esq

#endif
