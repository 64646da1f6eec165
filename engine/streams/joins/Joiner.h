// esq::Joiner: the node of a joined query that turns each pair a join node
// wrote (two consecutive items, input 0's first; after a Where, the pairs
// it passed) into one joined item: the same two values written again,
// both bound to one new JoinExpiry that expires as soon as either source
// item does. The nodes behind it hang their interests on that record, so
// for them a joined item lives and dies as one.
//
//   auto* joiner = new Joiner(record);   // spec::OneInOneOut of a joined query
//   // run: expire the joined items whose first source left, then make one
//   // JoinExpiry per pair of the lot and write the pair with it
//
// When a joined item's second source leaves later, nothing more is told.
//
// Persistence: no row of its own. When a source item's row is written, the
// Joiner's interest writes the joined item's row into the query's join
// table (query id, left and right item ordinals, "+item-order", then the
// cells of the nodes behind that hold it), once, and only while some node
// holds the joined item. The row's removal is queued when the joined item
// expires and when its source is discarded. Recovery replays the rows in
// ascending item order down the output, so that the nodes behind rebuild
// their interests, hooks each rebuilt joined item to the recovered records
// of its sources, and continues the item order after the largest read.
//
// Thread safety: as Node.
#ifndef VQENGINE_STREAMS_JOINER_H
#define VQENGINE_STREAMS_JOINER_H

#include <cstdint>
#include <map>
#include <string>

#include "streams/joins/JoinExpiry.h"
#include "streams/network/NodeKind.h"
#include "streams/network/NodeSpec.h"

namespace com::veloq::zavuvivivu::esq {

class Joiner : public NodeOfKind<Joiner, Node::kJoiner, JoinExpiry::Interest> {
 public:
  // The source items' recovered records by ordinal, gathered while the
  // query's item rows are recovered.
  using RecoveredSources = std::map<int64_t, Expiry*>;

  // joinWidth: the number of inputs of the owner's query.
  explicit Joiner(const create::spec::OneInOneOut& record);

  Result<void> run(MThread& instance, Network& network) override;
  void discard(Expiry::Interest* interest) override { discardImpl(static_cast<JoinExpiry::Interest*>(interest)); }
  // A source of the interest's joined item was dropped: its row goes.
  void discardImpl(JoinExpiry::Interest* interest);
  // Queues the removal of joined's row, when it was written or read back.
  void depersistExpiry(JoinExpiry* joined);

  // The node lists no state (NodeState.h): what it holds hangs on its
  // items' expiries (the interests below), and it recovers from its query's
  // join table rather than from cells of its row.
  using NodeOfKind::applyVisitorImpl;
  void applyVisitorImpl(visitors::EstimateSizeCount& visitor);
  void applyVisitorImpl(visitors::Recover& visitor);
  void applyVisitorImpl(RecoverInterest& visitor);

  // Writes the joined item's row (Persist); hands the other walks to the
  // joined item's record, once per walk.
  void visitInterestImpl(JoinExpiry::Interest* interest, visitors::Persist& visitor);
  void visitInterestImpl(JoinExpiry::Interest* interest, visitors::EstimateSizeCount& visitor);
  template <class Visitor>
  void visitInterestImpl(JoinExpiry::Interest* interest, Visitor& visitor) {
    if (interest->joinExpiry != nullptr) interest->joinExpiry->applyVisitor(visitor);
  }
  Expiry::Interest* copyAndMarkInterestImpl(JoinExpiry::Interest* interest, visitors::Mark<>& mark);

  uint64_t joinWidth() const { return joinWidth_; }
  uint64_t nextItemOrder() const { return nextItemOrder_; }

 private:
  uint64_t joinWidth_;
  uint64_t nextItemOrder_ = 0;
};

}  // namespace com::veloq::zavuvivivu::esq

#endif
