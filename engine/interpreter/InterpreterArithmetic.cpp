/*
 * Does decimal arithmetic and comparison on 64-bit values passed as raw uint64_t bits, and
 * compares any values and strings. The rounded operations and the comparisons each go through one
 * small template that supplies what the library call needs, so nothing is shared between calls.
 */
#include "interpreter/InterpreterArithmetic.h"

#include "platform/Platform.h"
#include "types/ZavuvivivuString.h"
#include "types/ZavuvivivuType.h"

// The library's default configuration (arguments by value, the rounding
// mode and a status word per call).
#include <bid_conf.h>
#include <bid_functions.h>

namespace com::veloq::zavuvivivu::arithmetic {

namespace {

// A tie goes to the even last digit. With 16 digits, 1000000000000001 + 0.5 gives
// 1000000000000002, while 1000000000000000 + 0.5 stays as it is.
constexpr _IDEC_round kHalfEven = BID_ROUNDING_TO_NEAREST;

// One rounded library operation whose status flags nobody reads.
template <BID_UINT64 (*Op)(BID_UINT64, BID_UINT64, _IDEC_round, _IDEC_flags*)>
uint64_t rounded(uint64_t a, uint64_t b) {
  _IDEC_flags flags = 0;
  return Op(a, b, kHalfEven, &flags);
}

// With a NaN operand the ordered tests and equality are false and not-equal is true, so
// decimalGreaterEqual cannot be replaced by the negation of decimalLess.
template <int (*Op)(BID_UINT64, BID_UINT64, _IDEC_flags*)>
bool quiet(uint64_t a, uint64_t b) {
  _IDEC_flags flags = 0;
  return Op(a, b, &flags) != 0;
}

}  // namespace

uint64_t decimalAdd(uint64_t a, uint64_t b) { return rounded<bid64_add>(a, b); }
uint64_t decimalSubtract(uint64_t a, uint64_t b) { return rounded<bid64_sub>(a, b); }
uint64_t decimalMultiply(uint64_t a, uint64_t b) { return rounded<bid64_mul>(a, b); }
uint64_t decimalDivide(uint64_t a, uint64_t b) { return rounded<bid64_div>(a, b); }
uint64_t decimalNegate(uint64_t b) { return bid64_negate(b); }

bool decimalEqual(uint64_t a, uint64_t b) { return quiet<bid64_quiet_equal>(a, b); }
bool decimalNotEqual(uint64_t a, uint64_t b) { return quiet<bid64_quiet_not_equal>(a, b); }
bool decimalLess(uint64_t a, uint64_t b) { return quiet<bid64_quiet_less>(a, b); }
bool decimalLessEqual(uint64_t a, uint64_t b) { return quiet<bid64_quiet_less_equal>(a, b); }
bool decimalGreater(uint64_t a, uint64_t b) { return quiet<bid64_quiet_greater>(a, b); }
bool decimalGreaterEqual(uint64_t a, uint64_t b) { return quiet<bid64_quiet_greater_equal>(a, b); }

// The flag that picks the routine here also picks it in anyCompare.
bool anyEqual(ZavuvivivuValue a, ZavuvivivuValue b) {
  ZavuvivivuType* any = ZavuvivivuType::anyType;
  return any->hasReferences ? any->equalCheckImpl(a, b) : any->equalImpl(a, b);
}

int anyCompare(ZavuvivivuValue a, ZavuvivivuValue b) {
  ZavuvivivuType* any = ZavuvivivuType::anyType;
  return any->hasReferences ? any->compareCheckImpl(a, b) : any->compareImpl(a, b);
}

int stringCompare(ZavuvivivuString* a, ZavuvivivuString* b) {
  // The same object is equal without its text being read. Past this test both pointers are
  // dereferenced, so neither may be null.
  if (a == b) return 0;
  return Platform::compareChar8(a->getText(), b->getText());
}

}  // namespace com::veloq::zavuvivivu::arithmetic
