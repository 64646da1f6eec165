// LLVMModule: the native-code module compiled for one type dependent, owned
// by it and deleted with it.
//
// Thread safety: built under the name store's change locks; used read-only
// afterwards.
#ifndef VQENGINE_TYPES_LLVMMODULE_H
#define VQENGINE_TYPES_LLVMMODULE_H

namespace com::veloq::zavuvivivu {

class LLVMModule {
 public:
  virtual ~LLVMModule() = default;
};

}  // namespace com::veloq::zavuvivivu

#endif
