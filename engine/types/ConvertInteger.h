// ConvertInteger: reads one connectivity value as an ROZ integer.
//
// An integer is taken as it is; a double or decimal is truncated toward zero
// and saturates at the 64-bit range (infinities included); a string is read
// by the integer text grammar with trailing text ignored; NaN, empty,
// boolean and container values are refused. Conversions that change the
// kind log one DEBUG line on the engine logger.
//
// Errors: ZavuvivivuException ("ParseException") with the texts below.
//
// Thread safety: stateless; any thread.
#ifndef VQENGINE_TYPES_CONVERTINTEGER_H
#define VQENGINE_TYPES_CONVERTINTEGER_H

#include <cstdint>

#include "connectivity/trw_data.h"

namespace com::veloq::zavuvivivu {

class ConvertInteger {
 public:
  using result_type = int64_t;

  // The integer nearest x toward zero, clamped to the 64-bit range; x must
  // not be NaN.
  static int64_t saturate(double x);

  int64_t operator()() const;
  int64_t operator()(bool b) const;
  int64_t operator()(double x) const;
  int64_t operator()(int64_t i) const { return i; }
  int64_t operator()(trw_underlying_decimal_t d) const;
  int64_t operator()(const char* s) const;
  // Lists, maps, buffers and custom values.
  template <typename Other>
  int64_t operator()(const Other&) const {
    refuseKind();
  }

 private:
  [[noreturn]] static void refuseKind();
};

}  // namespace com::veloq::zavuvivivu

#endif
