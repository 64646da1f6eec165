// LLVMBuilder: the native-code back end's builder. For now only its
// preparation at engine initialisation exists, which has nothing to prepare
// while the engine generates no native code; the builder itself comes with
// the native back end.
//
// Thread safety: initialise runs once, on the main thread, during the
// engine's initialisation.
#ifndef VQENGINE_NATIVE_LLVMBUILDER_H
#define VQENGINE_NATIVE_LLVMBUILDER_H

namespace com::veloq::zavuvivivu {
class ZavuvivivuConfig;
}

namespace com::veloq {

class LLVMBuilder {
 public:
  // Prepares the back end for the configuration (its runtime mode and
  // code cache); called whatever the runtime mode.
  static void initialise(const zavuvivivu::ZavuvivivuConfig& config);
};

}  // namespace com::veloq

#endif
