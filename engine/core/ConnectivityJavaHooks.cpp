#include "core/ConnectivityJavaHooks.h"

namespace com::veloq::zavuvivivu {

// Constant-initialised: every entry is a no-op before any dynamic
// initialiser runs, the connectivity layer's registration included.
constinit ConnectivityJavaHooks connectivityJavaHooks;

}  // namespace com::veloq::zavuvivivu
