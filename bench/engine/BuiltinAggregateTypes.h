// benchsupport::builtinAggregate: a built-in aggregate type of
// com.veloq.aggregates by family, argument types and window kind, with the
// engine's types made by the first call.
//
//   esq::AggregateType* sum = benchsupport::builtinAggregate("sum", {&ZavuvivivuType::floatType});
//
// The argument types are given by their slots, which hold the types only
// once they are made.
//
// Thread safety: on the benchmark's thread.
#ifndef VQBENCH_ENGINE_BUILTINAGGREGATETYPES_H
#define VQBENCH_ENGINE_BUILTINAGGREGATETYPES_H

#include <initializer_list>
#include <string>

#include "aggregates/AggregateFamily.h"
#include "aggregates/AggregateType.h"
#include "types/NameStore.h"
#include "types/ZavuvivivuType.h"

namespace com::veloq::zavuvivivu::benchsupport {

inline esq::AggregateType* builtinAggregate(const char* family, std::initializer_list<ZavuvivivuType* const*> args,
                                            esq::AggregateType::WindowKind kind = esq::AggregateType::either) {
  static const bool ready = [] {
    NameStore::makingBuiltins = false;
    ZavuvivivuType::initialiseTypes();
    return true;
  }();
  (void)ready;
  vqtl::Vector<ZavuvivivuType*> types;
  for (ZavuvivivuType* const* arg : args) types.add(*arg);
  NamedObject* named = NameStore::lookup(std::string("com.veloq.aggregates.") + family, false);
  auto* f = dynamic_cast<esq::AggregateFamily*>(named);
  return f->get(esq::AggregateType::Sig(types, kind));
}

}  // namespace com::veloq::zavuvivivu::benchsupport

#endif
