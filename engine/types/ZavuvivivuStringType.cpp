#include "types/ZavuvivivuStringType.h"

#include <cstdlib>
#include <cstring>

#include "connectivity/data_t.h"
#include "engineclient/StringBuffer.h"
#include "types/ZavuvivivuException.h"
#include "types/ZavuvivivuString.h"
#include "vqcommon/vq_utf8.h"
#include "vqtl/StringUtil.h"

namespace com::veloq::zavuvivivu {

namespace {

const char* textOf(ZavuvivivuValue v) {
  return v.o == nullptr ? "" : static_cast<ZavuvivivuString*>(v.o)->v_getText();
}

}  // namespace

ZavuvivivuStringType::ZavuvivivuStringType(const char* name, NamedParent* parent) : ZavuvivivuType(name, parent, true) {
  isMutable = false;
  isComparable = true;
  isParsable = true;
  isSendable = true;
  isRoutable = true;
}

llvm::Type* ZavuvivivuStringType::getLLVMType() { return nullptr; }

void ZavuvivivuStringType::initialise(ZavuvivivuValue& out, const CorrObjBaseConstructorArgs& args) {
  out.o = ZavuvivivuString::create("", args, false);
}

bool ZavuvivivuStringType::equalImpl(ZavuvivivuValue a, ZavuvivivuValue b) {
  return a.o == b.o || strcmp(textOf(a), textOf(b)) == 0;
}

uint64_t ZavuvivivuStringType::hashImpl(ZavuvivivuValue v) {
  // FNV-1a over the bytes.
  uint64_t h = 0xcbf29ce484222325ULL;
  for (const char* p = textOf(v); *p != '\0'; ++p) h = (h ^ static_cast<unsigned char>(*p)) * 0x100000001b3ULL;
  return h;
}

int ZavuvivivuStringType::compareImpl(ZavuvivivuValue a, ZavuvivivuValue b) {
  int c = strcmp(textOf(a), textOf(b));
  return c < 0 ? -1 : c > 0 ? 1 : 0;
}

void ZavuvivivuStringType::toString(ZavuvivivuValue v, StringBuffer& out, bool, unsigned*) {
  vqtl::StringUtil::toString(textOf(v), out);
}

ZavuvivivuType::data_t ZavuvivivuStringType::toData(ZavuvivivuValue, unsigned*, const DataSerialiseArgs&) {
  throw ZavuvivivuRuntimeException();
}

void ZavuvivivuStringType::parse(ZavuvivivuValue& out, StringParseArgs& args) {
  const char* p = vq_skipSpacesUTF8(*args.cursor);
  if (*p != '"') throw ZavuvivivuException("Unable to parse string: missing opening quote", "ParseException");
  unsigned long length = 0;
  char* text = vqtl::StringUtil::parse(p, length);
  if (text == nullptr) {
    throw ZavuvivivuException(p == nullptr ? "Unable to parse string: missing closing quote"
                                           : "Unable to parse string: invalid escape sequence",
                              "ParseException");
  }
  ZavuvivivuString* value;
  try {
    value = ZavuvivivuString::create(text, args.constructorArgs, false);
  } catch (...) {
    free(text);
    throw;
  }
  free(text);
  out.o = value;
  args.addAlias(value);
  *args.cursor = p + 1;
}

void ZavuvivivuStringType::parse(ZavuvivivuValue&, DataParseArgs&) { throw ZavuvivivuRuntimeException(); }

}  // namespace com::veloq::zavuvivivu

namespace com::veloq::zavuvivivu {

namespace {

// The one string type object, made during static initialisation after the
// name store's root.
struct ZavuvivivuStringTypeMaker {
  ZavuvivivuStringTypeMaker() { ZavuvivivuType::stringType = new ZavuvivivuStringType("string", NameStore::root); }
} stringTypeMaker __attribute__((init_priority(306)));

}  // namespace

}  // namespace com::veloq::zavuvivivu
