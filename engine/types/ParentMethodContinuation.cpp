/*
 * Prints the inner continuation's text in parentheses after the label.
 */
#include "types/ParentMethodContinuation.h"

namespace com::veloq::zavuvivivu {

void ParentMethodContinuation::toString(StringBuffer& out) {
  out << label_ << "(";
  From::toString(out);
  out << ")";
}

}  // namespace com::veloq::zavuvivivu
