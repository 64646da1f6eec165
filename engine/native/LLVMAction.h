// LLVMAction: the native-code state of one action (its compiled code
// buffer), owned by the action and deleted with it. The native back end
// fills it; until then an action has none.
//
// Thread safety: written while the owner is compiled, read afterwards.
#ifndef VQENGINE_NATIVE_LLVMACTION_H
#define VQENGINE_NATIVE_LLVMACTION_H

#include <cstdint>
#include <vector>

namespace com::veloq::zavuvivivu {

class LLVMAction {
 public:
  std::vector<uint8_t> buffer;
};

}  // namespace com::veloq::zavuvivivu

#endif
