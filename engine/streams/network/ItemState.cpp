/*
 * Resolves what the item-row templates need from outside their node: the table an input writes to,
 * the owner's persistent query, and the next recovered cell. For a cell, the column kind and the
 * visitor's query input give an expected type, the value is read against it, and the shared cell
 * index then moves on by one.
 */
#include "streams/network/ItemState.h"

#include <string>

#include "runtime/ObjectCounter.h"
#include "runtime/RecoveredSlot.h"
#include "runtime/StreamsItemHeader.h"
#include "runtime/Table.h"
#include "runtime/TypedValuesIterator.h"
#include "streams/network/Query.h"
#include "streams/persistence/PersistentQuery.h"

namespace com::veloq::zavuvivivu::esq::nodestate {

ItemTable* itemTableOf(const StreamQueryDefinition::Input* input, ItemRowsTable table) {
  if (input == nullptr || !input->persistData) return nullptr;
  return (table == kWindowRows ? input->persistData->windowTable : input->persistData->batchTable).get();
}

PersistentQuery* persistentQueryOf(Owner* owner) { return owner != nullptr ? owner->persistentQuery() : nullptr; }

void countRecord(visitors::EstimateSizeCount& visitor, const std::string& name, size_t bytes) {
  visitor.counter.addObject(name, bytes);
}

namespace {

// The type column holds in an item row of visitor's query input (null:
// one the row does not constrain).
ZavuvivivuType* columnType(const RecoverInterest& visitor, Column column) {
  const StreamQueryDefinition* definition = visitor.query != nullptr ? visitor.query->definition() : nullptr;
  // The input number is checked before it indexes inputs: with two inputs, 2 yields null, meaning
  // no constraint, rather than a read past the end.
  if (definition == nullptr || visitor.input >= definition->inputs.count()) return nullptr;
  const StreamQueryDefinition::Input& input = definition->inputs[visitor.input];
  switch (column) {
    case Column::kItemValue: return input.itemType;
    case Column::kJoinKey: return StreamQueryDefinition::returnTypeOf(input.joinKeyAction);
    case Column::kUniqueKey: return StreamQueryDefinition::returnTypeOf(input.uniqueKeyAction);
    // kInteger and kFloat end here, so their cells are read with no expected type.
    default: return nullptr;
  }
}

}  // namespace

bool takeItemCell(RecoverInterest& visitor, const ItemColumn& column, ZavuvivivuValue& value) {
  if (visitor.cells == nullptr || visitor.args == nullptr) return false;
  // The slot borrows its namer, which must outlive it.
  const auto name = [&] {
    return std::string("Column ") + column.name + " of item " + std::to_string(visitor.itemId) +
           " of the stream query at " + (visitor.query != nullptr ? placeOf(visitor.query) : std::string(":0"));
  };
  const persistence::RecoveredSlot slot(columnType(visitor, column.type), name);
  value = visitor.cells->getValue(*visitor.args, visitor.recovered, slot);
  // Consecutive calls read consecutive cells, so columns must be taken in the order in which they
  // were written.
  ++visitor.cells->index;
  return true;
}

}  // namespace com::veloq::zavuvivivu::esq::nodestate
