// LLVMTypes::initialise, in the native compiler's module: the IR types made
// in the process's one context.
#include "native/LLVMTypes.h"

#include <llvm/IR/DerivedTypes.h>
#include <llvm/IR/LLVMContext.h>
#include <llvm/IR/Type.h>

#include "types/NativeTypeHooks.h"

namespace com::veloq {

void LLVMTypes::initialise(llvm::LLVMContext& context) {
  if (initialised()) return;
  // With opaque pointers every address is the one pointer type; the element
  // type is named where a load or address computation needs it.
  llvm::Type* ptr = llvm::PointerType::getUnqual(context);
  void_t = llvm::Type::getVoidTy(context);
  bool_t = llvm::Type::getInt1Ty(context);
  int8_t = llvm::Type::getInt8Ty(context);
  int32_t = llvm::Type::getInt32Ty(context);
  float64_t = llvm::Type::getDoubleTy(context);
  decimal_t = llvm::Type::getInt64Ty(context);
  bool_ptr_t = ptr;
  int8_ptr_t = ptr;
  int32_ptr_t = ptr;
  int64_ptr_t = ptr;
  float64_ptr_t = ptr;
  int_ptr_t = decimal_t;
  int8_ptr_ptr_t = ptr;
  objectref_t = ptr;
  cvalue_t = decimal_t;
  cvalue_ptr_t = ptr;
  cvalue_ptr_ptr_t = ptr;
  mthread_ptr_t = ptr;
  interpreter_runtime_exception_ptr_t = ptr;
  landingpad_t = llvm::StructType::get(context, {ptr, int32_t}, /*isPacked=*/false);
  size_t = decimal_t;
  size_ptr_t = ptr;
  // The value types answer getLLVMType from the types layer's table.
  zavuvivivu::NativeTypeHooks& hooks = zavuvivivu::nativeTypeHooks;
  hooks.booleanType = bool_t;
  hooks.integerType = decimal_t;
  hooks.floatType = float64_t;
  hooks.decimalType = decimal_t;
  hooks.objectReferenceType = objectref_t;
  hooks.valueSlotType = cvalue_t;
  // Last: initialised() reads it.
  int64_t = decimal_t;
}

}  // namespace com::veloq
