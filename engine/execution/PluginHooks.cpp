#include "execution/PluginHooks.h"

namespace com::veloq::zavuvivivu {

// Constant-initialised: every entry holds its default before any dynamic
// initialiser runs, the plug-in layer's registration included.
constinit PluginHooks pluginHooks;

}  // namespace com::veloq::zavuvivivu
