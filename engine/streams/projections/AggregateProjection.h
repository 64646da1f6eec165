// esq::AggregateProjection: the last node of a query whose select clause
// calls aggregates. It owns the query's aggregate instances (a grouped
// query's: one group's) and runs the hidden actions the query compiled for
// them: add for every join that arrives, remove for every item that left
// its window, then having and select, and outputs the select's value once
// per run that changed its contents.
//
//   auto* projection = new AggregateProjection(record);   // spec::OneInOneOut
//   // run: init once; removals; additions; having; select; empty check
//
// The frame (the storage's slots, shared with the hidden actions):
//   0 .. P-1      the query's parameters
//   P .. P+w-1    the values of the join being added (w: joinWidth)
//   k             the group key (written by Group; untouched otherwise)
//   k+1           the argument cache of the item added or removed: the
//                 value slots of its tuple, or null
//   k+2 ..        one aggregate instance per aggregate of the select
// Each item added with an expiry gets an AggregateProjectionTuple (zeroed,
// from the instance's pile) on its expiry, holding what the add action
// cached for its removal; an item without expiry is never removed, so it
// gets none.
//
// Output: at most one live item. Every output carries outputExpiry, which
// is fired before each new output, so downstream nodes see the previous
// value leave as the new one arrives. A run that added or removed nothing
// outputs nothing; with an input that has no window an emptied projection
// outputs nothing; a having action that answers false outputs nothing. A
// grouped projection left without items queues itself for deletion.
//
// An action that suspends suspends the run: the rest of the removals, the
// rest of the additions, having, select, output and the empty check follow
// it in that order when it completes, nothing skipped or repeated.
//
// Hidden actions without the interpreter: when the code generator made the
// hidden actions (AggrProj::fieldArguments has an entry per aggregate) and
// every aggregate's remove routine is a built-in method (none a plug-in's
// call), the node calls them itself, in the order and with the arguments
// the remove action would pass (the instance, then its share of the item's
// cache). Likewise for the add
// action when every aggregate's add routine is one and each of its
// arguments is a field of an item (the code generator tells,
// AggrProj::fieldArguments; an item that is null leaves the add to the
// action, which reports it), and for the select action when the select
// expression is one aggregate's value (AggrProj::selectedAggregate) with a
// built-in value routine. While the debugging interpreter (a debugger,
// code coverage) or the profiler is on, the actions run as compiled, so
// that they see them.
//
// Persistence: the instances are the node's cells, each recovered held to
// its aggregate's type (a row naming nothing or another object is refused
// as damaged); each tuple's cached values follow the owner's cells of the
// item it hangs on. Recovery reads the instances back and re-hangs a tuple
// per recovered item (counted, and the node then counts as initialised,
// so init does not run again).
//
// Thread safety: as Node.
#ifndef VQENGINE_STREAMS_AGGREGATEPROJECTION_H
#define VQENGINE_STREAMS_AGGREGATEPROJECTION_H

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <tuple>
#include <vector>

#include "streams/network/Lot.h"
#include "streams/network/NodeKind.h"
#include "streams/network/NodeSpec.h"
#include "streams/network/NodeState.h"
#include "streams/network/Params.h"

namespace com::veloq::zavuvivivu {
class ZavuvivivuMethod;
}  // namespace com::veloq::zavuvivivu

