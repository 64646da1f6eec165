// BaseChildBuilder: the LLVM IR builder of one native-code stream (with
// constant folding, on the process's one LLVM context), and the conversions
// between the engine's 64-bit value slots and native IR values:
//
//   ROZ type                     to slot form         from slot form
//   none, integer, decimal       unchanged            unchanged
//   float                        bit cast to i64      bit cast to double
//   boolean                      zero extension       (slot AND 1) != 0
//   every object type            pointer to i64       i64 to pointer
//
// Included only by the native layer's sources, which emit IR themselves.
//
// Thread safety: used by the one thread that builds with it.
#ifndef VQENGINE_NATIVE_BASECHILDBUILDER_H
#define VQENGINE_NATIVE_BASECHILDBUILDER_H

#include <llvm/IR/IRBuilder.h>

namespace com::veloq::zavuvivivu {
class ZavuvivivuType;
}

namespace com::veloq {

class BaseChildBuilder : public llvm::IRBuilder<llvm::ConstantFolder> {
 public:
  explicit BaseChildBuilder(llvm::LLVMContext& context) : llvm::IRBuilder<llvm::ConstantFolder>(context) {}

  llvm::Value* castToZavuvivivuValue(zavuvivivu::ZavuvivivuType* type, llvm::Value* value);
  llvm::Value* castFromZavuvivivuValue(zavuvivivu::ZavuvivivuType* type, llvm::Value* value);
};

}  // namespace com::veloq

#endif
