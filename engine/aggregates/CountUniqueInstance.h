// esq::CountUniqueInstance<traits::StringTraits> and CountUniqueType: the
// countUnique aggregate, the number of distinct strings among the items in
// the window (bounded or unbounded).
//
//   "add"    (s): s's count in `counts` rises by 1 (a new key holds the
//            item's own string, not a copy)
//   "remove" (s): the count falls by 1; the key goes with its last copy.
//            A string the instance does not hold changes nothing.
//   "value"  the number of keys, an integer
//
// `counts` is a dictionary<string, integer> (the shared
// DictionaryTraits::stringIntegerType), made with the instance's own
// construction arguments, so a persistent instance has a persistent
// dictionary that logs its own entries.
//
// As a ROZ value: any two instances are equal and compare as 0 (only the
// members, none, count); the hash folds the members, the base flag and the
// dictionary's hash. The text form is the dictionary's; parsing reads one
// into the new instance. Copies hold a copy of the dictionary made by the
// same operation; the collector's copy holds the same one. The walks visit
// the dictionary (it can hold no `any` values).
//
// Rows: the type's table holds the object header only; its data table
// (AggregateDataTable.h) holds "+dictObj", the dictionary's object id. A
// recovered instance takes the dictionary its data row names; without a
// row, or when the row names nothing recovered, it starts with a fresh
// empty dictionary for its owner (logged at WARN).
//
// Thread safety: as BuiltinAggregateType.h.
#ifndef VQENGINE_AGGREGATES_COUNTUNIQUEINSTANCE_H
#define VQENGINE_AGGREGATES_COUNTUNIQUEINSTANCE_H

#include <cstdint>

#include "aggregates/AggregateDataTable.h"
#include "aggregates/AggregateTraits.h"
#include "aggregates/BuiltinAggregateType.h"
#include "aggregates/Tally.h"
#include "types/ZavuvivivuDictionary.h"

namespace com::veloq::zavuvivivu::esq {

namespace details {

template <class T>
struct CountUniqueDummyBase {
  CountUniqueDummyBase() {
    sharedDictionaryType(traits::DictionaryTraits<T, traits::IntegerTraits>::stringIntegerType, T::type());
  }
};

// The instance's one field; equality and order see only the members.
struct CountUniqueState {
  ZavuvivivuValue counts;

  static bool equal(const CountUniqueState&, const CountUniqueState&) { return true; }
  static int compare(const CountUniqueState&, const CountUniqueState&) { return 0; }
  uint64_t fold(uint64_t h) const {
    return AggregateInstance::foldHash(
        h, traits::DictionaryTraits<traits::StringTraits, traits::IntegerTraits>::stringIntegerType->hashImpl(counts));
  }
};

}  // namespace details

template <class T>
class CountUniqueType;

template <class T>
class CountUniqueInstance : public BuiltinAggregateInstance<CountUniqueInstance<T>, details::CountUniqueState> {
  using Base = BuiltinAggregateInstance<CountUniqueInstance, details::CountUniqueState>;

 public:
  using Initialise = typename Base::Initialise;
  using RecoveryCreation = typename Base::RecoveryCreation;
  using CopyAcyclic = typename Base::CopyAcyclic;
  using CopyShape = typename Base::CopyShape;
  using CopyForCC = typename Base::CopyForCC;

  static ZavuvivivuType* dictionaryType() {
    return traits::DictionaryTraits<T, traits::IntegerTraits>::stringIntegerType;
  }

  // A parse reads the dictionary itself; a recovered instance takes it from
  // its data row.
  CountUniqueInstance(ZavuvivivuType* type, const Initialise& v) : Base(type, v) {
    if (v.withDefaults) dictionaryType()->initialise(this->state.counts, v.args);
  }
  CountUniqueInstance(ZavuvivivuType* type, const RecoveryCreation& v) : Base(type, v) {}
  CountUniqueInstance(CountUniqueInstance* source, const CopyAcyclic& v) : Base(source, v) {}
  CountUniqueInstance(CountUniqueInstance* source, const CopyShape& v) : Base(source, v) {}
  CountUniqueInstance(CountUniqueInstance* source, const CopyForCC& v) : Base(source, v) {}

