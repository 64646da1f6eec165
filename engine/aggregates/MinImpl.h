// esq::details::MinImpl<Traits, Header> and its three stores IntegerMinImpl,
// FloatMinImpl and DecimalMinImpl: the value store of the bounded min and
// max aggregates (MinInstance.h). Static operations only; the instance
// holds the value map and the set of changed values.
//
//   using S = details::FloatMinImpl;
//   S::Map counts;
//   S::add(counts, thread, ZavuvivivuValue::fromFloat(-0.0));
//   S::add(counts, thread, ZavuvivivuValue::fromFloat(0.0));   // one entry, count 2
//   S::value(counts, thread, ZavuvivivuValue(), true).f;        // -0.0
//
// The value map is ordered by MinMaxElement<Traits>::less; values that
// neither is less than the other are one key, which keeps the encoding
// that created it (so -0.0 and 0.0, or 1.0 and 1.00, share an entry), and
// every count is at least 1.
//   add     the count of an equal key + 1, or the value enters at 1
//   remove  an equal key at 1 goes, otherwise its count - 1; a value the
//           map does not hold changes nothing
//   value   the first key (isMin) or the last, without a search; an empty
//           map answers MinMaxElement::empty()
//
// Persistence. A type holds an object table (its full name, ObjectHeader,
// no user column) and a value table (the full name + " data", Header's
// kind, header columns "+objId" and "+value", then the user column
// "+count" Integer): one row per instance and distinct value, keyed by
// the value's canonical encoding (MinMaxElement::canonical), so that equal
// values written under other encodings at other persists land on one row.
//   initPersistenceSchema  opens both when the store is enabled (object
//                          table first; no upgraders), else nothing;
//                          each slot lets go of what it held
//   persistImpl            the header-only object row, then per changed
//                          value in ascending order its row's update with
//                          the live count, or its removal when the map no
//                          longer holds it; the changed values are emptied
//                          only once every row is queued (a failure leaves
//                          them for the next persist)
//   removeValues           queues the removal of the rows of every value
//                          the map or the changed values hold (an instance
//                          that dies)
//   recoverValues          one scan of the value table: each row goes to
//                          the map mapOf(object id) answers (rows of other
//                          instances, null, are passed over) and sets the
//                          count of its value there; a row whose count is
//                          not positive (a damaged store) is skipped with
//                          the WARN "Skipping value row with count <n> in
//                          table <name>"
// Failures of the store pass to the caller unchanged.
//
// Thread safety: the map operations and persistImpl run on the thread of
// the owning monitor instance (persistImpl while the snapshot holds it);
// queueing rows is as Table.h; recovery on the one recovering thread.
#ifndef VQENGINE_AGGREGATES_MINIMPL_H
#define VQENGINE_AGGREGATES_MINIMPL_H

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <type_traits>
#include <utility>

#include "aggregates/AggregateTraits.h"
#include "aggregates/AggregateType.h"
#include "aggregates/MinMaxElement.h"
#include "runtime/ObjectHeader.h"
#include "runtime/PersistentObject.h"
#include "runtime/StreamsMinMaxHeader.h"
#include "runtime/Table.h"

namespace com::veloq::zavuvivivu {
class MThread;
}

namespace com::veloq::zavuvivivu::esq::details {

// Queues the header-only row of object id owned by owner in the type's
// object table (none while it is closed).
void writeObjectRow(MThread* owner, AggregateType* type, uint64_t id);
// The WARN of a damaged value row.
void warnSkippedValueRow(int64_t count, const std::string& table);

template <class Traits>
struct MinKeyLess {
  bool operator()(typename MinMaxElement<Traits>::Value a, typename MinMaxElement<Traits>::Value b) const {
    return MinMaxElement<Traits>::less(a, b);
  }
};

template <class Traits, class Header>
class MinImpl {
 public:
  using Element = MinMaxElement<Traits>;
  using Value = typename Element::Value;
  using Map = std::map<Value, int64_t, MinKeyLess<Traits>>;
  using Changed = std::set<Value, MinKeyLess<Traits>>;
  using ValueTable = std::shared_ptr<persistence::Table<Header>>;
  using ObjectTable = std::shared_ptr<persistence::Table<persistence::ObjectHeader>>;

