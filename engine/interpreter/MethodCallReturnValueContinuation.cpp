#include "interpreter/MethodCallReturnValueContinuation.h"

namespace com::veloq::zavuvivivu {

void ParentMethodContinuation::toString(StringBuffer& out) {
  out << label_ << "(";
  From::toString(out);
  out << ")";
}

MethodCallReturnValueContinuation::Result MethodCallReturnValueContinuation::convert(InnerResult& done) {
  *resultSlot_ = done.value();
  return Result(done.value());
}

}  // namespace com::veloq::zavuvivivu
