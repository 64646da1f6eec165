#include "native/LLVMBuilder.h"

#include "native/LLVMTypes.h"
#include "types/ZavuvivivuType.h"

namespace com::veloq {

// No native code is generated yet, so no target, cache or run-time library
// needs preparing.
void LLVMBuilder::initialise(const zavuvivivu::ZavuvivivuConfig& /*config*/) {}

llvm::Type* LLVMBuilder::getLLVMType(zavuvivivu::ZavuvivivuType* type) {
  return type != nullptr ? type->getLLVMType() : LLVMTypes::void_t;
}

}  // namespace com::veloq
