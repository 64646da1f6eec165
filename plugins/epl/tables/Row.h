// Row: one row of a table, a fixed array of 8-byte value slots (one Field
// per slot of its Schema) in a single allocation of 16 + 8 x slots bytes.
// Rows are shared, immutable values: readers hold them through RowPtr,
// writers obtain a private copy with RowPtr::write and hand it back to the
// table in one step (a commit). A row of a zavuvivivu-persistent table
// also has a hidden last slot, its id in the schema's engine table; the
// last holder of a persisted row removes that engine row.
//
// Thread safety: the reference count is atomic and a shared row is never
// written, except that persist sets the id slot of a row once. A RowPtr
// itself must not be changed by one thread while another uses it.
#ifndef PLUGINS_EPL_TABLES_ROW_H
#define PLUGINS_EPL_TABLES_ROW_H

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "Field.h"
#include "Schema.h"

namespace com::veloq::storage_plugin {

class RowPtr;

class Row {
 public:
  // A row of schema with every slot zero (false, 0, 0.0, empty string, the
  // all-zero decimal pattern, no persistent id). std::bad_alloc when
  // memory runs out.
  static RowPtr make(Schema& schema);

  Row(const Row&) = delete;
  Row& operator=(const Row&) = delete;

  const Schema& schema() const { return *schema_; }
  size_t slotCount() const { return schema_->spec().traits.size(); }
  FieldType typeOf(size_t slot) const { return schema_->spec().traits[slot]->type; }
  Field& operator[](size_t slot) { return slots()[slot]; }
  const Field& operator[](size_t slot) const { return slots()[slot]; }
  // The number of RowPtrs holding the row.
  int64_t holders() const { return refcount_.load(std::memory_order_acquire); }

  // Writes the named fields into the schema's engine table under the row's
  // persistent id, taking a new unique id first when the row has none.
  // Zavuvivivu-persistent schemas only. "Failed to update row".
  void persist() const;

  // While set, a persisted row that goes keeps its engine row: the plug-in
  // is shutting down, and what was persisted is the next start's state.
  static std::atomic<bool> retainEngineRows;

 private:
  friend class RowPtr;

  explicit Row(Schema& schema);
  ~Row();

  Field* slots() { return reinterpret_cast<Field*>(this + 1); }
  const Field* slots() const { return reinterpret_cast<const Field*>(this + 1); }
  // An unshared copy: strings shared, persistent id 0, the rest bit for bit.
  Row* copy() const;
  static Row* allocate(Schema& schema);
  static void destroy(Row* row);

  Schema* schema_;
  mutable std::atomic<int64_t> refcount_{0};
};

static_assert(sizeof(Row) == 16, "a row is two words before its slots");

// An intrusive shared pointer to a Row; null means there is no row.
class RowPtr {
 public:
  RowPtr() = default;
  RowPtr(const RowPtr& other) noexcept : row_(other.row_) { acquire(); }
  RowPtr(RowPtr&& other) noexcept : row_(other.row_) { other.row_ = nullptr; }
  // Takes the new reference before dropping the old one.
  RowPtr& operator=(const RowPtr& other) noexcept {
    RowPtr(other).swap(*this);
    return *this;
  }
  RowPtr& operator=(RowPtr&& other) noexcept {
    RowPtr(static_cast<RowPtr&&>(other)).swap(*this);
    return *this;
  }
  ~RowPtr() { reset(); }

  void swap(RowPtr& other) noexcept {
    Row* mine = row_;
    row_ = other.row_;
    other.row_ = mine;
  }
  void reset() noexcept;

  // The row to change: this one when the caller is its only holder,
  // otherwise a private copy that this pointer then holds instead.
  // std::runtime_error "Attempt to write to removed Row" when null.
  Row& write();

  const Row* get() const { return row_; }
  const Row& operator*() const { return *row_; }
  const Row* operator->() const { return row_; }
  explicit operator bool() const { return row_ != nullptr; }
  friend bool operator==(const RowPtr& a, const RowPtr& b) { return a.row_ == b.row_; }

 private:
  friend class Row;
  explicit RowPtr(Row* row) noexcept : row_(row) { acquire(); }
  void acquire() noexcept {
    if (row_ != nullptr) row_->refcount_.fetch_add(1, std::memory_order_relaxed);
  }

  Row* row_ = nullptr;
};

}  // namespace com::veloq::storage_plugin

#endif
