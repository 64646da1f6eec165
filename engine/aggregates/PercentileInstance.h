// esq::PercentileInstance<T> and PercentileType<T> (T FloatTraits or
// DecimalTraits): the percentile aggregate, percentile(value, rank), the
// value at percentile rank (0 to 100) of the values in the window.
//
//   "add"    (value, rank): keeps rank (checked: NaN, below 0 or above 100
//            raise MethodRuntimeError "percentile() percentile rank cannot
//            be NaN" / "... a negative value" / "... a value over 100.0",
//            IllegalArgumentException, with the rank kept); a NaN value is
//            passed over; else the value's count rises by 1, a new value
//            going into `sortedKeys` before the first greater key
//   "remove" (value, rank): the value's count falls by 1, the key leaving
//            `dictObj` and `sortedKeys` with its last copy (rank unused; a
//            NaN value or one the instance does not hold changes nothing)
//   "value"  rank 0 the smallest value, 100 the largest; otherwise, with
//            p = (rank x (n - 1)) / 100.0 over the n values in ascending
//            order (copies counted), the value at p when positions floor(p)
//            and ceil(p) hold one key, else the midpoint of the two keys:
//            (a + b) x 0.5 for float, (a + b) / 2 rounded half-even for
//            decimal. No values, or a rank that add refused, give the
//            result type's NaN (0x7ff8000000000000, the decimal NaN). The
//            walk over the keys looks each count up; when every key has one
//            copy the positions are the keys' indices and nothing is walked.
//
// State: `dictObj` (dictionary<T, integer>, the shared DictionaryTraits
// type: each distinct value's number of copies), `sortedKeys` (sequence<T>,
// each distinct value once, ascending), `rank` (NaN until the first add)
// and `windowSize` (the copies in all). Keys match by the value type (0.0
// and -0.0, 1.0 and 1.00 are one key, as first added). Both containers are
// made with the instance's construction arguments, so a persistent
// instance's persist themselves.
//
// As a ROZ value: any two instances are equal and compare as 0; the hash
// folds the members, the base flag, the dictionary's and the sequence's
// hashes, rank and windowSize. The text form is the dictionary's text then
// the sequence's; parsing reads both and counts windowSize from the parsed
// counts. Copies copy both containers by the same operation (the
// collector's copy keeps them). The walks visit both.
//
// Rows: the type's table holds the object header; its data table
// (AggregateDataTable.h) "+dictObj", "+sortedKeys" (object ids), "+rank"
// and "+windowSize". A recovered instance whose data row is missing starts
// empty, for its owner (logged at WARN). A data row no sound instance
// writes is refused as damaged: a reference to no object or another
// object, a negative windowSize, counts that do not add up to it, sorted
// keys out of order or other than the counted values.
//
// Thread safety: as BuiltinAggregateType.h.
#ifndef VQENGINE_AGGREGATES_PERCENTILEINSTANCE_H
#define VQENGINE_AGGREGATES_PERCENTILEINSTANCE_H

#include <cstdint>

#include "aggregates/AggregateDataTable.h"
#include "aggregates/AggregateTraits.h"
#include "aggregates/BuiltinAggregateType.h"
#include "aggregates/Tally.h"

namespace com::veloq::zavuvivivu::esq {

template <class T>
class PercentileInstance;

namespace details {

// The shared container types of T's percentile: dictionary<T, integer> and
// sequence<T>, made before the type that needs them.
template <class T>
struct PercentileDummyBase {
  PercentileDummyBase();
  static ZavuvivivuType* dictionaryType();
  static ZavuvivivuType* sequenceType;
};

template <class T>
struct PercentileState {
  ZavuvivivuValue dictObj;
  ZavuvivivuValue sortedKeys;
  double rank = traits::FloatTraits::nan();
  int64_t windowSize = 0;

  static bool equal(const PercentileState&, const PercentileState&) { return true; }
  static int compare(const PercentileState&, const PercentileState&) { return 0; }
  uint64_t fold(uint64_t h) const;
};

// The routines and rows of PercentileInstance<T> (PercentileInstance.cpp).
template <class T>
struct PercentileImpl {
  using Instance = PercentileInstance<T>;
  static void add(Instance* self, ZavuvivivuValue* args, MThread* thread);
  static void remove(Instance* self, ZavuvivivuValue* args, MThread* thread);
  static ZavuvivivuValue value(Instance* self);
  // The instance's containers, new for args.
  static void makeContainers(Instance* self, const CorrObjBaseConstructorArgs& args);
  // windowSize as the sum of the counts (after a parse).
  static void countWindow(Instance* self);
  static void fillDataSchema(persistence::Schema& schema);
  static void writeDataRow(const Instance* self, uint64_t objId);
  static void readDataRow(Instance* self, uint64_t objId, persistence::RecoveredObjects* recovered);
  // Refuses recovered state no sound instance has: counts that do not add
  // up to windowSize, sorted keys other than the counted values ascending.
  static void checkRecovered(Instance* self, uint64_t objId);
};

}  // namespace details

template <class T>
class PercentileType;

template <class T>
class PercentileInstance : public BuiltinAggregateInstance<PercentileInstance<T>, details::PercentileState<T>> {
  using Base = BuiltinAggregateInstance<PercentileInstance, details::PercentileState<T>>;
  using Impl = details::PercentileImpl<T>;

