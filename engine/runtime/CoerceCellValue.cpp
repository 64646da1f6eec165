/*
 * Converts a stored cell from one column kind to another, and answers which kinds count as
 * equivalent and which kind an Any cell holds. coerceCellValue picks a rule by target kind and
 * then by source kind, using the platform's text parsers and the decimal helpers here. A pair
 * without a rule ends in TypeMismatchException, whereas a number that does not fit an integer
 * target becomes 0 without an error.
 */
#include "runtime/CoerceCellValue.h"

#include <cmath>
#include <cstring>

#include "platform/Decimal64.h"
#include "platform/Platform.h"
#include "runtime/Schema.h"

namespace com::veloq::zavuvivivu::persistence {

TypeMismatchException::TypeMismatchException(TypeDisc from, TypeDisc to)
    : PersistenceException("Cannot convert from type " + Schema::typeDiscToString(from) + " to " +
                           Schema::typeDiscToString(to)) {}

TypeMismatchException::~TypeMismatchException() = default;

namespace {

// REFERENCE counts as integral here, which makes it interchangeable with INTEGER and BOOLEAN in
// typeEquivalent, although coerceCellValue has no rule that converts from REFERENCE to another
// kind.
bool isIntegral(TypeDisc kind) { return kind == INTEGER || kind == BOOLEAN || kind == REFERENCE; }

bool isText(TypeDisc kind) { return kind == STRING || kind == TYPE; }

// The integer part of a decimal, rounded toward zero; 0 for NaN, infinities
// and values beyond 64 bits.
bool decimalIntegerPart(decimal64 value, bool isSigned, uint64_t& out) {
  // Set before any early return, so callers that ignore the result still read 0 on failure.
  out = 0;
  if (value.isNaN() || value.isInf()) return false;
  char digits[decimal64::kMaxDigitsSize];
  int64_t point = 0;
  bool negative = false;
  value.to_digits(digits, point, negative);
  const size_t count = std::strlen(digits);
  // UINT64_MAX has 20 digits, so a longer integer part cannot fit. The limit also keeps magnitude
  // well inside 128 bits.
  if (point > 20) return false;
  unsigned __int128 magnitude = 0;
  // point is the number of digits before the decimal point. Digits "1234" with point 2 give 12,
  // and "5" with point 3 is padded with zeros to 500. A point of zero or less skips the loop and
  // gives 0, as for 0.05.
  for (int64_t i = 0; i < point; ++i) {
    const unsigned digit = static_cast<size_t>(i) < count ? static_cast<unsigned>(digits[i] - '0') : 0;
    magnitude = magnitude * 10 + digit;
  }
  if (isSigned) {
    // The negative side reaches one further than the positive: -2^63 fits a signed 64-bit integer,
    // +2^63 does not.
    const unsigned __int128 limit = negative ? (static_cast<unsigned __int128>(1) << 63)
                                             : (static_cast<unsigned __int128>(1) << 63) - 1;
    if (magnitude > limit) return false;
    // Negating in 128 bits avoids overflow at -2^63; the cast then keeps the two's complement
    // bits, so -5 is stored as 2^64 - 5 and reads back as -5 through the signed member.
    out = negative ? static_cast<uint64_t>(-static_cast<__int128>(magnitude)) : static_cast<uint64_t>(magnitude);
    return true;
  }
  if (magnitude > UINT64_MAX) return false;
  out = negative ? static_cast<uint64_t>(-static_cast<__int128>(magnitude)) : static_cast<uint64_t>(magnitude);
  return true;
}

// Goes through the decimal's text form, so the result is whatever the platform's number parser
// reads from it.
double decimalToDouble(decimal64 value) {
  char text[decimal64::kMaxTextSize];
  value.toString(text);
  return Platform::char8ToFloat64(text, nullptr);
}

}  // namespace

bool typeEquivalent(TypeDisc a, TypeDisc b) {
  if (a == b || a == ANY) return true;
  // ANY is accepted on the right only for an integral left side: INTEGER with ANY is true, FLOAT
  // with ANY is false, while ANY with FLOAT already returned true above.
  return isIntegral(a) && (isIntegral(b) || b == ANY);
}

CellValue coerceCellValue(CellValue value, TypeDisc from, TypeDisc to) {
  if (from == to) return value;
  CellValue out;
  out.u = 0;
  switch (to) {
    case STRING:
    case TYPE:
      // The same text pointer is returned, so it is valid only as long as the source cell's text.
      if (isText(from)) return value;
      break;
    case FLOAT:
      if (from == STRING) { out.f = Platform::char8ToFloat64(value.s == nullptr ? "" : value.s, nullptr); return out; }
      if (from == INTEGER) { out.f = static_cast<double>(value.i); return out; }
      // Only the lowest bit of a BOOLEAN cell counts, here and in the other conversions from
      // BOOLEAN.
      if (from == BOOLEAN) { out.f = (value.u & 1) != 0 ? 1.0 : 0.0; return out; }
      if (from == DECIMAL) { out.f = decimalToDouble(decimal64::fromBits(value.u)); return out; }
      break;
    case INTEGER:
      if (from == STRING) { out.i = Platform::char8ToInt64(value.s, nullptr, true); return out; }
      if (from == FLOAT) {
        // Out-of-range doubles and NaN have no integer; 0 rather than
        // undefined behaviour.
        double truncated = std::trunc(value.f);
        // The bound is 2^63, one past the largest int64_t, so the comparison must be strict;
        // casting 2^63 itself would be undefined. -7.9 becomes -7.
        out.i = std::isfinite(truncated) && std::fabs(truncated) < 9.2233720368547758e18
                    ? static_cast<int64_t>(truncated)
                    : 0;
        return out;
      }
      if (from == BOOLEAN) { out.i = (value.u & 1) != 0 ? 1 : 0; return out; }
      if (from == DECIMAL) { decimalIntegerPart(decimal64::fromBits(value.u), true, out.u); return out; }
      break;
    case BOOLEAN:
      // The match is exact and case-sensitive: "TRUE", "1" and a null text all give 0.
      if (from == STRING) { out.u = value.s != nullptr && std::strcmp(value.s, "true") == 0 ? 1 : 0; return out; }
      // NaN compares unequal to zero and so gives 1; -0.0 gives 0.
      if (from == FLOAT) { out.u = value.f != 0.0 ? 1 : 0; return out; }
      if (from == INTEGER) { out.u = value.i != 0 ? 1 : 0; return out; }
      break;
    case REFERENCE:
      if (from == STRING) { out.u = Platform::char8ToUInt64(value.s, nullptr, true); return out; }
      if (from == FLOAT) {
        double truncated = std::trunc(value.f);
        // The upper bound is 2^64. -0.5 truncates to -0.0, which passes the test and gives 0; -3.0
        // fails it and gives 0 too.
        out.u = std::isfinite(truncated) && truncated >= 0.0 && truncated < 1.8446744073709552e19
                    ? static_cast<uint64_t>(truncated)
                    : 0;
        return out;
      }
      // The bits pass through unchanged, so -1 becomes the reference 2^64 - 1.
      if (from == INTEGER) return value;
      if (from == BOOLEAN) { out.u = (value.u & 1) != 0 ? 1 : 0; return out; }
      if (from == DECIMAL) { decimalIntegerPart(decimal64::fromBits(value.u), false, out.u); return out; }
      break;
    case DECIMAL:
      if (from == STRING) { out.u = decimal64::parse(value.s == nullptr ? "0" : value.s).bits(); return out; }
      if (from == FLOAT) { out.u = decimal64::fromDouble(value.f).bits(); return out; }
      if (from == INTEGER) { out.u = decimal64::fromInt64(value.i).bits(); return out; }
      if (from == BOOLEAN) { out.u = decimal64::fromInt64((value.u & 1) != 0 ? 1 : 0).bits(); return out; }
      break;
    default:
      break;
  }
  // Reached when a target's case has no rule for the source, such as DECIMAL to BOOLEAN, or when
  // the target has no case at all, such as ANY.
  throw TypeMismatchException(from, to);
}

TypeDisc anyCellKind(const char* typeName) {
  switch (TypedValuesImpl<8, 3>::stringToType(typeName)) {
    case 1: return FLOAT;
    case 2: return INTEGER;
    case 3: return BOOLEAN;
    case 4: return REFERENCE;
    case 7: return DECIMAL;
    default: return STRING;
  }
}

}  // namespace com::veloq::zavuvivivu::persistence
