// NativeTypeHooks: what the types layer holds of the native compiler, which
// lives in a layer above it (native/) and alone knows LLVM: the IR type of
// each kind of engine value, which the value types answer getLLVMType with,
// and the release of an action's native form. The native compiler fills the
// table: the IR types when it prepares the process for native code
// (LLVMTypes::initialise), the release when its module loads. Before that
// the IR types are null and no action has a native form.
//
// Thread safety: written while the engine initialises, before any native
// code is built; only read afterwards.
#ifndef VQENGINE_TYPES_NATIVETYPEHOOKS_H
#define VQENGINE_TYPES_NATIVETYPEHOOKS_H

namespace llvm {
class Type;
}

namespace com::veloq {
class LLVMAction;
}

namespace com::veloq::zavuvivivu {

struct NativeTypeHooks {
  // The IR types of ROZ booleans, integers, floats and decimals, of object
  // references and of one untyped value slot (native/LLVMTypes.h).
  llvm::Type* booleanType = nullptr;
  llvm::Type* integerType = nullptr;
  llvm::Type* floatType = nullptr;
  llvm::Type* decimalType = nullptr;
  llvm::Type* objectReferenceType = nullptr;
  llvm::Type* valueSlotType = nullptr;
  // Frees the native form of an action (ZavuvivivuAction::llvmAction).
  void (*deleteAction)(com::veloq::LLVMAction* action) = [](com::veloq::LLVMAction*) {};
};

// The process-wide table.
extern NativeTypeHooks nativeTypeHooks;

}  // namespace com::veloq::zavuvivivu

#endif
