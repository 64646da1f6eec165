// esq::PersistentQueryImpl<Q>: the query object of a persistent monitor
// instance, over Q = JoinedQuery or NonJoinedQuery. Besides the plain
// query it is the persistent object of the query's row (PersistentQuery),
// holds a reference to the query's parameter storage, and keeps the
// query's node table and input connectors, which the builder fills
// (setNode, setInput) and the row is written from.
//
//   auto* query = PersistentQueryImpl<NonJoinedQuery>::create(spec);
//   query->setNode(0, window);          // up to the definition's nodeCount
//   query->setInput(0, window);         // the entry of input chain 0
//
// The table and the connectors share the query's own allocation, sized
// from the definition's PersistData::nodeCount and its number of inputs
// (none without a definition). Each node's change marks the query dirty
// (mutating). A walk that reaches the query goes to its storage (once per
// walk, by the storage's own mark) and to every node of the table in table
// order. Each snapshot writes the query's row, and recovery reads it back
// in its third phase (QueryRecoveryHelper). Deleting the query records the
// removal of its row with its instance, then lets go of the storage.
//
// Thread safety: as Query.
#ifndef VQENGINE_STREAMS_PERSISTENTQUERYIMPL_H
#define VQENGINE_STREAMS_PERSISTENTQUERYIMPL_H

#include <cstdint>
#include <new>
#include <span>
#include <stdexcept>
#include <type_traits>

#include "execution/MThread.h"
#include "runtime/ObjectHeader.h"
#include "streams/network/BaseScaffold.h"
#include "streams/network/Node.h"
#include "streams/network/Params.h"
#include "streams/persistence/PersistentQuery.h"
#include "streams/network/QueryImpl.h"
#include "streams/persistence/QueryRecoveryHelper.h"
#include "streams/network/QuerySpec.h"

namespace com::veloq::zavuvivivu::esq {

template <class Q>
class PersistentQueryImpl : public BaseScaffold<PersistentQueryImpl<Q>, QueryImpl<Q>>, public PersistentQuery {
 public:
  using Spec = create::spec::PersistentQuerySpec<typename Q::Spec>;

  // A query over spec (spec.instance must be given); one reference on
  // spec.storage is taken when there is one.
  static PersistentQueryImpl* create(const Spec& spec) {
    const StreamQueryDefinition::PersistData* data = persistDataOf(spec.definition);
    const uint64_t nodes = data != nullptr ? data->nodeCount : 0;
    const uint64_t inputs = spec.definition != nullptr ? spec.definition->inputs.count() : 0;
    void* memory = ::operator new(sizeof(PersistentQueryImpl) + (nodes + inputs) * sizeof(void*));
    return new (memory) PersistentQueryImpl(spec, nodes, inputs);
  }
  static void operator delete(void* memory) { ::operator delete(memory); }

  ~PersistentQueryImpl() override {
    const StreamQueryDefinition::PersistData* data = persistDataOf(this->definition());
    this->template preDestroy<MThread, persistence::ObjectHeader>(PersistentQuery::instance(),
                                                                  data != nullptr ? data->queryTable : nullptr);
    if (storage_ != nullptr) storage_->release();
  }

  PersistentQuery* persistentQuery() override { return this; }
  // index must be below the definition's node count.
  void setNode(unsigned long index, Node* node) override { nodes()[checked(index, nodeCount_)] = node; }
  // index must be below the definition's number of inputs.
  void setInput(unsigned long index, Flow::FlowToNode* connector) override {
    connectors()[checked(index, inputCount_)] = connector;
  }
  void mutating() override { markDirty(); }

  // The snapshot writes the query's row (QueryRecoveryHelper), then the
  // query is clean.
  void persistImpl() override {
    QueryRecoveryHelper::persistImpl(*this, *this, tableNodes(), storage_);
    clearDirty();
  }
  // Recovery reads the row back only in its third phase, once every object
  // the row refers to is recovered.
  void recoverValues(const persistence::TypedValuesImpl<8, 1>& row,
                     persistence::RecoveredObjects* recovered) override {
    QueryRecoveryHelper::needPhase3(*this, row, recovered);
  }
  void phase3(const persistence::TypedValuesImpl<8, 1>& row, persistence::RecoveredObjects* recovered) override {
    QueryRecoveryHelper::recoverValues(*this, *this, tableNodes(), {connectors(), inputCount_}, storage_, row,
                                       recovered);
  }

  Node* node(unsigned long index) { return nodes()[checked(index, nodeCount_)]; }
  Flow::FlowToNode* input(unsigned long index) { return connectors()[checked(index, inputCount_)]; }
  uint64_t nodeCount() const { return nodeCount_; }
  Params::Storage* storage() const { return storage_; }

  template <class Visitor>
  void applyVisitorImpl(Visitor& visitor) {
    constexpr bool kStorageWalk = !std::is_same_v<Visitor, StreamListenerCounter> && !std::is_same_v<Visitor, ToStringAll>;
    if constexpr (kStorageWalk) {
      if (storage_ != nullptr && enterWalkWord(storage_->mark, visitor)) {
        storage_->visitStateParams(visitor, Params::AllBitSet());
      }
    }
    for (uint64_t i = 0; i < nodeCount_; ++i) {
      if (Node* n = nodes()[i]) n->applyVisitor(visitor);
    }
  }

 private:
  // The definition's persistence data (null without a definition or
  // without persistence).
  static const StreamQueryDefinition::PersistData* persistDataOf(const StreamQueryDefinition* definition) {
    return definition != nullptr && definition->persistData ? &*definition->persistData : nullptr;
  }

  PersistentQueryImpl(const Spec& spec, uint64_t nodeCount, uint64_t inputCount)
      : BaseScaffold<PersistentQueryImpl<Q>, QueryImpl<Q>>(spec),
        PersistentQuery(*spec.instance, spec.id),
        storage_(spec.storage),
        nodeCount_(nodeCount),
        inputCount_(inputCount) {
    if (storage_ != nullptr) storage_->addRef();
    for (uint64_t i = 0; i < nodeCount + inputCount; ++i) slots()[i] = nullptr;
  }

  static unsigned long checked(unsigned long index, uint64_t size) {
    if (index >= size) throw std::out_of_range("stream query table index out of range");
    return index;
  }
  std::span<Node* const> tableNodes() { return {nodes(), nodeCount_}; }
  void** slots() { return reinterpret_cast<void**>(this + 1); }
  Node** nodes() { return reinterpret_cast<Node**>(slots()); }
  Flow::FlowToNode** connectors() { return reinterpret_cast<Flow::FlowToNode**>(slots() + nodeCount_); }

  Params::Storage* storage_;
  uint64_t nodeCount_;
  uint64_t inputCount_;
};

}  // namespace com::veloq::zavuvivivu::esq

#endif
