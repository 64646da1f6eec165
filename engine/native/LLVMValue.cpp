/*
 * Answers type queries from the normal stream alone, while the attribute setters visit both
 * streams.
 */
#include "native/LLVMValue.h"

#include <llvm/IR/InstrTypes.h>
#include <llvm/IR/Type.h>
#include <llvm/IR/Value.h>
#include <llvm/Support/raw_ostream.h>

namespace com::veloq {

llvm::Type* LLVMValue::getType() const { return normal != nullptr ? normal->getType() : nullptr; }

std::string LLVMValue::getTypeName() const {
  std::string text;
  llvm::raw_string_ostream out(text);
  // An empty pair has no type and so prints as an empty string.
  if (llvm::Type* type = getType()) type->print(out);
  return out.str();
}

namespace {

void addFunctionAttribute(const LLVMValue& value, llvm::Attribute::AttrKind kind) {
  for (unsigned s = 0; s < kStreamCount; ++s) {
    // Null halves and values that are not calls are skipped, so a constant or an empty pair passes
    // through unchanged.
    if (auto* call = llvm::dyn_cast_or_null<llvm::CallBase>(value[s])) call->addFnAttr(kind);
  }
}

}  // namespace

void LLVMValue::setDoesNotThrow() const { addFunctionAttribute(*this, llvm::Attribute::NoUnwind); }
void LLVMValue::setDoesNotReturn() const { addFunctionAttribute(*this, llvm::Attribute::NoReturn); }

}  // namespace com::veloq