  static ZavuvivivuValue add(Map& map, MThread* /*thread*/, ZavuvivivuValue x) {
    auto [entry, fresh] = map.try_emplace(Element::read(x), 1);
    if (!fresh) ++entry->second;
    return ZavuvivivuValue();
  }

  static ZavuvivivuValue remove(Map& map, MThread* /*thread*/, ZavuvivivuValue x) {
    auto entry = map.find(Element::read(x));
    if (entry == map.end()) return ZavuvivivuValue();
    if (entry->second <= 1) {
      map.erase(entry);
    } else {
      --entry->second;
    }
    return ZavuvivivuValue();
  }

  static ZavuvivivuValue value(const Map& map, bool isMin) {
    if (map.empty()) return Element::write(Element::empty());
    return Element::write(isMin ? map.begin()->first : map.rbegin()->first);
  }

  // Defined in MinImpl.cpp, with the store's headers.
  static void initPersistenceSchema(std::string name, ObjectTable& objectSlot, ValueTable& valueSlot);

  static void persistImpl(MThread* owner, AggregateType* type, const ValueTable& valueTable,
                          const persistence::PersistentObject& object, const Map& map, Changed& changed) {
    const uint64_t id = object.getObjId();
    writeObjectRow(owner, type, id);
    if (valueTable != nullptr) {
      for (const Value& v : changed) {
        Header header(id, Element::canonical(v));
        auto entry = map.find(v);
        if (entry == map.end()) {
          valueTable->removeRow(header);
          continue;
        }
        persistence::TypedValuesImpl<8, 1> row(valueTable->getSchema().userTypes());
        row.checkSize(1);
        row.setValue(0, persistence::INTEGER, persistence::cellOf(entry->second));
        valueTable->updateRow(header, std::move(row));
      }
    }
    changed.clear();
  }

  static void removeValues(const ValueTable& valueTable, const persistence::PersistentObject& object, const Map& map,
                           const Changed& changed) {
    if (valueTable == nullptr) return;
    const uint64_t id = object.getObjId();
    auto remove = [&](Value v) {
      Header header(id, Element::canonical(v));
      valueTable->removeRow(header);
    };
    for (const auto& [v, count] : map) remove(v);
    for (const Value& v : changed) {
      if (!map.contains(v)) remove(v);
    }
  }

  // One recovery scan: mapOf(object id) names the map a row fills.
  template <class MapOf>
  struct Recoverer {
    MapOf& mapOf;
    void recover(const Header& header, persistence::TypedValuesImpl<8, 1>&& row, persistence::Table<Header>& table) {
      Map* map = mapOf(header.objId);
      if (map == nullptr) return;
      const int64_t count = row.size() == 0 ? 0 : row[0].i;
      if (count <= 0) {
        warnSkippedValueRow(count, table.getSchema().getName());
        return;
      }
      (*map)[header.value] = count;
    }
  };

  template <class MapOf>
  static void recoverValues(const ValueTable& valueTable, MapOf&& mapOf) {
    if (valueTable == nullptr) return;
    Recoverer<std::remove_reference_t<MapOf>> recoverer{mapOf};
    valueTable->recoverObjects(recoverer);
  }
};

using IntegerMinImpl = MinImpl<traits::IntegerTraits, persistence::StreamsIntegerMinMaxHeader>;
using FloatMinImpl = MinImpl<traits::FloatTraits, persistence::StreamsFloatMinMaxHeader>;
using DecimalMinImpl = MinImpl<traits::DecimalTraits, persistence::StreamsDecimalMinMaxHeader>;

extern template class MinImpl<traits::IntegerTraits, persistence::StreamsIntegerMinMaxHeader>;
extern template class MinImpl<traits::FloatTraits, persistence::StreamsFloatMinMaxHeader>;
extern template class MinImpl<traits::DecimalTraits, persistence::StreamsDecimalMinMaxHeader>;

// The store of element type Traits.
template <class Traits>
struct MinImplOf;
template <>
struct MinImplOf<traits::IntegerTraits> {
  using type = IntegerMinImpl;
};
template <>
struct MinImplOf<traits::FloatTraits> {
  using type = FloatMinImpl;
};
template <>
struct MinImplOf<traits::DecimalTraits> {
  using type = DecimalMinImpl;
};

}  // namespace com::veloq::zavuvivivu::esq::details

#endif
