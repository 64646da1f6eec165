// esq::PersistableFirstLastInstance<nth, Direction, Traits>: the state of a
// first, last or nth aggregate held by a persistent monitor instance
// (MakeInstance makes it instead of FirstLastInstance when the owner is
// persistent, and always when recovering).
//
// It is the plain state followed by a DirtyableObject whose id word names
// its object row in the type's object table (the object header; nth adds
// its "nthIndex") and the owner of its item rows in the type's item table
// (ValueImpl.h). dirtyPositions holds the positions added or removed since
// the state was last written, except those added and removed in between:
//   new       takes the next object id, registers with its owner as new
//             and dirty; a copy also records every present position it
//             took over, so that its first write gives each item a row
//             under the copy's id
//   recovered keeps its row's id, clean, nothing recorded
//   add/remove  the first change after a write marks the state dirty in
//             its owner (once per snapshot period; nothing without an
//             owner, the change is still recorded)
//   snapshot  persistImpl queues the object row, then the item rows of
//             the recorded positions (ValueImpl.h), and forgets them
//   death     the owner records the removal of the object row (nothing
//             for a state never written); a state that has rows also
//             queues the removal of the item rows of every present and
//             every recorded position, so a dead state leaves no rows
//             behind. A failure is logged at ERROR, never thrown.
//
// Thread safety: as every object value: the owner's thread changes it;
// persistImpl runs on the persistence thread while the contexts are
// suspended.
#ifndef VQENGINE_AGGREGATES_PERSISTABLEFIRSTLASTINSTANCE_H
#define VQENGINE_AGGREGATES_PERSISTABLEFIRSTLASTINSTANCE_H

#include <cstdint>
#include <memory>
#include <set>
#include <utility>
#include <variant>

#include "aggregates/FirstLastInstance.h"
#include "aggregates/ValueImpl.h"
#include "runtime/DirtyableObject.h"
#include "runtime/ObjectHeader.h"
#include "types/Persistent.h"

namespace com::veloq::zavuvivivu::esq {

template <bool Nth, details::Direction D, class T>
class TraverseType;

template <bool Nth, details::Direction D, class Traits>
class PersistableFirstLastInstance final : public FirstLastInstance<Nth, D, Traits>,
                                           public persistence::DirtyableObject {
  using Plain = FirstLastInstance<Nth, D, Traits>;
  using Type = TraverseType<Nth, D, Traits>;

 public:
  template <class Source, class Visitor>
  PersistableFirstLastInstance(Source source, Visitor& v) : Plain(source, v) {
    // Before the owner learns of the state: a failure here leaves it none
    // the wiser.
    details::insertPresentPositions(this->window, dirtyPositions);
    persistence::initPersistentIdentity(*this, v);
  }

  ~PersistableFirstLastInstance() override {
    persistence::removeRowsOfDyingValue(*this, [this] {
      this->preDestroy(this->getOwner(), typeOf()->table);
      if (stored_) removeItemRows();
    });
  }

  using Plain::mutating;
  void mutating(MThread* owner) override { persistence::noteChangedBy(owner, *this); }

  void update(long position, bool added) override {
    // Adds come in ascending position and a FIFO window removes its
    // oldest: both ends are tried first.
    if (added) {
      dirtyPositions.insert(dirtyPositions.end(), position);
      return;
    }
    if (!dirtyPositions.empty() && *dirtyPositions.begin() == position) {
      dirtyPositions.erase(dirtyPositions.begin());
    } else if (dirtyPositions.erase(position) == 0) {
      // Written before: its row goes at the next write.
      dirtyPositions.insert(position);
    }
  }

  void persistImpl() override {
    Type* type = typeOf();
    if (type->table == nullptr) return;
    persistence::TypedValuesImpl<8, 1> row(type->table->getSchema().userTypes());
    this->writeRow(row);
    persistence::ObjectHeader header(this->getOwner(), this->getObjId());
    type->table->updateRow(header, std::move(row));
    std::shared_ptr<details::ItemTable> items = type->itemTable;
    if (items != nullptr) {
      std::visit(details::visitPersist<Traits>{&dirtyPositions, this->getObjId(), items.get()}, this->window);
    }
    stored_ = true;
  }

  void recoverValues(const persistence::TypedValuesImpl<8, 1>& row, persistence::RecoveredObjects* recovered) override {
    this->readRow(row, recovered);
    details::ValueImpl<Traits>::recoverValues(typeOf()->itemTable, *this, this->window, recovered, this->getOwner());
    stored_ = true;
  }

  std::set<int64_t> dirtyPositions;

 private:
  Type* typeOf() const { return static_cast<Type*>(this->getType()); }

  // Queues the removal of every item row the state may have: those of the
  // present items and those of the positions changed since the last write.
  void removeItemRows() {
    std::shared_ptr<details::ItemTable> items = typeOf()->itemTable;
    if (items == nullptr) return;
    details::insertPresentPositions(this->window, dirtyPositions);
    for (int64_t p : dirtyPositions) details::writeItemRow(*items, this->getObjId(), p, nullptr, Traits::kColumn);
  }

  // Whether the store may hold rows of this state (written or recovered).
  bool stored_ = false;
};

}  // namespace com::veloq::zavuvivivu::esq

// The type, complete wherever the state's members are instantiated.
#include "aggregates/TraverseType.h"

#endif
