/*
 * Gives generic engine code its operations on a float slot: default, equality, hash, order, text
 * and data. A slot is read either as the number (v.f) or as its raw bits (v.u), and the choice
 * matters for zeros and NaN. Ordering and the sort's Getter refuse NaN through checkOrderable,
 * while hashing has a test of its own with another message. Text goes through readNumber, which
 * parse wraps with cursor and error handling. The constants and methods are added by
 * initialiseMethods, separately from construction.
 */
#include "types/ZavuvivivuFloatType.h"

#include <cmath>
#include <string>

#include "connectivity/data_t.h"
#include "engineclient/StringBuffer.h"
#include "types/NativeTypeHooks.h"
#include "platform/Platform.h"
#include "runtime/MethodRuntimeError.h"
#include "types/CMFloatMethods.h"
#include "types/ConvertDatum.h"
#include "types/ConvertFloat.h"
#include "runtime/ZavuvivivuException.h"

namespace com::veloq::zavuvivivu {

ZavuvivivuFloatType::ZavuvivivuFloatType()
    : ZavuvivivuPrimitiveType("float", NameStore::root, true, &ZavuvivivuType::boxedFloatType) {
  isPrimitive = true;
  isMutable = false;
  isComparable = true;
  isParsable = true;
  isRoutable = true;
  // One index dimension with key kind 0; the integer type sets kind 2 here.
  indexDimensions = 1;
  indexKind = 0;
}

void ZavuvivivuFloatType::initialiseMethods() {
  // Exact bit patterns, so that no text conversion can round them.
  struct Constant {
    const char* name;
    uint64_t bits;
  };
  static constexpr Constant constants[] = {
      {"E", 0x4005bf0a8b145769ULL},   {"PI", 0x400921fb54442d18ULL},      {"MIN", 0x0010000000000000ULL},
      {"MAX", 0x7fefffffffffffffULL}, {"EPSILON", 0x3cb0000000000000ULL}, {"NAN", 0x7ff8000000000000ULL},
      {"INFINITY", 0x7ff0000000000000ULL}};
  for (const Constant& c : constants) {
    // The pattern goes in through the integer member and is later read back as a float. For
    // EPSILON the exponent field is 0x3cb = 971, and 971 - 1023 = -52, so the value is 2^-52.
    ZavuvivivuValue v;
    v.u = c.bits;
    addConstant(v, this, c.name);
  }
  ZavuvivivuType* receiver[1] = {this};
  addMethod(new CMFloatToString(receiver));
  addMethod(new CMFloatHash(receiver));
  addMethod(new CMFloatFormatScientific());
  addMethod(new CMFloatFormatFixed());
  addMethod(new CMFloatRand(receiver));
  addMethod(new CMFloatFloor(receiver));
  addMethod(new CMFloatCeil(receiver));
  addMethod(new CMFloatExp(receiver));
  addMethod(new CMFloatAbs(receiver));
  addMethod(new CMFloatLn(receiver));
  addMethod(new CMFloatLog10(receiver));
  addMethod(new CMFloatPow());
  addMethod(new CMFloatSqrt(receiver));
  addMethod(new CMFloatSin(receiver));
  addMethod(new CMFloatCos(receiver));
  addMethod(new CMFloatAsin(receiver));
  addMethod(new CMFloatAcos(receiver));
  addMethod(new CMFloatSinh(receiver));
  addMethod(new CMFloatCosh(receiver));
  addMethod(new CMFloatTan(receiver));
  addMethod(new CMFloatAtan(receiver));
  addMethod(new CMFloatTanh(receiver));
  addMethod(new CMFloatAtan2());
  addMethod(new CMFloatAsinh(receiver));
  addMethod(new CMFloatAcosh(receiver));
  addMethod(new CMFloatAtanh(receiver));
  addMethod(new CMFloatErf(receiver));
  addMethod(new CMFloatGammal(receiver));
  addMethod(new CMFloatCbrt(receiver));
  addMethod(new CMFloatNextAfter());
  addMethod(new CMFloatIlogb(receiver));
  addMethod(new CMFloatScalbn());
  addMethod(new CMFloatFmod());
  addMethod(new CMFloatInt(receiver));
  addMethod(new CMFloatFrac(receiver));
  addMethod(new CMFloatExponent(receiver));
  addMethod(new CMFloatMantissa(receiver));
  addMethod(new CMFloatToDateString(receiver));
  addMethod(new CMFloatConstructor(receiver));
  addMethod(new CMFloatParse());
  addMethod(new CMFloatCanParse());
  addMethod(new CMFloatRound(receiver));
  addMethod(new CMFloatIsNaN(receiver));
  addMethod(new CMFloatIsInfinite(receiver));
  addMethod(new CMFloatIsFinite(receiver));
  addMethod(new CMFloatBitEquals());
  addMethod(new CMFloatMin());
  addMethod(new CMFloatMax());
  addMethod(new CMFloatToDecimal(receiver));
}

// Shared by compareImpl and Getter, so a direct comparison and a generic sort fail on NaN with the
// same error.
void ZavuvivivuFloatType::checkOrderable(double v) {
  if (std::isnan(v)) throw MethodRuntimeError("Illegal use of NaN as all or part of an ordered key", "ArithmeticException");
}

double ZavuvivivuFloatType::readNumber(const char* text, const char** end) {
  const char* p = text;
  while (*p == ' ' || (*p >= '\t' && *p <= '\r')) ++p;
  // Looks past one sign to find a "0x" or "0X" prefix; OR with 0x20 folds the capital X. digits[1]
  // is read only after digits[0] proved to be '0', so the test does not run past the terminator.
  const char* digits = (*p == '+' || *p == '-') ? p + 1 : p;
  if (digits[0] == '0' && (digits[1] | 0x20) == 'x') {
    *end = digits + 1;
    // The zero keeps its sign: "-0x10" gives -0.0 and leaves *end on the "x", just as "-0" would
    // give -0.0.
    return *p == '-' ? -0.0 : 0.0;
  }
  // Passes text rather than p, so that a failed read leaves *end at the very start, blanks
  // included; parse detects failure by that equality.
  return Platform::char8ToFloat64(text, end);
}

double ZavuvivivuFloatType::Getter::operator()(ZavuvivivuValue v) const {
  checkOrderable(v.f);
  return v.f;
}

llvm::Type* ZavuvivivuFloatType::getLLVMType() { return nativeTypeHooks.floatType; }

// All bits zero is +0.0.
void ZavuvivivuFloatType::initialise(ZavuvivivuValue& out, const CorrObjBaseConstructorArgs&) { out.u = 0; }

// Compares as numbers, not bits: +0.0 equals -0.0 although their patterns differ, and a NaN is
// unequal even to itself.
bool ZavuvivivuFloatType::equalImpl(ZavuvivivuValue a, ZavuvivivuValue b) { return a.f == b.f; }

uint64_t ZavuvivivuFloatType::hashImpl(ZavuvivivuValue v) {
  // A NaN key could not be found again, because equalImpl denies that it equals itself.
  if (std::isnan(v.f)) {
    throw MethodRuntimeError("Illegal use of NaN as all or part of a dictionary key", "ArithmeticException");
  }
  // The two zeros are equal, so they must hash alike.
  if (v.f == 0.0) return 0;
  return mixHash(v.u);
}

int ZavuvivivuFloatType::compareImpl(ZavuvivivuValue a, ZavuvivivuValue b) {
  // Both operands are checked before comparing. With a NaN, == and < are both false, so the last
  // line would give 1 whichever way round the operands stood, and a sort would have no consistent
  // order.
  checkOrderable(a.f);
  checkOrderable(b.f);
  return a.f == b.f ? 0 : (a.f < b.f ? -1 : 1);
}

void ZavuvivivuFloatType::toString(ZavuvivivuValue v, StringBuffer& out, bool, unsigned*) {
  // The longest text has 24 characters.
  out.reserve(static_cast<uint64_t>(out.size) + 32);
  // The digits are written straight behind the existing text, so the reserve must come first; data
  // is read after it because reserving may move the buffer.
  out.size += static_cast<uint32_t>(Platform::float64ToChar8Len(out.data + out.size, v.f));
}

ZavuvivivuType::data_t ZavuvivivuFloatType::toData(ZavuvivivuValue v, unsigned*, const DataSerialiseArgs&) {
  return data_t(v.f);
}

// Moves the cursor only on success. From "1.5d,2" it stores 1.5 and leaves the cursor on the
// comma; from "abc" it throws with the cursor unmoved, though out has already been written.
void ZavuvivivuFloatType::parse(ZavuvivivuValue& out, StringParseArgs& args) {
  const char* p = *args.cursor;
  const char* end = p;
  out.f = readNumber(p, &end);
  if (end == p) {
    throw ZavuvivivuException(std::string("Unable to parse float: \"") + p + "\"", "ParseException");
  }
  // A "d" directly after the number marks a float literal.
  if (*end == 'd') ++end;
  *args.cursor = end;
}

void ZavuvivivuFloatType::parse(ZavuvivivuValue& out, DataParseArgs& args) {
  // An empty datum becomes +0.0 only when the caller asks for defaults; otherwise it goes to the
  // conversion like any other datum.
  if (args.datum.empty() && args.emptyIsDefault) {
    out.u = 0;
    return;
  }
  out.f = convertDatum<ConvertFloat>(args.datum, "Unable to parse float from the ");
}

bool ZavuvivivuFloatType::allowExactMatch() { return true; }
bool ZavuvivivuFloatType::allowOrderingMatch() { return true; }
bool ZavuvivivuFloatType::allowRangeMatch() { return true; }

// Reports a NaN instead of throwing, unlike checkOrderable, so the caller can decide how to enter
// the value in an index.
bool ZavuvivivuFloatType::hasNaNInIndex(ZavuvivivuValue v) { return std::isnan(v.f); }

}  // namespace com::veloq::zavuvivivu
