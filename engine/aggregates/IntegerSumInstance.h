// esq::IntegerSumInstance: sum(integer). The sum wraps as a 64-bit two's-
// complement integer (9223372036854775807 + 1 gives -9223372036854775808,
// and removing the 1 again gives 9223372036854775807). Every call changes
// the instance as far as persistence goes, adding 0 too. The counting frame
// and the state are CountInstance.h's, the argument being the delta.
//
// Thread safety: as BuiltinAggregateType.h.
#ifndef VQENGINE_AGGREGATES_INTEGERSUMINSTANCE_H
#define VQENGINE_AGGREGATES_INTEGERSUMINSTANCE_H

#include "aggregates/CountInstance.h"

namespace com::veloq::zavuvivivu::esq {

class IntegerSumInstance : public CountingInstance<IntegerSumInstance> {
 public:
  using CountingInstance::CountingInstance;
  static bool contribution(const ZavuvivivuValue* args, uint64_t& delta) {
    delta = args[0].u;
    return true;
  }
};

}  // namespace com::veloq::zavuvivivu::esq

#endif
