#include "types/NativeTypeHooks.h"

namespace com::veloq::zavuvivivu {

// Constant-initialised, so the native compiler's module may fill it from its
// own static initialisation whenever it loads.
constinit NativeTypeHooks nativeTypeHooks;

}  // namespace com::veloq::zavuvivivu
