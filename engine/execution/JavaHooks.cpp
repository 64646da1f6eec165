#include "execution/JavaHooks.h"

namespace com::veloq::zavuvivivu {

// Constant-initialised: every entry is a no-op before any dynamic
// initialiser runs, the Java layer's registration included.
constinit JavaHooks javaHooks;

}  // namespace com::veloq::zavuvivivu
