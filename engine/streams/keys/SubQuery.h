// esq::SubQuery: the owner of one partition's or one group's sub-network in
// a persistent monitor instance. Behind a Partition or Group node one
// sub-network is built per distinct key; its sub-query belongs to the
// query, remembers the key object, keeps the table of the sub-network's
// nodes and writes one row per key to the input's partition table or the
// query's group table.
//
//   auto* sub = SubQueryImpl<details::GroupSubQuerySizeFunction>::create(query, table, key, keyType);
//   sub->setNode(0, projection);   // up to the definition's groupNodeCount
//   sub->mutating();               // on the query's dirtySubQueries once
//
// A group row is keyed by the query's object id and the key object's
// persistent id (both without the dirty mark), followed by the columns of
// the sub-network's nodes in table order. A change to a node marks the
// query dirty and puts the sub-query on the query's list of dirty
// sub-queries, once; the query's snapshot writes the row and takes it off.
// The sub-query's row goes when the sub-query does; a sub-query whose
// table was not opened (no columns) writes and removes nothing.
//
// The sub-query shares its query's item ordinals and dirty state
// (persistentQuery is the query's). The walks that reach it go to the key
// object (Mark, SetIndexRecursively) or on to the query (EstimateSizeCount,
// StreamListenerCounter, ToStringAll).
//
// Thread safety: as Owner.
#ifndef VQENGINE_STREAMS_SUBQUERY_H
#define VQENGINE_STREAMS_SUBQUERY_H

#include <boost/intrusive_ptr.hpp>
#include <cstdint>
#include <memory>
#include <new>

#include "streams/network/BaseScaffold.h"
#include "streams/network/Link.h"
#include "streams/network/Owner.h"
#include "streams/network/Query.h"
#include "definitions/StreamQueryDefinition.h"

namespace com::veloq::zavuvivivu {
class ZavuvivivuObjectBase;
class ZavuvivivuType;
}  // namespace com::veloq::zavuvivivu

namespace com::veloq::zavuvivivu::esq {

class SubQuery : public BaseScaffold<SubQuery, Owner>, public Link {
 public:
  using Table = persistence::Table<persistence::StreamsGroupHeader>;

  SubQuery(boost::intrusive_ptr<Query> query, std::shared_ptr<Table> table, ZavuvivivuObjectBase* key,
           ZavuvivivuType* keyType);
  // Removes the row, then leaves the dirty list before it lets go of the
  // query (which may go with it, list head and all).
  ~SubQuery() override;

  Query& query() override { return *owningQuery; }
  PersistentQuery* persistentQuery() override { return owningQuery->persistentQuery(); }
  void setInput(unsigned long /*index*/, Flow::FlowToNode* /*connector*/) override {}
  unsigned getDiscriminant() const override { return owningQuery->getDiscriminant(); }
  // Appends the key object as the next (Reference) cell of the row being
  // written: each item row of the sub-network carries its key.
  void visitFromChild(visitors::Persist& visitor) override;
  // The query first; then onto its dirty list, once.
  void mutating() override;

  // The group row (nothing without a table).
  void applyVisitor(visitors::Persist& visitor) override;
  // To each node of the table, in order.
  void applyVisitor(visitors::Recover& visitor) override;
  using BaseScaffold::applyVisitor;

  template <class Visitor>
  void applyVisitorImpl(Visitor& visitor);

  // The sub-network's node table.
  virtual Node* node(unsigned long index) = 0;
  virtual uint64_t count() const = 0;

  // The key of the row: the query's object id, the key's persistent id.
  persistence::StreamsGroupHeader rowKey() const;

  boost::intrusive_ptr<Query> owningQuery;
  std::shared_ptr<Table> table;
  ZavuvivivuObjectBase* key;
  ZavuvivivuType* keyType;
};

namespace details {

// A group's sub-network: the definition's groupNodeCount nodes.
struct GroupSubQuerySizeFunction {
  using Source = StreamQueryDefinition;
  static uint64_t count(const Source& definition) {
    return definition.persistData ? definition.persistData->groupNodeCount : 0;
  }
};

// A partition's sub-network: its input's partitionNodeCount nodes.
struct PartitionSubQuerySizeFunction {
  using Source = StreamQueryDefinition::Input;
  static uint64_t count(const Source& input) { return input.partitionNodeCount; }
};

}  // namespace details

// A sub-query with its node table in the same allocation: the size source
// and then the node pointers.
template <class SizeFunction>
class SubQueryImpl final : public SubQuery {
 public:
  using Source = typename SizeFunction::Source;

  static SubQueryImpl* create(const Source& source, boost::intrusive_ptr<Query> query, std::shared_ptr<Table> table,
                              ZavuvivivuObjectBase* key, ZavuvivivuType* keyType) {
    const uint64_t nodes = SizeFunction::count(source);
    void* memory = ::operator new(sizeof(SubQueryImpl) + nodes * sizeof(Node*));
    return new (memory) SubQueryImpl(source, nodes, std::move(query), std::move(table), key, keyType);
  }
  static void operator delete(void* memory) { ::operator delete(memory); }

  // index must be below count().
  void setNode(unsigned long index, Node* node) override { nodes()[checked(index)] = node; }
  Node* node(unsigned long index) override { return nodes()[checked(index)]; }
  uint64_t count() const override { return count_; }
  const Source& source() const { return *source_; }

 private:
  SubQueryImpl(const Source& source, uint64_t count, boost::intrusive_ptr<Query> query, std::shared_ptr<Table> table,
               ZavuvivivuObjectBase* key, ZavuvivivuType* keyType)
      : SubQuery(std::move(query), std::move(table), key, keyType), source_(&source), count_(count) {
    for (uint64_t i = 0; i < count; ++i) nodes()[i] = nullptr;
  }

  unsigned long checked(unsigned long index) const;
  Node** nodes() { return reinterpret_cast<Node**>(this + 1); }

  const Source* source_;
  uint64_t count_;
};

extern template class SubQueryImpl<details::GroupSubQuerySizeFunction>;
extern template class SubQueryImpl<details::PartitionSubQuerySizeFunction>;

}  // namespace com::veloq::zavuvivivu::esq

#endif
