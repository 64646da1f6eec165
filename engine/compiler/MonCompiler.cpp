#include "compiler/MonCompiler.h"

#include "execution/Context.h"

namespace com::veloq::zavuvivivu {

uint64_t MonCompiler::getCompileTimeObjId() { return Context::nextObjId.fetch_add(1); }

}  // namespace com::veloq::zavuvivivu
