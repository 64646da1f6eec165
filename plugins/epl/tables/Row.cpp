/*
 * Allocates, copies, persists and frees the reference-counted rows that RowPtr shares out.
 * allocate puts a row and its slots into one malloc block with a count of 0, and the RowPtr that
 * takes the row raises it to 1. Writers go through RowPtr::write, which copies a shared row first.
 * The reset that drops the last reference calls destroy, which ends what allocate built.
 */
#include "Row.h"

#include <cstdlib>
#include <exception>
#include <new>
#include <stdexcept>

#include "RecordVaultPlugin.h"
#include "logging/ProcessLogger.h"
#include "logging/TreeLoggingService.h"

namespace com::veloq::storage_plugin {

std::atomic<bool> Row::retainEngineRows{false};

using com::tarnwell::connectivity10_11_1::list_t;
using com::veloq::SQLite::OurString;

Row::Row(Schema& schema) : schema_(&schema) { schema_->incrRefCount("Row"); }

Row::~Row() { schema_->decrRefCount("Row"); }

Row* Row::allocate(Schema& schema) {
  size_t slots = schema.spec().traits.size();
  void* block = std::malloc(sizeof(Row) + slots * sizeof(Field));
  if (block == nullptr) throw std::bad_alloc();
  Row* row = new (block) Row(schema);
  for (size_t i = 0; i < slots; ++i) {
    Field* field = new (&row->slots()[i]) Field();
    // A string slot needs a live OurString before copy can assign to it; destroy ends these
    // objects by hand.
    if (row->typeOf(i) == kFieldString) new (&field->string) OurString();
  }
  return row;
}

RowPtr Row::make(Schema& schema) { return RowPtr(allocate(schema)); }

Row* Row::copy() const {
  Row* row = allocate(*schema_);
  for (size_t i = 0; i < slotCount(); ++i) {
    switch (typeOf(i)) {
      case kFieldString:
        row->slots()[i].string = slots()[i].string;
        break;
      case kFieldBoolean:
        row->slots()[i].boolean = slots()[i].boolean;
        break;
      case kFieldPersistentID:
        break;  // the copy is a new version, not yet in the engine
      // Slots are 8 bytes wide, so moving a float or decimal as an integer keeps its exact bits.
      default:
        row->slots()[i].integer = slots()[i].integer;
        break;
    }
  }
  return row;
}

void Row::destroy(Row* row) {
  const Schema& schema = *row->schema_;
  if (schema.isZavuvivivuPersistent()) {
    int64_t id = row->slots()[row->slotCount() - 1].id.id;
    // An id of 0 means persist never ran on this row, so there is no engine row to remove.
    if (id != 0 && !retainEngineRows.load()) {
      // A destructor cannot report the refusal to anyone; ending the server
      // for it would lose every other table. The engine keeps an orphaned
      // row, which recovery meets as an entry without a table.
      try {
        schema.engineTable()->removeRow(static_cast<uint64_t>(id));
      } catch (const std::exception& e) {
        transport::logger->logError("%s: row %ld of schema %ld kept in the engine", e.what(), static_cast<long>(id),
                                    static_cast<long>(schema.getSchemaId()));
      } catch (...) {
        transport::logger->logError("Failed to remove row: row %ld of schema %ld kept in the engine",
                                    static_cast<long>(id), static_cast<long>(schema.getSchemaId()));
      }
    }
  }
  for (size_t i = 0; i < row->slotCount(); ++i) {
    if (row->typeOf(i) == kFieldString) row->slots()[i].string.~OurString();
  }
  row->~Row();
  std::free(row);
}

void Row::persist() const {
  const Schema& schema = *schema_;
  PersistentID& id = const_cast<Field&>(slots()[slotCount() - 1]).id;
  if (id.id == 0) id.id = static_cast<int64_t>(RecordVaultPlugin::zavuvivivu.getUniqueID());
  list_t values;
  // The bound leaves out the hidden id slot: of 4 slots, 0 to 2 are written.
  for (size_t i = 0; i + 1 < slotCount(); ++i) Field::GetPToVisitor(values, typeOf(i), slots()[i]);
  schema.engineTable()->updateRow(static_cast<uint64_t>(id.id), std::move(values));
}

void RowPtr::reset() noexcept {
  Row* old = row_;
  row_ = nullptr;
  // fetch_sub returns the count before the drop, so 1 marks the last holder.
  if (old != nullptr && old->refcount_.fetch_sub(1, std::memory_order_acq_rel) == 1) Row::destroy(old);
}

Row& RowPtr::write() {
  if (row_ == nullptr) throw std::runtime_error("Attempt to write to removed Row");
  if (row_->refcount_.load(std::memory_order_acquire) == 1) return *row_;
  RowPtr copy(row_->copy());
  // After the swap the local pointer holds the old row and drops that reference on return, leaving
  // this pointer as the copy's only holder.
  swap(copy);
  return *row_;
}

}  // namespace com::veloq::storage_plugin
