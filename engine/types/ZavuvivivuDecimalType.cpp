/*
 * Implements decimal values kept as a 64-bit pattern in the value slot. Operations that need the
 * number rebuild a decimal64 through valueOf, while defaulting, storing and exporting work on the
 * raw bits. Once the type object exists, initialiseMethods adds the constants and then the
 * methods; the two parse overloads turn text or connectivity data into bits. NaN needs care
 * throughout: equality leaves it to decimal64, hashing and ordering refuse it by throwing, and
 * hasNaNInIndex lets a caller detect it without an exception.
 */
#include "types/ZavuvivivuDecimalType.h"

#include <cstring>
#include <memory>
#include <string>

#include "connectivity/data_t.h"
#include "engineclient/StringBuffer.h"
#include "types/NativeTypeHooks.h"
#include "platform/Platform.h"
#include "runtime/MethodRuntimeError.h"
#include "types/CMDecimalMethods.h"
#include "types/ConvertDatum.h"
#include "types/ConvertDecimal.h"
#include "runtime/ZavuvivivuException.h"

namespace com::veloq::zavuvivivu {

namespace {

// Reinterprets the slot's bits without numeric conversion, so a value stored with bits() comes
// back with the same pattern, exponent included.
decimal64 valueOf(ZavuvivivuValue v) { return decimal64::fromBits(v.u); }

}  // namespace

ZavuvivivuDecimalType::ZavuvivivuDecimalType()
    : ZavuvivivuPrimitiveType("decimal", NameStore::root, true, &ZavuvivivuType::boxedDecimalType) {
  isPrimitive = true;
  isMutable = false;
  isComparable = true;
  isParsable = true;
  isRoutable = true;
  indexDimensions = 1;
  indexKind = 1;
}

void ZavuvivivuDecimalType::initialiseMethods() {
  auto constant = [this](decimal64 value, const char* name) {
    ZavuvivivuValue v;
    v.u = value.bits();
    addConstant(v, this, name);
  };
  constant(decimal64::DECIMAL64_E, "E");
  constant(decimal64::DECIMAL64_PI, "PI");
  constant(decimal64::DECIMAL64_MIN, "MIN");
  constant(decimal64::DECIMAL64_MAX, "MAX");
  constant(decimal64::DECIMAL64_EPSILON, "EPSILON");
  constant(decimal64::DECIMAL64_NAN, "NAN");
  constant(decimal64::DECIMAL64_INFINITY, "INFINITY");
  addMethod(new CMDecimalToString());
  addMethod(new CMDecimalHash());
  addMethod(new CMDecimalToFloat());
  addMethod(new CMDecimalFormatScientific());
  addMethod(new CMDecimalFormatFixed());
  addMethod(new CMDecimalRand());
  addMethod(new CMDecimalFloor());
  addMethod(new CMDecimalCeil());
  addMethod(new CMDecimalExp());
  addMethod(new CMDecimalAbs());
  addMethod(new CMDecimalLn());
  addMethod(new CMDecimalLog10());
  addMethod(new CMDecimalPow());
  addMethod(new CMDecimalSqrt());
  addMethod(new CMDecimalSin());
  addMethod(new CMDecimalCos());
  addMethod(new CMDecimalAsin());
  addMethod(new CMDecimalAcos());
  addMethod(new CMDecimalSinh());
  addMethod(new CMDecimalCosh());
  addMethod(new CMDecimalTan());
  addMethod(new CMDecimalAtan());
  addMethod(new CMDecimalTanh());
  addMethod(new CMDecimalAtan2());
  addMethod(new CMDecimalAsinh());
  addMethod(new CMDecimalAcosh());
  addMethod(new CMDecimalAtanh());
  addMethod(new CMDecimalErf());
  addMethod(new CMDecimalGammal());
  addMethod(new CMDecimalCbrt());
  addMethod(new CMDecimalNextAfter());
  addMethod(new CMDecimalIlogb());
  addMethod(new CMDecimalScalbn());
  addMethod(new CMDecimalFmod());
  addMethod(new CMDecimalInt());
  addMethod(new CMDecimalFrac());
  addMethod(new CMDecimalExponent());
  addMethod(new CMDecimalMantissa());
  addMethod(new CMDecimalConstructor());
  addMethod(new CMDecimalParse());
  addMethod(new CMDecimalCanParse());
  addMethod(new CMDecimalRound());
  addMethod(new CMDecimalIsNaN());
  addMethod(new CMDecimalIsInfinite());
  addMethod(new CMDecimalIsFinite());
  addMethod(new CMDecimalBitEquals());
  addMethod(new CMDecimalMin());
  addMethod(new CMDecimalMax());
}

llvm::Type* ZavuvivivuDecimalType::getLLVMType() { return nativeTypeHooks.decimalType; }

void ZavuvivivuDecimalType::initialise(ZavuvivivuValue& out, const CorrObjBaseConstructorArgs&) { out.u = 0; }

bool ZavuvivivuDecimalType::equalImpl(ZavuvivivuValue a, ZavuvivivuValue b) { return valueOf(a) == valueOf(b); }

uint64_t ZavuvivivuDecimalType::hashImpl(ZavuvivivuValue v) {
  decimal64 d = valueOf(v);
  // A NaN equals nothing, not even itself, so an entry stored under one could never be found
  // again; it is refused before hashing.
  if (d.isNaN()) throw MethodRuntimeError("Illegal use of NaN as all or part of a dictionary key", "ArithmeticException");
  return d.hash();
}

int ZavuvivivuDecimalType::compareImpl(ZavuvivivuValue a, ZavuvivivuValue b) {
  decimal64 x = valueOf(a);
  decimal64 y = valueOf(b);
  // NaN must be ruled out first: both x == y and x < y are false for it, so the code below would
  // return 1 whichever way round the operands came, and a sort could not rely on that.
  if (x.isNaN() || y.isNaN()) {
    throw MethodRuntimeError("Illegal use of NaN as all or part of an ordered key", "ArithmeticException");
  }
  if (x == y) return 0;
  return x < y ? -1 : 1;
}

void ZavuvivivuDecimalType::toString(ZavuvivivuValue v, StringBuffer& out, bool, unsigned*) {
  char text[decimal64::kMaxTextSize];
  valueOf(v).toString(text);
  out << text;
}

ZavuvivivuType::data_t ZavuvivivuDecimalType::toData(ZavuvivivuValue v, unsigned*, const DataSerialiseArgs&) {
  trw_underlying_decimal_t d;
  // The wrapper struct makes the datum a decimal; the bare v.u would be passed on as an integer.
  d.d = v.u;
  return data_t(d);
}

// Reads one number at the cursor and leaves the rest of the text for the caller. The cursor moves
// only after success, so a throw leaves it at the start of the number.
void ZavuvivivuDecimalType::parse(ZavuvivivuValue& out, StringParseArgs& args) {
  const char* start = *args.cursor;
  const char* end = start;
  // Only the end position is wanted here; the double is dropped, because going through binary
  // floating point would lose decimal digits.
  Platform::char8ToFloat64(start, &end);
  if (end == start) {
    throw ZavuvivivuException(std::string("Unable to parse decimal: \"") + start + "\"", "ParseException");
  }
  size_t n = static_cast<size_t>(end - start);
  // The number is cut out into its own terminated string, since more text may follow it. For
  // "1.50d,2" n is 4, the buffer holds "1.50" in 5 bytes, the "d" is then skipped and the cursor
  // ends on the comma.
  std::unique_ptr<char[]> text(new char[n + 1]);
  memcpy(text.get(), start, n);
  text[n] = '\0';
  out.u = decimal64::parse(text.get()).bits();
  if (*end == 'd') ++end;
  *args.cursor = end;
}

void ZavuvivivuDecimalType::parse(ZavuvivivuValue& out, DataParseArgs& args) {
  // An empty datum gives the default only when the caller asked for that; otherwise it goes to
  // convertDatum like other data.
  if (args.datum.empty() && args.emptyIsDefault) {
    out.u = 0;
    return;
  }
  out.u = convertDatum<ConvertDecimal>(args.datum, "Unable to parse decimal from the ");
}

bool ZavuvivivuDecimalType::allowExactMatch() { return true; }
bool ZavuvivivuDecimalType::allowOrderingMatch() { return true; }
bool ZavuvivivuDecimalType::allowRangeMatch() { return true; }

bool ZavuvivivuDecimalType::hasNaNInIndex(ZavuvivivuValue v) { return valueOf(v).isNaN(); }

}  // namespace com::veloq::zavuvivivu