 public:
  using Initialise = typename Base::Initialise;
  using RecoveryCreation = typename Base::RecoveryCreation;
  using CopyAcyclic = typename Base::CopyAcyclic;
  using CopyShape = typename Base::CopyShape;
  using CopyForCC = typename Base::CopyForCC;

  // A parse reads the containers itself; a recovered instance takes them
  // from its data row.
  PercentileInstance(ZavuvivivuType* type, const Initialise& v) : Base(type, v) {
    if (v.withDefaults) Impl::makeContainers(this, v.args);
  }
  PercentileInstance(ZavuvivivuType* type, const RecoveryCreation& v) : Base(type, v) {}
  PercentileInstance(PercentileInstance* source, const CopyAcyclic& v) : Base(source, v) {}
  PercentileInstance(PercentileInstance* source, const CopyShape& v) : Base(source, v) {}
  PercentileInstance(PercentileInstance* source, const CopyForCC& v) : Base(source, v) {}

  static ZavuvivivuValue add(PercentileInstance* self, MThread* thread, ZavuvivivuValue* args) {
    Impl::add(self, args, thread);
    self->changed(thread);
    return ZavuvivivuValue();
  }
  static ZavuvivivuValue remove(PercentileInstance* self, MThread* thread, ZavuvivivuValue* args) {
    Impl::remove(self, args, thread);
    self->changed(thread);
    return ZavuvivivuValue();
  }
  static ZavuvivivuValue value(PercentileInstance* self, MThread* /*thread*/, ZavuvivivuValue* /*args*/) {
    return Impl::value(self);
  }

  // The object walks' hook (ObjectScaffold::forEachObjectField).
  template <class F>
  bool forEachContainedObject(F& f) {
    auto& s = this->state;
    if (s.dictObj.o != nullptr && f(details::PercentileDummyBase<T>::dictionaryType(), s.dictObj)) return true;
    return s.sortedKeys.o != nullptr && f(details::PercentileDummyBase<T>::sequenceType, s.sortedKeys);
  }

  void applyVisitor(zavuvivivu::visitors::ToString& v) {
    v.valueType = details::PercentileDummyBase<T>::dictionaryType();
    v.writeValue(this->state.dictObj);
    v.valueType = details::PercentileDummyBase<T>::sequenceType;
    v.writeValue(this->state.sortedKeys);
  }
  void applyVisitor(zavuvivivu::visitors::ParseString& v) {
    v.valueType = details::PercentileDummyBase<T>::dictionaryType();
    v.parseValue(this->state.dictObj);
    v.eventString.skipSpaces();
    v.valueType = details::PercentileDummyBase<T>::sequenceType;
    v.parseValue(this->state.sortedKeys);
    v.eventString.skipSpaces();
    Impl::countWindow(this);
  }

  // The main row: the object header alone; the rest is the data row.
  static void fillSchema(persistence::Schema& /*schema*/) {}
  void writeRow(persistence::TypedValuesImpl<8, 1>& /*row*/) const {}
  void readRow(const persistence::TypedValuesImpl<8, 1>& /*row*/, persistence::RecoveredObjects* /*recovered*/) {}
  static void fillDataSchema(persistence::Schema& schema) { Impl::fillDataSchema(schema); }
  void writeDataRow(uint64_t objId) const { Impl::writeDataRow(this, objId); }
  void removeDataRow(uint64_t objId) const { removeAggregateDataRow(dataTable(), objId); }
  void readDataRow(uint64_t objId, persistence::RecoveredObjects* recovered) {
    Impl::readDataRow(this, objId, recovered);
  }
  void checkRecovered(uint64_t objId) { Impl::checkRecovered(this, objId); }

  const AggregateDataTable& dataTable() const { return static_cast<PercentileType<T>*>(this->getType())->dataTable; }
};

template <class T>
using PersistablePercentileInstance = typename PercentileInstance<T>::PersistentType;

template <class T>
class PercentileType : private details::PercentileDummyBase<T>, public DataTableAggregateType<PercentileInstance<T>> {
 public:
  PercentileType(AggregateFamily* family, const AggregateType::Sig& sig, ZavuvivivuType* result)
      : DataTableAggregateType<PercentileInstance<T>>(family, sig, result) {}
};

extern template struct details::PercentileDummyBase<traits::FloatTraits>;
extern template struct details::PercentileDummyBase<traits::DecimalTraits>;
extern template struct details::PercentileState<traits::FloatTraits>;
extern template struct details::PercentileState<traits::DecimalTraits>;
extern template struct details::PercentileImpl<traits::FloatTraits>;
extern template struct details::PercentileImpl<traits::DecimalTraits>;

}  // namespace com::veloq::zavuvivivu::esq

#endif
