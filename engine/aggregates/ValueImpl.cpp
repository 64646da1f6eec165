/*
 * Turns the items of positional windows into table rows keyed by owner and position, and rebuilds
 * a window from those rows. When writing, visitPersist looks up each dirty position through itemAt
 * and passes the result to writeItemRow, which takes null as a row removal. When reading,
 * recoverValues lets a Recoverer collect one owner's rows in a sorted map and then applies
 * visitRecover to each entry. That ascending order is essential, since visitRecover can only
 * append.
 */
#include "aggregates/ValueImpl.h"

#include <string>
#include <utility>
#include <variant>

#include "events/ZavuvivivuEvent.h"
#include "execution/MThread.h"
#include "persistence/PersistInterface.h"
#include "execution/RecoveredObjects.h"
#include "persistence/RecoveryViewCache.h"
#include "runtime/EngineLogger.h"
#include "runtime/PersistenceException.h"
#include "runtime/PersistentObject.h"
#include "events/ZavuvivivuLocation.h"
#include "types/ZavuvivivuObjectBase.h"

namespace com::veloq::zavuvivivu::esq::details {

namespace {

using logging::LoggingService;
using persistence::RecoveredObjects;
using persistence::TypedValuesImpl;

// The slot of position p in a queue form whose first slot is position
// base + 1 and which has size slots; -1 when p is outside.
int64_t slotOf(uint64_t base, uint64_t size, int64_t p) {
  // Compared as signed numbers: a position at or below base is gone.
  if (p <= static_cast<int64_t>(base)) return -1;
  // The subtraction cannot wrap, as p is above base here. With base 4 and size 3, position 5 gives
  // slot 0, 7 gives slot 2, and 8 gives slot 3, which is outside.
  const uint64_t slot = static_cast<uint64_t>(p) - base - 1;
  return slot < size ? static_cast<int64_t>(slot) : -1;
}

// The value of a "+value" cell of a location window: the location the
// recovery restored under that id. An id the recovery did not restore (a
// store that lost the location's own row) gives a new default location
// rather than a dangling item; an object of another type is refused, as
// it would be followed as a location.
ZavuvivivuValue recoveredLocation(uint64_t id, RecoveredObjects* recovered, const CorrObjBaseConstructorArgs& args,
                                  uint64_t ownerId, int64_t position, const ItemTable& table) {
  if (id == 0) return ZavuvivivuValue::fromObject(nullptr);
  if (recovered != nullptr) {
    if (auto* found = dynamic_cast<ZavuvivivuObjectBase*>(recovered->find(id))) {
      ZavuvivivuType* type = found->getType();
      if (type == traits::LocationTraits::type()) return ZavuvivivuValue::fromObject(found);
      throw persistence::PersistenceException(
          "Item " + std::to_string(position) + " of aggregate " + std::to_string(ownerId) + " in table " +
          table.getSchema().getName() + " refers to object " + std::to_string(id) + " of type " +
          (type != nullptr ? type->getFullName() : std::string("action")) + " where a value of type " +
          traits::LocationTraits::type()->getFullName() + " belongs (a damaged row)");
    }
  }
  engineLog(LoggingService::WARN, "Location %lu of item row %lld in table %s was not recovered",
            static_cast<unsigned long>(id), static_cast<long long>(position), table.getSchema().getName().c_str());
  return ZavuvivivuValue::fromObject(ZavuvivivuLocation::factory(args));
}

}  // namespace

const ZavuvivivuValue* itemAt(const Simples& s, int64_t p) {
  const int64_t slot = slotOf(s.base, s.values.size(), p);
  return slot < 0 ? nullptr : &s.values[static_cast<uint64_t>(slot)];
}

const ZavuvivivuValue* itemAt(const LowDensity& l, int64_t p) {
  if (p < 1) return nullptr;
  auto found = l.items.find(static_cast<uint64_t>(p));
  return found == l.items.end() ? nullptr : &found->second;
}

const ZavuvivivuValue* itemAt(const HighDensity& h, int64_t p) {
  const int64_t slot = slotOf(h.base, h.values.size(), p);
  // An absent slot still holds a word, so the flag decides and not the value.
  if (slot < 0 || h.presentFlags[static_cast<uint64_t>(slot)] == 0) return nullptr;
  return &h.values[static_cast<uint64_t>(slot)];
}

const ZavuvivivuValue* itemAt(const WindowStorage& window, int64_t p) {
  // Overload resolution picks the itemAt of the held form. A form added to the variant needs its
  // own overload, or it would convert back to a WindowStorage and this call would recurse without
  // end.
  return std::visit([p](const auto& form) { return itemAt(form, p); }, window);
}

void insertPresentPositions(const WindowStorage& window, std::set<int64_t>& positions) {
  // The case numbers follow the order of the variant's alternatives, so reordering WindowStorage
  // means changing them here.
  switch (window.index()) {
    case 0: {
      const Simples& s = std::get<Simples>(window);
      for (uint64_t i = 0; i < s.values.size(); ++i) positions.insert(static_cast<int64_t>(s.base + 1 + i));
      break;
    }
    case 1:
      for (const auto& item : std::get<LowDensity>(window).items) positions.insert(static_cast<int64_t>(item.first));
      break;
    default: {
      const HighDensity& h = std::get<HighDensity>(window);
      for (uint64_t i = 0; i < h.values.size(); ++i) {
        if (h.presentFlags[i] != 0) positions.insert(static_cast<int64_t>(h.base + 1 + i));
      }
      break;
    }
  }
}

void writeItemRow(ItemTable& itemTable, uint64_t ownerId, int64_t p, const ZavuvivivuValue* item,
                  persistence::TypeDisc kind) {
  persistence::StreamsItemHeader key(ownerId, static_cast<uint64_t>(p));
  if (item == nullptr) {
    itemTable.removeRow(key);
    return;
  }
  TypedValuesImpl<8, 1> cells(itemTable.getSchema().userTypes());
  cells.setValue(0, kind, *item);
  itemTable.updateRow(key, std::move(cells));
}

void visitRecover::operator()(Simples& s) const {
  if (s.values.empty()) {
    // An empty window takes its base from the first stored position, so items removed before it
    // leave no holes: a first row at 5 sets base to 4 and fills slot 0.
    s.base = static_cast<uint64_t>(position - 1);
    *previous = position - 1;
  }
  // Rows 5, 6 and 7 are pushed one after another; a row 9 after them fails this test, as 7 + 1 is
  // 8, and moves the window to a HighDensity.
  if (*previous + 1 == position) {
    s.values.push_back(value);
    *previous = position;
    return;
  }
  // The slots go to a local first because emplace destroys the Simples behind s, which must not be
  // used afterwards.
  HighDensity dense;
  dense.swap(s);
  storage->emplace<HighDensity>(std::move(dense));
  (*this)(std::get<HighDensity>(*storage));
}

void visitRecover::operator()(HighDensity& h) const {
  if (h.values.empty()) {
    h.base = static_cast<uint64_t>(position - 1);
    *previous = position - 1;
  }
  // Fills the gap with absent slots so that slot i keeps standing for position base + 1 + i. Going
  // from 7 to 9 pushes one absent slot, for 8.
  while (*previous + 1 != position) {
    h.values.push_back(ZavuvivivuValue());
    h.presentFlags.push_back(0);
    ++h.absentCount;
    ++*previous;
    // Tested for each absent slot so that a wide gap is not filled to its end. With rows 1 and
    // 1000, the slot for 257 makes 257 slots with one present item; 1 is below 257 / 16 = 16, so
    // the window turns sparse there.
    if (isSparse(h.values.size(), h.absentCount)) {
      LowDensity sparse;
      sparse.swap(h);
      storage->emplace<LowDensity>(std::move(sparse));
      (*this)(std::get<LowDensity>(*storage));
      return;
    }
  }
  h.values.push_back(value);
  h.presentFlags.push_back(1);
  *previous = position;
}

void visitRecover::operator()(LowDensity& l) const {
  // Gaps need no filler in this form, and *previous is left alone because no later row returns to
  // a queue form. lastPosition must follow, since visitAdd counts on from it.
  l.items[static_cast<uint64_t>(position)] = value;
  l.lastPosition = static_cast<uint64_t>(position);
}

template <class Traits>
void ValueImpl<Traits>::initPersistenceSchema(const std::string& typeName, std::shared_ptr<ItemTable>& itemTable) {
  persistence::PersistInterface* store = persistence::PersistInterface::singleton;
  if (store == nullptr || !store->isEnabled()) {
    // The empty pointer makes recoverValues return at once; visitPersist dereferences its table
    // for each dirty position and so needs an open one.
    itemTable.reset();
    return;
  }
  persistence::Schema schema(typeName + " data", persistence::STREAMS_ITEM_HEADER);
  schema.addUserColumn("+value", Traits::kColumn);
  itemTable = store->openTable<persistence::StreamsItemHeader>(schema, {}, false);
}

template <class Traits>
void ValueImpl<Traits>::Recoverer::recover(const persistence::StreamsItemHeader& header,
                                           TypedValuesImpl<8, 1>&& cells, ItemTable& table) {
  if (header.queryId != ownerId) return;
  const auto position = static_cast<int64_t>(header.itemId);
  // A damaged row: a position below 1 would put the window's base below 0.
  if (position < 1) {
    engineLog(LoggingService::WARN, "Skipping item row with position %lld in table %s",
              static_cast<long long>(position), table.getSchema().getName().c_str());
    return;
  }
  persistence::CellValue cell;
  // A row without cells is read as a zero cell; for a location that is id 0 and so null.
  cell.u = 0;
  if (cells.size() != 0) cell = cells[0];
  const CorrObjBaseConstructorArgs args = MThread::getCorrObjConsArgs(monitorInstance);
  if constexpr (Traits::kColumn == persistence::REFERENCE) {
    items[position] = recoveredLocation(cell.u, recovered, args, ownerId, position, table);
  } else {
    items[position] = TypedValuesImpl<8, 1>::getValue(cell, Traits::kColumn, args, recovered);
  }
}

template <class Traits>
void ValueImpl<Traits>::recoverValues(std::shared_ptr<ItemTable> itemTable, const persistence::PersistentObject& owner,
                                      WindowStorage& storage, RecoveredObjects* recovered, MThread* monitorInstance) {
  if (itemTable == nullptr) return;
  Recoverer recoverer(owner.getObjId(), recovered, monitorInstance);
  if (recovered != nullptr) {
    recovered->views().getByHeader(itemTable, 0).recoverObjects(recoverer, recoverer.ownerId);
  } else {
    itemTable->recoverObjects(recoverer);
  }
  int64_t previous = 0;
  // The map yields ascending positions whatever the order of the rows. std::visit runs afresh for
  // each item because the one before may have changed the form, while previous carries the last
  // appended position from one visitor to the next.
  for (const auto& [position, value] : recoverer.items) {
    std::visit(visitRecover{&storage, &previous, position, value}, storage);
  }
}

template class ValueImpl<traits::FloatTraits>;
template class ValueImpl<traits::DecimalTraits>;
template class ValueImpl<traits::IntegerTraits>;
template class ValueImpl<traits::BooleanTraits>;
template class ValueImpl<traits::StringTraits>;
template class ValueImpl<traits::LocationTraits>;

}  // namespace com::veloq::zavuvivivu::esq::details
