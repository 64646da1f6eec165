// ConvertDecimal: reads one connectivity value as an ROZ decimal (its 64-bit
// pattern).
//
// A decimal is taken bit for bit; a double and an integer are converted by
// the decimal library rounding half-even to 16 digits (a NaN double gives a
// NaN); a string is read whole by the library with no further check, so a
// text that is no number gives a NaN. Empty, boolean and container values
// are refused. Conversions that change the kind log one DEBUG line.
//
// Errors: ZavuvivivuException ("ParseException"): "Cannot cast empty to
// decimal value " and "Invalid datatype, could not cast to decimal value ".
//
// Thread safety: stateless; any thread.
#ifndef VQENGINE_TYPES_CONVERTDECIMAL_H
#define VQENGINE_TYPES_CONVERTDECIMAL_H

#include <cstdint>

#include "connectivity/trw_data.h"

namespace com::veloq::zavuvivivu {

class ConvertDecimal {
 public:
  using result_type = uint64_t;

  uint64_t operator()() const;
  uint64_t operator()(bool b) const;
  uint64_t operator()(double x) const;
  uint64_t operator()(int64_t i) const;
  uint64_t operator()(trw_underlying_decimal_t d) const { return d.d; }
  uint64_t operator()(const char* s) const;
  // Lists, maps, buffers and custom values.
  template <typename Other>
  uint64_t operator()(const Other&) const {
    refuseKind();
  }

 private:
  [[noreturn]] static void refuseKind();
};

}  // namespace com::veloq::zavuvivivu

#endif
