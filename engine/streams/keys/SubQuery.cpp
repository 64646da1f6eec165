/*
 * Keeps the stored row of one key in step with its sub-network. A change calls mutating, which
 * queues the sub-query with its query; the Persist visitor then writes the nodes' columns under
 * rowKey, the Recover visitor hands columns back to the nodes in the same order, and the
 * destructor removes the row. Dirty state lives in the owning query, which must therefore be held
 * until the sub-query has left its list.
 */
#include "streams/keys/SubQuery.h"

#include <stdexcept>
#include <type_traits>

#include "runtime/PersistentObject.h"
#include "runtime/StreamsGroupHeader.h"
#include "runtime/Table.h"
#include "runtime/TypedValues.h"
#include "runtime/TypedValuesIterator.h"
#include "streams/network/Node.h"
#include "streams/persistence/PersistentQuery.h"
#include "execution/GCState.h"
#include "types/ZavuvivivuObjectBase.h"
#include "types/ZavuvivivuObjectBaseType.h"

namespace com::veloq::zavuvivivu::esq {

namespace {

// Yields 0 for a null key and for an object that is not persistent; recoveredKey reads 0 as no
// key.
uint64_t persistentIdOf(ZavuvivivuObjectBase* object) {
  auto* persistent = dynamic_cast<persistence::PersistentObject*>(object);
  return persistent != nullptr ? persistent->getObjId() : 0;
}

}  // namespace

SubQuery::SubQuery(boost::intrusive_ptr<Query> query, std::shared_ptr<Table> table, ZavuvivivuObjectBase* key,
                   ZavuvivivuType* keyType)
    : owningQuery(std::move(query)), table(std::move(table)), key(key), keyType(keyType) {}

SubQuery::~SubQuery() {
  if (table != nullptr) {
    // rowKey reads both the query and the key object, so this has to come before owningQuery is
    // reset, and the key object must still be readable.
    persistence::StreamsGroupHeader header = rowKey();
    table->removeRow(header);
  }
  // Off the list before the query goes: the list's head lives in the query.
  Link::unlink();
  table.reset();
  owningQuery.reset();
}

persistence::StreamsGroupHeader SubQuery::rowKey() const {
  PersistentQuery* persistent = owningQuery->persistentQuery();
  return persistence::StreamsGroupHeader(persistent != nullptr ? persistent->getObjId() : 0, persistentIdOf(key));
}

void SubQuery::visitFromChild(visitors::Persist& visitor) {
  if (visitor.cells != nullptr) visitor.cells->put(ZavuvivivuValue::fromObject(key));
}

void SubQuery::mutating() {
  owningQuery->mutating();
  // Being linked means already queued: two changes before a snapshot make one list entry. The
  // query has been told of both by then.
  if (Link::isLinked()) return;
  PersistentQuery* persistent = owningQuery->persistentQuery();
  if (persistent == nullptr) return;
  persistent->dirtySubQueries().pushBack(*this);
  persistent->markDirty();
}

void SubQuery::applyVisitor(visitors::Persist& visitor) {
  if (table == nullptr) return;
  persistence::StreamsGroupHeader header = rowKey();
  const persistence::Schema& schema = table->getSchema();
  persistence::TypedValuesImpl<8, 1> row(schema.userTypes());
  row.checkSize(schema.userColumnCount());
  persistence::TypedValuesIterator cells{0, &row};
  visitors::Persist columns{visitor.instance, &cells};
  // The nodes append through one cursor, so table order decides column order: if node 0 writes two
  // cells, node 1 starts at the third. An empty slot adds nothing, and recovery skips it in the
  // same way.
  for (uint64_t i = 0; i < count(); ++i) {
    if (Node* n = node(i)) n->applyVisitor(columns);
  }
  table->updateRow(header, std::move(row));
}

void SubQuery::applyVisitor(visitors::Recover& visitor) {
  for (uint64_t i = 0; i < count(); ++i) {
    if (Node* n = node(i)) n->applyVisitor(visitor);
  }
}

template <class Visitor>
void SubQuery::applyVisitorImpl(Visitor& visitor) {
  if constexpr (std::is_same_v<Visitor, visitors::Mark<>>) {
    MarkFunction mark = ZavuvivivuObjectBaseType::markFunctionOf(keyType);
    if (mark != nullptr && key != nullptr && !key->isMarked()) {
      // The result is stored back because the mark function may return a different pointer; rowKey
      // and the item rows then use that object.
      key = mark(keyType, ZavuvivivuValue::fromObject(key), visitor.state);
    }
  } else if constexpr (std::is_same_v<Visitor, visitors::SetIndexRecursively>) {
    if (ZavuvivivuObjectBaseType::markFunctionOf(keyType) != nullptr && key != nullptr) {
      key->setIndexRecursively(static_cast<unsigned>(visitor.index));
    }
  } else if constexpr (!std::is_same_v<Visitor, visitors::ObjectRecovery>) {
    // ObjectRecovery matches no branch and does nothing here.
    owningQuery->applyVisitor(visitor);
  }
}

// The template's body is visible only in this source file, so a visitor type used elsewhere needs
// its own line here or the program does not link.
template void SubQuery::applyVisitorImpl(visitors::Mark<>&);
template void SubQuery::applyVisitorImpl(visitors::SetIndexRecursively&);
template void SubQuery::applyVisitorImpl(visitors::EstimateSizeCount&);
template void SubQuery::applyVisitorImpl(StreamListenerCounter&);
template void SubQuery::applyVisitorImpl(visitors::ObjectRecovery&);
template void SubQuery::applyVisitorImpl(ToStringAll&);

template <class SizeFunction>
unsigned long SubQueryImpl<SizeFunction>::checked(unsigned long index) const {
  // The node pointers lie directly behind the object in one allocation, so a larger index would
  // reach past that memory. With count_ 3 the valid indexes are 0 to 2; with count_ 0 every index
  // throws.
  if (index >= count_) throw std::out_of_range("sub-query node table index out of range");
  return index;
}

template class SubQueryImpl<details::GroupSubQuerySizeFunction>;
template class SubQueryImpl<details::PartitionSubQuerySizeFunction>;

}  // namespace com::veloq::zavuvivivu::esq
