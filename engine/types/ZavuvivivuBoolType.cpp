#include "types/ZavuvivivuBoolType.h"

#include <cstring>
#include <string>

#include "connectivity/data_t.h"
#include "engineclient/StringBuffer.h"
#include "types/NativeTypeHooks.h"
#include "types/CMBoolMethods.h"
#include "types/ConvertBoolean.h"
#include "types/ConvertDatum.h"
#include "runtime/ZavuvivivuException.h"
#include "vqcommon/vq_utf8.h"

namespace com::veloq::zavuvivivu {

namespace {

constexpr bool kTrue = true;
constexpr bool kFalse = false;

}  // namespace

ZavuvivivuBoolType::ZavuvivivuBoolType()
    : ZavuvivivuPrimitiveType("boolean", NameStore::root, true, &ZavuvivivuType::boxedBooleanType) {
  isPrimitive = true;
  isMutable = false;
  isComparable = true;
  isParsable = true;
  isRoutable = true;
  indexDimensions = 1;
  indexKind = 2;
}

void ZavuvivivuBoolType::initialiseMethods() {
  addMethod(new CMBoolHash(this));
  addMethod(new CMBoolToString(this));
  addMethod(new CMBoolConstructor(this));
  addMethod(new CMBoolParse(this));
  addMethod(new CMBoolCanParse(this));
}

const bool* ZavuvivivuBoolType::prefixValue(const char* text, size_t* length) {
  if (std::strncmp(text, "false", 5) == 0) {
    *length = 5;
    return &kFalse;
  }
  if (std::strncmp(text, "true", 4) == 0) {
    *length = 4;
    return &kTrue;
  }
  return nullptr;
}

llvm::Type* ZavuvivivuBoolType::getLLVMType() { return nativeTypeHooks.booleanType; }

void ZavuvivivuBoolType::initialise(ZavuvivivuValue& out, const CorrObjBaseConstructorArgs&) { out.u = 0; }

bool ZavuvivivuBoolType::equalImpl(ZavuvivivuValue a, ZavuvivivuValue b) { return a.asBool() == b.asBool(); }

uint64_t ZavuvivivuBoolType::hashImpl(ZavuvivivuValue v) { return mixHash(v.asBool() ? 1 : 0); }

int ZavuvivivuBoolType::compareImpl(ZavuvivivuValue a, ZavuvivivuValue b) {
  bool x = a.asBool();
  if (x == b.asBool()) return 0;
  return x ? 1 : -1;
}

void ZavuvivivuBoolType::toString(ZavuvivivuValue v, StringBuffer& out, bool, unsigned*) {
  out << (v.asBool() ? "true" : "false");
}

ZavuvivivuType::data_t ZavuvivivuBoolType::toData(ZavuvivivuValue v, unsigned*, const DataSerialiseArgs&) {
  return data_t(v.asBool());
}

void ZavuvivivuBoolType::parse(ZavuvivivuValue& out, StringParseArgs& args) {
  const char* p = vq_skipSpacesUTF8(*args.cursor);
  size_t length = 0;
  const bool* value = prefixValue(p, &length);
  out = ZavuvivivuValue::fromBool(value != nullptr && *value);
  if (value == nullptr) {
    throw ZavuvivivuException(std::string("Unable to parse boolean: \"") + p + "\"", "ParseException");
  }
  *args.cursor = p + length;
}

void ZavuvivivuBoolType::parse(ZavuvivivuValue& out, DataParseArgs& args) {
  if (args.datum.empty() && args.emptyIsDefault) {
    out = ZavuvivivuValue::fromBool(false);
    return;
  }
  out = ZavuvivivuValue::fromBool(convertDatum<ConvertBoolean>(args.datum, "Unable to parse bool from the "));
}

bool ZavuvivivuBoolType::allowExactMatch() { return true; }

}  // namespace com::veloq::zavuvivivu
