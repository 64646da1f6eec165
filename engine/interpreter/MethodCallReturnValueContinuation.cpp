/*
 * Hands a finished method's value on twice: into the waiting slot and as its own result.
 */
#include "interpreter/MethodCallReturnValueContinuation.h"

namespace com::veloq::zavuvivivu {

MethodCallReturnValueContinuation::Result MethodCallReturnValueContinuation::convert(InnerResult& done) {
  *resultSlot_ = done.value();
  return Result(done.value());
}

}  // namespace com::veloq::zavuvivivu
