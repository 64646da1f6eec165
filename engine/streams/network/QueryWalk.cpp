/*
 * Guards QueryWalk::query: past this check, a count other than 1 can be taken as exactly two
 * inputs.
 */
#include "streams/network/QueryWalk.h"

#include "types/CompilerException.h"

namespace com::veloq::zavuvivivu::esq {

void QueryWalk::checkInputs(const Definition& definition) {
  const unsigned long inputs = definition.inputs.count();
  if (inputs < 1 || inputs > 2) throw CompilerException("Internal error in code generator", "OtherInternalException");
}

}  // namespace com::veloq::zavuvivivu::esq
