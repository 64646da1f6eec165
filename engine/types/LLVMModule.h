// LLVMModule: the native-code module compiled for one type dependent, owned
// by it and deleted with it. The native back end (native/LLVMModule.h)
// implements it; the type layer sees only this.
//
// Thread safety: built under the name store's change locks; used read-only
// afterwards.
#ifndef VQENGINE_TYPES_LLVMMODULE_H
#define VQENGINE_TYPES_LLVMMODULE_H

namespace com::veloq::zavuvivivu {

class ZavuvivivuTypeDependent;

class LLVMModule {
 public:
  virtual ~LLVMModule() = default;
  // Compiles the module for type and binds its actions' native entries.
  virtual void build(ZavuvivivuTypeDependent* type) = 0;
};

}  // namespace com::veloq::zavuvivivu

#endif
