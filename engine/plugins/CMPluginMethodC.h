// CMPluginMethodC: one ROZ method of a C-interface plug-in, a static method
// of its plug-in type that calls one function of the library's method
// table.
//
// A call runs in a non-preemptive scope on the caller's context (declared
// blocking unless the library has the non-blocking capability), with the
// context marked as running a plug-in, inside a TrackingStructure. Each
// argument and the result are a PluginType behind a value handle; the
// function gets the context handle, the argument list handle, the result
// handle and the result's kind. Afterwards every handle goes, releasing
// what the plug-in still holds, and the arguments write the sequence
// elements the plug-in changed back into the ROZ sequences.
//
// Failures reach ROZ as MethodRuntimeError ("PluginException"): a standard
// exception the function throws as its message + " (in C plugin method
// <name>)", anything else as "Caught exception while executing C plugin
// method <name>", a refused write-back or an unset string or sequence
// result as the value's message + " (in C plugin method <name>)". No
// exception goes back into the library.
//
// The instance of NativePluginMethod for the C interface's functions.
//
// Thread safety: calls from any number of contexts at once; the method
// keeps no state of a call.
#ifndef VQENGINE_PLUGINS_CMPLUGINMETHODC_H
#define VQENGINE_PLUGINS_CMPLUGINMETHODC_H

#include "eplplugin/vq_cplugin.h"
#include "plugins/NativePluginMethod.h"

namespace com::veloq::zavuvivivu {

// Arguments that fit the call's frame: 8; more are allocated per call.
using CMPluginMethodC = NativePluginMethod<VQ_PluginFunction, 8>;

template <>
ZavuvivivuMethod::CallResult CMPluginMethodC::methodImplementation(MThread* caller, ZavuvivivuValue* args);

}  // namespace com::veloq::zavuvivivu

#endif
