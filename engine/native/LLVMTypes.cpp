// The type slots live in the engine, outside the native compiler's module,
// so that the type objects can answer their IR type without linking LLVM;
// the module fills them (LLVMTypesInitialise.cpp).
#include "native/LLVMTypes.h"

namespace com::veloq {

llvm::Type* LLVMTypes::void_t = nullptr;
llvm::Type* LLVMTypes::bool_t = nullptr;
llvm::Type* LLVMTypes::int8_t = nullptr;
llvm::Type* LLVMTypes::int32_t = nullptr;
llvm::Type* LLVMTypes::int64_t = nullptr;
llvm::Type* LLVMTypes::float64_t = nullptr;
llvm::Type* LLVMTypes::decimal_t = nullptr;
llvm::Type* LLVMTypes::bool_ptr_t = nullptr;
llvm::Type* LLVMTypes::int8_ptr_t = nullptr;
llvm::Type* LLVMTypes::int32_ptr_t = nullptr;
llvm::Type* LLVMTypes::int64_ptr_t = nullptr;
llvm::Type* LLVMTypes::float64_ptr_t = nullptr;
llvm::Type* LLVMTypes::int_ptr_t = nullptr;
llvm::Type* LLVMTypes::int8_ptr_ptr_t = nullptr;
llvm::Type* LLVMTypes::objectref_t = nullptr;
llvm::Type* LLVMTypes::cvalue_t = nullptr;
llvm::Type* LLVMTypes::cvalue_ptr_t = nullptr;
llvm::Type* LLVMTypes::cvalue_ptr_ptr_t = nullptr;
llvm::Type* LLVMTypes::mthread_ptr_t = nullptr;
llvm::Type* LLVMTypes::interpreter_runtime_exception_ptr_t = nullptr;
llvm::StructType* LLVMTypes::landingpad_t = nullptr;
llvm::Type* LLVMTypes::size_t = nullptr;
llvm::Type* LLVMTypes::size_ptr_t = nullptr;

}  // namespace com::veloq
