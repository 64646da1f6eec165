// LLVMTypes: the IR types of engine values, made once in the process's one
// LLVM context by initialise() and read-only afterwards. Pointers are opaque
// (every *_ptr_t is the one `ptr` type), so loads and address arithmetic name
// their element type themselves.
//
// Thread safety: initialise runs once while the engine initialises, before
// any native code is built; the members are only read afterwards.
#ifndef VQENGINE_NATIVE_LLVMTYPES_H
#define VQENGINE_NATIVE_LLVMTYPES_H

namespace llvm {
class LLVMContext;
class StructType;
class Type;
}  // namespace llvm

namespace com::veloq {

class LLVMTypes {
 public:
  // Creates every member in context; calling it again changes nothing.
  static void initialise(llvm::LLVMContext& context);
  static bool initialised() { return int64_t != nullptr; }

  static llvm::Type* void_t;
  static llvm::Type* bool_t;     // ROZ boolean, 1 bit
  static llvm::Type* int8_t;     // bytes
  static llvm::Type* int32_t;    // indexes, line numbers, levels, profiler depth
  static llvm::Type* int64_t;    // ROZ integer
  static llvm::Type* float64_t;  // ROZ float
  static llvm::Type* decimal_t;  // ROZ decimal, 64-bit binary-integer encoding (int64_t)
  static llvm::Type* bool_ptr_t;
  static llvm::Type* int8_ptr_t;
  static llvm::Type* int32_ptr_t;
  static llvm::Type* int64_ptr_t;
  static llvm::Type* float64_ptr_t;
  static llvm::Type* int_ptr_t;       // an integer of pointer width (int64_t)
  static llvm::Type* int8_ptr_ptr_t;  // address of an object reference
  static llvm::Type* objectref_t;     // reference to an ROZ object (int8_ptr_t)
  static llvm::Type* cvalue_t;        // one value slot (int64_t)
  static llvm::Type* cvalue_ptr_t;
  static llvm::Type* cvalue_ptr_ptr_t;
  static llvm::Type* mthread_ptr_t;  // the monitor instance (int8_ptr_t)
  static llvm::Type* interpreter_runtime_exception_ptr_t;
  static llvm::StructType* landingpad_t;  // { exception pointer, selector }
  static llvm::Type* size_t;
  static llvm::Type* size_ptr_t;
};

}  // namespace com::veloq

#endif
