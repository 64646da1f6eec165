#include "native/LLVMBuilder.h"

namespace com::veloq {

// No native code is generated yet, so no target, cache or run-time library
// needs preparing.
void LLVMBuilder::initialise(const zavuvivivu::ZavuvivivuConfig& /*config*/) {}

}  // namespace com::veloq
