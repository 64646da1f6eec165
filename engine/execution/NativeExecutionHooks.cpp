#include "execution/NativeExecutionHooks.h"

namespace com::veloq::zavuvivivu {

// Constant-initialised: every entry holds its default before any dynamic
// initialiser runs, the native layer's registration included.
constinit NativeExecutionHooks nativeExecutionHooks;

}  // namespace com::veloq::zavuvivivu
