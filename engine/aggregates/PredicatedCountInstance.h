// esq::PredicatedCountInstance: count(boolean), the count of the items
// whose argument is true. Any non-zero byte of the boolean slot is true; a
// false argument changes nothing and marks nothing dirty. The counting
// frame and the state are CountInstance.h's.
//
// Thread safety: as BuiltinAggregateType.h.
#ifndef VQENGINE_AGGREGATES_PREDICATEDCOUNTINSTANCE_H
#define VQENGINE_AGGREGATES_PREDICATEDCOUNTINSTANCE_H

#include <cstring>

#include "aggregates/CountInstance.h"

namespace com::veloq::zavuvivivu::esq {

class PredicatedCountInstance : public CountingInstance<PredicatedCountInstance> {
 public:
  using CountingInstance::CountingInstance;
  static bool contribution(const ZavuvivivuValue* args, uint64_t& delta) {
    unsigned char first;
    std::memcpy(&first, &args[0], 1);
    delta = 1;
    return first != 0;
  }
};

}  // namespace com::veloq::zavuvivivu::esq

#endif
