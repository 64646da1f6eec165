#include "compiler/ExpressionResult.h"

#include "compiler/Compiler.h"
#include "types/ZavuvivivuType.h"

namespace com::veloq::zavuvivivu {

ExpressionResult::ExpressionResult() : type(dynamic_cast<ZavuvivivuType*>(Compiler::errorType)) {}

}  // namespace com::veloq::zavuvivivu