namespace com::veloq::zavuvivivu::esq {

class AggregateProjection;

// What an aggregate projection keeps on an item's expiry: the header, then
// the values the add action cached for the item's removal.
struct AggregateProjectionTuple : Expiry::Interest {
  ZavuvivivuValue* values() { return reinterpret_cast<ZavuvivivuValue*>(this + 1); }
  static std::size_t sizeFor(uint64_t n) { return sizeof(AggregateProjectionTuple) + n * sizeof(ZavuvivivuValue); }
};

class AggregateProjection
    : public NodeOfKind<AggregateProjection, Node::kAggregateProjection, AggregateProjectionTuple> {
 public:
  explicit AggregateProjection(const create::spec::OneInOneOut& record);
  ~AggregateProjection() override;

  Result<void> run(MThread& instance, Network& network) override;
  // False when the additions are direct calls on primitive fields of the
  // items, the select is one aggregate's value and there is no having:
  // then nothing of an item outlives the run that added it.
  bool keepsItemValues() const override;
  Result<bool> processRemoval(MThread& instance, Network& network, AggregateProjectionTuple* tuple);
  Result<bool> processAddition(MThread& instance, Network& network, Lot::Join::iterator join);
  Result<ZavuvivivuValue> callHaving(MThread& instance, Network& network, bool changed);
  Result<void> callValue(MThread& instance, Network& network, ZavuvivivuValue having);
  void outputValue(Network& network, ZavuvivivuValue value);
  void checkEmpty(Network& network);

  // What the walks reach (NodeState.h): the storage and the output
  // expiry, once per walk each, and the frame's aggregate instances, one
  // cell each.
  static constexpr auto walkedState() {
    return std::make_tuple(nodestate::storage(&AggregateProjection::storage_),
                           nodestate::expiry(&AggregateProjection::outputExpiry_),
                           nodestate::slotCells(&AggregateProjection::instanceSlots,
                                                &AggregateProjection::instanceType,
                                                &AggregateProjection::instanceName));
  }

  // The walks: the usual ones, the instances in the dump, the node's own
  // name in the memory estimate; a recovered row makes the projection
  // initialised.
  using NodeOfKind::applyVisitorImpl;
  void applyVisitorImpl(visitors::EstimateSizeCount& visitor);
  void applyVisitorImpl(ToStringAll& visitor);
  void applyVisitorImpl(StreamListenerCounter& visitor);
  void applyVisitorImpl(visitors::Recover& visitor);
  void applyVisitorImpl(RecoverInterest& visitor);

  // A tuple's cached values, by visitor.
  template <class Visitor>
  void visitInterestImpl(AggregateProjectionTuple* tuple, Visitor& visitor);
  Expiry::Interest* copyAndMarkInterestImpl(AggregateProjectionTuple* tuple, visitors::Mark<>& mark);

  Params::Storage* storage() const { return storage_; }
  Expiry* outputExpiry() const { return outputExpiry_; }
  uint64_t joinWidth() const { return joinWidth_; }
  bool hasImmediateInput() const { return hasImmediateInput_; }
  bool deleteWhenEmpty() const { return deleteWhenEmpty_; }
  bool initialised() const { return initialised_; }
  uint64_t itemCount() const { return itemCount_; }
  bool referencePayload() const { return referencePayload_; }

 private:
  const StreamQueryDefinition::AggrProj& projection() const { return *projection_; }
  ZavuvivivuValue* frame() const { return storage_->values(); }
  // Slots of the frame: the cache, the first instance, one past the last.
  unsigned cacheSlot() const { return cacheSlot_; }
  unsigned firstInstance() const { return cacheSlot() + 1; }
  unsigned endSlot() const { return static_cast<unsigned>(storage_->slotCount()); }
  // The frame's aggregate instances, first to last.
  std::span<ZavuvivivuValue> instanceSlots() const { return {frame() + firstInstance(), frame() + endSlot()}; }
  // The type of instance i (null past the select's aggregates), and its
  // name in a refusal of a damaged row.
  ZavuvivivuType* instanceType(size_t i) const;
  std::string instanceName(size_t i) const;
  Result<ZavuvivivuValue> evaluate(MThread& instance, const ZavuvivivuAction* action);
  // The remove action's calls made directly, from aggregate `from` on
  // (its cache share at offset).
  Result<bool> removeDirectly(MThread& instance, AggregateProjectionTuple* tuple, unsigned long from,
                              unsigned long offset);
  // The add action's calls made directly, from aggregate `from` on (its
  // cache share at offset; cache null: the item keeps none).
  Result<bool> addDirectly(MThread& instance, ZavuvivivuValue* cache, unsigned long from, unsigned long offset);
  // Whether every item the direct add reads is there.
  bool itemsPresent() const;
  AggregateProjectionTuple* newTuple(MThread& instance);

  // The steps of a run from the removal list on (see the file comment).
  Result<void> removeFrom(MThread& instance, Network& network, Expiry::Interest* next, Lot::Item* join,
                          Lot::Item* end, bool changed);
  Result<void> addFrom(MThread& instance, Network& network, Lot::Item* join, Lot::Item* end, bool changed);
  Result<void> finish(MThread& instance, Network& network, bool changed);

  // Fixed by the definition; kept here because every item added or
  // removed needs them and the definition lies several hops away.
  const StreamQueryDefinition::AggrProj* projection_;
  Params::Storage* storage_;
  unsigned cacheSlot_;
  uint64_t payloadCount_;
  // Per aggregate, its remove routine to call directly (null: none) and
  // the values of an item's cache it takes; empty when the remove action
  // runs instead.
  struct DirectRemove {
    ZavuvivivuMethod* method = nullptr;
    unsigned shared = 0;
  };
  std::vector<DirectRemove> directRemovals_;
  static std::vector<DirectRemove> directRemovals(const StreamQueryDefinition::AggrProj& projection);
  // Per aggregate, how the add action's call is made directly; empty when
  // the add action runs instead.
  struct DirectAdd {
    // The most arguments of a call made directly.
    static constexpr unsigned kMost = 7;
    ZavuvivivuMethod* method = nullptr;
    StreamQueryDefinition::AggrProj::FieldArgument arguments[kMost];
    unsigned count = 0;
    bool keepsArguments = false;
    bool keepsMetadata = false;
  };
  std::vector<DirectAdd> directAdds_;
  // The value routine of the aggregate the select expression is (null: the
  // select action runs).
  ZavuvivivuMethod* directValue_ = nullptr;
  Expiry* outputExpiry_;
  uint64_t joinWidth_;
  bool hasImmediateInput_;
  bool deleteWhenEmpty_;
  bool initialised_ = false;
  uint64_t itemCount_ = 0;
  bool referencePayload_;
  // Whether nothing of an item outlives the run that added it (see
  // keepsItemValues); the frame's item slots are cleared after each run's
  // additions.
  bool itemsStayInPass_ = false;
};

}  // namespace com::veloq::zavuvivivu::esq

#endif
