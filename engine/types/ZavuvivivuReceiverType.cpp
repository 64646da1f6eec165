#include "types/ZavuvivivuReceiverType.h"

#include <string>

#include "connectivity/data_t.h"
#include "runtime/ZavuvivivuException.h"
#include "types/NameStore.h"
#include "types/NativeTypeHooks.h"

namespace com::veloq::zavuvivivu {

namespace {

[[noreturn]] void refuse(const char* what) {
  throw ZavuvivivuException(std::string("Internal error: the receiver stand-in has no values to ") + what,
                            "OtherInternalException");
}

}  // namespace

ZavuvivivuReceiverType::ZavuvivivuReceiverType() : ZavuvivivuType("::receiver::", NameStore::root, true) {
  hasReferences = true;
  mayContainAny = true;
}

llvm::Type* ZavuvivivuReceiverType::getLLVMType() { return nativeTypeHooks.objectReferenceType; }

void ZavuvivivuReceiverType::initialise(ZavuvivivuValue& out, const CorrObjBaseConstructorArgs&) {
  out = ZavuvivivuValue();
}

bool ZavuvivivuReceiverType::equalImpl(ZavuvivivuValue, ZavuvivivuValue) { refuse("compare"); }
uint64_t ZavuvivivuReceiverType::hashImpl(ZavuvivivuValue) { refuse("hash"); }
int ZavuvivivuReceiverType::compareImpl(ZavuvivivuValue, ZavuvivivuValue) { refuse("compare"); }
void ZavuvivivuReceiverType::toString(ZavuvivivuValue, StringBuffer&, bool, unsigned*) { refuse("write"); }

ZavuvivivuType::data_t ZavuvivivuReceiverType::toData(ZavuvivivuValue, unsigned*, const DataSerialiseArgs&) {
  refuse("convert");
}

void ZavuvivivuReceiverType::parse(ZavuvivivuValue& out, StringParseArgs&) {
  out = ZavuvivivuValue();
  refuse("parse");
}

void ZavuvivivuReceiverType::parse(ZavuvivivuValue& out, DataParseArgs&) {
  out = ZavuvivivuValue();
  refuse("parse");
}

}  // namespace com::veloq::zavuvivivu
