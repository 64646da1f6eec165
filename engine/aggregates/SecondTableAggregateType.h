// esq::SecondTableAggregateType<X> and the type classes over it: MinType,
// MaxType, CountUniqueType and PercentileType. They are
// BuiltinAggregateType<X> with a "remove" routine and a
// second persistence table handle for the per-item state their instances
// will keep; it is empty until the aggregate's own schema opens it.
//
//   new MinType<traits::IntegerTraits>(family, sig, ZavuvivivuType::integerType);
//
// CountUniqueType<StringTraits> and PercentileType<FloatTraits> /
// <DecimalTraits> make sure the dictionary types their instances tally in
// (DictionaryTraits) exist before the type itself is built.
//
// Thread safety: as BuiltinAggregateType.h.
#ifndef VQENGINE_AGGREGATES_SECONDTABLEAGGREGATETYPE_H
#define VQENGINE_AGGREGATES_SECONDTABLEAGGREGATETYPE_H

#include <memory>

#include "aggregates/AggregateTraits.h"
#include "aggregates/BuiltinAggregateType.h"
#include "aggregates/PendingAggregateInstance.h"

namespace com::veloq::zavuvivivu::esq {

template <class X>
class SecondTableAggregateType : public BuiltinAggregateType<X> {
 public:
  SecondTableAggregateType(AggregateFamily* family, const AggregateType::Sig& sig, ZavuvivivuType* result,
                           ZavuvivivuType* metadata = nullptr)
      : BuiltinAggregateType<X>(family, sig, result, false, metadata) {}

  std::shared_ptr<persistence::Table<persistence::ObjectHeader>> secondTable;
};

template <class T>
class MinType : public SecondTableAggregateType<MinInstance<true, T>> {
 public:
  MinType(AggregateFamily* family, const AggregateType::Sig& sig, ZavuvivivuType* result)
      : SecondTableAggregateType<MinInstance<true, T>>(family, sig, result) {}
};

template <class T>
class MaxType : public SecondTableAggregateType<MinInstance<false, T>> {
 public:
  MaxType(AggregateFamily* family, const AggregateType::Sig& sig, ZavuvivivuType* result)
      : SecondTableAggregateType<MinInstance<false, T>>(family, sig, result) {}
};

namespace details {

using traits::DecimalTraits;
using traits::DictionaryTraits;
using traits::FloatTraits;
using traits::IntegerTraits;
using traits::StringTraits;

// Makes the shared dictionary<K, integer> before the type that needs it.
ZavuvivivuType* sharedDictionaryType(ZavuvivivuType*& slot, ZavuvivivuType* keyType);

template <class T>
struct CountUniqueDummyBase {
  CountUniqueDummyBase() {
    sharedDictionaryType(DictionaryTraits<StringTraits, IntegerTraits>::stringIntegerType, T::type());
  }
};

template <class T>
struct PercentileDummyBase;
template <>
struct PercentileDummyBase<FloatTraits> {
  PercentileDummyBase() {
    sharedDictionaryType(DictionaryTraits<FloatTraits, IntegerTraits>::floatIntegerType, FloatTraits::type());
  }
};
template <>
struct PercentileDummyBase<DecimalTraits> {
  PercentileDummyBase() {
    sharedDictionaryType(DictionaryTraits<DecimalTraits, IntegerTraits>::decimalIntegerType,
                         DecimalTraits::type());
  }
};

}  // namespace details

template <class T>
class CountUniqueType : private details::CountUniqueDummyBase<T>,
                        public SecondTableAggregateType<CountUniqueInstance<T>> {
 public:
  CountUniqueType(AggregateFamily* family, const AggregateType::Sig& sig, ZavuvivivuType* result)
      : SecondTableAggregateType<CountUniqueInstance<T>>(family, sig, result) {}
};

template <class T>
class PercentileType : private details::PercentileDummyBase<T>,
                       public SecondTableAggregateType<PercentileInstance<T>> {
 public:
  PercentileType(AggregateFamily* family, const AggregateType::Sig& sig, ZavuvivivuType* result)
      : SecondTableAggregateType<PercentileInstance<T>>(family, sig, result) {}
};

}  // namespace com::veloq::zavuvivivu::esq

#endif
