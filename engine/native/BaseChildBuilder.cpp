#include "native/BaseChildBuilder.h"

#include "native/LLVMBuilder.h"
#include "native/LLVMTypes.h"

namespace com::veloq {

// The conversion follows the type's native IR type: every object type is a
// pointer, and no type, integer, decimal and the placeholder types are
// already 64-bit slots.
llvm::Value* BaseChildBuilder::castToZavuvivivuValue(zavuvivivu::ZavuvivivuType* type, llvm::Value* value) {
  llvm::Type* native = type != nullptr ? LLVMBuilder::getLLVMType(type) : LLVMTypes::cvalue_t;
  if (native == LLVMTypes::float64_t) return CreateBitCast(value, LLVMTypes::cvalue_t);
  if (native == LLVMTypes::bool_t) return CreateZExt(value, LLVMTypes::cvalue_t);
  if (native->isPointerTy()) return CreatePtrToInt(value, LLVMTypes::cvalue_t);
  return value;
}

llvm::Value* BaseChildBuilder::castFromZavuvivivuValue(zavuvivivu::ZavuvivivuType* type, llvm::Value* value) {
  llvm::Type* native = type != nullptr ? LLVMBuilder::getLLVMType(type) : LLVMTypes::cvalue_t;
  if (native == LLVMTypes::float64_t) return CreateBitCast(value, LLVMTypes::float64_t);
  if (native == LLVMTypes::bool_t) {
    return CreateICmpNE(CreateAnd(value, llvm::ConstantInt::get(LLVMTypes::cvalue_t, 1)),
                        llvm::ConstantInt::get(LLVMTypes::cvalue_t, 0));
  }
  if (native->isPointerTy()) return CreateIntToPtr(value, LLVMTypes::objectref_t);
  return value;
}

}  // namespace com::veloq
