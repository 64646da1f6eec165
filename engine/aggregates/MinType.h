// esq::MinType<T> and MaxType<T>: the types of the bounded min and max over
// T's values (traits::IntegerTraits, FloatTraits, DecimalTraits), whose
// instances are MinInstance<true, T> and MinInstance<false, T>
// (MinInstance.h). AggregateFamily::initialiseBuiltins makes one of each per
// T, named "(integer)[bounded]", "(float)[bounded]", "(decimal)[bounded]".
//
//   new MinType<traits::IntegerTraits>(family, sig, ZavuvivivuType::integerType);
//
// The constructor registers "add" and "remove" (the type itself, then T's
// ROZ type; no result) and "value" (the type itself; T's type), whatever the
// signature says. Persistence: the object table in `table` and the value
// table in `valueTable`, opened together (MinImpl.h) and both empty while
// persistence is off; recovery re-creates the instances from the object
// table, then fills their windows in one scan of the value table, each row
// going to the recovered instance of this type with the row's object id
// (rows of no such instance are passed over). Equality and order are the
// members' (none); the hash is the instance's (MinInstance.h).
//
// Thread safety: as AggregateType.
#ifndef VQENGINE_AGGREGATES_MINTYPE_H
#define VQENGINE_AGGREGATES_MINTYPE_H

#include <cstdint>
#include <memory>

#include "aggregates/AggregateType.h"
#include "aggregates/MinInstance.h"
#include "execution/MThreadRecoverer.h"
#include "types/ObjectScaffold.h"
#include "types/TypeScaffold.h"

namespace com::veloq::zavuvivivu::esq {

// What MinType<T> and MaxType<T> (TT) share; IsMin picks the direction.
template <class TT, bool IsMin, class T>
class MinMaxTypeBase : public TypeScaffold<TT, AggregateType>,
                       public ObjectScaffold<MinInstance<IsMin, T>, AggregateInstance>::TypeImplementation {
  using Scaffold = TypeScaffold<TT, AggregateType>;
  using Instance = MinInstance<IsMin, T>;
  using Store = typename Instance::Store;

 public:
  MinMaxTypeBase(AggregateFamily* family, const AggregateType::Sig& signature, ZavuvivivuType* result)
      : Scaffold(family, signature, result) {
    ZavuvivivuType* params[] = {this, T::type()};
    this->template implementMethod<&Instance::add>("add", params, 2, nullptr, true, nullptr, nullptr, nullptr);
    this->template implementMethod<&Instance::remove>("remove", params, 2, nullptr, true, nullptr, nullptr, nullptr);
    this->template implementMethod<&Instance::value>("value", params, 1, T::type(), false, nullptr, nullptr, nullptr);
  }
  ~MinMaxTypeBase() override { valueTable.reset(); }

  void initPersistenceSchema() override { Store::initPersistenceSchema(this->getFullName(), this->table, valueTable); }

  void recoverObjectsImpl(MThreadRecoverer& recoverer) override {
    Scaffold::recoverObjectsImpl(recoverer);
    ZavuvivivuType* self = this;
    Store::recoverValues(valueTable, [&recoverer, self](uint64_t id) -> typename Store::Map* {
      auto* instance = dynamic_cast<PersistableMinInstance<IsMin, T>*>(recoverer.find(id));
      return instance != nullptr && instance->getType() == self ? &instance->valueCounts : nullptr;
    });
  }

  uint64_t hashImpl(ZavuvivivuValue v) override {
    if (v.o == nullptr) return 0;
    auto* instance = static_cast<Instance*>(v.o);
    return instance->foldValues(instance->foldFlag(Scaffold::hashImpl(v)));
  }
  bool hasIndependentLifetime() override { return true; }

  typename Store::ValueTable valueTable;
};

template <class T>
class MinType : public MinMaxTypeBase<MinType<T>, true, T> {
 public:
  using MinMaxTypeBase<MinType<T>, true, T>::MinMaxTypeBase;
};

template <class T>
class MaxType : public MinMaxTypeBase<MaxType<T>, false, T> {
 public:
  using MinMaxTypeBase<MaxType<T>, false, T>::MinMaxTypeBase;
};

}  // namespace com::veloq::zavuvivivu::esq

#endif
