// CMPluginMethod: one ROZ method of a plug-in of the older C++ interface
// (eplplugin/VQ_Plugin.h), made from one method record of its
// InitLibrary: the function, the kinds of its parameters and result, and
// its plug-in type.
//
// A call wraps the argument slots and a result slot as PluginType values
// (up to kFrameArguments of them in the call frame, more in one heap
// block), runs the function inside a PluginContext with the calling context
// marked as in a plug-in (and as possibly blocking unless the plug-in
// declared itself non-blocking), writes the arguments' changes back and
// checks the result. Whatever the plug-in lets out becomes an ROZ exception:
//   VQ_UserPluginException   its text, type "PluginException:" + its type
//   java::JavaException      its Java message, type "PluginException:" + its
//                            Java class name (the full text at TRACE)
//   other std::exception     text + " (in plugin method m)", "PluginException"
//   anything else            "Caught exception while executing plugin
//                            method m", "PluginException"
// The context's marks are restored on every path.
//
// The instance of NativePluginMethod for the older interface's functions.
//
// Thread safety: immutable after construction; calls run on the scheduler
// thread of the calling context.
#ifndef VQENGINE_PLUGINS_CMPLUGINMETHOD_H
#define VQENGINE_PLUGINS_CMPLUGINMETHOD_H

#include "eplplugin/VQ_Plugin.h"
#include "plugins/NativePluginMethod.h"

namespace com::veloq::zavuvivivu {

using CMPluginMethod = NativePluginMethod<VQ_CppPluginFunction, 16>;

template <>
ZavuvivivuMethod::CallResult CMPluginMethod::methodImplementation(MThread* caller, ZavuvivivuValue* args);

}  // namespace com::veloq::zavuvivivu

#endif
