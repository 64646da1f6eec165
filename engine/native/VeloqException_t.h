// VeloqException_t: the record that a landing-pad clause of native code
// stands for. The personality routine reads it while an ROZ exception
// unwinds: a catch record (kind 1) makes its call site catch, a stack-trace
// record (kind 2) adds the action and line to the instance's native stack
// trace. The builder makes the records zeroed and hands them to the module,
// which keeps them as long as its code may refer to them.
//
// Thread safety: written while building, read-only once the code runs.
#ifndef VQENGINE_NATIVE_VELOQEXCEPTION_T_H
#define VQENGINE_NATIVE_VELOQEXCEPTION_T_H

#include <cstdint>

namespace com::veloq::zavuvivivu {
class ZavuvivivuAction;
}

namespace com::veloq {

struct VeloqException_t {
  enum Kind : int32_t { kCatch = 1, kStackTrace = 2 };

  int32_t kind = 0;
  uint64_t value = 0;  // 1 in catch records
  zavuvivivu::ZavuvivivuAction* action = nullptr;  // stack-trace records
  int32_t line = 0;                                // stack-trace records
};

}  // namespace com::veloq

#endif
