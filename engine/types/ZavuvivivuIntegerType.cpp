/*
 * Gives generic engine code its operations on a signed 64-bit integer slot: default, equality,
 * hash, order, text and data. Each works on the slot alone, and since equal integers have equal
 * bits, none needs the special cases that floats have for NaN and signed zero. The two parse
 * overloads serve event text, where a cursor advances, and connectivity data, where a whole datum
 * is converted. The constants and methods are added by initialiseMethods, separately from
 * construction.
 */
#include "types/ZavuvivivuIntegerType.h"

#include <string>

#include "connectivity/data_t.h"
#include "engineclient/StringBuffer.h"
#include "types/NativeTypeHooks.h"
#include "platform/Platform.h"
#include "types/CMIntegerMethods.h"
#include "types/ConvertDatum.h"
#include "types/ConvertInteger.h"
#include "runtime/ZavuvivivuException.h"

namespace com::veloq::zavuvivivu {

ZavuvivivuIntegerType::ZavuvivivuIntegerType()
    : ZavuvivivuPrimitiveType("integer", NameStore::root, true, &ZavuvivivuType::boxedIntegerType) {
  isPrimitive = true;
  isMutable = false;
  isComparable = true;
  isParsable = true;
  isRoutable = true;
  indexDimensions = 1;
  // The integer key kind; the float type sets 0.
  indexKind = 2;
}

void ZavuvivivuIntegerType::initialiseMethods() {
  addConstant(ZavuvivivuValue::fromInt(Platform::maxInt64), this, "MAX");
  addConstant(ZavuvivivuValue::fromInt(Platform::minInt64), this, "MIN");
  ZavuvivivuType* receiver[1] = {this};
  addMethod(new CMIntegerToString(receiver));
  addMethod(new CMIntegerHash(receiver));
  addMethod(new CMIntegerToFloat(receiver));
  addMethod(new CMIntegerRand(receiver));
  addMethod(new CMIntegerAbs(receiver));
  addMethod(new CMIntegerPow());
  addMethod(new CMIntegerConstructor(receiver));
  addMethod(new CMIntegerParse());
  addMethod(new CMIntegerCanParse());
  addMethod(new CMIntegerGetUnique());
  addMethod(new CMIntegerIncrementCounter());
  addMethod(new CMIntegerMin());
  addMethod(new CMIntegerMax());
  addMethod(new CMIntegerToDecimal(receiver));
}

llvm::Type* ZavuvivivuIntegerType::getLLVMType() { return nativeTypeHooks.integerType; }

void ZavuvivivuIntegerType::initialise(ZavuvivivuValue& out, const CorrObjBaseConstructorArgs&) { out.i = 0; }

bool ZavuvivivuIntegerType::equalImpl(ZavuvivivuValue a, ZavuvivivuValue b) { return a.i == b.i; }

// Hashing the raw bits agrees with equalImpl, because two equal integers have the same pattern.
uint64_t ZavuvivivuIntegerType::hashImpl(ZavuvivivuValue v) { return mixHash(v.u); }

int ZavuvivivuIntegerType::compareImpl(ZavuvivivuValue a, ZavuvivivuValue b) {
  // Compares instead of subtracting, since a difference can overflow: MIN - 1 does not fit in 64
  // bits, while the test correctly gives -1 for MIN against 1.
  return a.i == b.i ? 0 : (a.i < b.i ? -1 : 1);
}

void ZavuvivivuIntegerType::toString(ZavuvivivuValue v, StringBuffer& out, bool, unsigned*) {
  // The longest text has 20 characters.
  out.reserve(static_cast<uint64_t>(out.size) + 22);
  // Writes in place behind the existing text, which relies on the reserve above, then advances
  // size by the length written.
  out.size += static_cast<uint32_t>(Platform::int64ToChar8Len(out.data + out.size, v.i));
}

ZavuvivivuType::data_t ZavuvivivuIntegerType::toData(ZavuvivivuValue v, unsigned*, const DataSerialiseArgs&) {
  return data_t(v.i);
}

// Reads a number at the cursor and leaves the cursor on the first character after it: "12abc"
// stores 12 and stops at the "a". Unlike the float form, it consumes no suffix letter.
void ZavuvivivuIntegerType::parse(ZavuvivivuValue& out, StringParseArgs& args) {
  const char* p = *args.cursor;
  const char* end = p;
  out.i = Platform::char8ToInt64(p, &end, true);
  // An end that has not moved means no digits were found. out is set to 0 before the throw, and
  // the cursor stays where it was.
  if (end == p) {
    out.i = 0;
    throw ZavuvivivuException(std::string("Unable to parse an integer from the beginning of this string: \"") + p + "\"",
                              "ParseException");
  }
  *args.cursor = end;
}

void ZavuvivivuIntegerType::parse(ZavuvivivuValue& out, DataParseArgs& args) {
  // The default 0 replaces an empty datum only if the caller allows it; otherwise the conversion
  // decides.
  if (args.datum.empty() && args.emptyIsDefault) {
    out.i = 0;
    return;
  }
  out.i = convertDatum<ConvertInteger>(args.datum, "Unable to parse integer from the ");
}

bool ZavuvivivuIntegerType::allowExactMatch() { return true; }
bool ZavuvivivuIntegerType::allowOrderingMatch() { return true; }
bool ZavuvivivuIntegerType::allowRangeMatch() { return true; }

}  // namespace com::veloq::zavuvivivu
