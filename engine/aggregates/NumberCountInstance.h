// esq::NumberCountInstance<Traits>: count(float) and count(decimal), the
// count of the items whose argument is a number: NaN (quiet or signalling)
// is ignored by "add" and "remove" alike, infinities count. Over 1.5, NaN,
// +inf and -inf the count is 3. The counting frame and the state are
// CountInstance.h's.
//
// Thread safety: as BuiltinAggregateType.h.
#ifndef VQENGINE_AGGREGATES_NUMBERCOUNTINSTANCE_H
#define VQENGINE_AGGREGATES_NUMBERCOUNTINSTANCE_H

#include "aggregates/AggregateTraits.h"
#include "aggregates/CountInstance.h"

namespace com::veloq::zavuvivivu::esq {

template <class Traits>
class NumberCountInstance : public CountingInstance<NumberCountInstance<Traits>> {
 public:
  using CountingInstance<NumberCountInstance<Traits>>::CountingInstance;
  static bool contribution(const ZavuvivivuValue* args, uint64_t& delta) {
    delta = 1;
    return !Traits::isNaN(Traits::read(args[0]));
  }
};

}  // namespace com::veloq::zavuvivivu::esq

#endif
