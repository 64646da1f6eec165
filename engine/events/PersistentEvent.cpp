// PersistentEvent: the event of a persistent owner, with its row in the
// event type's table.
#include <cstring>
#include <string>

#include "events/ZavuvivivuEvent.h"
#include "events/ZavuvivivuEventType.h"
#include "execution/Context.h"
#include "execution/MThread.h"
#include "logging/LoggingService.h"
#include "platform/ObjectPool.h"
#include "runtime/ContainerState.h"
#include "runtime/EngineLogger.h"
#include "runtime/ObjectHeader.h"
#include "runtime/RecoveredSlot.h"
#include "runtime/Table.h"

namespace com::veloq::zavuvivivu {

using persistence::CellValue;
using persistence::ObjectHeader;
using persistence::TypedValuesImpl;

// Each block is exactly one PersistentEvent, which is why operator new can ignore the size it is
// given.
ObjectPool PersistentEvent::pool(sizeof(PersistentEvent), "PersistentEvent");

void* PersistentEvent::operator new(std::size_t, const CorrObjBaseConstructorArgs&) { return pool.alloc(); }

// Called by the language when a constructor throws after the pooled operator new, so the block
// returns to its pool.
void PersistentEvent::operator delete(void* p, const CorrObjBaseConstructorArgs&) { pool.free(p); }

void PersistentEvent::operator delete(void* p) { pool.free(p); }

// This constructor and the two copying ones below make events new to the store, so each takes a
// fresh object id; a copy does not share its source's id or row.
PersistentEvent::PersistentEvent(ZavuvivivuEventType* type, const CorrObjBaseConstructorArgs& args,
                                 const ZavuvivivuValue* values)
    : ZavuvivivuEvent(type, args, nullptr, values) {
  takeIdentity(args);
}

PersistentEvent::PersistentEvent(ZavuvivivuEvent* source, const CorrObjBaseConstructorArgs& args)
    : ZavuvivivuEvent(source, args, nullptr) {
  takeIdentity(args);
}

PersistentEvent::PersistentEvent(ZavuvivivuEvent* source, const CorrObjBaseConstructorArgs& args,
                                 vqtl::VectorCoal<ZavuvivivuObjectBase*>& copies)
    : ZavuvivivuEvent(source, args, nullptr, copies) {
  takeIdentity(args);
}

// Keeps the id it is given and skips takeIdentity, so an event read back from the store still
// matches its row and uses up no new number.
PersistentEvent::PersistentEvent(ZavuvivivuEventType* type, const CorrObjBaseConstructorArgs& args,
                                 const ZavuvivivuValue* values, uint64_t id)
    : ZavuvivivuEvent(type, args, nullptr, values), DirtyableObject(id) {}

PersistentEvent* PersistentEvent::makeRecovered(ZavuvivivuEventType* type, const CorrObjBaseConstructorArgs& args,
                                                const ZavuvivivuValue* values, uint64_t id) {
  auto* event = new (args) PersistentEvent(type, args, values, id);
  // Balanced by the countBlock(-1) in the destructor.
  event->countBlock(1);
  return event;
}

void PersistentEvent::takeIdentity(const CorrObjBaseConstructorArgs& args) {
  // Relaxed ordering is enough: the atomic increment alone makes the ids distinct, and no other
  // data is published through the counter.
  setObjId(static_cast<uint64_t>(Context::nextObjId.fetch_add(1, std::memory_order_relaxed)));
  initDirty(args);
}

// The owner is looked up first because both branches work with it. With a table the clean-up goes
// through preDestroy; without one the event is taken off the owner's dirty list by hand.
PersistentEvent::~PersistentEvent() {
  MThread* owner = getOwner();
  auto& table = getEventType()->table;
  if (table != nullptr) {
    preDestroy(owner, table);
  } else {
    // No row was ever written, but the owner may still list the event as
    // changed: it must not reach a dead event at the next snapshot.
    if (owner != nullptr && owner->getContainerState() != nullptr) owner->getContainerState()->dirty.remove(this);
    clearDirty();
  }
  countBlock(-1);
}

void PersistentEvent::mutating(MThread* owner) {
  // Once the event is dirty, further changes return here, so it is listed once however many fields
  // change. An event without an owner has no list to join.
  if (owner == nullptr || isDirty()) return;
  owner->addDirtyObject(this);
}

// The arguments besides the owner are ignored: persistImpl writes the whole row, so it does not
// matter which part changed.
void PersistentEvent::mutating(ZavuvivivuValue, MThread* owner, std::optional<ZavuvivivuValue>) { mutating(owner); }

// Writes the complete event as one row: time in column 0, the external flag in column 1, and field
// i in column kFirstFieldColumn + i. recoverValues reads the same layout, so the two must change
// together. A type without a table has nowhere to write, and the call does nothing.
void PersistentEvent::persistImpl() {
  ZavuvivivuEventType* type = getEventType();
  if (type->table == nullptr) return;
  MThread* owner = getOwner();
  if (engineLogEnabled(logging::LoggingService::DEBUG)) {
    engineLog(logging::LoggingService::DEBUG, "for event %p (type %s). ownermthread = %lu", static_cast<void*>(this),
              type->getFullName().c_str(), static_cast<unsigned long>(owner != nullptr ? owner->getObjId() : 0));
  }
  const persistence::TypeDisc* kinds = type->table->getSchema().userTypes();
  TypedValuesImpl<8, 1> row(kinds);
  const unsigned first = ZavuvivivuEventType::kFirstFieldColumn;
  row.checkSize(first + numFields());
  CellValue time;
  time.f = getTime();
  row.setValue(0, persistence::FLOAT, time);
  CellValue external;
  // Clears the whole cell before the flag is set, so no indeterminate bytes remain around the
  // bool.
  external.i = 0;
  external.b = isExternal();
  row.setValue(1, persistence::BOOLEAN, external);
  for (unsigned i = 0; i < numFields(); ++i) {
    row.setValue(first + i, static_cast<unsigned>(kinds[first + i]), slot(i));
  }
  ObjectHeader header(owner, getObjId());
  // The header pairs the owner with this event's id, and the row is given up to the table.
  type->table->updateRow(header, std::move(row));
}

// Refills an event made by makeRecovered from its stored row. Every column is checked against the
// row's size first, so a short row leaves the time or flag as constructed and gives missing fields
// their defaults.
void PersistentEvent::recoverValues(const TypedValuesImpl<8, 1>& row, persistence::RecoveredObjects* recovered) {
  ZavuvivivuEventType* type = getEventType();
  if (row.size() > 0) setTime(row[0].f);
  // Only the lowest bit counts, so other bits in the cell cannot turn the flag on.
  if (row.size() > 1) setExternal((row[1].i & 1) != 0);
  const CorrObjBaseConstructorArgs args = MThread::getCorrObjConsArgs(getOwner());
  const std::set<uint32_t>& added = type->getUpgradeAddedFields();
  for (unsigned i = 0; i < numFields(); ++i) {
    // An upgrade-added field has nothing stored: it keeps what it was made
    // with until phase 2 gives it its default.
    if (added.count(i) != 0) continue;
    // The column follows the field's own index, and skipped fields still count. If the row holds
    // kFirstFieldColumn + 2 cells, fields 0 and 1 are read from it and field 2 is initialised by
    // its type.
    const unsigned column = ZavuvivivuEventType::kFirstFieldColumn + i;
    if (column < row.size()) {
      slot(i) = TypedValuesImpl<8, 1>::getValue(
          row[column], row.kindOf(column), args, recovered,
          persistence::RecoveredSlot(type->getMemberType(i), [&] {
            return "Field " + std::to_string(i) + " of the " + type->getFullName() + " event " +
                   std::to_string(getObjId());
          }));
    } else {
      // A row shorter than the type: the field takes its default rather
      // than a zero its type may not allow.
      type->getMemberType(i)->initialise(slot(i), args);
    }
  }
}

// The event is already the persistent form, so no copy is made and the caller gets this same
// object, not a new one to own.
persistence::DirtyableObject* PersistentEvent::copyToPersisted(Executor**, const CorrObjBaseConstructorArgs&) {
  return this;
}

}  // namespace com::veloq::zavuvivivu
