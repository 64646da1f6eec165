#include "compiler/codegen/TimePatternCode.h"

#include "types/CompilerException.h"
#include "types/ZavuvivivuSequenceType.h"

namespace com::veloq::zavuvivivu::codegen {

uint8_t atValueKind(ZavuvivivuType* type, int line) {
  if (type == ZavuvivivuType::integerType) return kAtInteger;
  if (type == ZavuvivivuType::stringType) return kAtPattern;
  if (dynamic_cast<ZavuvivivuSequenceType*>(type) != nullptr) return kAtSequence;
  throw CompilerException(line, "Internal error: wrong type in atExpr", kInternalException);
}

void prefixAtFieldCount(Code& kinds, int fieldLine, uint32_t listenerLine) {
  if (kinds.count() > kMaxAtFieldElements) {
    throw CompilerException(fieldLine, "Too many elements in at field", kInternalException);
  }
  kinds.addToFront(BytecodeOpInfo::at(static_cast<uint8_t>(kinds.count()), listenerLine));
}

}  // namespace com::veloq::zavuvivivu::codegen
