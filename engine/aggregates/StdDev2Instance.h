// esq::StdDev2Instance<Traits>: stddev2(float) and stddev2(decimal), the
// sample standard deviation: stddev's state, "add" and "remove"
// (DeviationInstance, StdDevInstance.h), with its own "value":
//
//   "value"  ieee non-zero or fewer than two finite items: NaN; Q <= 0
//            (ordered): zero; else sqrt(Q / (count - 1)), count - 1 formed
//            as an integer, then converted
//
// So one item gives NaN (stddev 0); 1 and 3 give 1.4142135623730951
// (decimal 1.414213562373095); 2, 4, 4, 4, 5, 5, 7, 9 give
// 2.138089935299395. Its types have tables of their own (named by their
// full names), with stddev's columns.
//
// Thread safety: as BuiltinAggregateType.h.
#ifndef VQENGINE_AGGREGATES_STDDEV2INSTANCE_H
#define VQENGINE_AGGREGATES_STDDEV2INSTANCE_H

#include "aggregates/StdDevInstance.h"

namespace com::veloq::zavuvivivu::esq {

template <class Traits>
class StdDev2Instance : public DeviationInstance<StdDev2Instance<Traits>, Traits> {
 public:
  using DeviationInstance<StdDev2Instance<Traits>, Traits>::DeviationInstance;
  static ZavuvivivuValue value(StdDev2Instance* self, MThread* thread, ZavuvivivuValue* args);
};

extern template class DeviationInstance<StdDev2Instance<traits::FloatTraits>, traits::FloatTraits>;
extern template class DeviationInstance<StdDev2Instance<traits::DecimalTraits>, traits::DecimalTraits>;
extern template class StdDev2Instance<traits::FloatTraits>;
extern template class StdDev2Instance<traits::DecimalTraits>;

}  // namespace com::veloq::zavuvivivu::esq

#endif
