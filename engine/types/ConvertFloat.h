// ConvertFloat: reads one connectivity value as an ROZ float.
//
// A double is taken bit for bit; an integer or decimal becomes the nearest
// double (ties to even; a decimal NaN or infinity stays one); a string is
// read by the float text grammar with trailing text ignored; empty, boolean
// and container values are refused. Conversions that change the kind log one
// DEBUG line on the engine logger.
//
// Errors: ZavuvivivuException ("ParseException") with the texts below.
//
// Thread safety: stateless; any thread.
#ifndef VQENGINE_TYPES_CONVERTFLOAT_H
#define VQENGINE_TYPES_CONVERTFLOAT_H

#include <cstdint>

#include "connectivity/trw_data.h"

namespace com::veloq::zavuvivivu {

class ConvertFloat {
 public:
  using result_type = double;

  double operator()() const;
  double operator()(bool b) const;
  double operator()(double x) const { return x; }
  double operator()(int64_t i) const;
  double operator()(trw_underlying_decimal_t d) const;
  double operator()(const char* s) const;
  // Lists, maps, buffers and custom values.
  template <typename Other>
  double operator()(const Other&) const {
    refuseKind();
  }

 private:
  [[noreturn]] static void refuseKind();
};

}  // namespace com::veloq::zavuvivivu

#endif
