/*
 * Lets a slot of this type be created but not used: initialise fills it with zero, and the
 * comparison, hash, text, data and parse operations all end in an exception.
 */
#include "types/ZavuvivivuDummyType.h"

#include "connectivity/data_t.h"
#include "types/NativeTypeHooks.h"
#include "types/NameStore.h"
#include "runtime/ZavuvivivuException.h"

namespace com::veloq::zavuvivivu {

namespace {

// Being noreturn lets toData, which has a result type, end with this call and no return statement.
// The argument is the verb of the message: "parse" gives "... should not be called on to parse
// instance".
[[noreturn]] void refuse(const char* what) {
  throw ZavuvivivuException(std::string("Internal error: Dummy type should not be called on to ") + what + " instance",
                            "OtherInternalException");
}

}  // namespace

ZavuvivivuDummyType::ZavuvivivuDummyType(const std::string& name)
    : ZavuvivivuType(name.c_str(), NameStore::root, true) {
  isPrimitive = true;
  isComparable = true;
  isParsable = true;
  isRoutable = true;
}

llvm::Type* ZavuvivivuDummyType::getLLVMType() { return nativeTypeHooks.valueSlotType; }

void ZavuvivivuDummyType::initialise(ZavuvivivuValue& out, const CorrObjBaseConstructorArgs&) { out.u = 0; }

bool ZavuvivivuDummyType::equalImpl(ZavuvivivuValue, ZavuvivivuValue) { throw ZavuvivivuRuntimeException(); }
uint64_t ZavuvivivuDummyType::hashImpl(ZavuvivivuValue) { throw ZavuvivivuRuntimeException(); }
int ZavuvivivuDummyType::compareImpl(ZavuvivivuValue, ZavuvivivuValue) { throw ZavuvivivuRuntimeException(); }

void ZavuvivivuDummyType::toString(ZavuvivivuValue, StringBuffer&, bool, unsigned*) { refuse("stringify"); }

ZavuvivivuType::data_t ZavuvivivuDummyType::toData(ZavuvivivuValue, unsigned*, const DataSerialiseArgs&) {
  refuse("data_tarify");
}

void ZavuvivivuDummyType::parse(ZavuvivivuValue& out, StringParseArgs&) {
  // The slot is cleared before the throw, so a caller that catches the exception finds zero there
  // and not leftover bits.
  out.u = 0;
  refuse("parse");
}

void ZavuvivivuDummyType::parse(ZavuvivivuValue& out, DataParseArgs&) {
  out.u = 0;
  refuse("parse");
}

}  // namespace com::veloq::zavuvivivu
