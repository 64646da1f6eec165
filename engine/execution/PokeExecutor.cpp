/*
 * Runs as an empty step: drops one execution reference and returns a default result.
 */
#include "execution/PokeExecutor.h"

namespace com::veloq::zavuvivivu {

Executor::ExecResult PokeExecutor::execute(Context*) {
  decrExecRefCount();
  return {};
}

void PokeExecutor::toString(StringBuffer& out) { out << "Context poking thing"; }

}  // namespace com::veloq::zavuvivivu
