#include "types/ZavuvivivuReceiverType.h"

#include "types/NativeTypeHooks.h"

namespace com::veloq::zavuvivivu {

ZavuvivivuReceiverType::ZavuvivivuReceiverType() : ZavuvivivuDummyType("::receiver::") {
  isPrimitive = false;
  isComparable = false;
  isParsable = false;
  isRoutable = false;
  hasReferences = true;
  mayContainAny = true;
}

llvm::Type* ZavuvivivuReceiverType::getLLVMType() { return nativeTypeHooks.objectReferenceType; }

}  // namespace com::veloq::zavuvivivu
