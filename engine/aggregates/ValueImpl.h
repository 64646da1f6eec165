// esq::details::ValueImpl<Traits>: the item table of a first, last or nth
// aggregate type over Traits' values (FloatImpl ... LocationImpl), how the
// changed items of a window are written to it (visitPersist) and how the
// rows of one state are read back into a window (recoverValues,
// visitRecover).
//
//   FloatImpl::initPersistenceSchema(type->getFullName(), itemTable);
//   std::visit(visitPersist<traits::FloatTraits>{&dirty, ownerId, itemTable.get()}, window);
//   FloatImpl::recoverValues(itemTable, owner, window, recovered, instance);
//
// The item table is named by the type's full name and " data"; its key is
// "+queryId" (the owning state's object id, without its dirty mark) and
// "+itemId" (the item's position), its one user column "+value" takes the
// kind of Traits: Float, Decimal and Integer cells hold the value's 64
// bits, a Boolean cell 0 or 1 in its first byte, a String cell a copy of the
// text, a Reference cell the location's persistent id (0 for null or a
// location that is not persistent). The table is opened only while
// persistence is enabled.
//
// Writing takes each position of the dirty set in ascending order: a
// present item's row is written with its value, any other position's row
// removed (whether or not one was ever written); the set is emptied after.
// Reading keeps the rows of one owner (other owners' rows are passed over;
// a row whose position is below 1 is damaged: skipped with a WARN) and
// appends their items in ascending position to an empty window: a run of
// consecutive positions stays a Simples, the first gap makes it a
// HighDensity (missing positions absent), which turns into a LowDensity as
// soon as it is sparse (WindowStorage.h); nothing is logged for either
// switch. The next add then follows the last stored position. Strings come
// from the recovery's shared strings while a recovery runs; a location id
// that the recovery did not restore gives a new default location (WARN);
// one of an object of another type is refused as a damaged row.
// During a recovery the item table is read once and its rows grouped by
// owner (RecoveredObjects::views), however many states it holds.
//
// Thread safety: writing runs while the owner cannot change the window (a
// snapshot with the contexts suspended); rows are queued lock-free on the
// table. Reading runs on the one recovering thread.
#ifndef VQENGINE_AGGREGATES_VALUEIMPL_H
#define VQENGINE_AGGREGATES_VALUEIMPL_H

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>

#include "aggregates/AggregateTraits.h"
#include "aggregates/WindowStorage.h"
#include "runtime/StreamsItemHeader.h"
#include "runtime/Table.h"

namespace com::veloq::zavuvivivu {
class MThread;
namespace persistence {
class PersistentObject;
class RecoveredObjects;
}  // namespace persistence
}  // namespace com::veloq::zavuvivivu

namespace com::veloq::zavuvivivu::esq::details {

using ItemTable = persistence::Table<persistence::StreamsItemHeader>;

template <class Traits>
class ValueImpl {
 public:
  // Opens the item table of the type named typeName into itemTable
  // (replacing what it held); while persistence is disabled itemTable is
  // left empty. A stored table of another layout raises
  // SchemaMismatchException.
  static void initPersistenceSchema(const std::string& typeName, std::shared_ptr<ItemTable>& itemTable);

  // Refills the empty storage of owner (a state of monitorInstance, null
  // for none) from its rows in itemTable. recovered: the recovery in
  // progress, or null outside one (the table is then read whole).
  static void recoverValues(std::shared_ptr<ItemTable> itemTable, const persistence::PersistentObject& owner,
                            WindowStorage& storage, persistence::RecoveredObjects* recovered,
                            MThread* monitorInstance);

  // The rows of one owner, by position (Table::recoverObjects calls
  // recover once per stored row).
  class Recoverer {
   public:
    Recoverer(uint64_t ownerId, persistence::RecoveredObjects* recovered, MThread* monitorInstance)
        : ownerId(ownerId), recovered(recovered), monitorInstance(monitorInstance) {}
    void recover(const persistence::StreamsItemHeader& header, persistence::TypedValuesImpl<8, 1>&& cells,
                 ItemTable& table);

    uint64_t ownerId;
    persistence::RecoveredObjects* recovered;
    MThread* monitorInstance;
    std::map<int64_t, ZavuvivivuValue> items;
  };
};

using FloatImpl = ValueImpl<traits::FloatTraits>;
using DecimalImpl = ValueImpl<traits::DecimalTraits>;
using IntegerImpl = ValueImpl<traits::IntegerTraits>;
using BooleanImpl = ValueImpl<traits::BooleanTraits>;
using StringImpl = ValueImpl<traits::StringTraits>;
using LocationImpl = ValueImpl<traits::LocationTraits>;

extern template class ValueImpl<traits::FloatTraits>;
extern template class ValueImpl<traits::DecimalTraits>;
extern template class ValueImpl<traits::IntegerTraits>;
extern template class ValueImpl<traits::BooleanTraits>;
extern template class ValueImpl<traits::StringTraits>;
extern template class ValueImpl<traits::LocationTraits>;

// The item at position p of each form, or null when p is not present.
const ZavuvivivuValue* itemAt(const Simples& s, int64_t p);
const ZavuvivivuValue* itemAt(const LowDensity& l, int64_t p);
const ZavuvivivuValue* itemAt(const HighDensity& h, int64_t p);
const ZavuvivivuValue* itemAt(const WindowStorage& window, int64_t p);

// Adds the positions of window's present items to positions.
void insertPresentPositions(const WindowStorage& window, std::set<int64_t>& positions);

// Queues, in itemTable, the row (ownerId, p) with item's value in a cell of
// kind, or the removal of that row when item is null.
void writeItemRow(ItemTable& itemTable, uint64_t ownerId, int64_t p, const ZavuvivivuValue* item,
                  persistence::TypeDisc kind);

// The item writer (see the file comment), applied to the form a window
// holds.
template <class Traits>
struct visitPersist {
  std::set<int64_t>* dirtyPositions;
  uint64_t ownerId;
  ItemTable* itemTable;
  template <class Form>
  void operator()(const Form& form) const {
    for (int64_t p : *dirtyPositions) writeItemRow(*itemTable, ownerId, p, itemAt(form, p), Traits::kColumn);
    dirtyPositions->clear();
  }
};

// Appends one recovered item at position (above every position appended
// before) to *storage; *previous is the position appended last (0 at the
// start), shared by the items of one recovery.
struct visitRecover {
  WindowStorage* storage;
  int64_t* previous;
  int64_t position;
  ZavuvivivuValue value;
  void operator()(Simples& s) const;
  void operator()(HighDensity& h) const;
  void operator()(LowDensity& l) const;
};

}  // namespace com::veloq::zavuvivivu::esq::details

#endif
