#include "streams/network/ItemState.h"

#include "runtime/ObjectCounter.h"
#include "runtime/StreamsItemHeader.h"
#include "runtime/Table.h"
#include "runtime/TypedValuesIterator.h"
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

bool takeItemCell(RecoverInterest& visitor, ZavuvivivuValue& value) {
  if (visitor.cells == nullptr || visitor.args == nullptr) return false;
  value = visitor.cells->getValue(*visitor.args, visitor.recovered);
  ++visitor.cells->index;
  return true;
}

}  // namespace com::veloq::zavuvivivu::esq::nodestate
