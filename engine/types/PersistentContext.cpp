/*
 * Creates context values and carries their fields to and from a three-cell table row. A new value
 * first gets its object id and is then registered, while a recovered one starts with its id alone
 * and is registered once its fields are back. Registration hands the value to a persistent owner
 * or else writes the row on the spot. Registration, writing and destruction each test for an open
 * table first, since a value can exist without one.
 */
#include "types/PersistentContext.h"

#include <string>

#include "execution/Context.h"
#include "execution/MThread.h"
#include "logging/LoggingService.h"
#include "runtime/EngineLogger.h"
#include "runtime/ObjectHeader.h"
#include "runtime/PersistenceException.h"
#include "runtime/Table.h"
#include "types/ZavuvivivuContextType.h"

namespace com::veloq::zavuvivivu {

using logging::LoggingService;
using persistence::ObjectHeader;
using persistence::TypedValuesImpl;

namespace {

ZavuvivivuContextType* contextType() { return static_cast<ZavuvivivuContextType*>(ZavuvivivuType::contextType); }

}  // namespace

PersistentContext::PersistentContext(const CorrObjBaseConstructorArgs& args, uint64_t id, const std::string& name,
                                     bool receivesInput)
    : ZavuvivivuContext(ZavuvivivuType::contextType, args, id, name, receivesInput) {}

PersistentContext* PersistentContext::make(const CorrObjBaseConstructorArgs& args, uint64_t id,
                                           const std::string& name, bool receivesInput) {
  auto* value = new PersistentContext(args, id, name, receivesInput);
  try {
    if (args.context != nullptr) {
      value->init(*args.context);
    } else {
      // fetch_add returns the count before the increment, so concurrent callers draw different
      // ids: at 41 this value gets 41 and the counter moves to 42.
      value->setObjId(Context::nextObjId.fetch_add(1));
    }
    // Comes after the id is set, because the row header is built from it and the row may be
    // written within this call.
    value->persistContext();
  } catch (...) {
    delete value;
    throw;
  }
  return value;
}

PersistentContext* PersistentContext::makeRecovering(const CorrObjBaseConstructorArgs& args, uint64_t objectId) {
  // The id 0, the empty name and false are placeholders until recoverValues runs; nothing is
  // registered here.
  auto* value = new PersistentContext(args, 0, "", false);
  value->setObjId(objectId);
  return value;
}

PersistentContext::~PersistentContext() {
  // Only a persistent owner (or none) knows of the row; a value made while
  // no table was open has none.
  MThread* owner = getOwner();
  if (contextType()->table == nullptr || getObjId() == 0) return;
  if (owner == nullptr || owner->isPersistent()) preDestroy(owner, contextType()->table);
}

void PersistentContext::persistContext(bool stored) {
  if (contextType()->table == nullptr) return;
  MThread* owner = getOwner();
  engineLog(LoggingService::DEBUG, "for context %p (type %s). ownermthread = %lu", static_cast<void*>(this),
            getType()->getFullName().c_str(), static_cast<unsigned long>(owner == nullptr ? 0 : owner->getObjId()));
  // An owner that is not persistent is treated like no owner: the row is written now instead of
  // being left to the owner.
  if (owner == nullptr || !owner->isPersistent()) {
    persistImpl();
  } else if (stored) {
    owner->addDirtyObject(this);
  } else {
    owner->addNewObject(this);
  }
}

void PersistentContext::persistImpl() {
  auto& table = contextType()->table;
  if (table == nullptr) return;
  TypedValuesImpl<8, 1> row(table->getSchema().userTypes());
  // The cell order 0, 1, 2 must match the order in which recoverValues reads the cells.
  row.checkSize(3);
  row.setValue(0, persistence::INTEGER, persistence::cellOf(static_cast<int64_t>(getContextId())));
  row.setValue(1, persistence::STRING, persistence::cellOfText(getName().c_str()));
  persistence::CellValue flag;
  flag.u = receivesInput() ? 1 : 0;
  row.setValue(2, persistence::BOOLEAN, flag);
  ObjectHeader header(getOwner(), getObjId());
  table->updateRow(header, std::move(row));
}

void PersistentContext::estimateSizeCount(memprofiler::ObjectCounter& counter) { countOnce(counter, sizeof(*this)); }

void PersistentContext::recoverValues(const TypedValuesImpl<8, 1>& row, persistence::RecoveredObjects*) {
  // Tested before any cell is read: a row of 2 cells raises the exception, while cells beyond the
  // third are ignored.
  if (row.size() < 3) {
    throw persistence::PersistenceException("Context value " + std::to_string(getObjId()) + " has a row of " +
                                            std::to_string(row.size()) + " cells, not 3");
  }
  // A std::string cannot be built from a null pointer, so null text becomes the empty name. The
  // fields are restored before registration because persistContext may write the row from them at
  // once.
  restore(row[0].u, row[1].s == nullptr ? std::string() : std::string(row[1].s), (row[2].u & 1) != 0);
  persistContext(true);
}

}  // namespace com::veloq::zavuvivivu