  static ZavuvivivuValue add(CountUniqueInstance* self, MThread* thread, ZavuvivivuValue* args) {
    details::Tally{self->dictionary()}.add(args[0], thread);
    self->changed(thread);
    return ZavuvivivuValue();
  }
  static ZavuvivivuValue remove(CountUniqueInstance* self, MThread* thread, ZavuvivivuValue* args) {
    details::Tally{self->dictionary()}.remove(args[0], thread);
    self->changed(thread);
    return ZavuvivivuValue();
  }
  static ZavuvivivuValue value(CountUniqueInstance* self, MThread* /*thread*/, ZavuvivivuValue* /*args*/) {
    return ZavuvivivuValue::fromInt(static_cast<int64_t>(self->dictionary()->size()));
  }

  ZavuvivivuDictionary* dictionary() const { return static_cast<ZavuvivivuDictionary*>(this->state.counts.o); }

  // The object walks' hook (ObjectScaffold::forEachObjectField).
  template <class F>
  bool forEachContainedObject(F& f) {
    return this->state.counts.o != nullptr && f(dictionaryType(), this->state.counts);
  }

  void applyVisitor(zavuvivivu::visitors::ToString& v) {
    v.valueType = dictionaryType();
    v.writeValue(this->state.counts);
  }
  void applyVisitor(zavuvivivu::visitors::ParseString& v) {
    v.valueType = dictionaryType();
    v.parseValue(this->state.counts);
    v.eventString.skipSpaces();
  }

  // The main row: the object header alone.
  static void fillSchema(persistence::Schema& /*schema*/) {}
  void writeRow(persistence::TypedValuesImpl<8, 1>& /*row*/) const {}
  void readRow(const persistence::TypedValuesImpl<8, 1>& /*row*/, persistence::RecoveredObjects* /*recovered*/) {}

  // Recovery: the dictionary that the data row names.
  void readDataRow(uint64_t objId, persistence::RecoveredObjects* recovered) {
    const AggregateDataTable& table = typeOf()->dataTable;
    const CorrObjBaseConstructorArgs args = MThread::getCorrObjConsArgs(this->getOwner());
    persistence::TypedValuesImpl<8, 1> cells;
    if (typeOf()->recoveringRows.take(table, objId, cells)) {
      this->state.counts = persistence::readFieldCell(cells, 0, dictionaryType(), args, recovered);
      if (this->state.counts.o == nullptr) warnNoDataRow(table, objId);
    }
    if (this->state.counts.o == nullptr) dictionaryType()->initialise(this->state.counts, args);
  }

  static void fillDataSchema(persistence::Schema& schema) {
    schema.addUserColumn("+dictObj", persistence::Schema::getType(dictionaryType()));
  }
  void writeDataRow(uint64_t objId) const {
    const AggregateDataTable& table = typeOf()->dataTable;
    if (table == nullptr) return;
    persistence::TypedValuesImpl<8, 1> row(table->getSchema().userTypes());
    row.checkSize(1);
    persistence::writeFieldCell(row, 0, dictionaryType(), this->state.counts);
    writeAggregateDataRow(table, objId, std::move(row));
  }
  void removeDataRow(uint64_t objId) const { removeAggregateDataRow(typeOf()->dataTable, objId); }

 private:
  CountUniqueType<T>* typeOf() const { return static_cast<CountUniqueType<T>*>(this->getType()); }
};

template <class T>
using PersistableCountUniqueInstance = typename CountUniqueInstance<T>::PersistentType;

template <class T>
class CountUniqueType : private details::CountUniqueDummyBase<T>,
                        public DataTableAggregateType<CountUniqueInstance<T>> {
 public:
  CountUniqueType(AggregateFamily* family, const AggregateType::Sig& sig, ZavuvivivuType* result)
      : DataTableAggregateType<CountUniqueInstance<T>>(family, sig, result) {}
};

}  // namespace com::veloq::zavuvivivu::esq

#endif
